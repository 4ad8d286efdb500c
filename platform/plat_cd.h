// The CD audio drive: a virtual drive whose disc is the folder "cdaudio" in the working directory,
// holding track01.wav, track02.wav, ... (PCM). Tracks play through the mixer at the drive's own
// volume, which the primary volume does not touch. Without the folder there is no drive.
#pragma once
#include "core/types.h"

enum PlatCDResult : u32 {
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

enum PlatCDMode : i32 {
    PCD_MODE_NOTREADY = 1,
    PCD_MODE_STOPPED,
    PCD_MODE_PLAYING,
    PCD_MODE_RECORDING,
    PCD_MODE_SEEKING,
    PCD_MODE_PAUSED,
    PCD_MODE_OPEN,
};

constexpr i32 PLAT_CD_MAXTRACKS = 99;
constexpr u32 PLAT_CD_FPS = 75;   // frames per second of disc time

// Positions are TMSF: track in the lowest byte, then minutes, seconds, frames.
// Lengths are MSF: minutes in the lowest byte, then seconds, frames.
inline u32 PCD_TMSF(u32 t, u32 m, u32 s, u32 f) { return (t & 0xFF) | (m & 0xFF) << 8 | (s & 0xFF) << 16 | (f & 0xFF) << 24; }
inline u32 PCD_MSF(u32 m, u32 s, u32 f) { return (m & 0xFF) | (s & 0xFF) << 8 | (f & 0xFF) << 16; }
inline u32 PCD_Byte(u32 v, i32 n) { return v >> (8 * n) & 0xFF; }

u32 PLAT_CDOpen(u32* deviceId);
u32 PLAT_CDClose();
u32 PLAT_CDMediaPresent(bool* present);
u32 PLAT_CDTrackCount(i32* tracks);
u32 PLAT_CDTrackLength(i32 track, u32* msf);
u32 PLAT_CDPlay(u32 fromTmsf, u32 toTmsf);     // returns at once; plays to the end position
u32 PLAT_CDSeek(u32 tmsf);                     // stops and moves there
u32 PLAT_CDStop();
u32 PLAT_CDMode(i32* mode);
u32 PLAT_CDPosition(u32* tmsf);
const char* PLAT_CDErrorText(u32 result);      // "" when the result has no text

// The drive's volume control, an auxiliary device of CD-audio technology.
// Volumes: left in the low 16 bits, right in the high 16 bits, 0xFFFF full.
i32 PLAT_AuxNumDevs();
u32 PLAT_AuxIsCDAudio(i32 device, bool* isCd);
u32 PLAT_AuxGetVolume(i32 device, u32* volume);
u32 PLAT_AuxSetVolume(i32 device, u32 volume);
