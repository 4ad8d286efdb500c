// CD audio: one track at a time from the drive, without notification. The module records when
// the track should end and from then on asks the drive once a second of game time whether it
// stopped; then it plays the track again (cd_repeat) or the next one. Focus loss remembers the
// position and stops; regaining focus seeks back and plays on.
#include <cstdlib>
#include "audio/sound.h"
#include "client/client.h"
#include "core/log_limit.h"
#include "core/mathlib.h"
#include "host/host.h"
#include "host/sys.h"
#include "platform/plat_cd.h"

// Runs CD playback as a small state machine over the platform's drive calls. The play and next
// commands, the cd_active callback and the poll in CD_Update lead to CD_Play, which records the
// track, its length and its expected end; CD_Update reads these to decide when to go on.
// cd_Playing holds what the module believes, apart from the mode the drive reports, and cd_Paused
// blocks new tracks until it is cleared. CD_Init has to open the drive first, because playing,
// stopping, pausing and polling return at once while cd_Open is 0.
ConVar cd_repeat, cd_volume, cd_active;

static i32 cd_Open = 0;
static u32 cd_DeviceId = 0;
static i32 cd_AuxFound = 0;
static u32 cd_AuxDevice = 0;
static u32 cd_SavedAuxVolume = 0;
static i32 cd_Playing = 0;
static i32 cd_CurrentTrack = 0;
static i32 cd_Length[2] = {0, 0};   // minutes, seconds
// In seconds of host_GameTime. It doubles as the time of the next poll, since CD_Update moves it
// on by one second each time it has passed.
static f32 cd_ExpectedEnd = 0;
static i32 cd_Paused = 0;
static u16 cd_SavedPosition[4] = {0, 0, 0, 0};   // track, minutes, seconds, frames

static const char* const CD_EQUALS = "============================\n";

// Returns 1 on failure, so calls can be chained in a condition and the first failure ends the
// chain.
i32 CD_CheckError(u32 result) {
    if (result == PCD_OK) return 0;
    const char* text = PLAT_CDErrorText(result);
    SYS_Printf("MCI: %s\n", text && *text ? text : "Unknown error");
    return 1;
}

// A failed query counts as not ready, which is neither playing nor stopped, so CD_Update does not
// take it for a finished track.
i32 CD_GetMode() {
    i32 mode;
    if (CD_CheckError(PLAT_CDMode(&mode))) return PCD_MODE_NOTREADY;
    return mode;
}

// A closed drive, a missing disc and a failed query all give 0, which callers treat as nothing to
// play.
static i32 CD_TrackCount() {
    if (!cd_Open) return 0;
    bool present;
    if (CD_CheckError(PLAT_CDMediaPresent(&present)) || !present) return 0;
    i32 tracks;
    if (CD_CheckError(PLAT_CDTrackCount(&tracks))) return 0;
    return tracks;
}

static const char* CD_ModeName(i32 mode) {
    switch (mode) {
    case PCD_MODE_NOTREADY: return "Not Ready\n";
    case PCD_MODE_STOPPED: return "Stopped\n";
    case PCD_MODE_PLAYING: return "Playing\n";
    case PCD_MODE_RECORDING: return "Recording\n";
    case PCD_MODE_SEEKING: return "Seeking\n";
    case PCD_MODE_PAUSED: return "Paused\n";
    case PCD_MODE_OPEN: return "Open\n";
    default: return "Unknown\n";
    }
}

void CD_PrintMode() { CON_Printf("%s", CD_ModeName(CD_GetMode())); }

void CD_Play(i32 track) {
    i32 count = CD_TrackCount();
    if (!cd_Open || cd_active.value == 0 || track < 1 || count <= 0 || cd_Paused) return;
    if (track > count) track = 1;
    u32 len;
    if (CD_CheckError(PLAT_CDTrackLength(track, &len))) return;
    u32 m = PCD_Byte(len, 0), s = PCD_Byte(len, 1), f = PCD_Byte(len, 2);
    // The end position lies in the same track, at its full length, so the drive stops there
    // instead of running on into the next track.
    if (CD_CheckError(PLAT_CDPlay(PCD_TMSF((u32)track, 0, 0, 0), PCD_TMSF((u32)track, m, s, f)))) return;
    // Any mode but stopped counts as started, since the drive may still be seeking.
    if (CD_GetMode() != PCD_MODE_STOPPED) {
        cd_Playing = 1;
        cd_CurrentTrack = track;
        cd_Length[0] = (i32)m;
        cd_Length[1] = (i32)s;
        // The frames are dropped: a track of 3:25 started at time 100 is expected to end at 100 +
        // 3 * 60 + 25 = 305. An estimate that is slightly early does no harm, because CD_Update
        // still asks the drive.
        cd_ExpectedEnd = host_GameTime + (f32)(m * 60 + s);
    } else {
        LOG_LIMITED(SYS_Printf, "CD_Play: Unable to start track %d\n", track);
        cd_Paused = 0;
        if (CD_GetMode() == PCD_MODE_PLAYING) CD_CheckError(PLAT_CDStop());
    }
}

// Leaves cd_Playing as it is. A caller that wants lasting silence clears it as well, as CD_StopCmd
// does; otherwise CD_Update takes the stopped drive for a finished track.
void CD_Stop() {
    if (!cd_Open) return;
    cd_Paused = 0;
    if (CD_GetMode() == PCD_MODE_PLAYING) CD_CheckError(PLAT_CDStop());
}

void CD_Update() {
    if (!cd_Open || cd_active.value == 0 || !(host_GameTime > cd_ExpectedEnd)) return;
    // Set before the checks below, so a drive that is still playing is asked again only a second
    // later. A successful CD_Play replaces it with the new track's end.
    cd_ExpectedEnd = host_GameTime + 1;
    if (!cd_Playing || CD_GetMode() != PCD_MODE_STOPPED || cd_Paused) return;
    // Cleared first, so that if CD_Play cannot start a track the poll does not try again every
    // second.
    cd_Playing = 0;
    if (cd_repeat.value != 0) {
        CD_Play(cd_CurrentTrack);
    } else {
        i32 next = cd_CurrentTrack + 1;
        CD_Play(next > CD_TrackCount() ? 1 : next);
    }
}

void CD_Pause(i32 pause) {
    if (!cd_Open) return;
    if (pause) {
        if (cd_Paused || CD_GetMode() != PCD_MODE_PLAYING) return;
        u32 pos;
        // Read before the drive is stopped; if this fails, the track simply plays on and nothing
        // is marked as paused.
        if (CD_CheckError(PLAT_CDPosition(&pos))) return;
        CD_CheckError(PLAT_CDStop());
        cd_Playing = 0;
        CD_CheckError(PLAT_CDSeek(pos));
        for (i32 i = 0; i < 4; i++) cd_SavedPosition[i] = (u16)PCD_Byte(pos, i);
        cd_Paused = 1;
        return;
    }
    if (!cd_Paused) return;
    const u16* sp = cd_SavedPosition;
    u32 from = PCD_TMSF(sp[0], sp[1], sp[2], sp[3]);
    u32 len;
    if (!CD_CheckError(PLAT_CDSeek(from)) && !CD_CheckError(PLAT_CDTrackLength(sp[0], &len)) &&
        !CD_CheckError(PLAT_CDPlay(from, PCD_TMSF(sp[0], PCD_Byte(len, 0), PCD_Byte(len, 1), PCD_Byte(len, 2))))) {
        if (CD_GetMode() != PCD_MODE_STOPPED) {
            cd_CurrentTrack = sp[0];
            cd_Length[0] = (i32)PCD_Byte(len, 0);
            cd_Length[1] = (i32)PCD_Byte(len, 1);
            // Time left is the length minus the saved position. The seconds part may be negative
            // and the minutes make up for it: a 4:10 track paused at 1:30 gives (10 - 30) + (4 -
            // 1) * 60 = 160 seconds.
            cd_ExpectedEnd = host_GameTime + (f32)(cd_Length[1] - sp[2]) + (f32)(cd_Length[0] - sp[1]) * 60;
        } else {
            CD_Stop();
        }
    }
    cd_Playing = 1;
    cd_Paused = 0;
}

static void CD_VolumeChanged(ConVar* var) {
    // The same level goes into both 16-bit halves: volume 1 gives v = 0xFFFF and the value
    // 0xFFFFFFFF.
    u32 v = (u32)M_ClampedInt(var->value * 65535.0, 0, 65535);
    if (cd_AuxFound) CD_CheckError(PLAT_AuxSetVolume((i32)cd_AuxDevice, (v << 16) + v));
}

static void CD_ActiveChanged(ConVar* var) {
    if (!cd_Open || !cl_Active) return;
    if (var->value != 0) {
        CD_Play(cl_CDTrack);
        CD_VolumeChanged(&cd_volume);
    } else if (CD_GetMode() != PCD_MODE_STOPPED) {
        CD_CheckError(PLAT_CDStop());
        cd_Paused = 0;
    }
}

static void CD_PlayCmd(i32 argc, char** argv) {
    if (argc < 2) {
        CON_Printf("usage:  CD_PLAY <track>\n");
        return;
    }
    i32 track = atoi(argv[1]);
    // Text that is not a number becomes 0 through atoi and is refused here, as is any track when
    // the disc has none.
    if (track < 1 || track > CD_TrackCount()) {
        CON_Printf("Invalid track: %d\n", track);
        return;
    }
    // Needed before CD_Play, which refuses to start a track while cd_Paused is set.
    CD_Stop();
    CD_Play(track);
}

static void CD_StopCmd(i32, char**) {
    cd_CurrentTrack = 0;
    cd_Playing = 0;
    CD_Stop();
}

static void CD_NextCmd(i32, char**) {
    if (!cd_Playing) {
        CD_Play(1);
        return;
    }
    cd_Playing = 0;
    CD_Stop();
    CD_Play(cd_CurrentTrack + 1);   // past the last track CD_Play takes track 1
}

static void CD_PauseCmd(i32, char**) { CD_Pause(cd_Paused ? 0 : 1); }

static void CD_StatusCmd(i32, char**) {
    u32 pos = 0;
    CD_CheckError(PLAT_CDPosition(&pos));
    CON_Printf("%s", CD_EQUALS);
    CON_Printf("CDAUDIO Device Status:\n");
    CON_Printf("   Device:   %d/%d\n", (i32)cd_AuxDevice, (i32)cd_DeviceId);
    CON_Printf("   Position: [%d] %02d:%02d\n", (i32)PCD_Byte(pos, 0), (i32)PCD_Byte(pos, 1), (i32)PCD_Byte(pos, 2));
    CON_Printf("   Volume:   %4.2f\n", cd_volume.value);
    CON_Printf("   Repeat:   %s\n", cd_repeat.value != 0 ? "ON" : "OFF");
    CON_Printf("   Paused:   %d\n", cd_Paused);
    CON_Printf("CD Disk Stats\n   Tracks:   %d\n", CD_TrackCount());
    if (cd_Playing) {
        CON_Printf("   Track:    %d\n", cd_CurrentTrack);
        CON_Printf("   Length:   %02d:%02d\n", cd_Length[0], cd_Length[1]);
    }
    CON_Printf("   Mode:     ");
    CD_PrintMode();
    CON_Printf("%s", CD_EQUALS);
}

void CD_Init() {
    PLAT_CDSetTrackReader(DS_ReadTrack);
    // On failure no command or variable is registered and cd_Open stays 0.
    if (CD_CheckError(PLAT_CDOpen(&cd_DeviceId))) return;
    cd_AuxFound = 0;
    for (i32 i = 0; i < PLAT_AuxNumDevs(); i++) {
        bool isCd;
        if (PLAT_AuxIsCDAudio(i, &isCd) == PCD_OK && isCd) {
            cd_AuxFound = 1;
            cd_AuxDevice = (u32)i;
            // Kept so that CD_Shutdown can put back the volume found at startup.
            CD_CheckError(PLAT_AuxGetVolume(i, &cd_SavedAuxVolume));
            break;
        }
    }
    cd_Open = 1;
    cd_Playing = cd_Paused = 0;
    cd_CurrentTrack = 0;
    cd_ExpectedEnd = 0;
    // Only a notice: the tracks are counted afresh for each play, so a disc inserted later works.
    if (CD_TrackCount() == 0) SYS_Printf("CD_Init: No CD with audio tracks found\n");
    CON_AddCommand("cd_play", CD_PlayCmd, CMD_NOW);
    CON_AddCommand("cd_stop", CD_StopCmd, CMD_NOW);
    CON_AddCommand("cd_next", CD_NextCmd, CMD_NOW);
    CON_AddCommand("cd_pause", CD_PauseCmd, CMD_NOW);
    CON_AddCommand("cd_status", CD_StatusCmd, CMD_NOW);
    CON_AddVariable(&cd_repeat, "cd_repeat", 1, CVAR_NOSAVE);
    CON_ClampVariable(&cd_repeat, 0, 1);
    CON_AddVariable(&cd_volume, "cd_volume", 1, CVAR_SAVE);
    CON_ClampVariable(&cd_volume, 0, 1);
    CON_SetVariableCallback(&cd_volume, CD_VolumeChanged);
    CON_AddVariable(&cd_active, "cd_active", 1, CVAR_SAVE);
    CON_SetVariableCallback(&cd_active, CD_ActiveChanged);
}

void CD_Shutdown() {
    if (!cd_Open) return;
    if (CD_GetMode() == PCD_MODE_PLAYING) CD_CheckError(PLAT_CDStop());
    if (cd_AuxFound) CD_CheckError(PLAT_AuxSetVolume((i32)cd_AuxDevice, cd_SavedAuxVolume));
    CD_CheckError(PLAT_CDClose());
    cd_Open = 0;
    cd_Playing = cd_Paused = 0;
}

CDState CD_GetState() {
    CDState s{cd_Open, cd_Playing, cd_Paused, cd_CurrentTrack, cd_Length[0], cd_Length[1], cd_ExpectedEnd, {}};
    for (i32 i = 0; i < 4; i++) s.savedPosition[i] = cd_SavedPosition[i];
    return s;
}
