// Sound effects (the sound manager over the sample layer), MIDI stream music and CD audio.
#pragma once
#include "core/types.h"
#include "core/console.h"
#include "core/res.h"
#include "platform/plat_cd.h"

// ---- Sound manager -----------------------------------------------------------------------------

constexpr i32 SND_MAXSOUNDS = 400;      // sound ids 0 .. 399, one sample slot each
constexpr i32 SND_MAXCHANNELS = 32;     // channel 0: sounds without an actor
constexpr i32 SND_STEALPRIORITY = 10;   // a sound of this priority gives its channel up
constexpr i32 SND_MAXACTOR = 512;

struct SoundDef {
    ResId resource;
    u8 priority;      // lower is more important
    u8 instances;     // sample copies (simultaneous plays)
    u8 registered;
    u8 flags;         // bit 0: looping
    char name[64];
};

struct SoundChannel {
    f32 position[3];
    i32 actor;        // client actor index followed, -1 none
    i32 sound;        // -1 free
    i32 instance;     // sample copy, -1 none
    i32 volume;       // hundredths of a decibel
};

extern SoundDef snd_Defs[SND_MAXSOUNDS];
extern SoundChannel snd_Channels[SND_MAXCHANNELS];
extern f32 snd_NextUpdate;
extern ConVar snd_active, snd_pow, snd_lap;

void SND_Init();
void SND_PostInit();
void SND_Update();
void SND_Shutdown();
void SND_PauseAll(i32 play);
void SND_StopAll();
void SND_ResetUpdateTimer();
void SND_Register(const void* image, i32 size, i32 id, ResId resource, i32 priority, i32 instances, i32 flags,
                  const char* name);
void SND_Start(i32 actor, i32 sound, const f32* position);
void SND_StopActorSound(i32 actor, i32 sound);
i32 SND_Audible(i32 sound, const f32* a, const f32* b);

// The sample layer as the sound manager uses it; tests put a recording fake in its place.
struct SampleLayer {
    bool (*ready)();
    i32 (*loadSound)(i32 slot, const void* image, i32 size, i32 copies);
    i32 (*play)(i32 slot, i32 loop);
    void (*stopInstance)(i32 slot, i32 copy);
    void (*pauseInstance)(i32 slot, i32 copy);
    void (*resumeInstance)(i32 slot, i32 copy, i32 loop);
    void (*setVolume)(i32 slot, i32 copy, i32 volume);
    void (*setPan)(i32 slot, i32 copy, i32 pan);
    i32 (*getStatus)(i32 slot, i32 copy);
};
extern const SampleLayer ds_SampleLayer;
extern const SampleLayer* snd_Samples;   // &ds_SampleLayer unless a test replaces it

// ---- Sample layer ------------------------------------------------------------------------------

constexpr i32 DS_MAXSLOTS = 400;
constexpr i32 DS_MAXCOPIES = 10;
constexpr u32 DS_SAMPLERATE = 11025;   // every sample: PCM, mono, 8 bits

extern u8 ds_Ready;
extern ConVar snd_volume;

void DS_Init();
void DS_Shutdown();
i32 DS_LoadSound(i32 slot, const void* image, i32 size, i32 copies);
i32 DS_Play(i32 slot, i32 loop);
void DS_StopInstance(i32 slot, i32 copy);
void DS_PauseInstance(i32 slot, i32 copy);
void DS_ResumeInstance(i32 slot, i32 copy, i32 loop);
void DS_SetVolume(i32 slot, i32 copy, i32 volume);
void DS_SetPan(i32 slot, i32 copy, i32 pan);
void DS_SetFrequency(i32 slot, i32 copy, i32 hertz);
i32 DS_GetFrequency(i32 slot, i32 copy);
i32 DS_GetStatus(i32 slot, i32 copy);
void DS_SetMasterVolume(i32 level);
i32 DS_GetMasterVolume();
// Checks an in-memory WAV image against the fixed sample format; on success the samples.
bool DS_CheckWav(const void* image, i32 size, const u8** samples, u32* bytes, const char** reason);

// A WAV image's format and its samples (data is null when the walk read a file).
struct WavInfo {
    u16 formatTag;      // 1 PCM
    u16 channels;
    u32 rate;
    u32 byteRate;
    u16 blockAlign;
    u16 bits;
    const u8* data;     // the samples, inside the image
    u32 dataBytes;
    u32 dataOffset;     // offset of the samples from the image's start
};
// Walks the RIFF chunks of an in-memory WAV image. False with a short reason when it is not
// RIFF/WAVE, lacks a format or data chunk, or a chunk runs past the end of the image.
bool DS_ParseWav(const void* image, u32 size, WavInfo* info, const char** reason);
// The CD drive's track reader: the same walk over a track file, reading only its chunk headers.
bool DS_ReadTrack(const char* path, PlatCDTrackInfo* track);

// ---- MIDI stream music -------------------------------------------------------------------------

constexpr i32 MIDI_PATHSIZE = 64;       // song paths hold at most 63 characters with the extension
constexpr i32 MIDI_HEADERSIZE = 64;
constexpr u32 MIDI_MAXBUFFER = 65536;   // largest block a song may ask for
constexpr u32 MIDI_MAXCHAIN = 4u << 20; // largest chain a song may need

extern ConVar midi_volume, midi_active;

void MIDI_Init();
void MIDI_Play(const char* song);
void MIDI_Stop();
void MIDI_Pause(i32 pause);
void MIDI_Shutdown();
i32 MIDI_ParseMDS(const void* image, i32 size);
void MIDI_Reset();
void MIDI_Close();
void MIDI_SetChannelVolume(f32 volume);
i32 MIDI_CheckError(u32 result, const char* step);

// Module state readable by the status command and tests.
struct MidiState {
    u8 available;
    u8 playing;
    u8 paused;
    u8 repeat;
    i32 finished;        // buffers done in this pass
    i32 passes;          // times the callback queued the chain again
    u32 timeDiv;
    i32 numBuffers;
    u8* chain;           // the "midistream" block
};
MidiState MIDI_GetState();

// ---- CD audio ----------------------------------------------------------------------------------

extern ConVar cd_repeat, cd_volume, cd_active;

void CD_Init();
void CD_Update();
void CD_Pause(i32 pause);
void CD_Stop();
void CD_Shutdown();
void CD_Play(i32 track);
i32 CD_GetMode();
i32 CD_CheckError(u32 result);
void CD_PrintMode();

struct CDState {
    i32 open;
    i32 playing;
    i32 paused;
    i32 currentTrack;
    i32 lengthMinutes, lengthSeconds;
    f32 expectedEnd;
    u16 savedPosition[4];   // track, minutes, seconds, frames
};
CDState CD_GetState();
