// The mixer: sample buffers of our own mixed into the SDL audio output by the audio callback.
// Buffers are made, changed and released on the main thread; the audio thread only reads the
// table under the device lock, and nothing is allocated while it mixes.
#pragma once
#include <cstddef>
#include <cstdint>

// Results. The failure numbers are the ones the sample layer's error table names.
enum PlatAudioResult : uint32_t {
    PAU_OK = 0,
    PAU_UNSUPPORTED = 0x80004001u,
    PAU_OUTOFMEMORY = 0x8007000Eu,
    PAU_INVALIDPARAM = 0x80070057u,
    PAU_BADFORMAT = 0x88780064u,
    PAU_UNINITIALIZED = 0x887800AAu,
};

typedef int32_t PlatSound;                 // a buffer of the mixer's table
constexpr PlatSound PLAT_NOSOUND = -1;
constexpr int32_t PLAT_MAX_BUFFERS = 4608;  // 400 samples with 10 copies each, tracks and streams

constexpr int32_t PLAT_VOLUME_MIN = -10000;  // hundredths of a decibel; 0 is full
constexpr int32_t PLAT_PAN_LEFT = -10000, PLAT_PAN_RIGHT = 10000;
constexpr uint32_t PLAT_FREQ_MIN = 100, PLAT_FREQ_MAX = 100000;

constexpr uint32_t PLAT_STATUS_PLAYING = 1, PLAT_STATUS_LOOPING = 4;
constexpr uint32_t PLAT_BUF_NOPRIMARY = 1;    // the primary volume does not apply (the CD drive's own output)

struct PlatSoundFormat {
    uint32_t rate;       // frames per second
    uint16_t channels;   // 1 or 2
    uint16_t bits;       // 8 (unsigned) or 16 (signed)
};

// ---- Device ------------------------------------------------------------------------------------
// Opens the output on first use (counted); false when no audio device can be opened.
bool PLAT_AudioOpen();
void PLAT_AudioClose();
bool PLAT_AudioIsOpen();
uint32_t PLAT_AudioDeviceRate();

// ---- Buffers -----------------------------------------------------------------------------------
// A static buffer of the given size in bytes, silent until written.
uint32_t PLAT_AudioCreateBuffer(const PlatSoundFormat* fmt, uint32_t bytes, uint32_t flags, PlatSound* out);
// A copy that shares the original's samples and plays on its own.
uint32_t PLAT_AudioDuplicate(PlatSound original, PlatSound* out);
void PLAT_AudioRelease(PlatSound buf);
uint32_t PLAT_AudioWrite(PlatSound buf, uint32_t offset, const void* data, uint32_t bytes);
uint32_t PLAT_AudioPlay(PlatSound buf, bool loop);   // from the current position
uint32_t PLAT_AudioStop(PlatSound buf);              // keeps the position
uint32_t PLAT_AudioSetPosition(PlatSound buf, uint32_t frame);
uint32_t PLAT_AudioGetPosition(PlatSound buf, uint32_t* frame);
uint32_t PLAT_AudioGetFrames(PlatSound buf, uint32_t* frames);
uint32_t PLAT_AudioGetStatus(PlatSound buf, uint32_t* status);
uint32_t PLAT_AudioSetVolume(PlatSound buf, int32_t volume);   // PLAT_VOLUME_MIN .. 0
uint32_t PLAT_AudioGetVolume(PlatSound buf, int32_t* volume);
uint32_t PLAT_AudioSetPan(PlatSound buf, int32_t pan);         // -10000 (left only) .. 10000 (right only)
uint32_t PLAT_AudioGetPan(PlatSound buf, int32_t* pan);
uint32_t PLAT_AudioSetFrequency(PlatSound buf, uint32_t hertz); // PLAT_FREQ_MIN .. PLAT_FREQ_MAX
uint32_t PLAT_AudioGetFrequency(PlatSound buf, uint32_t* hertz);
// Stops playing at this frame (exclusive) instead of at the end; a looping play ignores it.
uint32_t PLAT_AudioSetEndFrame(PlatSound buf, uint32_t frame);

// The primary volume scales every buffer without PLAT_BUF_NOPRIMARY.
uint32_t PLAT_AudioSetPrimaryVolume(int32_t volume);
uint32_t PLAT_AudioGetPrimaryVolume(int32_t* volume);

// ---- Streaming buffers -------------------------------------------------------------------------
// A ring that a producer on the main thread fills and the mixer drains while it plays (movie
// sound); an empty ring plays silence.
uint32_t PLAT_AudioCreateStream(const PlatSoundFormat* fmt, uint32_t bytes, PlatSound* out);
uint32_t PLAT_AudioStreamWrite(PlatSound buf, const void* data, uint32_t bytes, uint32_t* written);
uint32_t PLAT_AudioStreamQueued(PlatSound buf, uint32_t* bytes);

// ---- Sources -----------------------------------------------------------------------------------
// A renderer called on the audio thread that adds frames of stereo float samples (-1 .. 1) at the
// device rate to left and right. The MIDI synthesizer is one.
typedef void (*PlatAudioSourceFn)(float* left, float* right, int32_t frames, void* user);
constexpr int32_t PLAT_MAX_SOURCES = 4;
bool PLAT_AudioAddSource(PlatAudioSourceFn fn, void* user);
void PLAT_AudioRemoveSource(PlatAudioSourceFn fn, void* user);   // returns once no call runs

// ---- Testing and measuring ---------------------------------------------------------------------
// Holds the device so that nothing drains the mixer; PLAT_AudioMix then renders by hand.
void PLAT_AudioHold(bool hold);
// Mixes frames of interleaved stereo S16 at the device rate, as the audio callback does.
void PLAT_AudioMix(int16_t* out, int32_t frames);
