// The actor frame pass: think order within a frame, removal during a think, shapes between two
// points, subactors on their parents; the teleport commands and the position markers with their file.
#include <gtest/gtest.h>
#include <unistd.h>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include "client/client.h"
#include "core/console.h"
#include "game/game.h"
#include "net/net.h"
#include "script/pc.h"
#include "server/server.h"
#include "support/cinder_test.h"
#include "support/player_files.h"
#include "support/server_world.h"

namespace cinder {
namespace {

// The globals and routines the frame tests drive. The spawner counts its runs and calls testSpawn
// only while the count is 1, so a second frame adds no further actor. spawnedThinks is declared
// first, which is why the tests read it as pc_Globals[0].
const char* const kFrameScripts = R"(
.primitive testSpawn 0
.primitive testRemoveSelf 0
.global spawnedThinks
.global spawnerRuns

.routine spawned 0 0
    INCG spawnedThinks
    END

.routine spawner 0 0
    INCG spawnerRuns
    EXGI spawnerRuns
    PSHIB 1
    JNE done
    CALLD testSpawn
done:
    END

.routine vanish 0 0
    CALLD testRemoveSelf
    END
)";

// The test sets the cursor before a step; the primitive leaves the slot it got here for the test
// to check.
i32 g_spawnCursor = 0, g_spawned = -1;
// Code offset of "spawned". It belongs to the scripts now loaded, so it is looked up again after
// each LoadScripts.
u32 g_spawnedCode = 0;

// Spawns an actor with the "spawned" routine after the given cursor and wakes it with a message.
void TestSpawn(i32, u32*, u32*) {
    a_SpawnCursor = g_spawnCursor;
    g_spawned = A_SpawnActor(0, 0, 0, 0, 0, 0);
    A_GetActor(g_spawned)->scriptOffset = (i32)g_spawnedCode;
    PC_PostMessage(A_GetActor(g_spawned), 100, 0, 0, 0, 0);
}
void TestRemoveSelf(i32, u32*, u32*) { A_RemoveActor(pc_CurrentActor); }

// Linear search by name. A missing name records a failure but doesn't stop the test: the caller
// goes on with offset 0.
u32 RoutineCode(const char* name) {
    for (i32 i = 0; i < pc_NumRoutines; i++)
        if (!strcmp(pc_Routines[i].name, name)) return pc_Routines[i].code;
    ADD_FAILURE() << "no routine " << name;
    return 0;
}

class FramePassTest : public ::testing::Test {
protected:
    void SetUp() override {
        world.Start();
        // Static, so the primitives are registered once per process although SetUp runs before
        // each test.
        static bool registered = false;
        if (!registered) {
            PC_RegisterPrimary("testSpawn", TestSpawn);
            PC_RegisterPrimary("testRemoveSelf", TestRemoveSelf);
        }
        registered = true;
        // LoadScripts returns its error text; an empty string means the scripts were accepted.
        ASSERT_EQ(world.LoadScripts({{"frame.pcasm", kFrameScripts}}), "");
        g_spawnedCode = RoutineCode("spawned");
        ClearConsole();
    }
    void TearDown() override {
        // Holds after each test, whatever it spawned, removed or reset: the a_actorsInUse counter
        // must equal the number of pool records flagged AF_INUSE.
        i32 inUse = 0;
        for (i32 i = 0; i < MAX_ACTORS; i++) inUse += (A_GetActor(i)->FLAGS & AF_INUSE) ? 1 : 0;
        EXPECT_EQ(a_actorsInUse.value, (f32)inUse);
        world.Stop();
    }
    // Puts an actor in a chosen slot by setting the cursor one before it: slot 5 needs cursor 4.
    // The slot must be free, or the spawn lands elsewhere and the expectation fails.
    static Actor* SpawnAt(i32 slot, f32 x = 0, f32 y = 0, f32 z = 0) {
        a_SpawnCursor = slot - 1;
        i32 i = A_SpawnActor(x, y, z, 0, 0, 0);
        EXPECT_EQ(i, slot);
        return A_GetActor(i);
    }
    ServerWorld world;
};

TEST_F(FramePassTest, AnActorSpawnedAboveTheThinkerThinksInTheSameFrame) {
    // The spawner sits in slot 5 and the pass goes up through the slots. Cursor 5 gives slot 6,
    // still ahead, so the new actor thinks in that frame. Cursor 511 wraps to slot 0 and cursor 2
    // gives slot 3; both are already behind, so they wait for the next frame.
    struct Case {
        i32 cursor, slot, thinksFirstFrame;
    } cases[] = {{5, 6, 1}, {40, 41, 1}, {511, 0, 0}, {2, 3, 0}};
    for (const Case& c : cases) {
        // Each case gets a fresh world and reloaded scripts, so the counters start at zero and
        // slot 5 is free again.
        world.Start();
        ASSERT_EQ(world.LoadScripts({{"frame.pcasm", kFrameScripts}}), "");
        g_spawnedCode = RoutineCode("spawned");
        Actor* spawner = SpawnAt(5);
        spawner->scriptOffset = (i32)RoutineCode("spawner");
        // Makes the spawner's think due in the very next step.
        spawner->NEXTPARSE = 0;
        g_spawnCursor = c.cursor;
        world.Step();
        ASSERT_EQ(g_spawned, c.slot);
        EXPECT_EQ(pc_Globals[0], (u32)c.thinksFirstFrame) << c.slot;
        world.Step();
        // At least 1, not exactly: an actor that already thought in the first frame may think
        // again.
        EXPECT_GE(pc_Globals[0], 1u) << c.slot;
    }
}

TEST_F(FramePassTest, AnActorThatRemovesItselfGetsNoMoreWork) {
    Actor* a = SpawnAt(7);
    // Set up as a shape with a known RAD. If the pass went on to the shape after the script
    // removed the actor, RAD would no longer be 1.
    a->SPRITETYPE = 4;
    a->ORI1 = 3;
    a->ORI2 = 4;
    a->RAD = 1;
    a->scriptOffset = (i32)RoutineCode("vanish");
    a->NEXTPARSE = 0;
    world.Step();
    EXPECT_FALSE(a->FLAGS & AF_INUSE);
    EXPECT_EQ(a->RAD, 1);
}

TEST_F(FramePassTest, AShapeSpansFromItsBaseToItsFarPoint) {
    Actor* parent = SpawnAt(1, 100, 0, 10);
    Actor* plain = SpawnAt(2, 1, 2, 3);
    Actor* sub = SpawnAt(3);
    for (Actor* a : {plain, sub}) {
        // Both shapes share the far point (4, 6, -9), held in ORI1, ORI2 and ORI0 in that order.
        a->SPRITETYPE = 5;
        a->ORI1 = 4;
        a->ORI2 = 6;
        a->ORI0 = -9;
    }
    A_LinkSubactor(1, 3);
    // The subactor's base is its parent's position plus its own VEL.
    sub->VEL[0] = -96;
    sub->VEL[1] = 2;
    sub->VEL[2] = 0;
    world.Step();
    // From base (1, 2, 3): the flat distance is hypot(3, 4) = 5 and the drop is 3 - (-9) = 12.
    EXPECT_FLOAT_EQ(plain->RAD, 5);
    EXPECT_FLOAT_EQ(plain->HEIGHT, 12);
    // The base is (100, 0, 10) + (-96, 2, 0) = (4, 2, 10), so the flat distance is hypot(0, 4) = 4
    // and the drop is 10 + 9 = 19.
    EXPECT_FLOAT_EQ(sub->RAD, 4);
    EXPECT_FLOAT_EQ(sub->HEIGHT, 19);
    EXPECT_EQ(parent->RAD, 0);
}

TEST_F(FramePassTest, SubactorsSitAtTheirOffsetTurnedWithTheParent) {
    // The x offset runs along the parent's yaw and the y offset to its right: at yaw 0 an oy of 10
    // takes y from 200 to 190. A quarter turn swings ox 10 round to y 210. The z offset is added
    // unturned.
    struct Case {
        f32 yaw, ox, oy, oz, x, y, z;
    } cases[] = {
        {0, 10, 0, 0, 110, 200, 0},
        {1.5707964f, 10, 0, 0, 100, 210, 0},
        {0, 0, 10, 0, 100, 190, 0},
        {3.1415927f, 0, 0, 24, 100, 200, 24},
    };
    for (const Case& c : cases) {
        // Empties the pool so that slots 1 and 2 can be taken again in each case.
        A_InitActors();
        Actor* parent = SpawnAt(1, 100, 200, 0);
        Actor* sub = SpawnAt(2, 0, 0, 0);
        parent->ORI0 = c.yaw;
        A_LinkSubactor(1, 2);
        A_SetSubactorOffset(2, c.ox, c.oy, c.oz);
        A_SetSubactorAngle(2, 0.25f);
        world.Step();
        EXPECT_NEAR(sub->POS[0], c.x, 1e-4f) << c.yaw;
        EXPECT_NEAR(sub->POS[1], c.y, 1e-4f) << c.yaw;
        EXPECT_NEAR(sub->POS[2], c.z, 1e-4f) << c.yaw;
        // The subactor's own angle is added to the parent's yaw, not replaced by it.
        EXPECT_EQ(sub->ORI0, 0.25f + c.yaw);
        EXPECT_FALSE(sub->FLAGS & AF_LINKED);
    }
    EXPECT_EQ(ConsoleText(), "");
}

TEST_F(FramePassTest, ASubactorWithoutAParentStaysPutAndSaysSo) {
    Actor* sub = SpawnAt(2, 5, 6, 7);
    sub->FLAGS |= AF_SUBACTOR;
    // An unused slot inside the pool, then one index below it and one above it; all must be caught
    // before the parent is read.
    for (i32 owner : {1, -1, 9999}) {
        sub->owner = owner;
        ClearConsole();
        world.Step();
        EXPECT_EQ(ConsoleText(), "Inactive subactor parent\n") << owner;
        EXPECT_EQ(sub->POS[0], 5);
    }
    sub->FLAGS &= ~AF_SUBACTOR;
}

// The commands ------------------------------------------------------------------------------------

class ActorCommandTest : public ::testing::Test {
protected:
    void SetUp() override {
        world.Start();
        // A script with no routines: these tests need a loaded program but run none of it.
        ASSERT_EQ(world.LoadScripts({{"none.pcasm", ".global unused\n"}}), "");
        // The marker commands take bare names, so their files land in the working directory;
        // TearDown leaves it again.
        dir = MakeTempDir(true);
        me = world.AddPlayer();
        meIndex = A_ActorIndex(me->actor);
        // Cursor 4 gives slot 5, the number the command lines use for this actor.
        a_SpawnCursor = 4;
        five = A_GetActor(A_SpawnActor(40, 50, 60, 0, 0, 0));
        cl_Active = 1;
        // Drops markers an earlier test may have saved, since the tests share one process.
        CON_StuffCmd("A_ClearAllPosMarks", 0);
        ClearConsole();
    }
    void TearDown() override {
        cl_Active = 0;
        RestoreWorkingDir();
        world.Stop();
    }
    // Runs one command and returns just what it printed, without the trailing newlines; inner
    // newlines stay.
    std::string Run(const std::string& line) {
        ClearConsole();
        CON_StuffCmd(line.c_str(), 0);
        std::string out = ConsoleText();
        while (!out.empty() && out.back() == '\n') out.pop_back();
        return out;
    }
    ServerWorld world;
    std::string dir;
    PlayerSlot* me = nullptr;
    i32 meIndex = -1;
    Actor* five = nullptr;
};

TEST_F(ActorCommandTest, TeleportsRefuseActorsOutsideThePool) {
    ASSERT_EQ(A_ActorIndex(five), 5);
    struct Case {
        const char* line;
        const char* out;
    } cases[] = {
        {"A_MoveActor 5 1 2", "usage:  A_MoveActor actorNum x y z"},
        {"A_MoveActor 600 1 2 3", "usage:  A_MoveActor actorNum x y z"},
        {"A_MoveActor -1 1 2 3", "usage:  A_MoveActor actorNum x y z"},
        {"A_MoveActorTo 5", "usage:  A_MoveActorTo actorNum actorNum"},
        {"A_MoveActorTo 5 512", "usage:  A_MoveActorTo actorNum actorNum"},
        {"A_MoveActorTo -2 5", "usage:  A_MoveActorTo actorNum actorNum"},
        {"A_MoveActorTo 5 5", ""},
        {"A_MoveMe 1 2", "you are 1\nusage:  A_MoveMe x y z"},
        {"A_MoveMeRel", "you are 1\nusage:  A_MoveMeRel x y z"},
    };
    // No line in the table may move the actor, including the accepted "5 5", which moves it onto
    // itself.
    for (const Case& c : cases) {
        EXPECT_EQ(Run(c.line), c.out) << c.line;
        EXPECT_EQ(five->POS[0], 40) << c.line;
    }
    EXPECT_EQ(Run("A_MoveActor 5 1 2 3"), "");
    EXPECT_EQ(five->POS[2], 3);
    // Here -1 stands for the local player and is reported as his slot, 1; -2 was refused above.
    EXPECT_EQ(Run("A_MoveActorTo -1 5"), "moving:  1 to 5 (1,2,3)");
    EXPECT_EQ(me->actor->POS[0], 1);
    // The player's camera came along, 256 above.
    EXPECT_EQ(me->camera->POS[2], 3 + 256);
    // Relative to (1, 2, 3): x becomes 1 + 10 = 11 and z becomes 3 - 3 = 0.
    EXPECT_EQ(Run("A_MoveMeRel 10 0 -3"), "");
    EXPECT_EQ(me->actor->POS[0], 11);
    EXPECT_EQ(me->actor->POS[2], 0);
    // Without a client the actor commands do nothing at all.
    cl_Active = 0;
    EXPECT_EQ(Run("A_MoveActor 600 1 2 3"), "");
    EXPECT_EQ(Run("A_MoveActor 5 9 9 9"), "");
    EXPECT_EQ(five->POS[0], 1);
}

TEST_F(ActorCommandTest, WithoutALocalPlayerTheCommandsOnlyAnswer) {
    const f32 x = me->actor->POS[0];
    // With no local player the index is -1, so the -1 shorthand in A_MoveActorTo has nothing to
    // resolve to and gets the usage text.
    net_ClientNode = 0;
    EXPECT_EQ(FatalMessage([&] {
                  EXPECT_EQ(Run("A_MoveMe 1 2"), "you are -1\nusage:  A_MoveMe x y z");
                  EXPECT_EQ(Run("A_MoveMe 1 2 3"), "");
                  EXPECT_EQ(Run("A_SavePosMark 1"), "");
                  EXPECT_EQ(Run("A_MoveActorTo -1 5"), "usage:  A_MoveActorTo actorNum actorNum");
              }),
              "");
    EXPECT_EQ(me->actor->POS[0], x);
    // A global, so it is put back before TearDown and the next test.
    net_ClientNode = 1;
}

TEST_F(ActorCommandTest, MarkersSaveLoadAndClear) {
    EXPECT_EQ(Run("A_SavePosMark"), "syntax:  A_SavePosMark #\n# can range between 0 and 9");
    EXPECT_EQ(Run("A_SavePosMark 10"), "");
    EXPECT_EQ(Run("A_LoadPosMark 3"), "Marker 3 is empty");
    Run("A_MoveMe 7 8 9");
    EXPECT_EQ(Run("A_SavePosMark 3"), "Position Marker 3 saved");
    // Moves away first, so that the load has a position to restore.
    Run("A_MoveMe 0 0 0");
    EXPECT_EQ(Run("A_LoadPosMark 3"), "Position Marker 3 loaded");
    EXPECT_EQ(me->actor->POS[1], 8);
    EXPECT_EQ(Run("A_ClearPosMark 3"), "Position Marker 3 cleared");
    EXPECT_EQ(Run("A_LoadPosMark 3"), "Marker 3 is empty");
}

// Binary mode keeps each byte as stored. A file that can't be opened gives an empty string, which
// fails the size check.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST_F(ActorCommandTest, TheMarkerFileRoundTripsInOneHundredSixtyBytes) {
    Run("A_MoveMe 1.5 -2 3");
    Run("A_SavePosMark 0");
    Run("A_MoveMe 100 200 -300");
    Run("A_SavePosMark 9");
    EXPECT_EQ(Run("A_SavePosMarkFile marks"), "marks._PM saved");
    const std::string bytes = ReadAll(dir + "/marks._PM");
    ASSERT_EQ(bytes.size(), 160u);
    // Ten records of 16 bytes: three floats, a byte at offset 12 that is 1 for a saved marker,
    // then three bytes of filler. Marker 1 was never saved, so its byte is 0.
    EXPECT_EQ(bytes[12], 1);
    EXPECT_EQ(bytes[16 + 12], 0);
    // Marker 9 starts at 9 * 16 = 144. The explicit length is needed because the literal contains
    // zero bytes, where a plain conversion would stop.
    EXPECT_EQ(bytes.substr(144, 16), std::string("\0\0\xc8\x42\0\0\x48\x43\0\0\x96\xc3\x01\0\0\0", 16));

    // Cleared first, so what the next commands find can only have come from the file.
    Run("A_ClearAllPosMarks");
    EXPECT_EQ(Run("A_LoadPosMarkFile marks"), "marks._PM loaded");
    Run("A_LoadPosMark 0");
    EXPECT_EQ(me->actor->POS[0], 1.5f);
    EXPECT_EQ(Run("A_LoadPosMark 1"), "Marker 1 is empty");
    // Saving again gives the same bytes, filler included.
    EXPECT_EQ(Run("A_SavePosMarkFile marks"), "marks._PM saved");
    EXPECT_EQ(ReadAll(dir + "/marks._PM"), bytes);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 1) << "nothing left beside it";
}

// Nothing at the marker file's name or beside it holds the save, is replaced or is written through,
// but a link to the player's own file.
TEST_F(ActorCommandTest, NoPipeLinkOrDirectoryHoldsOrTakesTheMarkerFile) {
    // The callback tells RunCases whether the save went through; a refusal must carry exactly the
    // message below.
    playerfiles::RunCases(
        dir + "/marks._PM", [] { CON_StuffCmd("A_SavePosMarkFile marks", 0); },
        [](const std::string& out) {
            if (out == "marks._PM saved\n") return true;
            EXPECT_EQ(out, "Could not create file.\n  marks._PM: not a regular file, left as it is\n");
            return false;
        });
}

TEST_F(ActorCommandTest, AShortOrMissingMarkerFileChangesNoMarker) {
    Run("A_SavePosMark 4");
    {
        // 100 of the 160 bytes. The enclosing block closes the stream, so the data is on disk
        // before the load.
        std::ofstream out(dir + "/short._PM", std::ios::binary);
        out << std::string(100, '\0');
    }
    EXPECT_EQ(Run("A_LoadPosMarkFile short"), "Could not read file.");
    // Marker 4 survived the failed load, so a short file is rejected before it touches the
    // markers.
    EXPECT_EQ(Run("A_LoadPosMark 4"), "Position Marker 4 loaded");
    EXPECT_EQ(Run("A_LoadPosMarkFile absent"), "Could not open file.");
    EXPECT_EQ(Run("A_LoadPosMarkFile"), "syntax:  A_LoadPosMarkFile FILENAME\nLoads position markers from FILENAME._PM");
    EXPECT_EQ(Run("A_SavePosMarkFile"), "syntax:  A_SavePosMarkFile FILENAME\nSaves position markers to FILENAME._PM");
}

TEST_F(ActorCommandTest, AMarkerFileNameIsAPlainNameHere) {
    // The limit lies between these two: 123 characters, or 127 with the "._PM" ending, are taken
    // and 124 are not.
    const std::string longest(123, 'm'), tooLong(124, 'm');
    struct Case {
        std::string name;
        bool taken;
    } cases[] = {{"../x", false}, {"sub/x", false}, {"a\\b", false}, {"..", false}, {tooLong, false}, {longest, true}};
    for (const Case& c : cases) {
        // Long lines wrap on the console: the start tells.
        const std::string out = Run("A_SavePosMarkFile " + c.name);
        // rfind with position 0 is a starts-with test. A successful save prints the file name
        // first, hence the run of m's.
        EXPECT_EQ(out.rfind(c.taken ? "mmmm" : "Bad marker file name: ", 0), 0u) << c.name;
        EXPECT_EQ(std::ifstream(dir + "/" + c.name + "._PM").good(), c.taken) << c.name;
    }
    EXPECT_FALSE(std::ifstream(dir + "/../x._PM").good());
    EXPECT_EQ(Run("A_LoadPosMarkFile ../x"), "Bad marker file name: ../x");
}

}  // namespace
}  // namespace cinder
