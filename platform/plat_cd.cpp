// The virtual CD drive. Its table of contents is read from the track files' headers (through the
// engine's track reader) whenever it is asked for, so a folder changed while the game runs is seen
// like a changed disc; a track's samples are loaded whole into a mixer buffer when it is played or
// sought.
#include "platform/plat_cd.h"
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include "platform/plat_audio.h"
#include "platform/platform.h"

namespace {

constexpr uint32_t CD_DEVICEID = 1;
// Largest track file LoadTrack accepts. It also keeps a track's byte count within int32_t, which
// the length passed to PLAT_Read is cast to.
constexpr uint32_t CD_MAXFILE = 0x40000000u;

// One track as its header described it when last read. ScanDisc fills the entries, and LoadTrack
// renews one from the file it really loaded.
struct CDTrack {
    char path[512];
    PlatSoundFormat fmt;
    uint32_t frames;
};

PlatCDTrackReader cd_Reader = nullptr;
bool cd_Open = false;
char cd_Folder[256];
// Track n is at index n - 1. Only the first cd_TrackCount entries are valid; the one after them
// may be half filled by the scan that stopped there.
CDTrack cd_Tracks[PLAT_CD_MAXTRACKS];
int32_t cd_TrackCount = 0;
PlatSound cd_Buffer = PLAT_NOSOUND;   // the loaded track
// Changes together with cd_Buffer; 0 means no track is loaded.
int32_t cd_BufferTrack = 0;
int32_t cd_Track = 1;                 // the track the head is on
// Left level in the low 16 bits, right in the high 16. It outlives closing the drive, and
// LoadTrack applies it to each new buffer.
uint32_t cd_AuxVolume = 0xFFFFFFFFu;

// Finds an entry of dir whose name matches name without regard to case, of the kind wanted.
bool FindEntry(const char* dir, const char* name, char* out, size_t outSize, bool wantDir) {
    char gamePath[512];
    if (snprintf(gamePath, sizeof(gamePath), "%s\\%s", dir, name) >= (int)sizeof(gamePath)) return false;
    PlatFileInfo info;
    return PLAT_MapPath(gamePath, out, outSize) && PLAT_PathInfo(out, &info) &&
           info.kind == (wantDir ? PPATH_DIR : PPATH_FILE);
}

// Tag 1 is plain PCM. These limits also protect the arithmetic elsewhere: a frame is 1 to 4 bytes
// and the rate is never 0, so the divisions by either are defined.
bool FormatPlayable(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits) {
    return tag == 1 && (channels == 1 || channels == 2) && (bits == 8 || bits == 16) && rate >= 8000 &&
           rate <= 96000;
}

// A track's format and where its samples lie, when the reader finds one the mixer can play.
bool ReadTrackHeader(const char* path, CDTrack* t, PlatCDTrackInfo* info) {
    if (!cd_Reader || !cd_Reader(path, info)) return false;
    if (!FormatPlayable(info->formatTag, info->fmt.channels, info->fmt.rate, info->fmt.bits)) return false;
    t->fmt = info->fmt;
    // A partial frame at the end is dropped: 16-bit stereo has 4-byte frames, so 10 data bytes
    // give 2 frames. Data shorter than one frame makes the track unusable.
    t->frames = info->dataBytes / (t->fmt.channels * t->fmt.bits / 8u);
    return t->frames > 0;
}

// Reads the folder's consecutive tracks from track01.wav on.
void ScanDisc() {
    // A scan rewrites only the table. A loaded buffer is left alone, so a track goes on playing
    // while the folder is scanned again.
    cd_TrackCount = 0;
    for (int32_t n = 1; n <= PLAT_CD_MAXTRACKS; n++) {
        char name[32];
        snprintf(name, sizeof(name), "track%02d.wav", n);
        CDTrack* t = &cd_Tracks[n - 1];
        PlatCDTrackInfo info;
        if (!FindEntry(cd_Folder, name, t->path, sizeof(t->path), false) || !ReadTrackHeader(t->path, t, &info))
            break;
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
    double l = (cd_AuxVolume & 0xFFFF) / 65535.0, r = (cd_AuxVolume >> 16) / 65535.0;
    double g = l > r ? l : r;
    // Silence is handled apart because log10(0) is minus infinity. The quietest other level, 1 of
    // 65535, gives -9633.
    int32_t volume = g <= 0 ? PLAT_VOLUME_MIN : (int32_t)std::lround(2000.0 * std::log10(g));
    if (volume < PLAT_VOLUME_MIN) volume = PLAT_VOLUME_MIN;
    int32_t pan = 0;
    if (l != r) {
        double low = l < r ? l : r;
        double att = low <= 0 ? 10000.0 : -2000.0 * std::log10(low / g);
        if (att > 10000.0) att = 10000.0;
        pan = (int32_t)std::lround(att) * (l < r ? 1 : -1);
    }
    PLAT_AudioSetVolume(cd_Buffer, volume);
    PLAT_AudioSetPan(cd_Buffer, pan);
}

// The track's samples as they stand in its file (read again: the file may have changed).
uint32_t LoadTrack(int32_t track) {
    // A track already loaded is kept without touching its file, so the caller must stop and
    // reposition the buffer itself.
    if (cd_Buffer != PLAT_NOSOUND && cd_BufferTrack == track) return PCD_OK;
    // The old track goes before the new one is read, so any failure below leaves the drive with no
    // track loaded.
    ReleaseBuffer();
    // Works on a copy so that a failed load leaves the table entry as it was.
    CDTrack t = cd_Tracks[track - 1];
    PlatCDTrackInfo info;
    if (!ReadTrackHeader(t.path, &t, &info)) return PCD_ERR_BADFILE;
    uint32_t frameBytes = t.fmt.channels * t.fmt.bits / 8u;
    uint32_t bytes = info.dataBytes - info.dataBytes % frameBytes;
    uint64_t size = 0;
    int32_t fd = PLAT_OpenRead(t.path, &size);
    if (fd < 0) return PCD_ERR_BADFILE;
    uint8_t* samples = nullptr;
    // The sum is taken in 64 bits so that a header with a huge offset or length cannot wrap around
    // and pass the size check.
    if (size <= CD_MAXFILE && (uint64_t)info.dataOffset + bytes <= size && PLAT_Seek(fd, info.dataOffset))
        samples = (uint8_t*)malloc(bytes);
    bool read = samples && PLAT_Read(fd, samples, (int32_t)bytes) == (int32_t)bytes;
    PLAT_Close(fd);
    uint32_t result = PCD_ERR_BADFILE;
    PlatSound buf;
    if (!read) result = PCD_ERR_BADFILE;
    else if (PLAT_AudioCreateBuffer(&t.fmt, bytes, PLAT_BUF_NOPRIMARY, &buf) != PAU_OK) result = PCD_ERR_NOAUDIO;
    else {
        PLAT_AudioWrite(buf, 0, samples, bytes);
        cd_Buffer = buf;
        cd_BufferTrack = track;
        // The table takes over the loaded file's format, so later position conversions use the
        // rate of the samples being played.
        cd_Tracks[track - 1] = t;
        ApplyVolume();
        result = PCD_OK;
    }
    free(samples);
    return result;
}

// At 44100 Hz, 1:02 and no CD frames is 62 * 44100 = 2734200. A time past the end gives the
// track's frame count, not an error.
uint32_t FrameOf(const CDTrack* t, uint32_t m, uint32_t s, uint32_t f) {
    uint64_t frame = ((uint64_t)m * 60 + s) * t->fmt.rate + (uint64_t)f * t->fmt.rate / PLAT_CD_FPS;
    return frame < t->frames ? (uint32_t)frame : t->frames;
}

// Rounds down to a whole CD frame, so a length converted here and back through FrameOf can fall
// slightly short of the track's end. The product is 64-bit because a long track would overflow 32.
uint32_t MsfOf(const CDTrack* t, uint32_t frame) {
    uint64_t cdFrames = (uint64_t)frame * PLAT_CD_FPS / t->fmt.rate;
    uint32_t total = (uint32_t)(cdFrames / PLAT_CD_FPS);
    return PCD_MSF(total / 60, total % 60, (uint32_t)(cdFrames % PLAT_CD_FPS));
}

// Checks a TMSF position against the disc; out gets the sample frame within its track.
uint32_t Locate(uint32_t tmsf, int32_t* track, uint32_t* frame) {
    int32_t t = (int32_t)PCD_Byte(tmsf, 0);
    if (t < 1 || t > cd_TrackCount) return PCD_ERR_BADTRACK;
    uint32_t s = PCD_Byte(tmsf, 2), f = PCD_Byte(tmsf, 3);
    // Minutes need no check, since FrameOf limits the result to the track. The outputs are set
    // only on success.
    if (s >= 60 || f >= PLAT_CD_FPS) return PCD_ERR_OUTOFRANGE;
    *track = t;
    *frame = FrameOf(&cd_Tracks[t - 1], PCD_Byte(tmsf, 1), s, f);
    return PCD_OK;
}

}  // namespace

// Until a reader is set, each scan finds an empty disc.
void PLAT_CDSetTrackReader(PlatCDTrackReader reader) { cd_Reader = reader; }

uint32_t PLAT_CDOpen(uint32_t* deviceId) {
    *deviceId = 0;
    if (cd_Open) return PCD_ERR_ALLOCATED;
    // Checked before the audio device is opened, because that open is counted and a failure after
    // it would need a matching close.
    if (!FolderExists()) return PCD_ERR_NODRIVE;
    if (!PLAT_AudioOpen()) return PCD_ERR_NOAUDIO;
    FindEntry(".", "cdaudio", cd_Folder, sizeof(cd_Folder), true);
    cd_Open = true;
    cd_Track = 1;
    // An empty folder still opens; the callers learn of it from the track count or the media
    // check.
    ScanDisc();
    *deviceId = CD_DEVICEID;
    return PCD_OK;
}

uint32_t PLAT_CDClose() {
    if (!cd_Open) return PCD_ERR_NOTOPEN;
    // The buffer belongs to the mixer, so it is released before this drive's hold on the audio
    // device is given up.
    ReleaseBuffer();
    cd_Open = false;
    cd_TrackCount = 0;
    PLAT_AudioClose();
    return PCD_OK;
}

uint32_t PLAT_CDMediaPresent(bool* present) {
    *present = false;
    if (!cd_Open) return PCD_ERR_NOTOPEN;
    ScanDisc();
    *present = cd_TrackCount > 0;
    return PCD_OK;
}

uint32_t PLAT_CDTrackCount(int32_t* tracks) {
    *tracks = 0;
    if (!cd_Open) return PCD_ERR_NOTOPEN;
    ScanDisc();
    if (cd_TrackCount == 0) return PCD_ERR_NOMEDIA;
    *tracks = cd_TrackCount;
    return PCD_OK;
}

// Uses the table of the last scan and does not look at the folder again.
uint32_t PLAT_CDTrackLength(int32_t track, uint32_t* msf) {
    *msf = 0;
    if (!cd_Open) return PCD_ERR_NOTOPEN;
    if (cd_TrackCount == 0) return PCD_ERR_NOMEDIA;
    if (track < 1 || track > cd_TrackCount) return PCD_ERR_BADTRACK;
    const CDTrack* t = &cd_Tracks[track - 1];
    *msf = MsfOf(t, t->frames);
    return PCD_OK;
}

uint32_t PLAT_CDPlay(uint32_t fromTmsf, uint32_t toTmsf) {
    if (!cd_Open) return PCD_ERR_NOTOPEN;
    if (cd_TrackCount == 0) return PCD_ERR_NOMEDIA;
    int32_t track, toTrack;
    uint32_t from, to;
    uint32_t r = Locate(fromTmsf, &track, &from);
    // The end position must be valid even when it lies in another track and is then replaced.
    if (r == PCD_OK) r = Locate(toTmsf, &toTrack, &to);
    if (r != PCD_OK) return r;
    // From track 2 to the start of track 3 plays track 2 to its end.
    if (toTrack != track) to = cd_Tracks[track - 1].frames;   // the drive plays one track at a time
    if (to < from) return PCD_ERR_OUTOFRANGE;
    // Loading comes after the range checks, so a refused request leaves the current play running.
    if ((r = LoadTrack(track)) != PCD_OK) return r;
    cd_Track = track;
    PLAT_AudioStop(cd_Buffer);
    PLAT_AudioSetPosition(cd_Buffer, from);
    // Set on every play, since a buffer kept from an earlier one may still hold that play's end.
    PLAT_AudioSetEndFrame(cd_Buffer, to);
    PLAT_AudioPlay(cd_Buffer, false);
    return PCD_OK;
}

// Leaves the drive stopped at the new position, even if it was playing.
uint32_t PLAT_CDSeek(uint32_t tmsf) {
    if (!cd_Open) return PCD_ERR_NOTOPEN;
    if (cd_TrackCount == 0) return PCD_ERR_NOMEDIA;
    int32_t track;
    uint32_t frame;
    uint32_t r = Locate(tmsf, &track, &frame);
    if (r == PCD_OK) r = LoadTrack(track);
    if (r != PCD_OK) return r;
    cd_Track = track;
    PLAT_AudioStop(cd_Buffer);
    PLAT_AudioSetPosition(cd_Buffer, frame);
    return PCD_OK;
}

uint32_t PLAT_CDStop() {
    if (!cd_Open) return PCD_ERR_NOTOPEN;
    // The track stays loaded, so PLAT_CDPosition can still report where it stopped.
    if (cd_Buffer != PLAT_NOSOUND) PLAT_AudioStop(cd_Buffer);
    return PCD_OK;
}

uint32_t PLAT_CDMode(int32_t* mode) {
    *mode = PCD_MODE_NOTREADY;
    if (!cd_Open) return PCD_ERR_NOTOPEN;
    // An open drive without tracks is a normal state: the call succeeds and the mode stays not
    // ready.
    if (cd_TrackCount == 0) return PCD_OK;
    uint32_t status = 0;
    if (cd_Buffer != PLAT_NOSOUND) PLAT_AudioGetStatus(cd_Buffer, &status);
    *mode = status & PLAT_STATUS_PLAYING ? PCD_MODE_PLAYING : PCD_MODE_STOPPED;
    return PCD_OK;
}

uint32_t PLAT_CDPosition(uint32_t* tmsf) {
    *tmsf = 0;
    if (!cd_Open) return PCD_ERR_NOTOPEN;
    if (cd_TrackCount == 0) return PCD_ERR_NOMEDIA;
    uint32_t frame = 0;
    // A later scan may have found fewer tracks than the head's number; track 1 is then reported.
    int32_t track = cd_Track >= 1 && cd_Track <= cd_TrackCount ? cd_Track : 1;
    // Without a loaded buffer for this track the position is its start.
    if (cd_Buffer != PLAT_NOSOUND && cd_BufferTrack == track) PLAT_AudioGetPosition(cd_Buffer, &frame);
    uint32_t msf = MsfOf(&cd_Tracks[track - 1], frame);
    *tmsf = PCD_TMSF((uint32_t)track, PCD_Byte(msf, 0), PCD_Byte(msf, 1), PCD_Byte(msf, 2));
    return PCD_OK;
}

const char* PLAT_CDErrorText(uint32_t result) {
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

int32_t PLAT_AuxNumDevs() { return 1; }

uint32_t PLAT_AuxIsCDAudio(int32_t device, bool* isCd) {
    *isCd = false;
    if (device != 0) return PCD_ERR_BADDEVICE;
    *isCd = true;
    return PCD_OK;
}

uint32_t PLAT_AuxGetVolume(int32_t device, uint32_t* volume) {
    *volume = 0;
    if (device != 0) return PCD_ERR_BADDEVICE;
    *volume = cd_AuxVolume;
    return PCD_OK;
}

uint32_t PLAT_AuxSetVolume(int32_t device, uint32_t volume) {
    if (device != 0) return PCD_ERR_BADDEVICE;
    cd_AuxVolume = volume;
    // Heard at once on a loaded track; with none loaded the stored value waits for the next load.
    ApplyVolume();
    return PCD_OK;
}
