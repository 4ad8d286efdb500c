// The mixer: sample buffers of our own mixed into the SDL audio output by the audio callback.
// Buffers are made, changed and released on the main thread; the audio thread only reads the
// table under the device lock, and nothing is allocated while it mixes.
#pragma once
#include "core/types.h"

// Results. The failure numbers are the ones the sample layer's error table names.
enum PlatAudioResult : u32 {
    PAU_OK = 0,
    PAU_UNSUPPORTED = 0x80004001u,
    PAU_OUTOFMEMORY = 0x8007000Eu,
    PAU_INVALIDPARAM = 0x80070057u,
    PAU_BADFORMAT = 0x88780064u,
    PAU_UNINITIALIZED = 0x887800AAu,
};

typedef i32 PlatSound;                 // a buffer of the mixer's table
constexpr PlatSound PLAT_NOSOUND = -1;
constexpr i32 PLAT_MAX_BUFFERS = 4608;  // 400 samples with 10 copies each, tracks and streams

constexpr i32 PLAT_VOLUME_MIN = -10000;  // hundredths of a decibel; 0 is full
constexpr i32 PLAT_PAN_LEFT = -10000, PLAT_PAN_RIGHT = 10000;
constexpr u32 PLAT_FREQ_MIN = 100, PLAT_FREQ_MAX = 100000;

constexpr u32 PLAT_STATUS_PLAYING = 1, PLAT_STATUS_LOOPING = 4;
constexpr u32 PLAT_BUF_NOPRIMARY = 1;    // the primary volume does not apply (the CD drive's own output)

struct PlatSoundFormat {
    u32 rate;       // frames per second
    u16 channels;   // 1 or 2
    u16 bits;       // 8 (unsigned) or 16 (signed)
};

// ---- Device ------------------------------------------------------------------------------------
// Opens the output on first use (counted); false when no audio device can be opened.
bool PLAT_AudioOpen();
void PLAT_AudioClose();
bool PLAT_AudioIsOpen();
u32 PLAT_AudioDeviceRate();

// ---- Buffers -----------------------------------------------------------------------------------
// A static buffer of the given size in bytes, silent until written.
u32 PLAT_AudioCreateBuffer(const PlatSoundFormat* fmt, u32 bytes, u32 flags, PlatSound* out);
// A copy that shares the original's samples and plays on its own.
u32 PLAT_AudioDuplicate(PlatSound original, PlatSound* out);
void PLAT_AudioRelease(PlatSound buf);
u32 PLAT_AudioWrite(PlatSound buf, u32 offset, const void* data, u32 bytes);
u32 PLAT_AudioPlay(PlatSound buf, bool loop);   // from the current position
u32 PLAT_AudioStop(PlatSound buf);              // keeps the position
u32 PLAT_AudioSetPosition(PlatSound buf, u32 frame);
u32 PLAT_AudioGetPosition(PlatSound buf, u32* frame);
u32 PLAT_AudioGetFrames(PlatSound buf, u32* frames);
u32 PLAT_AudioGetStatus(PlatSound buf, u32* status);
u32 PLAT_AudioSetVolume(PlatSound buf, i32 volume);   // PLAT_VOLUME_MIN .. 0
u32 PLAT_AudioGetVolume(PlatSound buf, i32* volume);
u32 PLAT_AudioSetPan(PlatSound buf, i32 pan);         // -10000 (left only) .. 10000 (right only)
u32 PLAT_AudioGetPan(PlatSound buf, i32* pan);
u32 PLAT_AudioSetFrequency(PlatSound buf, u32 hertz); // PLAT_FREQ_MIN .. PLAT_FREQ_MAX
u32 PLAT_AudioGetFrequency(PlatSound buf, u32* hertz);
// Stops playing at this frame (exclusive) instead of at the end; a looping play ignores it.
u32 PLAT_AudioSetEndFrame(PlatSound buf, u32 frame);

// The primary volume scales every buffer without PLAT_BUF_NOPRIMARY.
u32 PLAT_AudioSetPrimaryVolume(i32 volume);
u32 PLAT_AudioGetPrimaryVolume(i32* volume);

// ---- Streaming buffers -------------------------------------------------------------------------
// A ring that a producer on the main thread fills and the mixer drains while it plays (movie
// sound); an empty ring plays silence.
u32 PLAT_AudioCreateStream(const PlatSoundFormat* fmt, u32 bytes, PlatSound* out);
u32 PLAT_AudioStreamWrite(PlatSound buf, const void* data, u32 bytes, u32* written);
u32 PLAT_AudioStreamQueued(PlatSound buf, u32* bytes);

// ---- Sources -----------------------------------------------------------------------------------
// A renderer called on the audio thread that adds frames of stereo float samples (-1 .. 1) at the
// device rate to left and right. The MIDI synthesizer is one.
typedef void (*PlatAudioSourceFn)(f32* left, f32* right, i32 frames, void* user);
constexpr i32 PLAT_MAX_SOURCES = 4;
bool PLAT_AudioAddSource(PlatAudioSourceFn fn, void* user);
void PLAT_AudioRemoveSource(PlatAudioSourceFn fn, void* user);   // returns once no call runs

// ---- Testing and measuring ---------------------------------------------------------------------
// Holds the device so that nothing drains the mixer; PLAT_AudioMix then renders by hand.
void PLAT_AudioHold(bool hold);
// Mixes frames of interleaved stereo S16 at the device rate, as the audio callback does.
void PLAT_AudioMix(i16* out, i32 frames);

// ---- WAV images --------------------------------------------------------------------------------
struct PlatWavInfo {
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
bool PLAT_ParseWav(const u8* image, u32 size, PlatWavInfo* info, const char** reason);

// ---- Little-endian reader ----------------------------------------------------------------------
// Reads never pass the end: a short read gives 0 and clears ok for good.
struct LeReader {
    const u8* base;
    u32 size;
    u32 pos;
    bool ok;
};
inline LeReader LE_Reader(const void* base, u32 size) { return LeReader{(const u8*)base, size, 0, true}; }
inline bool LE_Has(const LeReader* r, u32 n) { return r->ok && n <= r->size && r->pos <= r->size - n; }
inline u8 LE_U8(LeReader* r) {
    if (!LE_Has(r, 1)) return r->ok = false, 0;
    return r->base[r->pos++];
}
inline u16 LE_U16(LeReader* r) {
    if (!LE_Has(r, 2)) return r->ok = false, 0;
    const u8* p = r->base + r->pos;
    r->pos += 2;
    return (u16)(p[0] | p[1] << 8);
}
inline u32 LE_U32(LeReader* r) {
    if (!LE_Has(r, 4)) return r->ok = false, 0;
    const u8* p = r->base + r->pos;
    r->pos += 4;
    return (u32)p[0] | (u32)p[1] << 8 | (u32)p[2] << 16 | (u32)p[3] << 24;
}
inline bool LE_Skip(LeReader* r, u32 n) {
    if (!LE_Has(r, n)) return r->ok = false;
    r->pos += n;
    return true;
}
inline bool LE_Seek(LeReader* r, u32 pos) {
    if (!r->ok || pos > r->size) return r->ok = false;
    r->pos = pos;
    return true;
}
