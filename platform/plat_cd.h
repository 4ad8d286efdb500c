// The CD audio drive: a virtual drive whose disc is the folder "cdaudio" in the working directory,
// holding track01.wav, track02.wav, ... (PCM). Tracks play through the mixer at the drive's own
// volume, which the primary volume does not touch. Without the folder there is no drive.
#pragma once
#include <cstddef>
#include <cstdint>
#include "platform/plat_audio.h"

enum PlatCDResult : uint32_t {
    PCD_OK = 0,
    PCD_ERR_NODRIVE,
    PCD_ERR_NOTOPEN,
    PCD_ERR_ALLOCATED,
    PCD_ERR_NOMEDIA,
    PCD_ERR_BADTRACK,
    PCD_ERR_BADFILE,
    PCD_ERR_OUTOFRANGE,
    PCD_ERR_NOAUDIO,
    PCD_ERR_BADDEVICE,
};

enum PlatCDMode : int32_t {
    PCD_MODE_NOTREADY = 1,
    PCD_MODE_STOPPED,
    PCD_MODE_PLAYING,
    PCD_MODE_RECORDING,
    PCD_MODE_SEEKING,
    PCD_MODE_PAUSED,
    PCD_MODE_OPEN,
};

constexpr int32_t PLAT_CD_MAXTRACKS = 99;
constexpr uint32_t PLAT_CD_FPS = 75;   // frames per second of disc time

// Positions are TMSF: track in the lowest byte, then minutes, seconds, frames.
// Lengths are MSF: minutes in the lowest byte, then seconds, frames.
inline uint32_t PCD_TMSF(uint32_t t, uint32_t m, uint32_t s, uint32_t f) {
    return (t & 0xFF) | (m & 0xFF) << 8 | (s & 0xFF) << 16 | (f & 0xFF) << 24;
}
inline uint32_t PCD_MSF(uint32_t m, uint32_t s, uint32_t f) {
    return (m & 0xFF) | (s & 0xFF) << 8 | (f & 0xFF) << 16;
}
inline uint32_t PCD_Byte(uint32_t v, int32_t n) { return v >> (8 * n) & 0xFF; }

// What the drive needs of a track file: its sample format and where its samples lie. The engine
// reads the files' headers; the drive takes the samples as they stand.
struct PlatCDTrackInfo {
    uint16_t formatTag;    // 1 PCM
    PlatSoundFormat fmt;
    uint32_t dataOffset;   // the samples' offset from the file's start
    uint32_t dataBytes;
};
typedef bool (*PlatCDTrackReader)(const char* path, PlatCDTrackInfo* info);
void PLAT_CDSetTrackReader(PlatCDTrackReader reader);   // without one the drive finds no tracks

uint32_t PLAT_CDOpen(uint32_t* deviceId);
uint32_t PLAT_CDClose();
uint32_t PLAT_CDMediaPresent(bool* present);
uint32_t PLAT_CDTrackCount(int32_t* tracks);
uint32_t PLAT_CDTrackLength(int32_t track, uint32_t* msf);
uint32_t PLAT_CDPlay(uint32_t fromTmsf, uint32_t toTmsf);     // returns at once; plays to the end position
uint32_t PLAT_CDSeek(uint32_t tmsf);                     // stops and moves there
uint32_t PLAT_CDStop();
uint32_t PLAT_CDMode(int32_t* mode);
uint32_t PLAT_CDPosition(uint32_t* tmsf);
const char* PLAT_CDErrorText(uint32_t result);      // "" when the result has no text

// The drive's volume control, an auxiliary device of CD-audio technology.
// Volumes: left in the low 16 bits, right in the high 16 bits, 0xFFFF full.
int32_t PLAT_AuxNumDevs();
uint32_t PLAT_AuxIsCDAudio(int32_t device, bool* isCd);
uint32_t PLAT_AuxGetVolume(int32_t device, uint32_t* volume);
uint32_t PLAT_AuxSetVolume(int32_t device, uint32_t volume);
