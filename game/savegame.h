// Save games and level changes: the slot directories under the game directory, the level save
// format, loading with every check made before the running game is touched, and the players'
// actors carried from one level to the next.
#pragma once
#include <cstddef>
#include <string>
#include <vector>
#include "core/types.h"

struct Actor;
struct ByteWriter;

constexpr i32 SG_VERSION = 3;
constexpr i32 SG_NUMSLOTS = 10;        // 0 the working slot, 1..8 user slots, 9 quicksave
constexpr i32 SG_DESCSIZE = 50;        // a listed description: 49 characters and a zero
constexpr i32 SG_RULESSIZE = 44;
constexpr i32 SG_CARRYMAX = 32;        // records kept per carried chain
constexpr u32 SG_MAXFILE = 1u << 20;   // larger than any level save: the globals are bounded too

// File writes of the save system go through this seam, so that a test can fail one mid-way.
// write: the whole file at path, written beside it and renamed over it; false with why on failure.
struct SG_FileOps {
    bool (*write)(const char* path, const void* data, size_t size, char* why, size_t whySize);
};
extern SG_FileOps sg_FileOps;
void SG_DefaultFileOps();

// What a checked level save holds: offsets into its bytes.
struct SG_LevelView {
    i32 version;
    std::string name;   // the name line
    u32 rules;          // SG_RULESSIZE bytes
    f32 gameTime;
    u32 actors;         // MAX_ACTORS records
    u32 vm;             // the script machine's block, to the end
};
enum SG_CheckResult { SGC_OK, SGC_VERSION, SGC_BAD };
// Checks a level save against the loaded object file: layout, size, every index in the records
// that does not depend on the map, and the script block as a dry run. Nothing is changed.
SG_CheckResult SG_CheckLevelSave(const u8* data, u32 size, SG_LevelView* view, char* why, size_t whySize);
// The level in memory as a level save.
void SG_WriteLevelSave(ByteWriter* w);
// Loads a checked level save into the level the server has just started for it.
void SG_ApplyLevelSave(const u8* data, const SG_LevelView& view, const char* map);

// Paths: "%s/%d" of the game directory and a slot, and a file in it.
void SG_SlotDir(i32 slot, char* out, size_t size);
void SG_SlotFile(i32 slot, const char* file, char* out, size_t size);
// "{map}.sav".
void SG_LevelFileName(const char* map, char* out, size_t size);
// A plain name (no separator, drive or "..") of a map the resources hold.
bool SG_MapNameUsable(const char* map);
// Slot numbers typed by the player: 1..9; else false with a console line.
bool SG_ParseSlot(const char* text, i32* slot);

// A slot's files as read into memory.
struct SG_File {
    std::string name;
    std::vector<u8> data;
};
// Reads a whole regular file of at most max bytes; false when it is missing, no regular file or
// too large.
bool SG_ReadFile(const char* path, u32 max, std::vector<u8>* out);
// Every non-empty regular file of a slot directory.
std::vector<SG_File> SG_ReadSlot(i32 slot);
// Deletes every file (not sub-directories) of a slot directory.
void SG_EmptySlot(i32 slot);
// Replaces a slot's whole contents: written into a directory beside it and swapped in only when
// every file was written. False, with a console line and the old slot kept, otherwise.
bool SG_CommitSlot(i32 slot, const std::vector<SG_File>& files);
// Writes one file of a slot through the seam; false with a console line naming it.
bool SG_WriteSlotFile(i32 slot, const char* file, const void* data, size_t size);
// Puts back a slot that a save interrupted between its two renames.
void SG_RecoverSlots();

// The flows.
void SG_Init();
void SG_ClearSlot();
void SG_SaveLevel(i32 slot);
bool SG_LoadLevel(i32 slot, const char* map);
bool SG_SaveGame(i32 slot, const char* description);
bool SG_LoadGame(i32 slot);
void SG_Reload();
bool SG_ChangeLevel(const char* map);
// Bit slot-1 of *present is set for each slot whose descript file exists.
i32 SG_ReadDescriptions(char entries[8][SG_DESCSIZE], u32* present = nullptr);
void SG_ResetSavedPlayers();
i32 SG_NextSavedPlayer();
void SG_QueueSavedPlayer(i32 index);   // -1 keeps the place of a player that spawns fresh
// Re-creates a carried actor at a position with a yaw; its index.
i32 SG_RespawnCarried(const Actor* record, const f32 pos[3], f32 yaw);
// Checks a level save of the slot before a load destroys anything; false with a console line.
bool SG_CheckSlotLevel(i32 slot, const char* map, bool missingIsFine);
// The image of the current level as the level save of a slot would hold it.
std::vector<u8> SG_LevelImage();
// Runs "common_post" and the map's "%s_post" (or "default_post") in actor 0.
void SG_RunPostServices(const char* map);
