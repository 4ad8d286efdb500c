// The sample layer: 400 sample slots, each a master buffer loaded from a WAV image and up to 10
// copies of it that play independently, over the platform mixer; and the master volume.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include "audio/sound.h"
#include "core/bytes.h"
#include "core/log_limit.h"
#include "core/mathlib.h"
#include "host/sys.h"
#include "platform/plat_audio.h"

// Plays short samples through the platform mixer and reads the WAV layout for both samples and CD
// tracks. DS_LoadSound checks an image with DS_CheckWav, writes its samples to the slot's master
// buffer and duplicates that into copies. DS_Play starts the first idle copy and returns its
// index; callers pass slot and index to the instance functions, which resolve them through Copy.
// DS_ReadTrack sends a file through the same chunk walk that DS_ParseWav uses for memory. DS_Init
// must succeed before loading or playing, since ds_Ready guards both.
struct SampleSlot {
    PlatSound master;
    PlatSound copies[DS_MAXCOPIES];
    // How many entries of copies are in use, from 0 to DS_MAXCOPIES. A slot loaded with 0 has a
    // master but nothing DS_Play can start.
    i32 count;
};

u8 ds_Ready = 0;
ConVar snd_volume;
static SampleSlot ds_Slots[DS_MAXSLOTS];
static bool ds_AudioOpen = false;

static void DS_PrintError(u32 result) {
    switch (result) {
    case PAU_UNSUPPORTED: SYS_Printf("DS Error: Unsupported\n"); break;
    case 0x80040110u: SYS_Printf("DS Error: No Aggregation\n"); break;
    case PAU_OUTOFMEMORY: SYS_Printf("DS Error: Out of Memory\n"); break;
    case PAU_INVALIDPARAM: SYS_Printf("DS Error: Invalid Param\n"); break;
    case 0x8878000Au: SYS_Printf("DS Error: Allocated\n"); break;
    case PAU_BADFORMAT: SYS_Printf("DS Error: Bad Format\n"); break;
    case PAU_UNINITIALIZED: SYS_Printf("DS Error: Uninitialized\n"); break;
    case 0x8878001Eu: SYS_Printf("DS Error: Control unavail\n"); break;
    // Only the low 12 bits are shown: a result of 0x88780033 prints as 51.
    default: SYS_Printf("DS Error: %d\n", (i32)(result & 0xFFF)); break;
    }
}

// Only forgets the handles and releases nothing, so DS_Shutdown has to release the buffers before
// calling it.
static void EmptySlots() {
    for (SampleSlot& s : ds_Slots) {
        s.master = PLAT_NOSOUND;
        for (PlatSound& c : s.copies) c = PLAT_NOSOUND;
        s.count = 0;
    }
}

// The copy's buffer, or PLAT_NOSOUND when the layer is down or slot or copy does not exist.
static PlatSound Copy(i32 slot, i32 copy) {
    if (!ds_Ready || slot < 0 || slot >= DS_MAXSLOTS) return PLAT_NOSOUND;
    const SampleSlot& s = ds_Slots[slot];
    if (copy < 0 || copy >= s.count) return PLAT_NOSOUND;
    return s.copies[copy];
}

static void DS_VolumeChanged(ConVar* var) { DS_SetMasterVolume(M_ClampedInt(var->value * 65535.0, 0, 65535)); }

static void DS_PlayCmd(i32 argc, char** argv) {
    if (argc < 2) {
        CON_Printf("Usage: DS_PLAY <slot>\n");
        return;
    }
    i32 slot = atoi(argv[1]);
    // The master is tested here so that a -1 from DS_Play below can be reported as having no free
    // copy.
    if (!ds_Ready || slot < 0 || slot >= DS_MAXSLOTS || ds_Slots[slot].master == PLAT_NOSOUND) {
        CON_Printf("DS_Play: sound %i doesn't exist\n", slot);
        return;
    }
    i32 copy = DS_Play(slot, 0);
    if (copy == -1) CON_Printf("All slots full\n");
    else CON_Printf("Played %d[%d]\n", slot, copy);
}

void DS_Init() {
    ds_Ready = 0;
    PLAT_CDSetTrackReader(DS_ReadTrack);   // the drive's tracks are WAV files too
    if (!PLAT_AudioOpen()) {
        SYS_Printf("Could not create sound device.\n");
        return;
    }
    ds_AudioOpen = true;
    EmptySlots();
    CON_AddCommand("ds_play", DS_PlayCmd, 0);
    CON_AddVariable(&snd_volume, "snd_volume", 1, 0);
    CON_ClampVariable(&snd_volume, 0, 1);
    CON_SetVariableCallback(&snd_volume, DS_VolumeChanged);
    // Set last, once the mixer is open and the slots are empty; until then DS_SetMasterVolume and
    // the slot functions do nothing.
    ds_Ready = 1;
}

void DS_Shutdown() {
    for (SampleSlot& s : ds_Slots) {
        // Copies are released before the master they were duplicated from, and the mixer is closed
        // only after both.
        for (PlatSound& c : s.copies)
            if (c != PLAT_NOSOUND) PLAT_AudioRelease(c);
        if (s.master != PLAT_NOSOUND) PLAT_AudioRelease(s.master);
    }
    EmptySlots();
    if (ds_AudioOpen) PLAT_AudioClose();
    ds_AudioOpen = false;
    ds_Ready = 0;
}

// ---- WAV images --------------------------------------------------------------------------------

// Where the walk reads: an image in memory, or an open file read a piece at a time, so that a CD
// track is measured without being loaded.
struct WavSource {
    const u8* image;   // null for a file
    i32 handle;
    u32 size;
};

// n bytes at an offset already checked against the size, as a reader of their own.
static ByteReader Piece(const WavSource* src, u32 at, u32 n, u8* buf) {
    // An image is read in place and buf stays unused. For a file the bytes land in buf, so n must
    // fit the caller's 16 bytes and the next piece overwrites this one.
    if (src->image) return BR_Reader(src->image + at, n);
    ByteReader r = BR_Reader(buf, n);
    DISK_Seek(src->handle, (i32)at);
    // A short read marks the reader as failed, and the caller finds out through its ok flag.
    if (DISK_Read(src->handle, buf, (i32)n) != (i32)n) BR_Fail(&r, "the file cannot be read");
    return r;
}

static bool TagIs(const u8* p, const char* tag) { return p && memcmp(p, tag, 4) == 0; }

// The reason the image is refused, or null.
static const char* WalkWav(const WavSource* src, WavInfo* info) {
    u8 buf[16];
    if (src->size < 12) return "not a RIFF file";
    ByteReader head = Piece(src, 0, 12, buf);
    bool riff = TagIs(BR_Ptr(&head, 4), "RIFF");
    BR_Skip(&head, 4);
    bool wave = TagIs(BR_Ptr(&head, 4), "WAVE");
    // Tested before the tags, because a failed read also makes both tag tests false and would be
    // reported as a wrong file type.
    if (!head.ok) return head.why;
    if (!riff) return "not a RIFF file";
    if (!wave) return "not a WAVE file";
    bool haveFmt = false, haveData = false;
    u32 pos = 12;
    // pos never exceeds the size, so the unsigned subtraction cannot wrap. The walk accepts the
    // two chunks in either order, skips unknown ones and stops as soon as it has both; fewer than
    // 8 bytes cannot hold a chunk header.
    while (!(haveFmt && haveData) && src->size - pos >= 8) {
        ByteReader chunk = Piece(src, pos, 8, buf);
        char id[4];
        BR_Bytes(&chunk, id, 4);
        u32 len = BR_U32(&chunk);
        if (!chunk.ok) return chunk.why;
        u32 body = pos + 8;
        // Compared with the space left rather than by adding len to body, since a length such as
        // 0xFFFFFFFF would wrap the sum and pass.
        if (len > src->size - body) return "a chunk runs past the end of the file";
        if (TagIs((const u8*)id, "fmt ")) {
            if (len < 16) return "format chunk too short";
            // Only the first 16 bytes are used; a longer format chunk is still skipped in full,
            // because pos moves on by len.
            ByteReader f = Piece(src, body, 16, buf);
            info->formatTag = BR_U16(&f);
            info->channels = BR_U16(&f);
            info->rate = BR_U32(&f);
            info->byteRate = BR_U32(&f);
            info->blockAlign = BR_U16(&f);
            info->bits = BR_U16(&f);
            if (!f.ok) return f.why;
            haveFmt = true;
        } else if (TagIs((const u8*)id, "data")) {
            info->data = src->image ? src->image + body : nullptr;
            info->dataBytes = len;
            info->dataOffset = body;
            haveData = true;
        }
        // Chunks are padded to an even length; a pad byte missing at the very end is tolerated.
        u32 next = len + (len & 1);
        // With a 5-byte chunk at the very end, next is 6 but only 5 bytes remain, so pos lands
        // exactly on the size and the loop ends.
        if (next > src->size - body) next = src->size - body;
        pos = body + next;
    }
    if (!haveFmt) return "no format chunk";
    if (!haveData) return "no data chunk";
    return nullptr;
}

static bool Walk(const WavSource* src, WavInfo* info, const char** reason) {
    *info = WavInfo{};
    const char* why = WalkWav(src, info);
    // A refused file may have filled some fields already; clearing them keeps callers from seeing
    // half a result.
    if (why) *info = WavInfo{};
    // The reason is optional, and on success it is set to null.
    if (reason) *reason = why;
    return why == nullptr;
}

bool DS_ParseWav(const void* image, u32 size, WavInfo* info, const char** reason) {
    // A null image gets size 0, so WalkWav refuses it before Piece could take the null for a file
    // and use handle -1.
    const WavSource src{(const u8*)image, -1, image ? size : 0};
    return Walk(&src, info, reason);
}

bool DS_ReadTrack(const char* path, PlatCDTrackInfo* track) {
    *track = PlatCDTrackInfo{};
    i32 handle;
    i32 size = DISK_OpenRead(path, &handle);
    if (size < 0) return false;
    const WavSource src{nullptr, handle, (u32)size};
    WavInfo w;
    // Reads only the RIFF header, the chunk headers and 16 bytes of format, however long the track
    // is.
    bool ok = Walk(&src, &w, nullptr);
    DISK_Close(handle);
    if (!ok) return false;
    track->formatTag = w.formatTag;
    track->fmt = PlatSoundFormat{w.rate, w.channels, w.bits};
    track->dataOffset = w.dataOffset;
    track->dataBytes = w.dataBytes;
    return true;
}

// On success samples points into the image, so it is valid only as long as the image is. reason
// must not be null here, unlike in DS_ParseWav.
bool DS_CheckWav(const void* image, i32 size, const u8** samples, u32* bytes, const char** reason) {
    *samples = nullptr;
    *bytes = 0;
    WavInfo w;
    if (size < 0 || !DS_ParseWav(image, (u32)size, &w, reason)) return false;
    // With one byte per sample and one channel, the byte rate equals the sample rate and a block
    // is 1 byte; a header that disagrees is refused.
    if (w.formatTag != 1 || w.channels != 1 || w.rate != DS_SAMPLERATE || w.bits != 8 || w.byteRate != DS_SAMPLERATE ||
        w.blockAlign != 1) {
        *reason = "not 8-bit mono 11025 Hz PCM";
        return false;
    }
    *samples = w.data;
    *bytes = w.dataBytes;
    return true;
}

i32 DS_LoadSound(i32 slot, const void* image, i32 size, i32 copies) {
    if (!ds_Ready) return 0;
    if (slot < 0 || slot >= DS_MAXSLOTS) {
        SYS_Printf("DS: sample slot %d out of range\n", slot);
        return 0;
    }
    SampleSlot& s = ds_Slots[slot];
    // A slot is filled once; loading over it would lose the handles of the buffers it holds.
    if (s.master != PLAT_NOSOUND) SYS_Error("DS_LoadSound: original filled\n");
    const u8* samples;
    u32 bytes;
    // Set beforehand because DS_CheckWav refuses a negative size without giving a reason.
    const char* reason = "";
    if (!DS_CheckWav(image, size, &samples, &bytes, &reason)) {
        SYS_Printf("DS: sample %d refused: %s\n", slot, reason);
        return 0;
    }
    const PlatSoundFormat fmt{DS_SAMPLERATE, 1, 8};
    u32 r = PLAT_AudioCreateBuffer(&fmt, bytes, 0, &s.master);
    if (r != PAU_OK) {
        DS_PrintError(r);
        return 0;
    }
    if ((r = PLAT_AudioWrite(s.master, 0, samples, bytes)) != PAU_OK) DS_PrintError(r);
    // Checked before the count is stored, since the count bounds the loops over the fixed copies
    // array.
    if (copies > DS_MAXCOPIES) SYS_Error("DS_LoadSound: too many instances");
    s.count = copies > 0 ? copies : 0;
    for (i32 i = 0; i < s.count; i++)
        if ((r = PLAT_AudioDuplicate(s.master, &s.copies[i])) != PAU_OK) DS_PrintError(r);
    return 1;
}

// Returns the index of the copy it started, or -1 both for a slot that holds no sound and when no
// copy is free. With copy 0 playing and copy 1 idle it returns 1.
i32 DS_Play(i32 slot, i32 loop) {
    if (!ds_Ready || slot < 0 || slot >= DS_MAXSLOTS) return -1;
    const SampleSlot& s = ds_Slots[slot];
    if (s.master == PLAT_NOSOUND) {
        LOG_LIMITED(SYS_Printf, "DS_Play: sound %i doesn't exist\n", slot);
        return -1;
    }
    for (i32 i = 0; i < s.count; i++) {
        u32 status;
        // A copy that was not created, or whose status cannot be read, is passed over rather than
        // ending the search.
        if (s.copies[i] == PLAT_NOSOUND || PLAT_AudioGetStatus(s.copies[i], &status) != PAU_OK) continue;
        if (status & PLAT_STATUS_PLAYING) continue;
        // A copy stopped midway keeps its position, so it is rewound to start from the beginning.
        PLAT_AudioSetPosition(s.copies[i], 0);
        u32 r = PLAT_AudioPlay(s.copies[i], loop != 0);
        if (r != PAU_OK) DS_PrintError(r);
        return i;
    }
    return -1;
}

void DS_StopInstance(i32 slot, i32 copy) {
    PlatSound b = Copy(slot, copy);
    if (b != PLAT_NOSOUND) PLAT_AudioStop(b);
}

// Pausing is a plain stop; what makes it a pause is that DS_ResumeInstance plays on without
// rewinding.
void DS_PauseInstance(i32 slot, i32 copy) { DS_StopInstance(slot, copy); }

void DS_ResumeInstance(i32 slot, i32 copy, i32 loop) {
    PlatSound b = Copy(slot, copy);
    if (b != PLAT_NOSOUND) PLAT_AudioPlay(b, loop != 0);
}

void DS_SetVolume(i32 slot, i32 copy, i32 volume) {
    PlatSound b = Copy(slot, copy);
    if (b != PLAT_NOSOUND) PLAT_AudioSetVolume(b, volume < PLAT_VOLUME_MIN ? PLAT_VOLUME_MIN : volume);
}

void DS_SetPan(i32 slot, i32 copy, i32 pan) {
    PlatSound b = Copy(slot, copy);
    if (pan < PLAT_PAN_LEFT) pan = PLAT_PAN_LEFT;
    if (pan > PLAT_PAN_RIGHT) pan = PLAT_PAN_RIGHT;
    if (b != PLAT_NOSOUND) PLAT_AudioSetPan(b, pan);
}

void DS_SetFrequency(i32 slot, i32 copy, i32 hertz) {
    PlatSound b = Copy(slot, copy);
    // The casts keep the comparison signed, so a negative rate rises to the minimum instead of
    // turning into a huge unsigned number.
    if (hertz < (i32)PLAT_FREQ_MIN) hertz = PLAT_FREQ_MIN;
    if (hertz > (i32)PLAT_FREQ_MAX) hertz = PLAT_FREQ_MAX;
    if (b != PLAT_NOSOUND) PLAT_AudioSetFrequency(b, (u32)hertz);
}

i32 DS_GetFrequency(i32 slot, i32 copy) {
    PlatSound b = Copy(slot, copy);
    u32 hz = 0;
    if (b != PLAT_NOSOUND) PLAT_AudioGetFrequency(b, &hz);
    return (i32)hz;
}

// A copy that does not exist reports 0, the same as one that has finished.
i32 DS_GetStatus(i32 slot, i32 copy) {
    PlatSound b = Copy(slot, copy);
    u32 status = 0;
    if (b != PLAT_NOSOUND) PLAT_AudioGetStatus(b, &status);
    return status & PLAT_STATUS_PLAYING ? 1 : 0;
}

void DS_SetMasterVolume(i32 level) {
    if (!ds_Ready) return;
    if (level < 0) level = 0;
    if (level > 65535) level = 65535;
    // Maps the level to the mixer's volume on a logarithmic curve; the + 1 keeps level 0 away from
    // log(0). Level 65535 gives about 0, 32767 about -625 and 0 about -10000, and the clamps below
    // catch what rounding pushes past the ends.
    i32 volume = FloatToInt32((std::log((f64)level + 1) - 11.0904) * 901.713);
    if (volume < PLAT_VOLUME_MIN) volume = PLAT_VOLUME_MIN;
    if (volume > 0) volume = 0;
    if (PLAT_AudioSetPrimaryVolume(volume) != PAU_OK) SYS_Printf("DS: Unable to set volume in primary\n");
}

i32 DS_GetMasterVolume() {
    if (!ds_Ready) return 0;
    i32 volume;
    if (PLAT_AudioGetPrimaryVolume(&volume) != PAU_OK) {
        SYS_Printf("DS: Unable to get volume from primary\n");
        return 0;
    }
    // Inverts the curve of DS_SetMasterVolume only approximately: level 32767 is stored as about
    // -625, which comes back as about 32751. Do not compare the result with the level that was
    // set.
    return FloatToInt32(std::exp(volume * 0.00110988 + 11.0904) - 1);
}

static bool DS_IsReady() { return ds_Ready != 0; }

// The entries are matched by position, so their order has to follow the members of SampleLayer.
const SampleLayer ds_SampleLayer = {
    DS_IsReady, DS_LoadSound, DS_Play, DS_StopInstance, DS_PauseInstance, DS_ResumeInstance,
    DS_SetVolume, DS_SetPan, DS_GetStatus,
};
