// Save games: the working slot, saving and loading games and levels, reloading, the slot
// descriptions the menus list, and the console commands.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include "client/client.h"
#include "core/bytes.h"
#include "core/common.h"
#include "core/console.h"
#include "core/res.h"
#include "game/game.h"
#include "game/savegame.h"
#include "host/host.h"
#include "net/net.h"
#include "platform/platform.h"
#include "script/pc.h"
#include "server/server.h"

// The saved-player queue: the actors a level load or change holds for the players' spawns.
static i32 sg_SavedPlayers[MAX_PLAYERS];
// Entries below sg_NumSaved are filled and sg_NextSaved is the next one to hand out, so
// sg_NextSaved never passes sg_NumSaved. Only a reset brings the two back to 0; entries already
// handed out do not make room for new ones.
static i32 sg_NumSaved, sg_NextSaved;
static i32 sg_CurrentSlot;   // the slot directory of the last save or load

void SG_ResetSavedPlayers() { sg_NumSaved = sg_NextSaved = 0; }

// An index that comes when MAX_PLAYERS are already queued is dropped without a message.
void SG_QueueSavedPlayer(i32 index) {
    if (sg_NumSaved < MAX_PLAYERS) sg_SavedPlayers[sg_NumSaved++] = index;
}

// Gives the actors out in the order they were queued, each once, then -1. After a level load that
// is pool order, as SG_ApplyLevelSave queues them by rising index.
i32 SG_NextSavedPlayer() { return sg_NextSaved < sg_NumSaved ? sg_SavedPlayers[sg_NextSaved++] : -1; }

// ---- Files of a slot ----

static std::vector<u8> Text(const char* s) { return std::vector<u8>(s, s + strlen(s)); }

// The current map comes first and the previous one second; ReadLevname depends on that order.
static std::vector<u8> LevnameText() {
    std::string s = std::string(sv_Info.mapName) + "\n" + sv_Info.prevMapName + "\n";
    return std::vector<u8>(s.begin(), s.end());
}

// Each line ends in "\n\r".
static std::vector<u8> GameinfoText() {
    std::string s;
    char line[128];
    // Stays 0 when no active slot is the server's own.
    f32 start = 0;
    for (const PlayerSlot& p : p_Players)
        if (p.active && p.server) start = p.joinTime;
    snprintf(line, sizeof(line), "%.2f\n\r%d\n\r", start, MAX_PLAYERS);
    s += line;
    // Slots that are not active are written too, so a player's place in the file follows from the
    // slot's index.
    for (const PlayerSlot& p : p_Players) {
        snprintf(line, sizeof(line), "%d\n\r%d\n\r%d\n\r%u\n\r", p.score, p.team, p.handicap, p.statusFlags);
        s += line;
    }
    // net_Protocol is negative until a protocol is selected; the line is then written empty, which
    // keeps the line count the same.
    const char* protocol = net_Protocol >= 0 && net_Protocol < (i32)net_Protocols.count
                               ? net_Protocols.entries[net_Protocol].name
                               : "";
    // The cut at 100 characters leaves room for the line end: 100 + 2 + the closing zero is 103 of
    // the 128 bytes, so a long name cannot push "\n\r" out.
    snprintf(line, sizeof(line), "%.100s\n\r", protocol);
    s += line;
    return std::vector<u8>(s.begin(), s.end());
}

// A failure is printed but not returned, so the callers carry on with their save.
static void WriteWorkLevname() {
    std::vector<u8> text = LevnameText();
    char why[160];
    char path[RES_PATHSIZE * 2];
    SG_SlotFile(0, "levname", path, sizeof(path));
    if (!sg_FileOps.write(path, text.data(), text.size(), why, sizeof(why)))
        CON_Printf("ERROR: couldn't open save info.\n  %s: %s\n", path, why);
}

// The two lines of a slot's levname: false when the slot holds none.
static bool ReadLevname(i32 slot, std::string* current, std::string* previous) {
    char path[RES_PATHSIZE * 2];
    SG_SlotFile(slot, "levname", path, sizeof(path));
    std::vector<u8> data;
    // A file that is absent, unreadable or over 4096 bytes gives false. An empty one gives true
    // with both names empty, which is why SG_LoadGame also tests for an empty current name.
    if (!SG_ReadFile(path, 4096, &data)) return false;
    std::string text(data.begin(), data.end());
    // For "town\nkeep\n" a is 4 and the next newline is at 9, so previous takes 9 - 4 - 1 = 4
    // characters from 5, "keep". With no newline at all the whole text is the current name; with
    // only the first, substr stops at the end of the text.
    size_t a = text.find('\n');
    *current = text.substr(0, a);
    *previous = a == std::string::npos ? "" : text.substr(a + 1, text.find('\n', a + 1) - a - 1);
    return true;
}

// A level image copies the whole actor pool and its file is named after mapName, so a save needs
// both of them besides a running server and a level state other than 0.
static bool HasLevel() { return sv_Active && a_ActorPool && sv_Info.levelState != 0 && sv_Info.mapName[0]; }

// ---- Level saves ----

void SG_SaveLevel(i32 slot) {
    WriteWorkLevname();
    char file[RES_PATHSIZE], path[RES_PATHSIZE * 2];
    SG_LevelFileName(sv_Info.mapName, file, sizeof(file));
    SG_SlotFile(slot, file, path, sizeof(path));
    CON_Printf("Saving level to %s...\n", path);
    if (!HasLevel()) {
        CON_Printf("ERROR: couldn't write save game.\n  no level is running\n");
        return;
    }
    // The level file is replaced by itself inside the slot's directory, not through SG_CommitSlot,
    // so the saves of other maps there stay.
    std::vector<u8> image = SG_LevelImage();
    char why[160];
    if (!sg_FileOps.write(path, image.data(), image.size(), why, sizeof(why)))
        CON_Printf("ERROR: couldn't write save game.\n  %s: %s\n", path, why);
}

// Reads and checks a level save; false with a console line unless it is simply missing.
static bool ReadLevelSave(const char* path, std::vector<u8>* data, SG_LevelView* view, bool* missing) {
    *missing = false;
    // A missing file is told apart from a bad one because SG_LoadLevel answers them differently:
    // it spawns a missing level new, but a damaged save fails the load instead of quietly
    // restarting the level.
    PlatFileInfo info{};
    if (!PLAT_PathInfo(path, &info)) {
        *missing = true;
        return false;
    }
    if (!SG_ReadFile(path, SG_MAXFILE, data)) {
        CON_Printf("Refused level save %s: not a readable file of at most %u bytes\n", path, SG_MAXFILE);
        return false;
    }
    char why[160];
    // The view holds offsets into data, so the two must be kept together and data left unchanged
    // while the view is used.
    SG_CheckResult r = SG_CheckLevelSave(data->data(), (u32)data->size(), view, why, sizeof(why));
    if (r == SGC_VERSION) {
        CON_Printf("Savegame is version %i, not %i\n", view->version, SG_VERSION);
        return false;
    }
    if (r != SGC_OK) {
        CON_Printf("Refused level save %s: %s\n", path, why);
        return false;
    }
    return true;
}

// A save that exists but fails its check gives false whatever missingIsFine says, and
// ReadLevelSave has then already printed why.
bool SG_CheckSlotLevel(i32 slot, const char* map, bool missingIsFine) {
    char file[RES_PATHSIZE], path[RES_PATHSIZE * 2];
    SG_LevelFileName(map, file, sizeof(file));
    SG_SlotFile(slot, file, path, sizeof(path));
    std::vector<u8> data;
    SG_LevelView view;
    bool missing;
    if (ReadLevelSave(path, &data, &view, &missing)) return true;
    if (missing && !missingIsFine) CON_Printf("Slot %d holds no save of %s\n", slot, map);
    return missing && missingIsFine;
}

// The common service runs first, then exactly one more: the map's own, such as "town_post" for
// "town", or default_post when the scripts have none of that name.
void SG_RunPostServices(const char* map) {
    PC_RunService(0, "common_post");
    char name[64];
    snprintf(name, sizeof(name), "%s_post", map);
    if (PC_FindService(name) >= 0) {
        PC_RunService(0, name);
        return;
    }
    CON_Printf("Can't find %s, running default_post\n", name);
    PC_RunService(0, "default_post");
}

// A load without a running server starts one; a server that cannot start fails the load aloud.
static bool EnsureServer() {
    if (sv_Active) return true;
    SV_Disconnect();
    // Only when none is selected yet, so an earlier choice of protocol is kept.
    if (net_Protocol < 0) NET_SelectProtocol(0);
    if (SV_Start()) return true;
    CON_Printf("Couldn't load saved map\n");
    return false;
}

bool SG_LoadLevel(i32 slot, const char* map) {
    ConFrameCommandHold hold;   // through the post services that end the load
    char file[RES_PATHSIZE], path[RES_PATHSIZE * 2];
    SG_LevelFileName(map, file, sizeof(file));
    SG_SlotFile(slot, file, path, sizeof(path));
    if (!EnsureServer()) return false;
    CON_Printf("Loading game from %s...\n", path);
    std::vector<u8> data;
    SG_LevelView view;
    bool missing;
    if (!ReadLevelSave(path, &data, &view, &missing)) {
        if (!missing) return false;
        CON_Printf("save level doesn't exist, spawning new\n");
        return SV_SpawnServer(map) != 0;
    }
    // The name, the rules and the clock are set before the map is spawned. The actors have to wait
    // until after it, because SG_ApplyLevelSave checks them against the loaded map's polyobjects
    // and world actors.
    CON_SetVariableString("name", view.name.c_str());
    ByteReader rules = BR_Reader(data.data() + view.rules, SG_RULESSIZE);
    if (!SV_ReadRulesBlock(&rules)) CON_Printf("SG_LoadLevel: %s: a short rules block\n", path);
    host_GameTime = view.gameTime;
    CON_SetVariableValue("CurrentTime", view.gameTime);
    // The flags are set for this one spawn and cleared on both ways out, or a later ordinary spawn
    // would still find them set.
    sv_Info.loadFlags = 3;
    if (!SV_SpawnServer(map)) {
        CON_Printf("Couldn't load saved map\n");
        sv_Info.loadFlags = 0;
        return false;
    }
    sv_Info.loadFlags = 0;
    SG_ApplyLevelSave(data.data(), view, map);
    SG_RunPostServices(map);
    return true;
}

// ---- Games ----

static void ReplaceFile(std::vector<SG_File>* files, const char* name, std::vector<u8> data) {
    // Names are compared without regard to case, so a "LEVNAME" read from disk is replaced under
    // its old spelling instead of standing beside a second "levname".
    for (SG_File& f : *files)
        if (strcasecmp(f.name.c_str(), name) == 0) {
            f.data = std::move(data);
            return;
        }
    files->push_back({name, std::move(data)});
}

// A saved game is the working slot's files, with the level saves of maps visited before, plus a
// fresh image of the running level and new record files. Slot 0 is refused as a target because it
// is that working slot.
bool SG_SaveGame(i32 slot, const char* description) {
    if (slot < 1 || slot >= SG_NUMSLOTS) {
        CON_Printf("Bad save slot %d: slots are 1 to %d\n", slot, SG_NUMSLOTS - 1);
        return false;
    }
    if (!HasLevel()) {
        CON_Printf("No game server!\n");
        return false;
    }
    // Runs before the image is taken, so whatever the service changes in the level is part of the
    // save.
    PC_RunService(0, "saving_pre");
    sg_CurrentSlot = slot;
    std::vector<SG_File> files = SG_ReadSlot(0);
    WriteWorkLevname();
    char file[RES_PATHSIZE], path[RES_PATHSIZE * 2];
    SG_LevelFileName(sv_Info.mapName, file, sizeof(file));
    SG_SlotFile(slot, file, path, sizeof(path));
    CON_Printf("Saving level to %s...\n", path);
    ReplaceFile(&files, file, SG_LevelImage());
    ReplaceFile(&files, "levname", LevnameText());
    ReplaceFile(&files, "descript", Text((std::string(description) + "\n").c_str()));
    ReplaceFile(&files, "gameinfo", GameinfoText());
    return SG_CommitSlot(slot, files);
}

// Spawns the players of the loaded level and tells the clients.
static void SpawnPlayersAndTell() {
    // The server's own slot gets no actor. A player who cannot be spawned is dropped and the
    // others go on; the sends below come after all spawns.
    for (PlayerSlot& s : p_Players)
        if (s.active && !s.server && !P_SpawnPlayer(&s)) SV_DropClient(&s, "Ran out of actors");
    SV_SendNewLevel();
    SV_SendPlayerInfo();
    SV_SendMusicAll();
}

bool SG_LoadGame(i32 slot) {
    if (slot < 1 || slot >= SG_NUMSLOTS) {
        CON_Printf("Bad save slot %d: slots are 1 to %d\n", slot, SG_NUMSLOTS - 1);
        return false;
    }
    // Everything is checked before the working slot or the running game is touched.
    std::string current, previous;
    if (!ReadLevname(slot, &current, &previous) || current.empty()) {
        CON_Printf("Slot %d holds no game\n", slot);
        return false;
    }
    if (!SG_MapNameUsable(current.c_str())) return false;
    std::vector<SG_File> files = SG_ReadSlot(slot);
    char mapFile[RES_PATHSIZE];
    SG_LevelFileName(current.c_str(), mapFile, sizeof(mapFile));
    bool haveCurrent = false;
    // Every level save in the slot is checked, not just the current one, since all of them become
    // the working slot and may be loaded later. One bad file refuses the whole game.
    for (const SG_File& f : files) {
        size_t n = f.name.size();
        // The length test comes first, as the pointer to the last four characters would otherwise
        // start before the name.
        if (n < 4 || strcasecmp(f.name.c_str() + n - 4, ".sav") != 0) continue;
        SG_LevelView view;
        char why[160];
        SG_CheckResult r = SG_CheckLevelSave(f.data.data(), (u32)f.data.size(), &view, why, sizeof(why));
        if (r == SGC_VERSION) {
            CON_Printf("Savegame is version %i, not %i\n", view.version, SG_VERSION);
            return false;
        }
        if (r != SGC_OK) {
            CON_Printf("Refused slot %d: %s: %s\n", slot, f.name.c_str(), why);
            return false;
        }
        if (strcasecmp(f.name.c_str(), mapFile) == 0) haveCurrent = true;
    }
    // Without this test SG_LoadLevel would take the missing file for a level not yet visited and
    // spawn it new, losing the saved state without an error.
    if (!haveCurrent) {
        CON_Printf("Slot %d holds no save of %s\n", slot, current.c_str());
        return false;
    }
    sg_CurrentSlot = slot;
    // From here on the load reads slot 0 only, and the chosen slot keeps its files as they were.
    if (!SG_CommitSlot(0, files)) return false;
    // Started before the map names are set: a server start clears the session record.
    if (!EnsureServer()) return false;
    COM_StrCopy(sv_Info.mapName, previous.c_str(), sizeof(sv_Info.mapName));
    if (!SG_LoadLevel(0, current.c_str())) return false;
    // With no active client, connecting takes the place of SpawnPlayersAndTell. The level is
    // loaded by then, so a failed connection is printed and the result is still true.
    if (!cl_Active) {
        if (!CL_Connect(0, 1)) CON_Printf("Couldn't load saved map\n");
        return true;
    }
    SpawnPlayersAndTell();
    return true;
}

// Starts the level again from the working slot. With no levname there the map is "default", and
// with no level save the map is spawned new; a save that fails its check ends the reload before
// the running game is touched.
void SG_Reload() {
    std::string current, previous;
    bool have = ReadLevname(0, &current, &previous);
    if (!have) current = "default";
    if (!SG_MapNameUsable(current.c_str()) || !SG_CheckSlotLevel(0, current.c_str(), true)) return;
    if (have) COM_StrCopy(sv_Info.mapName, previous.c_str(), sizeof(sv_Info.mapName));
    else sv_Info.prevMapName[0] = 0;
    if (!SG_LoadLevel(0, current.c_str())) return;
    SpawnPlayersAndTell();
}

// Looks at slots 1 to 8, so the quicksave in slot 9 is not listed. Bit slot - 1 of present marks a
// readable descript: slot 3 sets 1u << 2, which is 4. A row without a quoted text is left
// untouched, so the caller must fill the rows beforehand.
i32 SG_ReadDescriptions(char entries[8][SG_DESCSIZE], u32* present) {
    i32 count = 0;
    if (present) *present = 0;
    for (i32 slot = 1; slot <= 8; slot++) {
        char path[RES_PATHSIZE * 2];
        SG_SlotFile(slot, "descript", path, sizeof(path));
        std::vector<u8> data;
        if (!SG_ReadFile(path, 4096, &data)) continue;
        count++;
        if (present) *present |= 1u << (slot - 1);
        // Only text in quotes is copied: "Old mill" with its quotes gives the 8 characters between
        // them. A newline or a full row ends it too, with one byte kept for the closing zero. The
        // slot has already been counted by now, even if its file is empty.
        if (data.empty() || data[0] != '"') continue;
        size_t n = 0;
        char* out = entries[slot - 1];
        for (size_t i = 1; i < data.size() && n < SG_DESCSIZE - 1 && data[i] != '"' && data[i] != '\n'; i++)
            out[n++] = (char)data[i];
        out[n] = 0;
    }
    return count;
}

void SG_ClearSlot() { SG_EmptySlot(0); }

// ---- Commands ----

static void SG_SaveLevelCmd(i32 argc, char**) {
    if (!sv_Active) {
        CON_Printf("No game server!\n");
        return;
    }
    if (argc != 1) {
        CON_Printf("Usage:\n  savelevel\n");
        return;
    }
    SG_SaveLevel(0);
}

static void SG_SaveGameCmd(i32 argc, char** argv) {
    // The command's own name counts in argc. Only argv[2] is used, so a description of several
    // words must arrive as one argument.
    if (argc < 3) {
        CON_Printf("Usage:\n  savegame slot description\n");
        return;
    }
    if (!sv_Active) {
        CON_Printf("No game server!\n");
        return;
    }
    i32 slot;
    if (SG_ParseSlot(argv[1], &slot)) SG_SaveGame(slot, argv[2]);
}

static void SG_LoadGameCmd(i32 argc, char** argv) {
    if (argc < 2) {
        CON_Printf("Usage:\n  loadgame slot\n");
        return;
    }
    i32 slot;
    // SG_ParseSlot sets slot only when it returns true and prints its own message otherwise.
    if (SG_ParseSlot(argv[1], &slot)) SG_LoadGame(slot);
}

static void SG_QuickSaveCmd(i32, char**) {
    if (sv_Active) SG_SaveGame(9, "Quicksave");
}

static void SG_QuickLoadCmd(i32, char**) { SG_LoadGame(9); }

static void SG_ReloadCmd(i32, char**) { SG_Reload(); }

static void SG_WarpCmd(i32 argc, char** argv) {
    if (!sv_Active) {
        CON_Printf("Not available on client\n");
        return;
    }
    if (sv_Info.levelState == 0) {
        CON_Printf("Must be in a level already to warp\n");
        return;
    }
    if (argc < 2) return;
    SG_ChangeLevel(argv[1]);
}

void SG_Init() {
    // Must come before the directories are made. If a save stopped between its two renames, the
    // slot exists only as ".old"; an empty directory made first would pass for the finished slot,
    // and the recovery would delete the old one.
    SG_RecoverSlots();
    for (i32 s = 0; s < SG_NUMSLOTS; s++) {
        char dir[RES_PATHSIZE];
        SG_SlotDir(s, dir, sizeof(dir));
        if (!PLAT_MakeDir(dir)) CON_Printf("SG_Init: cannot make %s\n", dir);
    }
    SG_ResetSavedPlayers();
    // A second start-up registers nothing twice: the console keeps the first of a name.
    CON_AddCommand("savelevel", SG_SaveLevelCmd, CMD_NOW);
    // Both wait for the frame's command point: a script's stuffCmd would otherwise run a save's
    // service inside its own run, or a load would free the pool under the running script.
    CON_AddCommand("savegame", SG_SaveGameCmd, CMD_FRAME);
    CON_AddCommand("loadgame", SG_LoadGameCmd, CMD_FRAME);
    CON_AddCommand("quicksave", SG_QuickSaveCmd, CMD_FRAME);
    CON_AddCommand("quickload", SG_QuickLoadCmd, CMD_FRAME);
    CON_AddCommand("reload", SG_ReloadCmd, CMD_FRAME);
    CON_AddCommand("WARPTO", SG_WarpCmd, CMD_FRAME);
    sg_CurrentSlot = 0;
    // The working slot starts empty, so level saves left from an earlier run cannot get into a new
    // game.
    SG_EmptySlot(0);
}
