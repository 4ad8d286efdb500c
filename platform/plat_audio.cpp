// The mixer behind the SDL audio callback. The table of buffers is shared with the audio thread
// and guarded by the device lock, which the callback holds while it mixes; the callback only walks
// the list of playing buffers and writes into fixed scratch arrays.
#include "platform/plat_audio.h"
#include <SDL.h>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// Sounds are mixed into float rows and converted to 16-bit stereo for the device. The public calls
// change buffer state under DeviceLock, and MixCallback runs MixFrames, which walks the active
// list, adds the registered sources and clamps the sum. Samples live in mix_Data and are counted,
// so duplicated buffers can share them while each keeps its own position, volume and pan. Streams
// use the same structures, with the samples treated as a ring. PLAT_AudioOpen must succeed before
// buffers or sources can be created.
constexpr int32_t MIX_CHUNK = 1024;   // frames mixed per pass into the scratch arrays
// Even with one-byte frames this allows at most 2^30 frames, so a 32.32 position stays near 2^62
// and leaves headroom in 64 bits for added steps.
constexpr uint32_t MIX_MAXBYTES = 0x40000000u;

// Sample memory shared by a buffer and its duplicates. It is freed when refs falls to 0, which
// also marks the entry as free.
struct MixData {
    uint8_t* bytes;
    uint32_t size;
    int32_t refs;
};

// One playable voice. gainL, gainR and step are derived from volume, pan, freq and the device
// settings, so a change to those must be followed by UpdateGains or UpdateStep.
struct MixBuffer {
    uint8_t inUse;
    uint8_t stream;
    uint8_t playing;
    uint8_t looping;
    uint32_t flags;
    PlatSoundFormat fmt;
    uint32_t frameBytes;
    uint32_t frames;        // static: frames of samples; stream: ring capacity in frames
    uint32_t endFrame;      // static: a play that does not loop stops here
    int32_t data;          // index into mix_Data
    uint64_t pos;           // 32.32 frames; a stream keeps only the fraction here
    uint64_t step;          // 32.32 source frames per output frame
    int32_t volume, pan;
    uint32_t freq;
    float gainL, gainR;
    int32_t active;        // index in mix_Active, -1 when not listed
    uint32_t ringRead, ringQueued;   // streams: in frames
};

// An entry with a null fn is free.
struct MixSource {
    PlatAudioSourceFn fn;
    void* user;
};

SDL_AudioDeviceID mix_Device = 0;
int32_t mix_OpenCount = 0;
uint32_t mix_Rate = 44100;
// Kept across closing and opening, so a hold requested before the device exists still applies when
// it opens.
bool mix_Held = false;
int32_t mix_Primary = 0;
float mix_PrimaryGain = 1.0f;

MixBuffer mix_Buffers[PLAT_MAX_BUFFERS];
MixData mix_Data[PLAT_MAX_BUFFERS];
// The first mix_ActiveCount entries are the indices of listed buffers, in no particular order.
// Each buffer appears at most once, so the array cannot overflow.
int32_t mix_Active[PLAT_MAX_BUFFERS];
int32_t mix_ActiveCount = 0;
int32_t mix_BufferHint = 0, mix_DataHint = 0;
MixSource mix_Sources[PLAT_MAX_SOURCES];

// Left and right rows kept apart by a pad: rows exactly 4 KB apart stall every load after a store.
float mix_Acc[2][MIX_CHUNK + 32];
float* const mix_Left = mix_Acc[0];
float* const mix_Right = mix_Acc[1];

// Holds SDL's device lock for the enclosing scope, early returns included. With no device open
// there is no callback to keep out, so it does nothing.
struct DeviceLock {
    DeviceLock() {
        if (mix_Device) SDL_LockAudioDevice(mix_Device);
    }
    ~DeviceLock() {
        if (mix_Device) SDL_UnlockAudioDevice(mix_Device);
    }
};

float VolumeToGain(int32_t volume) {
    // Volume is in hundredths of a decibel: 0 gives 1.0 and -2000 gives 0.1. The minimum gives
    // exactly 0, which lets MixStatic skip silent buffers.
    if (volume <= PLAT_VOLUME_MIN) return 0.0f;
    return (float)std::pow(10.0, volume / 2000.0);
}

void UpdateGains(MixBuffer* b) {
    float g = VolumeToGain(b->volume);
    if (!(b->flags & PLAT_BUF_NOPRIMARY)) g *= mix_PrimaryGain;
    // Pan attenuates the far side only, as a balance control does.
    b->gainL = b->pan > 0 ? g * VolumeToGain(-b->pan) : g;
    // With pan at 1000 the right side keeps g and the left gets g times 10^-0.5, about 0.32 g.
    b->gainR = b->pan < 0 ? g * VolumeToGain(b->pan) : g;
}

// The widening to 64 bits must come before the shift. 22050 Hz on a 44100 Hz device gives 2^31,
// half a source frame per output frame.
void UpdateStep(MixBuffer* b) { b->step = ((uint64_t)b->freq << 32) / mix_Rate; }

MixBuffer* Get(PlatSound id) {
    // Rejects ids out of range and buffers that have been released, so callers only need to test
    // for null. A released id becomes valid again once its slot is reused.
    if (id < 0 || id >= PLAT_MAX_BUFFERS || !mix_Buffers[id].inUse) return nullptr;
    return &mix_Buffers[id];
}

void ListActive(MixBuffer* b) {
    // Playing a buffer that is already listed must not add it twice, or it would be mixed twice
    // per pass.
    if (b->active >= 0) return;
    b->active = mix_ActiveCount;
    mix_Active[mix_ActiveCount++] = (int32_t)(b - mix_Buffers);
}

void UnlistActive(MixBuffer* b) {
    if (b->active < 0) return;
    // The last entry moves into the gap, so removal needs no shifting. If b is itself the last,
    // the two writes below touch b again, which is why its index is set to -1 only at the end.
    int32_t last = mix_Active[--mix_ActiveCount];
    mix_Active[b->active] = last;
    mix_Buffers[last].active = b->active;
    b->active = -1;
}

int32_t FindFreeBuffer() {
    for (int32_t n = 0; n < PLAT_MAX_BUFFERS; n++) {
        // The search starts just after the slot handed out last and wraps round, so one full turn
        // visits every slot before giving up.
        int32_t i = (mix_BufferHint + n) % PLAT_MAX_BUFFERS;
        if (!mix_Buffers[i].inUse) {
            mix_BufferHint = (i + 1) % PLAT_MAX_BUFFERS;
            return i;
        }
    }
    return -1;
}

int32_t FindFreeData() {
    for (int32_t n = 0; n < PLAT_MAX_BUFFERS; n++) {
        int32_t i = (mix_DataHint + n) % PLAT_MAX_BUFFERS;
        if (mix_Data[i].refs == 0) {
            mix_DataHint = (i + 1) % PLAT_MAX_BUFFERS;
            return i;
        }
    }
    return -1;
}

bool FormatOk(const PlatSoundFormat* f) {
    return f && (f->channels == 1 || f->channels == 2) && (f->bits == 8 || f->bits == 16) &&
           f->rate >= PLAT_FREQ_MIN && f->rate <= PLAT_FREQ_MAX;
}

void DropData(int32_t d) {
    // Only the last owner frees the samples; earlier releases just lower the count.
    if (d < 0 || --mix_Data[d].refs > 0) return;
    free(mix_Data[d].bytes);
    mix_Data[d] = MixData{};
}

uint32_t NewBuffer(const PlatSoundFormat* fmt, uint32_t bytes, uint32_t flags, bool stream, PlatSound* out) {
    *out = PLAT_NOSOUND;
    if (!mix_OpenCount) return PAU_UNINITIALIZED;
    if (!FormatOk(fmt)) return PAU_BADFORMAT;
    uint32_t frameBytes = fmt->channels * fmt->bits / 8u;
    // The size must be a whole number of frames, so that frame indices cover the memory exactly.
    if (bytes == 0 || bytes > MIX_MAXBYTES || bytes % frameBytes) return PAU_INVALIDPARAM;
    int32_t id = FindFreeBuffer(), d = FindFreeData();
    if (id < 0 || d < 0) return PAU_OUTOFMEMORY;
    uint8_t* mem = (uint8_t*)malloc(bytes);
    if (!mem) return PAU_OUTOFMEMORY;
    // 8-bit samples are unsigned with their middle at 128, so that value is silence; for 16-bit it
    // is 0.
    memset(mem, fmt->bits == 8 ? 128 : 0, bytes);

    // Taken after allocating and clearing, so the audio thread does not wait for that work.
    DeviceLock lock;
    mix_Data[d] = MixData{mem, bytes, 1};
    MixBuffer* b = &mix_Buffers[id];
    *b = MixBuffer{};
    b->inUse = 1;
    b->stream = stream;
    b->flags = flags;
    b->fmt = *fmt;
    b->frameBytes = frameBytes;
    b->frames = b->endFrame = bytes / frameBytes;
    b->data = d;
    b->freq = fmt->rate;
    // The zeroed struct would read as listed at index 0, so "not listed" has to be set explicitly.
    b->active = -1;
    UpdateStep(b);
    UpdateGains(b);
    *out = id;
    return PAU_OK;
}

// ---- Mixing ------------------------------------------------------------------------------------

template <int BITS, int CH>
inline void Fetch(const uint8_t* d, uint32_t frame, float* l, float* r) {
    // Scales samples to between -1 and 1, so the 8-bit value 192 becomes 0.5. Mono is copied to
    // both sides. 16-bit samples are put together from bytes, low byte first, which needs no
    // alignment and ignores the host's byte order.
    if constexpr (BITS == 8) {
        const uint8_t* p = d + (size_t)frame * CH;
        *l = ((int32_t)p[0] - 128) * (1.0f / 128.0f);
        *r = CH == 2 ? ((int32_t)p[1] - 128) * (1.0f / 128.0f) : *l;
    } else {
        const uint8_t* p = d + (size_t)frame * CH * 2;
        *l = (int16_t)(p[0] | p[1] << 8) * (1.0f / 32768.0f);
        *r = CH == 2 ? (int16_t)(p[2] | p[3] << 8) * (1.0f / 32768.0f) : *l;
    }
}

// 2^-32, which turns the low half of a 32.32 position into a fraction.
constexpr float FRAC_SCALE = 1.0f / 4294967296.0f;

template <int BITS, int CH>
void MixStatic(MixBuffer* b, const uint8_t* d, int32_t frames) {
    const bool loop = b->looping;
    // Looping runs over the whole buffer and ignores endFrame.
    const uint32_t n = loop ? b->frames : b->endFrame;
    if (n == 0) {
        b->playing = 0;
        return;
    }
    const uint64_t end = (uint64_t)n << 32;
    const uint64_t inner = (uint64_t)(n - 1) << 32;   // below this the next frame is simply idx + 1
    const uint64_t step = b->step;
    const float gl = b->gainL, gr = b->gainR;
    const bool silent = gl == 0.0f && gr == 0.0f;
    float* left = mix_Left;
    float* right = mix_Right;
    uint64_t pos = b->pos;
    int32_t i = 0;
    while (i < frames) {
        if (pos >= end) {
            if (!loop) {
                b->playing = 0;
                // The position is clamped to the end, so PLAT_AudioGetPosition reports the end
                // frame and not an overshoot.
                pos = end;
                break;
            }
            // The remainder keeps the overshoot so the pitch holds across the seam: in a 100 frame
            // loop, 100.25 becomes 0.25.
            pos %= end;
        }
        if (silent) {
            // Rounded-up division gives the number of steps until pos reaches the end: 2.5 frames
            // left at one frame per step take 3. A silent buffer still advances, so it stays in
            // time when its volume returns.
            uint64_t room = (end - pos + step - 1) / step;
            int32_t k = room < (uint64_t)(frames - i) ? (int32_t)room : frames - i;
            pos += step * (uint64_t)k;
            i += k;
            continue;
        }
        if (pos < inner) {
            // The same division counts the output frames that can read idx + 1 without a bounds
            // test. The run stops at the end of the request if that comes first.
            uint64_t room = (inner - pos + step - 1) / step;
            int32_t k = room < (uint64_t)(frames - i) ? (int32_t)room : frames - i;
            if constexpr (BITS == 8 && CH == 1) {
                // The samples' own format: interpolate in integers, convert once per frame.
                const float sl = gl * (1.0f / (128.0f * 65536.0f)), sr = gr * (1.0f / (128.0f * 65536.0f));
                for (int32_t e = i + k; i < e; i++) {
                    const uint8_t* p = d + (pos >> 32);
                    int32_t s0 = (int32_t)p[0] - 128, s1 = (int32_t)p[1] - 128;
                    // A 16-bit fraction keeps the sum within 32 bits. Halfway between 10 and 20 it
                    // gives 655360 + 327680 = 983040, which is 15 times 65536; the 65536 is
                    // divided out in sl and sr.
                    float v = (float)(s0 * 65536 + (s1 - s0) * (int32_t)((uint32_t)pos >> 16));
                    left[i] += v * sl;
                    right[i] += v * sr;
                    pos += step;
                }
            } else {
                for (int32_t e = i + k; i < e; i++) {
                    uint32_t idx = (uint32_t)(pos >> 32);
                    float frac = (float)(uint32_t)pos * FRAC_SCALE;
                    float l0, r0, l1, r1;
                    Fetch<BITS, CH>(d, idx, &l0, &r0);
                    Fetch<BITS, CH>(d, idx + 1, &l1, &r1);
                    left[i] += (l0 + (l1 - l0) * frac) * gl;
                    right[i] += (r0 + (r1 - r0) * frac) * gr;
                    pos += step;
                }
            }
            continue;
        }
        // The last frame interpolates towards the start when looping, else holds.
        uint32_t idx = (uint32_t)(pos >> 32);
        float frac = (float)(uint32_t)pos * FRAC_SCALE;
        float l0, r0, l1, r1;
        Fetch<BITS, CH>(d, idx, &l0, &r0);
        Fetch<BITS, CH>(d, loop ? 0 : idx, &l1, &r1);
        left[i] += (l0 + (l1 - l0) * frac) * gl;
        right[i] += (r0 + (r1 - r0) * frac) * gr;
        pos += step;
        i++;
    }
    b->pos = pos;
}

template <int BITS, int CH>
void MixStream(MixBuffer* b, const uint8_t* d, int32_t frames) {
    const uint32_t cap = b->frames;
    const float gl = b->gainL, gr = b->gainR;
    // The whole-frame position of a stream is ringRead, so only the fraction carries over between
    // passes.
    uint64_t frac = b->pos & 0xFFFFFFFFu;
    // An empty ring ends the loop but leaves playing set, so the rest of the pass is silent and
    // sound resumes once more data is written.
    for (int32_t i = 0; i < frames && b->ringQueued > 0; i++) {
        uint32_t idx = b->ringRead;
        // With a single frame queued there is no valid neighbour yet, so that frame is held
        // instead of blending into stale ring contents.
        uint32_t next = b->ringQueued > 1 ? (idx + 1) % cap : idx;
        float l0, r0, l1, r1;
        Fetch<BITS, CH>(d, idx, &l0, &r0);
        Fetch<BITS, CH>(d, next, &l1, &r1);
        float f = (float)frac * FRAC_SCALE;
        mix_Left[i] += (l0 + (l1 - l0) * f) * gl;
        mix_Right[i] += (r0 + (r1 - r0) * f) * gr;
        frac += b->step;
        // A step above one frame uses up several queued frames per output frame. Going from 0.5 by
        // 2.25 gives 2.75, so two frames are dropped and 0.75 remains.
        while (frac >> 32 && b->ringQueued > 0) {
            frac -= 1ull << 32;
            b->ringRead = (b->ringRead + 1) % cap;
            b->ringQueued--;
        }
    }
    // If the ring ran dry within a step, the whole frames still owed are discarded and new data
    // starts at the fraction.
    b->pos = frac & 0xFFFFFFFFu;
}

template <int BITS, int CH>
void MixOne(MixBuffer* b, const uint8_t* d, int32_t frames) {
    if (b->stream) MixStream<BITS, CH>(b, d, frames);
    else MixStatic<BITS, CH>(b, d, frames);
}

void MixBufferInto(MixBuffer* b, int32_t frames) {
    const uint8_t* d = mix_Data[b->data].bytes;
    // The format is chosen once per buffer and pass, so the loops inside are compiled for fixed
    // sample sizes and channel counts.
    if (b->fmt.bits == 8) {
        if (b->fmt.channels == 1) MixOne<8, 1>(b, d, frames);
        else MixOne<8, 2>(b, d, frames);
    } else {
        if (b->fmt.channels == 1) MixOne<16, 1>(b, d, frames);
        else MixOne<16, 2>(b, d, frames);
    }
}

inline int16_t ToS16(float v) {
    float s = v * 32767.0f;
    // Several loud buffers can add up to more than full scale. Clamping before the conversion
    // makes them saturate instead of wrapping round.
    if (s >= 32767.0f) return 32767;
    if (s <= -32768.0f) return -32768;
    return (int16_t)std::lrintf(s);
}

// The callback body; the caller holds the device lock.
void MixFrames(int16_t* out, int32_t frames) {
    while (frames > 0) {
        int32_t n = frames < MIX_CHUNK ? frames : MIX_CHUNK;
        memset(mix_Left, 0, sizeof(float) * n);
        memset(mix_Right, 0, sizeof(float) * n);
        // Runs backwards because UnlistActive moves the last entry into the gap, and going down
        // that entry has already been mixed. Going up, it would miss its turn.
        for (int32_t j = mix_ActiveCount - 1; j >= 0; j--) {
            MixBuffer* b = &mix_Buffers[mix_Active[j]];
            MixBufferInto(b, n);
            if (!b->playing) UnlistActive(b);
        }
        // Sources get the same float rows after the buffers have been added, so they must add to
        // them and not overwrite. They run under the device lock, on the audio thread when SDL
        // drives the mix.
        for (const MixSource& s : mix_Sources)
            if (s.fn) s.fn(mix_Left, mix_Right, n, s.user);
        for (int32_t i = 0; i < n; i++) {
            out[2 * i] = ToS16(mix_Left[i]);
            out[2 * i + 1] = ToS16(mix_Right[i]);
        }
        out += 2 * n;
        frames -= n;
    }
}

// One output frame is two 16-bit samples, 4 bytes, so 2048 bytes are 512 frames.
void SDLCALL MixCallback(void*, Uint8* stream, int len) { MixFrames((int16_t*)stream, len / 4); }

// Takes no lock, so it must run when no callback can: before a new device is unpaused, or after it
// has been closed. Samples are freed through mix_Data, once each, because several buffers may
// share them.
void ReleaseAll() {
    for (int32_t i = 0; i < PLAT_MAX_BUFFERS; i++) mix_Buffers[i] = MixBuffer{};
    for (int32_t i = 0; i < PLAT_MAX_BUFFERS; i++) {
        free(mix_Data[i].bytes);
        mix_Data[i] = MixData{};
    }
    mix_ActiveCount = 0;
}

}  // namespace

// ---- Device ------------------------------------------------------------------------------------

bool PLAT_AudioOpen() {
    if (mix_OpenCount > 0) {
        // Nested opens share one device, and each needs its own PLAT_AudioClose.
        mix_OpenCount++;
        return true;
    }
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
    SDL_AudioSpec want{}, have{};
    want.freq = 44100;
    want.format = AUDIO_S16SYS;
    want.channels = 2;
    want.samples = 512;
    want.callback = MixCallback;
    // Only the rate may differ from the request; SDL converts the rest, so the callback can count
    // on 16-bit stereo. UpdateStep uses the rate actually obtained.
    SDL_AudioDeviceID dev = SDL_OpenAudioDevice(nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
    if (!dev) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return false;
    }
    // SDL opens a device paused, so the tables can be reset here before the first callback.
    ReleaseAll();
    mix_Rate = have.freq > 0 ? (uint32_t)have.freq : 44100;
    mix_Primary = 0;
    mix_PrimaryGain = 1.0f;
    for (MixSource& s : mix_Sources) s = MixSource{};
    mix_OpenCount = 1;
    mix_Device = dev;
    SDL_PauseAudioDevice(dev, mix_Held ? 1 : 0);
    return true;
}

void PLAT_AudioClose() {
    if (mix_OpenCount == 0 || --mix_OpenCount > 0) return;
    SDL_CloseAudioDevice(mix_Device);   // waits for the callback to finish
    mix_Device = 0;
    ReleaseAll();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

bool PLAT_AudioIsOpen() { return mix_OpenCount > 0; }
uint32_t PLAT_AudioDeviceRate() { return mix_Rate; }

// ---- Buffers -----------------------------------------------------------------------------------

uint32_t PLAT_AudioCreateBuffer(const PlatSoundFormat* fmt, uint32_t bytes, uint32_t flags, PlatSound* out) {
    return NewBuffer(fmt, bytes, flags, false, out);
}

uint32_t PLAT_AudioCreateStream(const PlatSoundFormat* fmt, uint32_t bytes, PlatSound* out) {
    return NewBuffer(fmt, bytes, 0, true, out);
}

uint32_t PLAT_AudioDuplicate(PlatSound original, PlatSound* out) {
    *out = PLAT_NOSOUND;
    MixBuffer* src = Get(original);
    // Streams are refused, since the read position and fill count of a ring belong to a single
    // buffer.
    if (!src || src->stream) return PAU_INVALIDPARAM;
    int32_t id = FindFreeBuffer();
    if (id < 0) return PAU_OUTOFMEMORY;
    DeviceLock lock;
    MixBuffer* b = &mix_Buffers[id];
    *b = *src;
    // The copy starts stopped, at frame 0, with full volume, centred pan and the format's own
    // rate. Flags and samples are shared with the original, so a later write through either is
    // heard in both.
    b->playing = b->looping = 0;
    b->pos = 0;
    b->volume = b->pan = 0;
    b->freq = src->fmt.rate;
    b->endFrame = b->frames;
    b->active = -1;
    UpdateStep(b);
    UpdateGains(b);
    mix_Data[b->data].refs++;
    *out = id;
    return PAU_OK;
}

void PLAT_AudioRelease(PlatSound id) {
    MixBuffer* b = Get(id);
    if (!b) return;
    DeviceLock lock;
    // Must come before the struct is cleared, because the removal needs the buffer's index in the
    // active list.
    UnlistActive(b);
    DropData(b->data);
    *b = MixBuffer{};
}

uint32_t PLAT_AudioWrite(PlatSound id, uint32_t offset, const void* data, uint32_t bytes) {
    MixBuffer* b = Get(id);
    if (!b || b->stream) return PAU_INVALIDPARAM;
    MixData* d = &mix_Data[b->data];
    // Subtracting avoids the wrap that offset + bytes could have in 32 bits.
    if (offset > d->size || bytes > d->size - offset) return PAU_INVALIDPARAM;
    DeviceLock lock;
    memcpy(d->bytes + offset, data, bytes);
    return PAU_OK;
}

uint32_t PLAT_AudioPlay(PlatSound id, bool loop) {
    MixBuffer* b = Get(id);
    if (!b) return PAU_INVALIDPARAM;
    DeviceLock lock;
    b->looping = loop;
    // Playback continues from the current position, so a sound that has run to its end needs
    // PLAT_AudioSetPosition first. Calling this on a playing buffer only changes its looping.
    b->playing = 1;
    ListActive(b);
    return PAU_OK;
}

uint32_t PLAT_AudioStop(PlatSound id) {
    MixBuffer* b = Get(id);
    if (!b) return PAU_INVALIDPARAM;
    DeviceLock lock;
    // The position is kept, so a later play resumes from here.
    b->playing = 0;
    UnlistActive(b);
    return PAU_OK;
}

uint32_t PLAT_AudioSetPosition(PlatSound id, uint32_t frame) {
    MixBuffer* b = Get(id);
    if (!b || b->stream) return PAU_INVALIDPARAM;
    DeviceLock lock;
    // A frame past the end is clamped to the length. From there a one-shot stops at the next mix
    // and a loop wraps to 0.
    b->pos = (uint64_t)(frame < b->frames ? frame : b->frames) << 32;
    return PAU_OK;
}

uint32_t PLAT_AudioGetPosition(PlatSound id, uint32_t* frame) {
    *frame = 0;
    MixBuffer* b = Get(id);
    if (!b) return PAU_INVALIDPARAM;
    DeviceLock lock;
    *frame = b->stream ? b->ringRead : (uint32_t)(b->pos >> 32);
    return PAU_OK;
}

uint32_t PLAT_AudioGetFrames(PlatSound id, uint32_t* frames) {
    *frames = 0;
    MixBuffer* b = Get(id);
    if (!b) return PAU_INVALIDPARAM;
    *frames = b->frames;
    return PAU_OK;
}

uint32_t PLAT_AudioSetEndFrame(PlatSound id, uint32_t frame) {
    MixBuffer* b = Get(id);
    if (!b || b->stream) return PAU_INVALIDPARAM;
    DeviceLock lock;
    // Takes effect at the next mix, even on a playing sound. An end of 0 stops a one-shot before
    // it adds a sample.
    b->endFrame = frame < b->frames ? frame : b->frames;
    return PAU_OK;
}

uint32_t PLAT_AudioGetStatus(PlatSound id, uint32_t* status) {
    *status = 0;
    MixBuffer* b = Get(id);
    if (!b) return PAU_INVALIDPARAM;
    DeviceLock lock;
    if (b->playing) *status = PLAT_STATUS_PLAYING | (b->looping ? PLAT_STATUS_LOOPING : 0);
    return PAU_OK;
}

uint32_t PLAT_AudioSetVolume(PlatSound id, int32_t volume) {
    MixBuffer* b = Get(id);
    // 0 is the top of the range, so a buffer can be attenuated but not amplified.
    if (!b || volume < PLAT_VOLUME_MIN || volume > 0) return PAU_INVALIDPARAM;
    DeviceLock lock;
    b->volume = volume;
    UpdateGains(b);
    return PAU_OK;
}

uint32_t PLAT_AudioGetVolume(PlatSound id, int32_t* volume) {
    *volume = 0;
    MixBuffer* b = Get(id);
    if (!b) return PAU_INVALIDPARAM;
    *volume = b->volume;
    return PAU_OK;
}

uint32_t PLAT_AudioSetPan(PlatSound id, int32_t pan) {
    MixBuffer* b = Get(id);
    if (!b || pan < PLAT_PAN_LEFT || pan > PLAT_PAN_RIGHT) return PAU_INVALIDPARAM;
    DeviceLock lock;
    b->pan = pan;
    UpdateGains(b);
    return PAU_OK;
}

uint32_t PLAT_AudioGetPan(PlatSound id, int32_t* pan) {
    *pan = 0;
    MixBuffer* b = Get(id);
    if (!b) return PAU_INVALIDPARAM;
    *pan = b->pan;
    return PAU_OK;
}

uint32_t PLAT_AudioSetFrequency(PlatSound id, uint32_t hertz) {
    MixBuffer* b = Get(id);
    if (!b || hertz < PLAT_FREQ_MIN || hertz > PLAT_FREQ_MAX) return PAU_INVALIDPARAM;
    DeviceLock lock;
    b->freq = hertz;
    // Only the step changes; the position stays, so a playing sound shifts pitch without a jump.
    UpdateStep(b);
    return PAU_OK;
}

uint32_t PLAT_AudioGetFrequency(PlatSound id, uint32_t* hertz) {
    *hertz = 0;
    MixBuffer* b = Get(id);
    if (!b) return PAU_INVALIDPARAM;
    *hertz = b->freq;
    return PAU_OK;
}

uint32_t PLAT_AudioSetPrimaryVolume(int32_t volume) {
    if (!mix_OpenCount) return PAU_UNINITIALIZED;
    if (volume < PLAT_VOLUME_MIN || volume > 0) return PAU_INVALIDPARAM;
    DeviceLock lock;
    mix_Primary = volume;
    mix_PrimaryGain = VolumeToGain(volume);
    // The primary gain is folded into each buffer's own gains, so the buffers in use are
    // recomputed now. Those with PLAT_BUF_NOPRIMARY come out unchanged.
    for (MixBuffer& b : mix_Buffers)
        if (b.inUse) UpdateGains(&b);
    return PAU_OK;
}

uint32_t PLAT_AudioGetPrimaryVolume(int32_t* volume) {
    *volume = 0;
    if (!mix_OpenCount) return PAU_UNINITIALIZED;
    *volume = mix_Primary;
    return PAU_OK;
}

// ---- Streaming buffers -------------------------------------------------------------------------

uint32_t PLAT_AudioStreamWrite(PlatSound id, const void* data, uint32_t bytes, uint32_t* written) {
    *written = 0;
    MixBuffer* b = Get(id);
    if (!b || !b->stream) return PAU_INVALIDPARAM;
    DeviceLock lock;
    // A partial frame at the end is left out, and what exceeds the free room is not taken. The
    // caller must look at written to know where to go on.
    uint32_t frames = bytes / b->frameBytes;
    uint32_t room = b->frames - b->ringQueued;
    if (frames > room) frames = room;
    uint8_t* ring = mix_Data[b->data].bytes;
    const uint8_t* src = (const uint8_t*)data;
    uint32_t at = (b->ringRead + b->ringQueued) % b->frames;
    for (uint32_t left = frames; left > 0;) {
        // A write that crosses the end of the ring is split in two: 30 frames at index 90 of a 100
        // frame ring become runs of 10 and 20.
        uint32_t run = b->frames - at < left ? b->frames - at : left;
        memcpy(ring + (size_t)at * b->frameBytes, src, (size_t)run * b->frameBytes);
        src += (size_t)run * b->frameBytes;
        at = (at + run) % b->frames;
        left -= run;
    }
    // Updated under the same lock as the copy, so the mixer does not see frames counted before
    // their samples are in place.
    b->ringQueued += frames;
    *written = frames * b->frameBytes;
    return PAU_OK;
}

uint32_t PLAT_AudioStreamQueued(PlatSound id, uint32_t* bytes) {
    *bytes = 0;
    MixBuffer* b = Get(id);
    if (!b || !b->stream) return PAU_INVALIDPARAM;
    DeviceLock lock;
    *bytes = b->ringQueued * b->frameBytes;
    return PAU_OK;
}

// ---- Sources -----------------------------------------------------------------------------------

bool PLAT_AudioAddSource(PlatAudioSourceFn fn, void* user) {
    if (!mix_OpenCount) return false;
    DeviceLock lock;
    for (MixSource& s : mix_Sources)
        if (!s.fn) {
            s = MixSource{fn, user};
            return true;
        }
    return false;
}

void PLAT_AudioRemoveSource(PlatAudioSourceFn fn, void* user) {
    // Callbacks run under this lock, so once this returns the source is no longer running and will
    // not be called again. The caller may then free what user points to.
    DeviceLock lock;
    for (MixSource& s : mix_Sources)
        if (s.fn == fn && s.user == user) s = MixSource{};
}

// ---- Testing and measuring ---------------------------------------------------------------------

void PLAT_AudioHold(bool hold) {
    mix_Held = hold;
    if (mix_Device) SDL_PauseAudioDevice(mix_Device, hold ? 1 : 0);
}

void PLAT_AudioMix(int16_t* out, int32_t frames) {
    // Mixes on the calling thread exactly as the callback would, advancing the same positions.
    // Unless the device is held, its own callback takes turns with this and uses up part of the
    // sound.
    DeviceLock lock;
    MixFrames(out, frames);
}
