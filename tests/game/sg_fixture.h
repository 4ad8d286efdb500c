// A server-side game for the save tests: the sample scripts on a small compiled level (and a second
// one for level changes), one player, a marker actor, and helpers over the slot directories.
#pragma once
#include <gtest/gtest.h>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>
#include "client/client.h"
#include "core/common.h"
#include "core/console.h"
#include "game/game.h"
#include "game/savegame.h"
#include "net/net.h"
#include "script/pc.h"
#include "server/server.h"
#include "support/cinder_test.h"
#include "support/server_world.h"
#include "world/world.h"

namespace cinder {

// Sets up a running server game on a small level for each test, and reads, lists and patches save
// slot files as raw bytes. SetUp builds the scripts, the level, the save system, the player and a
// marked actor in that order, then saves the level into slot 0, so a test begins with a working
// slot that matches the game. The helpers look straight at global state such as a_ActorPool and
// pc_Globals. The record offsets depend on the player name set here, since its length decides
// where the actor records begin.
inline const char* const kSaveRoom = R"(
room 0 0 0 1024 512 256 { floor floortile ceiling ashceil walls stonewall }
actor 128 256 0 { key actortype startspot key angle 0 key fromlevel second }
polyobj 950 300 0 { key actortype GenericPolyobj box 940 200 0 960 400 100 { all doorwood } }
)";

// The two rooms' start spots name each other through fromlevel, so a change in either direction
// finds its spot. Arriving here from world means 600 600 and a yaw of 90 degrees.
inline const char* const kSecondRoom = R"(
room 0 0 0 768 768 256 { floor floortile ceiling ashceil walls stonewall }
actor 600 600 0 { key actortype startspot key angle 90 key fromlevel world }
)";

// More world actors than the pool holds, and a start spot.
inline std::string CrowdedRoom() {
    std::string s = "room 0 0 0 1024 1024 256 { floor floortile ceiling ashceil walls stonewall }\n"
                    "actor 64 64 0 { key actortype startspot key angle 0 }\n";
    // Rows of 32, 25 apart in x and 40 in y: actor 33 stands at 125 140. The start spot at 64 64
    // lies outside this lattice.
    for (i32 i = 0; i < MAX_ACTORS + 8; i++)
        s += "actor " + std::to_string(100 + i % 32 * 25) + " " + std::to_string(100 + i / 32 * 40) +
             " 0 { key actortype nothing }\n";
    return s;
}

class SaveFixture : public ::testing::Test {
protected:
    void SetUp() override {
        world.extraMaps = {{"second", kSecondRoom}, {"crowded", CrowdedRoom()}};
        world.Start();
        if (!msg_State.base) MSG_InitBuffers();
        ASSERT_TRUE(world.LoadSampleScripts()) << ConsoleText();
        ASSERT_TRUE(world.LoadLevel(kSaveRoom)) << ConsoleText();
        // Static because the console is handed its address and later tests find it still
        // registered. The value is set again each time, as a test may have changed it.
        static ConVar name;
        if (!CON_FindVariable("name")) CON_AddStringVariable(&name, "name", "Brask", 0);
        CON_SetVariableString("name", "Brask");
        memset(&sv_Info, 0, sizeof(sv_Info));
        sv_Info.levelState = 1;
        COM_StrCopy(sv_Info.mapName, "world", sizeof(sv_Info.mapName));
        cl_Active = 1;   // a local client: loads spawn the players here
        SG_DefaultFileOps();
        SG_Init();
        player = world.AddPlayer();
        ASSERT_NE(player, nullptr);
        // The server's own slot, which every player pass skips.
        P_AddSlot(kServerNode, 0, 1);
        p_Players[P_NodeIndex(kServerNode)].active = 1;
        sv_Info.serverNode = kServerNode;
        marker = A_SpawnActor(300, 200, 0, 0.5f, 0, 0);
        a_ActorPool[marker].HEALTH = 77;
        world.Step(3);
        SG_SaveLevel(0);   // as a new game's start does
        ClearConsole();
    }
    void TearDown() override {
        // Repeated here because a failed ASSERT can leave a test before it puts the normal file
        // writer back.
        SG_DefaultFileOps();
        cl_Active = 0;
        memset(&sv_Info, 0, sizeof(sv_Info));
        world.Stop();
    }

    static std::string SlotPath(i32 slot) {
        char dir[512];
        SG_SlotDir(slot, dir, sizeof(dir));
        return dir;
    }
    static std::set<std::string> ListSlot(i32 slot) {
        std::set<std::string> out;
        for (const auto& e : std::filesystem::directory_iterator(SlotPath(slot))) out.insert(e.path().filename());
        return out;
    }
    // A file that cannot be opened gives an empty vector and no failure of its own; the caller's
    // comparison has to notice.
    static std::vector<u8> ReadSlotFile(i32 slot, const char* name) {
        std::ifstream in(SlotPath(slot) + "/" + name, std::ios::binary);
        return std::vector<u8>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    static std::string ReadSlotText(i32 slot, const char* name) {
        std::vector<u8> d = ReadSlotFile(slot, name);
        return std::string(d.begin(), d.end());
    }
    static void WriteSlotFile(i32 slot, const char* name, const std::vector<u8>& data) {
        std::ofstream out(SlotPath(slot) + "/" + name, std::ios::binary);
        out.write((const char*)data.data(), (std::streamsize)data.size());
    }
    static std::vector<u8> Bytes(const char* s) { return std::vector<u8>(s, s + strlen(s)); }
    // The actor records of a level save whose name line is "Brask".
    static std::vector<Actor> RecordsOf(const std::vector<u8>& file) {
        std::vector<Actor> out(MAX_ACTORS);
        // The records start at byte 57: 8 for the version and name lines, 1 more, then 48 whose
        // last 4 are the game time. That offset is not aligned for an Actor, hence the copy. The
        // file must be of full length.
        memcpy(out.data(), file.data() + strlen("3\nBrask\n") + 1 + 48, MAX_ACTORS * sizeof(Actor));
        return out;
    }
    // Overwrites one 32-bit word of one actor record, where actors is the byte offset of record 0.
    // Passing actors - 4 with actor 0 and word 0 reaches the game time.
    static void PutWord(std::vector<u8>& f, u32 actors, i32 actor, i32 word, u32 v) {
        memcpy(&f[actors + (u32)actor * sizeof(Actor) + 4 * (u32)word], &v, 4);
    }
    static u32 ReadWord(const std::vector<u8>& f, u32 actors, i32 actor, i32 word) {
        u32 v;
        memcpy(&v, &f[actors + (u32)actor * sizeof(Actor) + 4 * (u32)word], 4);
        return v;
    }
    // The sample scripts' counters, in their declaration order.
    static u32 Global(const std::string& name) {
        // The position in this list is the index into pc_Globals, so "saves" reads pc_Globals[4].
        // It must follow the scripts' declarations.
        static const char* const order[] = {"levelStarts", "levelPosts", "defaultPres", "defaultPosts", "saves"};
        for (i32 i = 0; i < 5; i++)
            if (name == order[i]) return pc_Globals[i];
        // An ASSERT cannot be used in a function that returns a value.
        ADD_FAILURE() << "no counter " << name;
        return 0;
    }
    static bool InCellList(i32 index) {
        const Actor& a = a_ActorPool[index];
        i32 cell = A_GridCell(a.POS[0], a.POS[1]);
        if (cell < 0) return false;
        i32 width = rv_FaceGridWidth;
        // The cell number splits into column and row: with a width of 8, cell 19 is column 3, row
        // 2. The step limit ends the walk even if the links loop.
        for (i32 n = A_GridFirst(cell % width, cell / width), steps = 0; n >= 0 && steps < MAX_ACTORS;
             n = A_GridNext(&a_ActorPool[n]), steps++)
            if (n == index) return true;
        return false;
    }
    // The actor that moves the map's first polyobject, -1 when none does.
    static i32 PolyActor() {
        for (i32 i = 0; i < MAX_ACTORS; i++)
            if ((a_ActorPool[i].FLAGS & (AF_INUSE | AF_POLYOBJ)) == (AF_INUSE | AF_POLYOBJ) && a_ActorPool[i].STATE == 0)
                return i;
        return -1;
    }
    static i32 PlayerActors() {
        i32 n = 0;
        for (i32 i = 0; i < MAX_ACTORS; i++)
            if ((a_ActorPool[i].FLAGS & (AF_INUSE | AF_PLAYER)) == (AF_INUSE | AF_PLAYER)) n++;
        return n;
    }
    static constexpr i32 kServerNode = 100;
    ServerWorld world;
    // The slot stays while its actor is replaced by loads and level changes, so tests read
    // player->actor afresh afterwards.
    PlayerSlot* player = nullptr;
    i32 marker = -1;
};

}  // namespace cinder
