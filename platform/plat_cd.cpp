// The virtual CD drive. Its table of contents is read from the track files' WAV headers whenever
// it is asked for, so a folder changed while the game runs is seen like a changed disc; a track
// is loaded whole into a mixer buffer when it is played or sought.
#include "platform/plat_cd.h"
#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include "platform/plat_audio.h"

namespace {

constexpr u32 CD_DEVICEID = 1;
constexpr u32 CD_MAXFILE = 0x40000000u;

struct CDTrack {
    char path[512];
    PlatSoundFormat fmt;
    u32 frames;
};

bool cd_Open = false;
char cd_Folder[256];
CDTrack cd_Tracks[PLAT_CD_MAXTRACKS];
i32 cd_TrackCount = 0;
PlatSound cd_Buffer = PLAT_NOSOUND;   // the loaded track
i32 cd_BufferTrack = 0;
i32 cd_Track = 1;                     // the track the head is on
u32 cd_AuxVolume = 0xFFFFFFFFu;

// Finds an entry of dir whose name matches name without regard to case.
bool FindEntry(const char* dir, const char* name, char* out, size_t outSize, bool wantDir) {
    DIR* d = opendir(dir);
    if (!d) return false;
    bool found = false;
    while (dirent* e = readdir(d)) {
        if (strcasecmp(e->d_name, name) != 0) continue;
        if (snprintf(out, outSize, "%s/%s", dir, e->d_name) >= (int)outSize) continue;
        struct stat st;
        if (stat(out, &st) == 0 && (wantDir ? S_ISDIR(st.st_mode) : S_ISREG(st.st_mode))) {
            found = true;
            break;
        }
    }
    closedir(d);
    return found;
}

bool ReadAt(FILE* f, long at, u8* buf, u32 n) {
    return fseek(f, at, SEEK_SET) == 0 && fread(buf, 1, n, f) == n;
}

bool FormatPlayable(u16 tag, u16 channels, u32 rate, u16 bits) {
    return tag == 1 && (channels == 1 || channels == 2) && (bits == 8 || bits == 16) && rate >= 8000 &&
           rate <= 96000;
}

// Reads a track's format and length from its chunk headers without loading the samples.
bool ReadTrackHeader(const char* path, CDTrack* t) {
    FILE* f = fopen(path, "rb");
    if (!f) return false;
    struct stat st;
    bool ok = fstat(fileno(f), &st) == 0 && st.st_size >= 12 && (u64)st.st_size <= CD_MAXFILE;
    u32 size = ok ? (u32)st.st_size : 0;
    u8 head[16];
    ok = ok && ReadAt(f, 0, head, 12) && memcmp(head, "RIFF", 4) == 0 && memcmp(head + 8, "WAVE", 4) == 0;
    bool haveFmt = false;
    u32 dataBytes = 0;
    u32 pos = 12;
    while (ok && pos <= size - 8 && !(haveFmt && dataBytes)) {
        ok = ReadAt(f, pos, head, 8);
        LeReader r = LE_Reader(head, 8);
        LE_Skip(&r, 4);
        u32 len = LE_U32(&r);
        u32 body = pos + 8;
        if (!ok || len > size - body) {
            ok = false;
            break;
        }
        if (memcmp(head, "fmt ", 4) == 0) {
            u8 fmt[16];
            ok = len >= 16 && ReadAt(f, body, fmt, 16);
            LeReader fr = LE_Reader(fmt, 16);
            u16 tag = LE_U16(&fr), ch = LE_U16(&fr);
            u32 rate = LE_U32(&fr);
            LE_Skip(&fr, 6);
            u16 bits = LE_U16(&fr);
            ok = ok && FormatPlayable(tag, ch, rate, bits);
            t->fmt = PlatSoundFormat{rate, ch, bits};
            haveFmt = true;
        } else if (memcmp(head, "data", 4) == 0) {
            dataBytes = len;
        }
        u32 next = len + (len & 1);
        if (next > size - body) next = size - body;
        pos = body + next;
    }
    fclose(f);
    if (!ok || !haveFmt || !dataBytes) return false;
    t->frames = dataBytes / (t->fmt.channels * t->fmt.bits / 8u);
    return t->frames > 0;
}

// Reads the folder's consecutive tracks from track01.wav on.
void ScanDisc() {
    cd_TrackCount = 0;
    for (i32 n = 1; n <= PLAT_CD_MAXTRACKS; n++) {
        char name[32];
        snprintf(name, sizeof(name), "track%02d.wav", n);
        CDTrack* t = &cd_Tracks[n - 1];
        if (!FindEntry(cd_Folder, name, t->path, sizeof(t->path), false) || !ReadTrackHeader(t->path, t)) break;
        cd_TrackCount = n;
    }
}

bool FolderExists() {
    char path[256];
    return FindEntry(".", "cdaudio", path, sizeof(path), true);
}

void ReleaseBuffer() {
    if (cd_Buffer != PLAT_NOSOUND) PLAT_AudioRelease(cd_Buffer);
    cd_Buffer = PLAT_NOSOUND;
    cd_BufferTrack = 0;
}

// The aux volume as a mixer volume and pan (louder side full, the other attenuated).
void ApplyVolume() {
    if (cd_Buffer == PLAT_NOSOUND) return;
    f64 l = (cd_AuxVolume & 0xFFFF) / 65535.0, r = (cd_AuxVolume >> 16) / 65535.0;
    f64 g = l > r ? l : r;
    i32 volume = g <= 0 ? PLAT_VOLUME_MIN : (i32)std::lround(2000.0 * std::log10(g));
    if (volume < PLAT_VOLUME_MIN) volume = PLAT_VOLUME_MIN;
    i32 pan = 0;
    if (l != r) {
        f64 low = l < r ? l : r;
        f64 att = low <= 0 ? 10000.0 : -2000.0 * std::log10(low / g);
        if (att > 10000.0) att = 10000.0;
        pan = (i32)std::lround(att) * (l < r ? 1 : -1);
    }
    PLAT_AudioSetVolume(cd_Buffer, volume);
    PLAT_AudioSetPan(cd_Buffer, pan);
}

u32 LoadTrack(i32 track) {
    if (cd_Buffer != PLAT_NOSOUND && cd_BufferTrack == track) return PCD_OK;
    ReleaseBuffer();
    const CDTrack* t = &cd_Tracks[track - 1];
    FILE* f = fopen(t->path, "rb");
    if (!f) return PCD_ERR_BADFILE;
    struct stat st;
    u8* image = nullptr;
    u32 size = 0;
    if (fstat(fileno(f), &st) == 0 && st.st_size > 0 && (u64)st.st_size <= CD_MAXFILE) {
        size = (u32)st.st_size;
        image = (u8*)malloc(size);
        if (image && fread(image, 1, size, f) != size) {
            free(image);
            image = nullptr;
        }
    }
    fclose(f);
    if (!image) return PCD_ERR_BADFILE;
    PlatWavInfo info;
    u32 result = PCD_ERR_BADFILE;
    if (PLAT_ParseWav(image, size, &info, nullptr) && FormatPlayable(info.formatTag, info.channels, info.rate, info.bits)) {
        PlatSoundFormat fmt{info.rate, info.channels, info.bits};
        u32 frameBytes = info.channels * info.bits / 8u;
        u32 bytes = info.dataBytes - info.dataBytes % frameBytes;
        PlatSound buf;
        if (bytes == 0) result = PCD_ERR_BADFILE;
        else if (PLAT_AudioCreateBuffer(&fmt, bytes, PLAT_BUF_NOPRIMARY, &buf) != PAU_OK) result = PCD_ERR_NOAUDIO;
        else {
            PLAT_AudioWrite(buf, 0, info.data, bytes);
            cd_Buffer = buf;
            cd_BufferTrack = track;
            ApplyVolume();
            result = PCD_OK;
        }
    }
    free(image);
    return result;
}

u32 FrameOf(const CDTrack* t, u32 m, u32 s, u32 f) {
    u64 frame = ((u64)m * 60 + s) * t->fmt.rate + (u64)f * t->fmt.rate / PLAT_CD_FPS;
    return frame < t->frames ? (u32)frame : t->frames;
}

u32 MsfOf(const CDTrack* t, u32 frame) {
    u64 cdFrames = (u64)frame * PLAT_CD_FPS / t->fmt.rate;
    u32 total = (u32)(cdFrames / PLAT_CD_FPS);
    return PCD_MSF(total / 60, total % 60, (u32)(cdFrames % PLAT_CD_FPS));
}

// Checks a TMSF position against the disc; out gets the sample frame within its track.
u32 Locate(u32 tmsf, i32* track, u32* frame) {
    i32 t = (i32)PCD_Byte(tmsf, 0);
    if (t < 1 || t > cd_TrackCount) return PCD_ERR_BADTRACK;
    u32 s = PCD_Byte(tmsf, 2), f = PCD_Byte(tmsf, 3);
    if (s >= 60 || f >= PLAT_CD_FPS) return PCD_ERR_OUTOFRANGE;
    *track = t;
    *frame = FrameOf(&cd_Tracks[t - 1], PCD_Byte(tmsf, 1), s, f);
    return PCD_OK;
}

}  // namespace

u32 PLAT_CDOpen(u32* deviceId) {
    *deviceId = 0;
    if (cd_Open) return PCD_ERR_ALLOCATED;
    if (!FolderExists()) return PCD_ERR_NODRIVE;
    if (!PLAT_AudioOpen()) return PCD_ERR_NOAUDIO;
    FindEntry(".", "cdaudio", cd_Folder, sizeof(cd_Folder), true);
    cd_Open = true;
    cd_Track = 1;
    ScanDisc();
    *deviceId = CD_DEVICEID;
    return PCD_OK;
}

u32 PLAT_CDClose() {
    if (!cd_Open) return PCD_ERR_NOTOPEN;
    ReleaseBuffer();
    cd_Open = false;
    cd_TrackCount = 0;
    PLAT_AudioClose();
    return PCD_OK;
}

u32 PLAT_CDMediaPresent(bool* present) {
    *present = false;
    if (!cd_Open) return PCD_ERR_NOTOPEN;
    ScanDisc();
    *present = cd_TrackCount > 0;
    return PCD_OK;
}

u32 PLAT_CDTrackCount(i32* tracks) {
    *tracks = 0;
    if (!cd_Open) return PCD_ERR_NOTOPEN;
    ScanDisc();
    if (cd_TrackCount == 0) return PCD_ERR_NOMEDIA;
    *tracks = cd_TrackCount;
    return PCD_OK;
}

u32 PLAT_CDTrackLength(i32 track, u32* msf) {
    *msf = 0;
    if (!cd_Open) return PCD_ERR_NOTOPEN;
    if (cd_TrackCount == 0) return PCD_ERR_NOMEDIA;
    if (track < 1 || track > cd_TrackCount) return PCD_ERR_BADTRACK;
    const CDTrack* t = &cd_Tracks[track - 1];
    *msf = MsfOf(t, t->frames);
    return PCD_OK;
}

u32 PLAT_CDPlay(u32 fromTmsf, u32 toTmsf) {
    if (!cd_Open) return PCD_ERR_NOTOPEN;
    if (cd_TrackCount == 0) return PCD_ERR_NOMEDIA;
    i32 track, toTrack;
    u32 from, to;
    u32 r = Locate(fromTmsf, &track, &from);
    if (r == PCD_OK) r = Locate(toTmsf, &toTrack, &to);
    if (r != PCD_OK) return r;
    if (toTrack != track) to = cd_Tracks[track - 1].frames;   // the drive plays one track at a time
    if (to < from) return PCD_ERR_OUTOFRANGE;
    if ((r = LoadTrack(track)) != PCD_OK) return r;
    cd_Track = track;
    PLAT_AudioStop(cd_Buffer);
    PLAT_AudioSetPosition(cd_Buffer, from);
    PLAT_AudioSetEndFrame(cd_Buffer, to);
    PLAT_AudioPlay(cd_Buffer, false);
    return PCD_OK;
}

u32 PLAT_CDSeek(u32 tmsf) {
    if (!cd_Open) return PCD_ERR_NOTOPEN;
    if (cd_TrackCount == 0) return PCD_ERR_NOMEDIA;
    i32 track;
    u32 frame;
    u32 r = Locate(tmsf, &track, &frame);
    if (r == PCD_OK) r = LoadTrack(track);
    if (r != PCD_OK) return r;
    cd_Track = track;
    PLAT_AudioStop(cd_Buffer);
    PLAT_AudioSetPosition(cd_Buffer, frame);
    return PCD_OK;
}

u32 PLAT_CDStop() {
    if (!cd_Open) return PCD_ERR_NOTOPEN;
    if (cd_Buffer != PLAT_NOSOUND) PLAT_AudioStop(cd_Buffer);
    return PCD_OK;
}

u32 PLAT_CDMode(i32* mode) {
    *mode = PCD_MODE_NOTREADY;
    if (!cd_Open) return PCD_ERR_NOTOPEN;
    if (cd_TrackCount == 0) return PCD_OK;
    u32 status = 0;
    if (cd_Buffer != PLAT_NOSOUND) PLAT_AudioGetStatus(cd_Buffer, &status);
    *mode = status & PLAT_STATUS_PLAYING ? PCD_MODE_PLAYING : PCD_MODE_STOPPED;
    return PCD_OK;
}

u32 PLAT_CDPosition(u32* tmsf) {
    *tmsf = 0;
    if (!cd_Open) return PCD_ERR_NOTOPEN;
    if (cd_TrackCount == 0) return PCD_ERR_NOMEDIA;
    u32 frame = 0;
    i32 track = cd_Track >= 1 && cd_Track <= cd_TrackCount ? cd_Track : 1;
    if (cd_Buffer != PLAT_NOSOUND && cd_BufferTrack == track) PLAT_AudioGetPosition(cd_Buffer, &frame);
    u32 msf = MsfOf(&cd_Tracks[track - 1], frame);
    *tmsf = PCD_TMSF((u32)track, PCD_Byte(msf, 0), PCD_Byte(msf, 1), PCD_Byte(msf, 2));
    return PCD_OK;
}

const char* PLAT_CDErrorText(u32 result) {
    switch (result) {
    case PCD_ERR_NODRIVE: return "No CD audio drive (no cdaudio folder).";
    case PCD_ERR_NOTOPEN: return "The CD audio drive is not open.";
    case PCD_ERR_ALLOCATED: return "The CD audio drive is already open.";
    case PCD_ERR_NOMEDIA: return "There is no disc in the CD audio drive.";
    case PCD_ERR_BADTRACK: return "The disc has no such track.";
    case PCD_ERR_BADFILE: return "The track cannot be read.";
    case PCD_ERR_OUTOFRANGE: return "The position is outside the track.";
    case PCD_ERR_NOAUDIO: return "No audio output for the CD audio drive.";
    case PCD_ERR_BADDEVICE: return "No such auxiliary device.";
    default: return "";
    }
}

i32 PLAT_AuxNumDevs() { return 1; }

u32 PLAT_AuxIsCDAudio(i32 device, bool* isCd) {
    *isCd = false;
    if (device != 0) return PCD_ERR_BADDEVICE;
    *isCd = true;
    return PCD_OK;
}

u32 PLAT_AuxGetVolume(i32 device, u32* volume) {
    *volume = 0;
    if (device != 0) return PCD_ERR_BADDEVICE;
    *volume = cd_AuxVolume;
    return PCD_OK;
}

u32 PLAT_AuxSetVolume(i32 device, u32 volume) {
    if (device != 0) return PCD_ERR_BADDEVICE;
    cd_AuxVolume = volume;
    ApplyVolume();
    return PCD_OK;
}
