// The mixer behind the SDL audio callback. The table of buffers is shared with the audio thread
// and guarded by the device lock, which the callback holds while it mixes; the callback only walks
// the list of playing buffers and writes into fixed scratch arrays.
#include "platform/plat_audio.h"
#include <SDL.h>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

constexpr i32 MIX_CHUNK = 1024;   // frames mixed per pass into the scratch arrays
constexpr u32 MIX_MAXBYTES = 0x40000000u;

struct MixData {
    u8* bytes;
    u32 size;
    i32 refs;
};

struct MixBuffer {
    u8 inUse;
    u8 stream;
    u8 playing;
    u8 looping;
    u32 flags;
    PlatSoundFormat fmt;
    u32 frameBytes;
    u32 frames;        // static: frames of samples; stream: ring capacity in frames
    u32 endFrame;      // static: a play that does not loop stops here
    i32 data;          // index into mix_Data
    u64 pos;           // 32.32 frames; a stream keeps only the fraction here
    u64 step;          // 32.32 source frames per output frame
    i32 volume, pan;
    u32 freq;
    f32 gainL, gainR;
    i32 active;        // index in mix_Active, -1 when not listed
    u32 ringRead, ringQueued;   // streams: in frames
};

struct MixSource {
    PlatAudioSourceFn fn;
    void* user;
};

SDL_AudioDeviceID mix_Device = 0;
i32 mix_OpenCount = 0;
u32 mix_Rate = 44100;
bool mix_Held = false;
i32 mix_Primary = 0;
f32 mix_PrimaryGain = 1.0f;

MixBuffer mix_Buffers[PLAT_MAX_BUFFERS];
MixData mix_Data[PLAT_MAX_BUFFERS];
i32 mix_Active[PLAT_MAX_BUFFERS];
i32 mix_ActiveCount = 0;
i32 mix_BufferHint = 0, mix_DataHint = 0;
MixSource mix_Sources[PLAT_MAX_SOURCES];

// Left and right rows kept apart by a pad: rows exactly 4 KB apart stall every load after a store.
f32 mix_Acc[2][MIX_CHUNK + 32];
f32* const mix_Left = mix_Acc[0];
f32* const mix_Right = mix_Acc[1];

struct DeviceLock {
    DeviceLock() {
        if (mix_Device) SDL_LockAudioDevice(mix_Device);
    }
    ~DeviceLock() {
        if (mix_Device) SDL_UnlockAudioDevice(mix_Device);
    }
};

f32 VolumeToGain(i32 volume) {
    if (volume <= PLAT_VOLUME_MIN) return 0.0f;
    return (f32)std::pow(10.0, volume / 2000.0);
}

void UpdateGains(MixBuffer* b) {
    f32 g = VolumeToGain(b->volume);
    if (!(b->flags & PLAT_BUF_NOPRIMARY)) g *= mix_PrimaryGain;
    // Pan attenuates the far side only, as a balance control does.
    b->gainL = b->pan > 0 ? g * VolumeToGain(-b->pan) : g;
    b->gainR = b->pan < 0 ? g * VolumeToGain(b->pan) : g;
}

void UpdateStep(MixBuffer* b) { b->step = ((u64)b->freq << 32) / mix_Rate; }

MixBuffer* Get(PlatSound id) {
    if (id < 0 || id >= PLAT_MAX_BUFFERS || !mix_Buffers[id].inUse) return nullptr;
    return &mix_Buffers[id];
}

void ListActive(MixBuffer* b) {
    if (b->active >= 0) return;
    b->active = mix_ActiveCount;
    mix_Active[mix_ActiveCount++] = (i32)(b - mix_Buffers);
}

void UnlistActive(MixBuffer* b) {
    if (b->active < 0) return;
    i32 last = mix_Active[--mix_ActiveCount];
    mix_Active[b->active] = last;
    mix_Buffers[last].active = b->active;
    b->active = -1;
}

i32 FindFreeBuffer() {
    for (i32 n = 0; n < PLAT_MAX_BUFFERS; n++) {
        i32 i = (mix_BufferHint + n) % PLAT_MAX_BUFFERS;
        if (!mix_Buffers[i].inUse) {
            mix_BufferHint = (i + 1) % PLAT_MAX_BUFFERS;
            return i;
        }
    }
    return -1;
}

i32 FindFreeData() {
    for (i32 n = 0; n < PLAT_MAX_BUFFERS; n++) {
        i32 i = (mix_DataHint + n) % PLAT_MAX_BUFFERS;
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

void DropData(i32 d) {
    if (d < 0 || --mix_Data[d].refs > 0) return;
    free(mix_Data[d].bytes);
    mix_Data[d] = MixData{};
}

u32 NewBuffer(const PlatSoundFormat* fmt, u32 bytes, u32 flags, bool stream, PlatSound* out) {
    *out = PLAT_NOSOUND;
    if (!mix_OpenCount) return PAU_UNINITIALIZED;
    if (!FormatOk(fmt)) return PAU_BADFORMAT;
    u32 frameBytes = fmt->channels * fmt->bits / 8u;
    if (bytes == 0 || bytes > MIX_MAXBYTES || bytes % frameBytes) return PAU_INVALIDPARAM;
    i32 id = FindFreeBuffer(), d = FindFreeData();
    if (id < 0 || d < 0) return PAU_OUTOFMEMORY;
    u8* mem = (u8*)malloc(bytes);
    if (!mem) return PAU_OUTOFMEMORY;
    memset(mem, fmt->bits == 8 ? 128 : 0, bytes);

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
    b->active = -1;
    UpdateStep(b);
    UpdateGains(b);
    *out = id;
    return PAU_OK;
}

// ---- Mixing ------------------------------------------------------------------------------------

template <int BITS, int CH>
inline void Fetch(const u8* d, u32 frame, f32* l, f32* r) {
    if constexpr (BITS == 8) {
        const u8* p = d + (size_t)frame * CH;
        *l = ((i32)p[0] - 128) * (1.0f / 128.0f);
        *r = CH == 2 ? ((i32)p[1] - 128) * (1.0f / 128.0f) : *l;
    } else {
        const u8* p = d + (size_t)frame * CH * 2;
        *l = (i16)(p[0] | p[1] << 8) * (1.0f / 32768.0f);
        *r = CH == 2 ? (i16)(p[2] | p[3] << 8) * (1.0f / 32768.0f) : *l;
    }
}

constexpr f32 FRAC_SCALE = 1.0f / 4294967296.0f;

template <int BITS, int CH>
void MixStatic(MixBuffer* b, const u8* d, i32 frames) {
    const bool loop = b->looping;
    const u32 n = loop ? b->frames : b->endFrame;
    if (n == 0) {
        b->playing = 0;
        return;
    }
    const u64 end = (u64)n << 32;
    const u64 inner = (u64)(n - 1) << 32;   // below this the next frame is simply idx + 1
    const u64 step = b->step;
    const f32 gl = b->gainL, gr = b->gainR;
    const bool silent = gl == 0.0f && gr == 0.0f;
    f32* left = mix_Left;
    f32* right = mix_Right;
    u64 pos = b->pos;
    i32 i = 0;
    while (i < frames) {
        if (pos >= end) {
            if (!loop) {
                b->playing = 0;
                pos = end;
                break;
            }
            pos %= end;
        }
        if (silent) {
            u64 room = (end - pos + step - 1) / step;
            i32 k = room < (u64)(frames - i) ? (i32)room : frames - i;
            pos += step * (u64)k;
            i += k;
            continue;
        }
        if (pos < inner) {
            u64 room = (inner - pos + step - 1) / step;
            i32 k = room < (u64)(frames - i) ? (i32)room : frames - i;
            if constexpr (BITS == 8 && CH == 1) {
                // The samples' own format: interpolate in integers, convert once per frame.
                const f32 sl = gl * (1.0f / (128.0f * 65536.0f)), sr = gr * (1.0f / (128.0f * 65536.0f));
                for (i32 e = i + k; i < e; i++) {
                    const u8* p = d + (pos >> 32);
                    i32 s0 = (i32)p[0] - 128, s1 = (i32)p[1] - 128;
                    f32 v = (f32)(s0 * 65536 + (s1 - s0) * (i32)((u32)pos >> 16));
                    left[i] += v * sl;
                    right[i] += v * sr;
                    pos += step;
                }
            } else {
                for (i32 e = i + k; i < e; i++) {
                    u32 idx = (u32)(pos >> 32);
                    f32 frac = (f32)(u32)pos * FRAC_SCALE;
                    f32 l0, r0, l1, r1;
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
        u32 idx = (u32)(pos >> 32);
        f32 frac = (f32)(u32)pos * FRAC_SCALE;
        f32 l0, r0, l1, r1;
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
void MixStream(MixBuffer* b, const u8* d, i32 frames) {
    const u32 cap = b->frames;
    const f32 gl = b->gainL, gr = b->gainR;
    u64 frac = b->pos & 0xFFFFFFFFu;
    for (i32 i = 0; i < frames && b->ringQueued > 0; i++) {
        u32 idx = b->ringRead;
        u32 next = b->ringQueued > 1 ? (idx + 1) % cap : idx;
        f32 l0, r0, l1, r1;
        Fetch<BITS, CH>(d, idx, &l0, &r0);
        Fetch<BITS, CH>(d, next, &l1, &r1);
        f32 f = (f32)frac * FRAC_SCALE;
        mix_Left[i] += (l0 + (l1 - l0) * f) * gl;
        mix_Right[i] += (r0 + (r1 - r0) * f) * gr;
        frac += b->step;
        while (frac >> 32 && b->ringQueued > 0) {
            frac -= 1ull << 32;
            b->ringRead = (b->ringRead + 1) % cap;
            b->ringQueued--;
        }
    }
    b->pos = frac & 0xFFFFFFFFu;
}

template <int BITS, int CH>
void MixOne(MixBuffer* b, const u8* d, i32 frames) {
    if (b->stream) MixStream<BITS, CH>(b, d, frames);
    else MixStatic<BITS, CH>(b, d, frames);
}

void MixBufferInto(MixBuffer* b, i32 frames) {
    const u8* d = mix_Data[b->data].bytes;
    if (b->fmt.bits == 8) {
        if (b->fmt.channels == 1) MixOne<8, 1>(b, d, frames);
        else MixOne<8, 2>(b, d, frames);
    } else {
        if (b->fmt.channels == 1) MixOne<16, 1>(b, d, frames);
        else MixOne<16, 2>(b, d, frames);
    }
}

inline i16 ToS16(f32 v) {
    f32 s = v * 32767.0f;
    if (s >= 32767.0f) return 32767;
    if (s <= -32768.0f) return -32768;
    return (i16)std::lrintf(s);
}

// The callback body; the caller holds the device lock.
void MixFrames(i16* out, i32 frames) {
    while (frames > 0) {
        i32 n = frames < MIX_CHUNK ? frames : MIX_CHUNK;
        memset(mix_Left, 0, sizeof(f32) * n);
        memset(mix_Right, 0, sizeof(f32) * n);
        for (i32 j = mix_ActiveCount - 1; j >= 0; j--) {
            MixBuffer* b = &mix_Buffers[mix_Active[j]];
            MixBufferInto(b, n);
            if (!b->playing) UnlistActive(b);
        }
        for (const MixSource& s : mix_Sources)
            if (s.fn) s.fn(mix_Left, mix_Right, n, s.user);
        for (i32 i = 0; i < n; i++) {
            out[2 * i] = ToS16(mix_Left[i]);
            out[2 * i + 1] = ToS16(mix_Right[i]);
        }
        out += 2 * n;
        frames -= n;
    }
}

void SDLCALL MixCallback(void*, Uint8* stream, int len) { MixFrames((i16*)stream, len / 4); }

void ReleaseAll() {
    for (i32 i = 0; i < PLAT_MAX_BUFFERS; i++) mix_Buffers[i] = MixBuffer{};
    for (i32 i = 0; i < PLAT_MAX_BUFFERS; i++) {
        free(mix_Data[i].bytes);
        mix_Data[i] = MixData{};
    }
    mix_ActiveCount = 0;
}

}  // namespace

// ---- Device ------------------------------------------------------------------------------------

bool PLAT_AudioOpen() {
    if (mix_OpenCount > 0) {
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
    SDL_AudioDeviceID dev = SDL_OpenAudioDevice(nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
    if (!dev) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return false;
    }
    ReleaseAll();
    mix_Rate = have.freq > 0 ? (u32)have.freq : 44100;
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
u32 PLAT_AudioDeviceRate() { return mix_Rate; }

// ---- Buffers -----------------------------------------------------------------------------------

u32 PLAT_AudioCreateBuffer(const PlatSoundFormat* fmt, u32 bytes, u32 flags, PlatSound* out) {
    return NewBuffer(fmt, bytes, flags, false, out);
}

u32 PLAT_AudioCreateStream(const PlatSoundFormat* fmt, u32 bytes, PlatSound* out) {
    return NewBuffer(fmt, bytes, 0, true, out);
}

u32 PLAT_AudioDuplicate(PlatSound original, PlatSound* out) {
    *out = PLAT_NOSOUND;
    MixBuffer* src = Get(original);
    if (!src || src->stream) return PAU_INVALIDPARAM;
    i32 id = FindFreeBuffer();
    if (id < 0) return PAU_OUTOFMEMORY;
    DeviceLock lock;
    MixBuffer* b = &mix_Buffers[id];
    *b = *src;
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
    UnlistActive(b);
    DropData(b->data);
    *b = MixBuffer{};
}

u32 PLAT_AudioWrite(PlatSound id, u32 offset, const void* data, u32 bytes) {
    MixBuffer* b = Get(id);
    if (!b || b->stream) return PAU_INVALIDPARAM;
    MixData* d = &mix_Data[b->data];
    if (offset > d->size || bytes > d->size - offset) return PAU_INVALIDPARAM;
    DeviceLock lock;
    memcpy(d->bytes + offset, data, bytes);
    return PAU_OK;
}

u32 PLAT_AudioPlay(PlatSound id, bool loop) {
    MixBuffer* b = Get(id);
    if (!b) return PAU_INVALIDPARAM;
    DeviceLock lock;
    b->looping = loop;
    b->playing = 1;
    ListActive(b);
    return PAU_OK;
}

u32 PLAT_AudioStop(PlatSound id) {
    MixBuffer* b = Get(id);
    if (!b) return PAU_INVALIDPARAM;
    DeviceLock lock;
    b->playing = 0;
    UnlistActive(b);
    return PAU_OK;
}

u32 PLAT_AudioSetPosition(PlatSound id, u32 frame) {
    MixBuffer* b = Get(id);
    if (!b || b->stream) return PAU_INVALIDPARAM;
    DeviceLock lock;
    b->pos = (u64)(frame < b->frames ? frame : b->frames) << 32;
    return PAU_OK;
}

u32 PLAT_AudioGetPosition(PlatSound id, u32* frame) {
    *frame = 0;
    MixBuffer* b = Get(id);
    if (!b) return PAU_INVALIDPARAM;
    DeviceLock lock;
    *frame = b->stream ? b->ringRead : (u32)(b->pos >> 32);
    return PAU_OK;
}

u32 PLAT_AudioGetFrames(PlatSound id, u32* frames) {
    *frames = 0;
    MixBuffer* b = Get(id);
    if (!b) return PAU_INVALIDPARAM;
    *frames = b->frames;
    return PAU_OK;
}

u32 PLAT_AudioSetEndFrame(PlatSound id, u32 frame) {
    MixBuffer* b = Get(id);
    if (!b || b->stream) return PAU_INVALIDPARAM;
    DeviceLock lock;
    b->endFrame = frame < b->frames ? frame : b->frames;
    return PAU_OK;
}

u32 PLAT_AudioGetStatus(PlatSound id, u32* status) {
    *status = 0;
    MixBuffer* b = Get(id);
    if (!b) return PAU_INVALIDPARAM;
    DeviceLock lock;
    if (b->playing) *status = PLAT_STATUS_PLAYING | (b->looping ? PLAT_STATUS_LOOPING : 0);
    return PAU_OK;
}

u32 PLAT_AudioSetVolume(PlatSound id, i32 volume) {
    MixBuffer* b = Get(id);
    if (!b || volume < PLAT_VOLUME_MIN || volume > 0) return PAU_INVALIDPARAM;
    DeviceLock lock;
    b->volume = volume;
    UpdateGains(b);
    return PAU_OK;
}

u32 PLAT_AudioGetVolume(PlatSound id, i32* volume) {
    *volume = 0;
    MixBuffer* b = Get(id);
    if (!b) return PAU_INVALIDPARAM;
    *volume = b->volume;
    return PAU_OK;
}

u32 PLAT_AudioSetPan(PlatSound id, i32 pan) {
    MixBuffer* b = Get(id);
    if (!b || pan < PLAT_PAN_LEFT || pan > PLAT_PAN_RIGHT) return PAU_INVALIDPARAM;
    DeviceLock lock;
    b->pan = pan;
    UpdateGains(b);
    return PAU_OK;
}

u32 PLAT_AudioGetPan(PlatSound id, i32* pan) {
    *pan = 0;
    MixBuffer* b = Get(id);
    if (!b) return PAU_INVALIDPARAM;
    *pan = b->pan;
    return PAU_OK;
}

u32 PLAT_AudioSetFrequency(PlatSound id, u32 hertz) {
    MixBuffer* b = Get(id);
    if (!b || hertz < PLAT_FREQ_MIN || hertz > PLAT_FREQ_MAX) return PAU_INVALIDPARAM;
    DeviceLock lock;
    b->freq = hertz;
    UpdateStep(b);
    return PAU_OK;
}

u32 PLAT_AudioGetFrequency(PlatSound id, u32* hertz) {
    *hertz = 0;
    MixBuffer* b = Get(id);
    if (!b) return PAU_INVALIDPARAM;
    *hertz = b->freq;
    return PAU_OK;
}

u32 PLAT_AudioSetPrimaryVolume(i32 volume) {
    if (!mix_OpenCount) return PAU_UNINITIALIZED;
    if (volume < PLAT_VOLUME_MIN || volume > 0) return PAU_INVALIDPARAM;
    DeviceLock lock;
    mix_Primary = volume;
    mix_PrimaryGain = VolumeToGain(volume);
    for (MixBuffer& b : mix_Buffers)
        if (b.inUse) UpdateGains(&b);
    return PAU_OK;
}

u32 PLAT_AudioGetPrimaryVolume(i32* volume) {
    *volume = 0;
    if (!mix_OpenCount) return PAU_UNINITIALIZED;
    *volume = mix_Primary;
    return PAU_OK;
}

// ---- Streaming buffers -------------------------------------------------------------------------

u32 PLAT_AudioStreamWrite(PlatSound id, const void* data, u32 bytes, u32* written) {
    *written = 0;
    MixBuffer* b = Get(id);
    if (!b || !b->stream) return PAU_INVALIDPARAM;
    DeviceLock lock;
    u32 frames = bytes / b->frameBytes;
    u32 room = b->frames - b->ringQueued;
    if (frames > room) frames = room;
    u8* ring = mix_Data[b->data].bytes;
    const u8* src = (const u8*)data;
    u32 at = (b->ringRead + b->ringQueued) % b->frames;
    for (u32 left = frames; left > 0;) {
        u32 run = b->frames - at < left ? b->frames - at : left;
        memcpy(ring + (size_t)at * b->frameBytes, src, (size_t)run * b->frameBytes);
        src += (size_t)run * b->frameBytes;
        at = (at + run) % b->frames;
        left -= run;
    }
    b->ringQueued += frames;
    *written = frames * b->frameBytes;
    return PAU_OK;
}

u32 PLAT_AudioStreamQueued(PlatSound id, u32* bytes) {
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
    DeviceLock lock;
    for (MixSource& s : mix_Sources)
        if (s.fn == fn && s.user == user) s = MixSource{};
}

// ---- Testing and measuring ---------------------------------------------------------------------

void PLAT_AudioHold(bool hold) {
    mix_Held = hold;
    if (mix_Device) SDL_PauseAudioDevice(mix_Device, hold ? 1 : 0);
}

void PLAT_AudioMix(i16* out, i32 frames) {
    DeviceLock lock;
    MixFrames(out, frames);
}

// ---- WAV images --------------------------------------------------------------------------------

static bool Tag(const u8* p, const char* tag) { return memcmp(p, tag, 4) == 0; }

bool PLAT_ParseWav(const u8* image, u32 size, PlatWavInfo* info, const char** reason) {
    *info = PlatWavInfo{};
    const char* why = nullptr;
    LeReader r = LE_Reader(image, size);
    bool haveFmt = false, haveData = false;
    if (!image || size < 12 || !Tag(image, "RIFF")) why = "not a RIFF file";
    else if (!Tag(image + 8, "WAVE")) why = "not a WAVE file";
    else {
        LE_Seek(&r, 12);
        while (!why && !(haveFmt && haveData) && LE_Has(&r, 8)) {
            const u8* id = r.base + r.pos;
            LE_Skip(&r, 4);
            u32 len = LE_U32(&r);
            u32 body = r.pos;
            if (len > size - body) {
                why = "a chunk runs past the end of the file";
                break;
            }
            if (Tag(id, "fmt ")) {
                if (len < 16) {
                    why = "format chunk too short";
                    break;
                }
                info->formatTag = LE_U16(&r);
                info->channels = LE_U16(&r);
                info->rate = LE_U32(&r);
                info->byteRate = LE_U32(&r);
                info->blockAlign = LE_U16(&r);
                info->bits = LE_U16(&r);
                haveFmt = true;
            } else if (Tag(id, "data")) {
                info->data = image + body;
                info->dataBytes = len;
                info->dataOffset = body;
                haveData = true;
            }
            // Chunks are padded to an even length; a pad byte missing at the very end is tolerated.
            u32 next = len + (len & 1);
            if (next > size - body) next = size - body;
            LE_Seek(&r, body + next);
        }
        if (!why && !haveFmt) why = "no format chunk";
        else if (!why && !haveData) why = "no data chunk";
    }
    if (why) *info = PlatWavInfo{};
    if (reason) *reason = why;
    return why == nullptr;
}
