// Save games on a compiled level with the sample scripts: slots written whole and loaded back,
// saves refused before anything is touched, the descriptions the menus list, and the commands.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <functional>
#include <bit>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>
#include "client/client.h"
#include "client/mnu_man.h"
#include "core/common.h"
#include "core/console.h"
#include "core/sc_script.h"
#include "core/zone.h"
#include "game/game.h"
#include "game/savegame.h"
#include "platform/plat_replace.h"
#include "script/pc.h"
#include "server/server.h"
#include "support/cinder_test.h"
#include "support/player_files.h"
#include "support/server_world.h"
#include "world/world.h"
#include "sg_fixture.h"

namespace cinder {
namespace {

// Saves and loads games by direct calls and by console commands, then judges the outcome by the
// files in the slot directory, the actor pool and the console text. The usual path is to save,
// change the running game or the bytes of the file, and load, so that a value seen afterwards can
// be traced to the file or to the running game. Commands take effect only once
// CON_RunFrameCommands is called. Slot 0 is the working slot that SetUp fills, and slot 9 holds
// the quicksave. Tests that need a write to fail swap sg_FileOps.write and put the default back
// before they check.
class SaveTest : public SaveFixture {};

// Compares the loaded pool with the records read from the file, not with a copy of memory taken
// before the save, because saving runs a script first and that may change the game.
TEST_F(SaveTest, ASavedGameLoadsBackEveryRecordAndTheScriptState) {
    Actor* m = &a_ActorPool[marker];
    // Kept as an index, because the player's actor is expected in the same record after the load
    // and its message queue is looked up there.
    const i32 p = A_ActorIndex(player->actor);
    ASSERT_NE(player->actor->scriptOffset, 0);
    PC_PostMessage(player->actor, 50, 1, 2, 3, 4);
    ASSERT_GT(pc_NumGlobals, 0);
    // A value the scripts would not reach by counting here. It is zeroed before the load, so
    // finding 1234 again shows that the globals came from the file.
    pc_Globals[0] = 1234;
    u32 savesBefore = Global("saves");
    ASSERT_TRUE(SG_SaveGame(3, "\"first\""));
    EXPECT_EQ(Global("saves"), savesBefore + 1) << "saving_pre runs first";

    std::vector<u8> file = ReadSlotFile(3, "world.sav");
    const u32 header = (u32)strlen("3\nBrask\n") + 1;
    // In order: the text header of 9 bytes, 44 bytes, the game time, the actor records, then 8
    // bytes with 4 for each global, and 12288 bytes. That makes 233537 plus 4 for each global, so
    // a change to any of these sizes shows here.
    ASSERT_EQ(file.size(), header + 44 + 4 + 221184 + 8 + 4 * (u32)pc_NumGlobals + 12288);
    EXPECT_EQ(ListSlot(3), (std::set<std::string>{"descript", "gameinfo", "levname", "world.sav"}));
    EXPECT_EQ(ReadSlotText(3, "levname"), "world\n\n");
    EXPECT_EQ(ReadSlotText(3, "descript"), "\"first\"\n");
    std::string info = ReadSlotText(3, "gameinfo");
    EXPECT_EQ(info.substr(info.find("\n\r") + 2, 4), "16\n\r");
    std::vector<Actor> saved = RecordsOf(file);

    // Walk on and change what the save holds.
    world.Step(30);
    m->HEALTH = 1;
    f32 far[3] = {700, 300, 0};
    A_SetActorPos(marker, far);
    pc_Globals[0] = 0;
    // The actors' queue ends are zeroed together with the messages, so none still refers to a
    // message that was cleared. Message 50 can then come back only from the file.
    PC_ClearMessages();
    for (Actor* a : {m, player->actor}) a->msgHead = a->msgTail = 0;
    CON_SetVariableString("name", "Someone");
    u32 postsBefore = Global("levelPosts");

    ASSERT_TRUE(SG_LoadGame(3)) << ConsoleText();
    // This holds only if the load restores the globals first and runs the post routine afterwards.
    // In the other order the saved count would overwrite the increase.
    EXPECT_EQ(Global("levelPosts"), postsBefore + 1);
    EXPECT_NE(ConsoleText().find("Can't find world_post, running default_post\n"), std::string::npos);
    EXPECT_STREQ(CON_GetVariableString("name"), "Brask");
    EXPECT_EQ(pc_Globals[0], 1234u);
    for (i32 i = 0; i < MAX_ACTORS; i++) {
        const Actor& was = saved[i];
        const Actor& now = a_ActorPool[i];
        // Records free in the save have nothing to compare. Cameras are skipped on both sides
        // because the load makes a new one, which may stand in another record than the old.
        if (!(was.FLAGS & AF_INUSE) || (was.FLAGS & AF_CAMERA) || (now.FLAGS & AF_CAMERA)) continue;
        // Compared as raw words, so that floats must match bit for bit and a failure can name the
        // word that differs.
        const u32* a = (const u32*)&was;
        const u32* b = (const u32*)&now;
        for (i32 w = 0; w < ACTOR_WORDS; w++) {
            // Word 106, the message queue, lies between the skipped words and is compared on
            // purpose: the queue must survive the load.
            if (w == 75 || (w >= 103 && w <= 105) || w == 107) continue;   // rebuilt by the load
            EXPECT_EQ(a[w], b[w]) << "actor " << i << " word " << w;
        }
        EXPECT_EQ(now.floorDist, 0.0f);
        EXPECT_EQ(now.faceBelow, 0u);
    }
    EXPECT_EQ(a_ActorPool[marker].HEALTH, 77);
    EXPECT_TRUE(InCellList(marker)) << "the grid links are rebuilt";
    PC_Message* msg = PC_NextMessage(&a_ActorPool[p]);
    EXPECT_EQ(msg->msg, 50u);
    ASSERT_NE(player->actor, nullptr);
    EXPECT_EQ(player->actor->owner, ~0);
    EXPECT_NE(player->camera, nullptr) << "a new camera";
}

// Gives the bit pattern of a float, so that PutWord can store a NaN or an infinity without a
// numeric conversion.
u32 Bits(f32 v) { return std::bit_cast<u32>(v); }

// Each case spoils one thing in a copy of a good save, puts it in slot 4 and expects the load to
// fail with its own reason, before the pool, the working slot or the level state has changed.
TEST_F(SaveTest, BadSavesAreRefusedAndTheGameRunsOn) {
    ASSERT_TRUE(SG_SaveGame(3, "\"good\""));
    const std::vector<u8> good = ReadSlotFile(3, "world.sav");
    const u32 actors = (u32)strlen("3\nBrask\n") + 1 + 48;
    // The script state follows the actor records directly, at byte 57 + 221184 = 221241. Its first
    // word is the one the code limit case alters.
    const u32 vm = actors + 221184;
    const i32 p = A_ActorIndex(player->actor);
    // One routine case adds 2 to the player's saved routine word, which lands inside a routine
    // only if that word names the start of one.
    ASSERT_TRUE(PC_IsRoutine((u32)player->actor->scriptOffset)) << "the player thinks";
    // The mutators are plain function pointers, so they capture nothing and get every offset and
    // index as an argument. The line is searched for as part of the output: the truncated case
    // gives only the first digits of the size, since the rest depends on the number of globals.
    struct Case {
        const char* name;
        void (*mutate)(std::vector<u8>& f, u32 actors, u32 vm, i32 player, i32 marker);
        const char* line;
    } cases[] = {
        {"version 2", [](std::vector<u8>& f, u32, u32, i32, i32) { f[0] = '2'; }, "Savegame is version 2, not 3\n"},
        {"truncated", [](std::vector<u8>& f, u32, u32, i32, i32) { f.resize(f.size() - 100); },
         "world.sav: 233"},
        {"chain out of range",
         [](std::vector<u8>& f, u32 a, u32, i32, i32 mk) { PutWord(f, a, mk, 78, 600); }, "chain index out of range"},
        {"chain that loops",
         [](std::vector<u8>& f, u32 a, u32, i32, i32 mk) { PutWord(f, a, mk, 80, (u32)mk); }, "does not end"},
        {"wrong VM code limit", [](std::vector<u8>& f, u32, u32 v, i32, i32) { f[v] ^= 1; }, "another object file"},
        {"player owner", [](std::vector<u8>& f, u32 a, u32, i32 pl, i32) { PutWord(f, a, pl, 9, 5); },
         "a player's actor without a player slot"},
        {"subactor not held",
         [](std::vector<u8>& f, u32 a, u32, i32, i32 mk) {
             // The flag is added to the saved word so that the marker's other flags, in use among
             // them, stay set. Word 9 then names record 0 as its parent, whose subactor chain does
             // not hold the marker.
             PutWord(f, a, mk, 71, ReadWord(f, a, mk, 71) | AF_SUBACTOR);
             PutWord(f, a, mk, 9, 0);
         },
         "a subactor its parent does not hold"},
        {"message queue", [](std::vector<u8>& f, u32 a, u32, i32, i32 mk) { PutWord(f, a, mk, 106, 7 | 7 << 16); },
         "queues"},
        // The game time (the word before the actors) and the floats physics and timing compute with.
        {"game time NaN", [](std::vector<u8>& f, u32 a, u32, i32, i32) { PutWord(f, a - 4, 0, 0, Bits(NAN)); },
         "a game time of nan"},
        {"game time infinite", [](std::vector<u8>& f, u32 a, u32, i32, i32) { PutWord(f, a - 4, 0, 0, Bits(INFINITY)); },
         "a game time of inf"},
        {"game time 1e30", [](std::vector<u8>& f, u32 a, u32, i32, i32) { PutWord(f, a - 4, 0, 0, Bits(1e30f)); },
         "a game time of 1e+30"},
        {"game time negative", [](std::vector<u8>& f, u32 a, u32, i32, i32) { PutWord(f, a - 4, 0, 0, Bits(-1.0f)); },
         "a game time of -1"},
        {"position NaN", [](std::vector<u8>& f, u32 a, u32, i32 pl, i32) { PutWord(f, a, pl, 27, Bits(NAN)); },
         "a position, motion, size or time that is no number"},
        {"script clock infinite",
         [](std::vector<u8>& f, u32 a, u32, i32, i32 mk) { PutWord(f, a, mk, 25, Bits(-INFINITY)); },
         "a position, motion, size or time that is no number"},
        {"mass NaN", [](std::vector<u8>& f, u32 a, u32, i32, i32 mk) { PutWord(f, a, mk, 58, Bits(NAN)); },
         "a position, motion, size or time that is no number"},
        // The think step's routine: past the code, in the header, inside a routine.
        {"routine word past the code", [](std::vector<u8>& f, u32 a, u32, i32 pl, i32) { PutWord(f, a, pl, 24, 16713132); },
         "a routine word (16713132) that names no routine of the scripts"},
        {"routine word in the header", [](std::vector<u8>& f, u32 a, u32, i32 pl, i32) { PutWord(f, a, pl, 24, 5); },
         "a routine word (5) that names no routine"},
        {"routine word inside a routine",
         [](std::vector<u8>& f, u32 a, u32, i32 pl, i32) { PutWord(f, a, pl, 24, ReadWord(f, a, pl, 24) + 2); },
         "that names no routine of the scripts"},
        {"animation rate NaN",
         [](std::vector<u8>& f, u32 a, u32, i32, i32 mk) { PutWord(f, a, mk, 93, Bits(NAN)); },
         "a position, motion, size or time that is no number"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh copy for each case, so that the refusal can come only from that case's change.
        std::vector<u8> bad = good;
        c.mutate(bad, actors, vm, p, marker);
        WriteSlotFile(4, "world.sav", bad);
        // The load takes the level's name from levname, so slot 4 needs this file too before its
        // world.sav is read at all.
        WriteSlotFile(4, "levname", Bytes("world\n\n"));
        const std::vector<u8> pool = world.ActorBytes();
        const std::set<std::string> work = ListSlot(0);
        ClearConsole();
        EXPECT_FALSE(SG_LoadGame(4));
        EXPECT_NE(ConsoleText().find(c.line), std::string::npos) << ConsoleText();
        EXPECT_EQ(world.ActorBytes(), pool) << "the running level is untouched";
        EXPECT_EQ(ListSlot(0), work) << "the working slot is untouched";
        EXPECT_EQ(sv_Info.levelState, 1);
    }
}

TEST_F(SaveTest, APolyobjectActorIsAttachedAgainAndOneNamingNoPolyobjectIsLeftOut) {
    const i32 poly = PolyActor();
    ASSERT_GE(poly, 0);
    ASSERT_EQ(rv_NumPolyobjs, 1);
    ASSERT_TRUE(SG_SaveGame(3, "\"doors\""));
    ASSERT_TRUE(SG_LoadGame(3)) << ConsoleText();
    EXPECT_EQ(PolyActor(), poly);
    EXPECT_EQ(rv_Polyobjs[0].owner, &a_ActorPool[poly]);
    i32 nodes = 0;
    // Links in this grid are stored as index plus one, so next - 1 gives the following node, and a
    // stored 0 becomes -1 and ends the walk. A next of 5 leads to node 4.
    for (i32 cy = 0; cy < rv_FaceGridHeight; cy++)
        for (i32 cx = 0; cx < rv_FaceGridWidth; cx++)
            for (i32 n = A_PolyGridFirst(cx, cy); n >= 0; n = a_PolyGridNodes[n].next - 1)
                nodes += a_PolyGridNodes[n].actor == poly;
    EXPECT_GT(nodes, 0) << "the polyobject is in the grid again";

    std::vector<u8> bad = ReadSlotFile(3, "world.sav");
    PutWord(bad, (u32)strlen("3\nBrask\n") + 1 + 48, poly, 2, 7);   // STATE: a polyobject the map lacks
    WriteSlotFile(3, "world.sav", bad);
    ClearConsole();
    ASSERT_TRUE(SG_LoadGame(3)) << ConsoleText();
    EXPECT_NE(ConsoleText().find("actor " + std::to_string(poly) + " names no polyobject of world; left out\n"),
              std::string::npos)
        << ConsoleText();
    // The level has a single polyobject, number 0, so a record that names number 7 matches
    // nothing. The load still succeeds; only this actor is missing.
    EXPECT_EQ(PolyActor(), -1);
    EXPECT_EQ(rv_Polyobjs[0].owner, nullptr);
}

// The map changed under the save: its polyobject now runs past the faces and is disabled, so the
// actor that drove it has nothing to drive and is left out.
TEST_F(SaveTest, AnActorNamingADisabledPolyobjectIsLeftOut) {
    const i32 poly = PolyActor();
    ASSERT_GE(poly, 0);
    ASSERT_TRUE(SG_SaveGame(3, "\"doors\""));
    std::vector<u8> map = ReadFileBytes("ZOR/MAPS/WORLD.MBM");
    ASSERT_GE(map.size(), 88u);
    // The map header holds the offset of the polyobject data at bytes 84 to 87, lowest byte first,
    // which is why the file must have at least 88 bytes.
    const u32 polys = (u32)map[84] | (u32)map[85] << 8 | (u32)map[86] << 16 | (u32)map[87] << 24;
    // The two bytes patched next are the third and fourth of the first polyobject record, so the
    // file must reach that far.
    ASSERT_LE(polys + 4, map.size());
    map[polys + 2] = 0xFF, map[polys + 3] = 0x7F;   // 32767 faces
    std::ofstream((std::filesystem::current_path() / "ZOR/MAPS/WORLD.MBM").string(), std::ios::binary)
        .write((const char*)map.data(), (std::streamsize)map.size());
    MM_FreeTags(TAG_CACHE, TAG_CACHE);   // the next load reads the file again
    ClearConsole();
    ASSERT_TRUE(SG_LoadGame(3)) << ConsoleText();
    ASSERT_EQ(rv_Polyobjs[0].disabled, 1);
    EXPECT_NE(ConsoleText().find("actor " + std::to_string(poly) + " names no polyobject of world; left out\n"),
              std::string::npos)
        << ConsoleText();
    EXPECT_EQ(PolyActor(), -1);
    // The level must also run on with a polyobject that no actor drives.
    world.Step(2);
}

// Issuing savegame or loadgame only queues it, and the work happens in CON_RunFrameCommands. Both
// are checked in between: slot 2 is still empty after the first, and the marker still has its
// changed health after the second.
TEST_F(SaveTest, SavesAndLoadsWaitForTheFramesCommandPoint) {
    CON_ExecuteCommand("savegame 2 \"later\"", 0);
    EXPECT_EQ(ListSlot(2), std::set<std::string>{}) << "not in the middle of what issued it";
    CON_RunFrameCommands();
    EXPECT_EQ(ReadSlotText(2, "descript"), "\"later\"\n");
    a_ActorPool[marker].HEALTH = 1;
    CON_ExecuteCommand("loadgame 2", 0);
    EXPECT_EQ(a_ActorPool[marker].HEALTH, 1);
    CON_RunFrameCommands();
    EXPECT_EQ(a_ActorPool[marker].HEALTH, 77);
}

TEST_F(SaveTest, AReusedSlotHoldsOnlyTheNewGame) {
    // A save that merely wrote its own four files would leave this one behind, and the slot would
    // then mix the levels of two games.
    WriteSlotFile(3, "other.sav", Bytes("another game's level"));
    WriteSlotFile(3, "levname", Bytes("other\n\n"));
    WriteSlotFile(3, "descript", Bytes("\"old\"\n"));
    ASSERT_TRUE(SG_SaveGame(3, "\"new\""));
    EXPECT_EQ(ListSlot(3), (std::set<std::string>{"descript", "gameinfo", "levname", "world.sav"}));
    EXPECT_EQ(ReadSlotText(3, "descript"), "\"new\"\n");
    // The new slot is built under ".new" and the old one steps aside to ".old"; neither may remain
    // after a save that succeeded.
    EXPECT_FALSE(std::filesystem::exists(SlotPath(3) + ".new"));
    EXPECT_FALSE(std::filesystem::exists(SlotPath(3) + ".old"));
}

// Writes into the new slot directory count against a budget, as a disk that fills would.
size_t g_budget;
// Takes the place of sg_FileOps.write and keeps its contract: false with the reason in why, or the
// result of the real write. Paths outside the new slot directory, such as those of the working
// slot, cost nothing.
bool FillingDisk(const char* path, const void* data, size_t size, char* why, size_t whySize) {
    if (strstr(path, ".new/")) {
        // A file that does not fit fails whole and leaves the budget as it was, so a smaller file
        // could still be written after it.
        if (size > g_budget) {
            snprintf(why, whySize, "write: No space left on device");
            return false;
        }
        g_budget -= size;
    }
    return PLAT_ReplaceFile(path, data, size, why, whySize);
}

TEST_F(SaveTest, ADiskThatFillsDuringASaveKeepsTheOldSlot) {
    ASSERT_TRUE(SG_SaveGame(3, "\"kept\""));
    const std::vector<u8> level = ReadSlotFile(3, "world.sav");
    // Makes the level differ from the one saved, so that the file comparison below can tell the
    // kept save from a new one.
    a_ActorPool[marker].HEALTH = 5;
    // With 100 bytes world.sav cannot fit. The last budget has room for world.sav and the 7 bytes
    // each of levname and descript, with 6 left over, which is too few for gameinfo.
    const size_t budgets[] = {0, 100, level.size() + 20};   // the first, second and last files fail
    for (size_t b : budgets) {
        SCOPED_TRACE(b);
        g_budget = b;
        sg_FileOps.write = FillingDisk;
        ClearConsole();
        EXPECT_FALSE(SG_SaveGame(3, "\"lost\""));
        SG_DefaultFileOps();
        EXPECT_NE(ConsoleText().find("ERROR: couldn't write "), std::string::npos);
        EXPECT_NE(ConsoleText().find("slot 3 is kept as it was"), std::string::npos) << ConsoleText();
        EXPECT_EQ(ReadSlotFile(3, "world.sav"), level);
        EXPECT_EQ(ReadSlotText(3, "descript"), "\"kept\"\n");
        EXPECT_FALSE(std::filesystem::exists(SlotPath(3) + ".new"));
    }
}

// Fails the write of one file into the new slot directory.
std::string g_failing;
// Matches on the end of the path, so ".new/levname" hits that file in whichever slot is being
// written.
bool FailOneFile(const char* path, const void* data, size_t size, char* why, size_t whySize) {
    const std::string p = path;
    // The length test has to come first: for a shorter path the unsigned subtraction would wrap
    // and compare would throw.
    if (p.size() > g_failing.size() && p.compare(p.size() - g_failing.size(), g_failing.size(), g_failing) == 0) {
        snprintf(why, whySize, "write: Input/output error");
        return false;
    }
    return PLAT_ReplaceFile(path, data, size, why, whySize);
}

TEST_F(SaveTest, AFailedWriteBeginsWithTheTextOfItsFileAndKeepsItsReason) {
    const std::string dir = SlotPath(3);
    const struct {
        const char* file;
        const char* text;
    } cases[] = {
        {"world.sav", "ERROR: couldn't write save game.\n"},
        {"levname", "ERROR: couldn't write levname.\n"},
        {"descript", "ERROR: couldn't write desc.\n"},
        {"gameinfo", "ERROR: couldn't write info.\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        g_failing = std::string(".new/") + c.file;
        sg_FileOps.write = FailOneFile;
        ClearConsole();
        EXPECT_FALSE(SG_SaveGame(3, "\"lost\""));
        SG_DefaultFileOps();
        // The message names the file by its place in the slot itself, although the write that
        // failed went to the directory ending in ".new".
        const std::string line = std::string(c.text) + "  " + dir + "/" + c.file +
                                 ": write: Input/output error; slot 3 is kept as it was\n";
        EXPECT_NE(ConsoleText().find(line), std::string::npos) << ConsoleText();
    }
}

// What stands at a slot's name or at the names a save passes through (beside the slot, ".new" and
// ".old"): no pipe, link or directory of the player's holds the save or is emptied, and a slot that is
// a link stays one, the save going where it leads.
TEST_F(SaveTest, NoPipeOrLinkBySlotHoldsTheSaveOrEmptiesWhatItLeadsTo) {
    namespace fs = std::filesystem;
    // The player's directory lies beside the slots, because a relative link target such as "mine"
    // is resolved from the directory that holds the link.
    const std::string slot = SlotPath(4), mine = fs::path(slot).parent_path() / "mine";
    // A failed ASSERT leaves only this lambda and not the test, so the call to lay is wrapped in
    // ASSERT_NO_FATAL_FAILURE.
    const auto fifo = [](const std::string& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0) << p; };
    const struct {
        const char* what;
        std::function<void()> lay;
        bool saved;
    } cases[] = {
        {"a pipe at the new slot's name", [&] { fifo(slot + ".new"); }, false},
        {"a link at the new slot's name", [&] { fs::create_symlink("mine", slot + ".new"); }, false},
        {"pipes in the new slot's directory",
         [&] {
             // The pipes carry the four file names with ".tmp" added, the names a file has while
             // it is being written.
             fs::create_directory(slot + ".new");
             for (const char* f : {"world.sav", "levname", "descript", "gameinfo"}) fifo(slot + ".new/" + f + ".tmp");
         },
         false},
        {"a link at the old slot's name", [&] { fs::create_symlink("mine", slot + ".old"); }, false},
        {"a link at the slot's name",
         [&] {
             // The slot's directory has to go first, as a link cannot be created over an existing
             // name.
             fs::remove_all(slot);
             fs::create_symlink("mine", slot);
         },
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Removing a link this way takes away the link and not what it leads to, so the player's
        // directory is removed separately. Names that do not exist are no error.
        for (const char* p : {"", ".new", ".old"}) fs::remove_all(slot + p);
        fs::remove_all(mine);
        // Saved before the obstacle is laid, so that the refused cases have an old description to
        // find unchanged.
        ASSERT_TRUE(SG_SaveGame(4, "\"old\""));
        fs::create_directory(mine);
        std::ofstream(mine + "/keep") << "the player's";
        ASSERT_NO_FATAL_FAILURE(c.lay());
        // Opening a pipe for writing blocks until someone reads it, so the save runs in a child
        // with a time limit and a hang becomes a failure of this case alone. The child reports by
        // printing, since its memory is not shared; the slot files are.
        const std::optional<std::string> out =
            OutputOfChild([] { CON_Printf(SG_SaveGame(4, "\"new\"") ? "saved\n" : "not saved\n"); }, 5);
        if (!out) {
            ADD_FAILURE() << "the save hung";
            continue;
        }
        EXPECT_NE(out->find(c.saved ? "saved\n" : "ERROR: couldn't write save game.\n"), std::string::npos) << *out;
        EXPECT_EQ(ReadSlotText(4, "descript"), c.saved ? "\"new\"\n" : "\"old\"\n");
        if (c.saved) {
            // The slot is where the link leads, replaced whole as any slot is.
            EXPECT_TRUE(fs::is_symlink(slot));
            EXPECT_EQ(ListSlot(4), (std::set<std::string>{"descript", "gameinfo", "levname", "world.sav"}));
        } else {
            EXPECT_EQ(playerfiles::ReadText(mine + "/keep"), "the player's");
        }
    }
    // The last case leaves a link at the slot's name, which would lead later saves in slot 4 into
    // the directory removed here.
    for (const char* p : {"", ".new", ".old"}) fs::remove_all(slot + p);
    fs::remove_all(mine);
}

TEST_F(SaveTest, ALoadWhoseServerCannotStartSaysSo) {
    ASSERT_TRUE(SG_SaveGame(3, "\"three\""));
    // Slot 9 is the one quickload reads, so both commands have a save to load and fail only for
    // want of a server.
    ASSERT_TRUE(SG_SaveGame(9, "Quicksave"));
    for (const char* command : {"loadgame 3", "quickload"}) {
        SCOPED_TRACE(command);
        // With the server off and the session closed, the load has to start a new session, and the
        // host name of 40 characters makes that fail.
        sv_Active = 0;
        NET_CloseSession();
        CON_SetVariableString("hostname", std::string(40, 'h').c_str());   // no session takes this name
        ClearConsole();
        CON_ExecuteCommand(command, 0);
        CON_RunFrameCommands();
        EXPECT_NE(ConsoleText().find("Couldn't load saved map\n"), std::string::npos) << ConsoleText();
        CON_SetVariableString("hostname", "");
    }
}

TEST_F(SaveTest, DescriptionsAreCutAt49AndOnlyQuotedOnesAreRead) {
    const std::string s49(49, 'a'), s60(60, 'b');
    ASSERT_TRUE(SG_SaveGame(1, ("\"" + s49 + "\"").c_str()));
    ASSERT_TRUE(SG_SaveGame(2, ("\"" + s60 + "\"").c_str()));
    ASSERT_TRUE(SG_SaveGame(5, "plain"));
    ASSERT_TRUE(SG_SaveGame(9, "Quicksave"));
    CON_ExecuteCommand("savegame 6 \"six words\"", 0);   // as the save menu sends it
    CON_RunFrameCommands();
    EXPECT_EQ(ReadSlotText(6, "descript"), "\"six words\"\n");
    char entries[8][SG_DESCSIZE];
    // The mark shows which entries the reader left alone. Entry i belongs to slot i + 1, so slot 6
    // is entries[5].
    for (auto& e : entries) strcpy(e, "-");
    // Slots 1, 2, 5 and 6 make the four. Slot 5 counts as used even though its unquoted
    // description is not read.
    EXPECT_EQ(SG_ReadDescriptions(entries), 4) << "the quicksave slot is not listed";
    EXPECT_STREQ(entries[5], "six words");
    EXPECT_EQ(std::string(entries[0]), s49);
    EXPECT_EQ(std::string(entries[1]), s60.substr(0, 49));
    EXPECT_STREQ(entries[4], "-") << "no leading quote: left as the caller filled it";
    EXPECT_STREQ(entries[2], "-");
}

TEST_F(SaveTest, TheMenusOfferEachSlotByItsOwnSave) {
    ASSERT_TRUE(SG_SaveGame(3, "\"three\""));
    ASSERT_TRUE(SG_SaveGame(7, "\"seven\""));
    const std::string empty = TXT_GetString(1, 4);
    // The same two menus are opened again for each check, so a label or command left over from the
    // opening before would show.
    static Menu load, save;   // large: kept off the stack
    auto Check = [&](const std::set<i32>& saved, const char* why) {
        SCOPED_TRACE(why);
        MNU_LoadMenuOpen(&load);
        MNU_SaveMenuOpen(&save);
        ASSERT_EQ(load.count, 8);
        ASSERT_EQ(save.count, 8);
        for (i32 i = 1; i <= 8; i++) {
            const bool has = saved.count(i) != 0;
            const std::string label = i == 3 ? "three" : i == 7 ? "seven" : "";
            const MenuItem& l = load.items[i - 1];
            EXPECT_EQ(l.label, has ? label : empty) << i;
            EXPECT_EQ((l.flags & MIF_DISABLED) == 0, has) << i;
            // An empty slot has no command as well as being disabled, so choosing it can start
            // nothing.
            EXPECT_EQ(l.command, has ? "KILLMENU;loadgame " + std::to_string(i) : std::string()) << i;
            const MenuItem& s = save.items[i - 1];
            EXPECT_EQ(s.label, has ? label : empty) << i;
            // Whether a slot can be saved to depends on the local server alone: an empty slot is
            // as good as a used one.
            EXPECT_EQ((s.flags & MIF_DISABLED) == 0, sv_Active != 0) << i;
        }
    };
    Check({3, 7}, "saves in slots 3 and 7 only");
    // Only the description goes, and world.sav stays in the slot. The menus go by the description,
    // so slot 3 now counts as empty.
    std::filesystem::remove(SlotPath(3) + "/descript");
    Check({7}, "a removed save keeps no label");
    const u8 wasActive = sv_Active;
    sv_Active = 0;
    Check({7}, "no local server: nothing to save");
    sv_Active = wasActive;
}

TEST_F(SaveTest, SlotsOutsideOneToNineAreRefused) {
    ASSERT_TRUE(std::filesystem::exists(SlotPath(0) + "/world.sav")) << "the level start saved the level";
    // "3x" must be refused whole and not read as 3. "10" and "-1" would end in slot 1 if a digit
    // or the sign were dropped, which is why slot 1 is checked at the end.
    for (const char* slot : {"0", "10", "-1", "x", "3x"}) {
        SCOPED_TRACE(slot);
        for (const char* cmd : {"savegame", "loadgame"}) {
            ClearConsole();
            CON_ExecuteCommand((std::string(cmd) + " " + slot + " \"d\"").c_str(), 0);
            CON_RunFrameCommands();
            EXPECT_NE(ConsoleText().find("Bad save slot"), std::string::npos) << cmd << ": " << ConsoleText();
        }
    }
    EXPECT_TRUE(std::filesystem::exists(SlotPath(0) + "/world.sav")) << "loadgame 0 leaves the working slot";
    EXPECT_EQ(ListSlot(1), std::set<std::string>{});
}

TEST_F(SaveTest, CommandsSayWhatTheyNeed) {
    struct Case {
        bool server;
        i32 levelState;
        const char* command;
        const char* line;
    } cases[] = {
        {false, 1, "savelevel", "No game server!\n"},
        {true, 1, "savelevel now", "Usage:\n  savelevel\n"},
        {false, 1, "savegame 3 d", "No game server!\n"},
        {true, 1, "savegame 3", "Usage:\n  savegame slot description\n"},
        {true, 1, "loadgame", "Usage:\n  loadgame slot\n"},
        {false, 1, "WARPTO second", "Not available on client\n"},
        {true, 0, "WARPTO second", "Must be in a level already to warp\n"},
        {true, 1, "WARPTO ../second", "Bad map name: ../second\n"},
        {true, 1, "WARPTO nowhere", "No such map: nowhere\n"},
        {false, 1, "quicksave", ""},
    };
    // The output is compared whole, so a command that says more than its one message fails too.
    // Server and level state are set anew for each case, and quicksave without a server must print
    // nothing.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        sv_Active = c.server;
        sv_Info.levelState = c.levelState;
        ClearConsole();
        CON_ExecuteCommand(c.command, 0);
        CON_RunFrameCommands();
        EXPECT_EQ(ConsoleText(), c.line);
    }
    sv_Active = 1;
    sv_Info.levelState = 1;
    EXPECT_EQ(ListSlot(9), std::set<std::string>{}) << "quicksave without a server does nothing";
}

TEST_F(SaveTest, ReloadRestoresTheLevelFromTheWorkingSlot) {
    SG_SaveLevel(0);
    a_ActorPool[marker].HEALTH = 3;
    // Spawned after the save, so the working slot does not know it and the reload must remove it.
    i32 stray = A_SpawnActor(400, 100, 0, 0, 0, 0);
    ClearConsole();
    CON_ExecuteCommand("reload", 0);
    CON_RunFrameCommands();
    EXPECT_NE(ConsoleText().find("Loading game from"), std::string::npos) << ConsoleText();
    // The health of 3 was set after the save too, so 77 can come only from the working slot.
    EXPECT_EQ(a_ActorPool[marker].HEALTH, 77);
    // The record may be in use again for another actor after the load, so being in use is no proof
    // by itself; the position tells the stray apart.
    EXPECT_FALSE((a_ActorPool[stray].FLAGS & AF_INUSE) && a_ActorPool[stray].POS[0] == 400)
        << "the stray actor is gone";
    EXPECT_EQ(PlayerActors(), 1);
    EXPECT_STREQ(sv_Info.mapName, "world");
}

}  // namespace
}  // namespace cinder
