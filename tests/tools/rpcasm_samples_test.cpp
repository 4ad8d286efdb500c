// The sample game's scripts, as the build assembles them, run in the script machine.
#include <gtest/gtest.h>
#include <cmath>
#include <bit>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>
#include "core/console.h"
#include "game/game.h"
#include "host/host.h"
#include "script/pc.h"
#include "script/pc_prims.h"
#include "support/cinder_test.h"
#include "world/world.h"

namespace {

// The counters of data/scripts/defs.rc, in its order.
enum Global {
    LEVEL_STARTS, LEVEL_POSTS, DEFAULT_PRES, DEFAULT_POSTS, SAVES, LEAVES, PLAYER_FRAMES, SPAWNS, DEPARTURES,
    HELLOS, TICKS, WAKES, POLYOBJS, POLY_MESSAGES, SECRETS, SECRETS_FOUND, GLOBAL_COUNT
};

class SampleScripts : public ::testing::Test {
protected:
    std::vector<u8> image;   // the loaded object file lives as long as the test
    i32 faults = 0;

    void SetUp() override {
        cinder::StartCore();
        PC_InitMachine(nullptr);
        // The variables the scripts read: the frame time and the player's command.
        static bool registered = false;
        if (!registered) {
            registered = true;
            CON_AddVariable(&host_FrameTimeVar, "FrameTime", 0, 0);
            if (!CON_FindVariable("CurrentTime")) CON_AddVariable(&host_CurrentTime, "CurrentTime", 0, 0);
            P_Init();
            // The game time and the rules the weapons read (a single-player game), which the host and the
            // server register.
            static ConVar netgame, teammode, friendlyfire, currentTime;
            CON_AddVariable(&currentTime, "CurrentTime", 0, 0);
            CON_AddVariable(&netgame, "rule_netgame", 0, 0);
            CON_AddVariable(&teammode, "rule_teammode", 0, 0);
            CON_AddVariable(&friendlyfire, "rule_friendlyfire", 1, 0);
        }
        std::ifstream in(std::string(CINDER_BIN_DIR) + "/gen/zor/scripts.rpc", std::ios::binary);
        image.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        ASSERT_FALSE(image.empty()) << "scripts.rpc not built";
        ASSERT_TRUE(PC_ParseObject(image.data(), (u32)image.size())) << cinder::ConsoleText();
        ASSERT_EQ(pc_NumGlobals, GLOBAL_COUNT);
        PC_ResetLevel();
        rv_FaceGridWidth = rv_FaceGridHeight = 0;
        A_InitActors();
        SetTime(10.0f);
        cinder::ClearConsole();
        faults = pc_FaultCount;
    }

    void TearDown() override {
        EXPECT_EQ(pc_FaultCount, faults) << cinder::ConsoleText();
        EXPECT_EQ(cinder::ConsoleText().find("not found"), std::string::npos) << cinder::ConsoleText();
        PC_UnloadObject();
    }

    static void SetTime(f32 t) {
        host_GameTime = t;
        if (ConVar* v = CON_FindVariable("CurrentTime")) v->value = t;
    }

    static u32 G(Global g) { return pc_Globals[g]; }

    static i32 Routine(const char* name) {
        for (i32 i = 0; i < pc_NumRoutines; i++)
            if (!strcmp(pc_Routines[i].name, name)) return (i32)pc_Routines[i].code;
        ADD_FAILURE() << "no routine " << name;
        return 0;
    }

    static i32 Spawn() { return A_SpawnActor(0, 0, 0, 0, 0, 0); }

    static void Post(i32 actor, u32 msg) { PC_PostMessage(A_GetActor(actor), (i32)msg, -1.0f, -1.0f, -1.0f, -1.0f); }
};

TEST_F(SampleScripts, LevelServicesRunInActorZero) {
    const struct {
        const char* service;
        Global counter;
    } cases[] = {
        {"common_pre", LEVEL_STARTS}, {"default_pre", DEFAULT_PRES},   {"common_post", LEVEL_POSTS},
        {"default_post", DEFAULT_POSTS}, {"saving_pre", SAVES},        {"hexmoorLeaveLevelCallback", LEAVES},
        {"player_leave", DEPARTURES},
    };
    for (const auto& c : cases) {
        PC_RunService(0, c.service);
        EXPECT_EQ(G(c.counter), 1u) << c.service;
    }
    // Two of them print through pcprint.
    EXPECT_NE(cinder::ConsoleText().find("common_pre\n"), std::string::npos) << cinder::ConsoleText();
    EXPECT_NE(cinder::ConsoleText().find("Leaving the level\n"), std::string::npos) << cinder::ConsoleText();
}

// Every level of the sample game has its own start and end services, so that no level start says
// it runs the defaults.
TEST_F(SampleScripts, EveryLevelHasItsOwnServices) {
    std::vector<std::string> maps;
    for (const auto& e : std::filesystem::directory_iterator(std::string(CINDER_SOURCE_DIR) + "/data/maps"))
        if (e.path().extension() == ".map") maps.push_back(e.path().stem().string());
    ASSERT_GE(maps.size(), 2u);
    for (const std::string& m : maps)
        for (const char* suffix : {"_pre", "_post"}) {
            // The engine looks them up by the map name as the server holds it, in capitals.
            std::string name = m + suffix;
            for (char& c : name) c = (char)toupper((unsigned char)c);
            EXPECT_GE(PC_FindService(name.c_str()), 0) << name;
        }
}

TEST_F(SampleScripts, IconLookupsGiveAnimations) {
    const struct {
        const char* service;
        f32 in, out;
    } cases[] = {
        // Ids are the journal rows' bits; the icons start at animation 14, the journal's pictures at 23.
        {"TranslateWeaponToInvAnim", 1, 14}, {"TranslateWeaponToInvAnim", 8, 16}, {"TranslateWeaponToInvAnim", 3, -1},
        {"TranslateItemToInvAnim", 512, 22}, {"TranslateWeaponToPDDAnim", 4, 24}, {"TranslateArmorToPDDAnim", 2, 27},
        // The cloak's picture (53), then the beasts': the rat (54), the wraith (55), the hound (56), the golem (57).
        {"TranslateArmorToPDDAnim", 8, -1},  {"TranslateArmorToPDDAnim", 4, 53},  {"TranslateItemToPDDAnim", 1, 28},
        {"TranslateEnemyToPDDAnim", 1, 54},  {"TranslateEnemyToPDDAnim", 2, 55}, {"TranslateEnemyToPDDAnim", 2.4f, 55},
        {"TranslateEnemyToPDDAnim", 4, 56},  {"TranslateEnemyToPDDAnim", 8, 57}, {"TranslateEnemyToPDDAnim", 3, -1},
        {"TranslateEnemyToPDDAnim", 10, -1}, {"TranslateEnemyToPDDAnim", 0, -1},
    };
    for (const auto& c : cases) {
        pc_AMsg.value = c.in;
        PC_RunService(0, c.service);
        EXPECT_EQ(pc_AMsg.value, c.out) << c.service << " " << c.in;
    }
}

TEST_F(SampleScripts, PlayerSpawnGivesTheActorItsRoutineAndGreetsIt) {
    i32 a = Spawn();
    Actor* A = A_GetActor(a);
    PC_RunService(a, "player_spawn");
    EXPECT_EQ(G(SPAWNS), 1u);
    EXPECT_EQ(A->HEALTH, 100);
    EXPECT_EQ(A->scriptOffset, Routine("player_brain"));
    // The greeting goes through postMsg, queued to the actor itself.
    EXPECT_TRUE(A->msgHead != 0 && pc_Messages[A->msgHead].msg == 100) << "postMsg did not post";
}

TEST_F(SampleScripts, PlayerThinkCallsARoutineAndAPrimitive) {
    i32 a = Spawn();
    i32 think = PC_FindService("PlayerThink");
    ASSERT_GE(think, 0);
    for (int i = 0; i < 3; i++) PC_RunServiceIndex(a, think);
    EXPECT_EQ(G(PLAYER_FRAMES), 3u);
    EXPECT_EQ(cinder::ConsoleText().find("unregistered"), std::string::npos) << cinder::ConsoleText();
}

TEST_F(SampleScripts, PlayerActorGreetsTicksWaitsAndWakes) {
    i32 a = Spawn();
    Actor* A = A_GetActor(a);
    A->scriptOffset = Routine("player_brain");
    ASSERT_EQ(A->NEXTPARSE, 10.0f);
    const struct {
        f32 time;
        u32 message;   // 0: none, only the passing of time
        u32 hellos, ticks, wakes;
        bool suspended;
        f32 nextParse;
    } steps[] = {
        {10.0f, 100, 1, 0, 0, false, 10.0f},   // a greeting; not yet time for a tick
        {11.0f, 0, 1, 2, 0, false, 11.0f},     // two ticks of half a second catch up
        {11.0f, 101, 1, 2, 0, true, 11.0f},    // waits
        {11.0f, 55, 1, 2, 0, true, 11.0f},     // any other message: waits on
        {11.6f, 0, 1, 2, 0, true, 12.0f},      // ticks while waiting only move the due time
        {11.6f, 102, 1, 2, 1, false, 12.0f},   // wakes
        {12.1f, 0, 1, 3, 1, false, 12.5f},     // and ticks again from the start of its routine
    };
    for (const auto& s : steps) {
        SetTime(s.time);
        if (s.message) Post(a, s.message);
        EXPECT_TRUE(PC_ActorThink(A, a));
        SCOPED_TRACE(testing::Message() << "at " << s.time << " message " << s.message);
        EXPECT_EQ(G(HELLOS), s.hellos);
        EXPECT_EQ(G(TICKS), s.ticks);
        EXPECT_EQ(G(WAKES), s.wakes);
        EXPECT_EQ((A->FLAGS2 & AF2_SUSPENDED) != 0, s.suspended);
        EXPECT_EQ(A->saveBlock != 0, s.suspended);
        EXPECT_FLOAT_EQ(A->NEXTPARSE, s.nextParse);
        EXPECT_EQ(A->msgHead, 0);
    }
}

// Each press of raise or lower moves the eye a step up (and back) or down within its range, middle
// brings it to the default; in the open the camera stands behind the target along its yaw, above
// it, and looks down over it at a point ahead of its chest.
TEST_F(SampleScripts, CameraStepsItsEyeWithTheButtonsAndLooksAtItsTarget) {
    i32 player = Spawn(), cam = Spawn();
    Actor *C = A_GetActor(cam), *P = A_GetActor(player);
    P->ORI0 = 1.25f;
    P->RAD = 16;   // the warden's box: the view keeps his head and middle in the frame
    P->HEIGHT = 56;
    PC_RunService(cam, "Camera");
    EXPECT_NE(C->FLAGS & AF_CAMERA, 0u);
    C->TARGET = player;
    i32 update = PC_FindService("CameraUpdatePositionHexmoor");
    ASSERT_GE(update, 0);
    const struct {
        u32 buttons;
        i32 step;
    } cases[] = {
        {0, 0}, {0x1000000, 1}, {0x1000000, 2}, {0x1000000, 3}, {0x1000000, 3}, {0x4000, 0},
        {0x2000000, -1}, {0x2000000, -2}, {0x2000000, -2}, {0x3000000, -2}, {0x10000000, -2}, {0x4000, 0},
    };
    for (const auto& c : cases) {
        f32 flags = PC_RunServiceIndexParms(cam, update, 5, 0, c.buttons, std::bit_cast<u32>(384.0f));
        SCOPED_TRACE(testing::Message() << std::hex << c.buttons);
        EXPECT_EQ(std::bit_cast<u32>(flags), 5u) << "the player flags come back unchanged";
        EXPECT_EQ(pc_AMsgParm[3].value, 384.0f) << "the distance word too";
        EXPECT_EQ(((const i32*)C)[10], c.step);
        const f32 back = 112.0f + 16 * c.step, up = 48.0f + 24 * c.step;
        EXPECT_NEAR(C->POS[0], P->POS[0] - cosf(1.25f) * back, 0.01f);
        EXPECT_NEAR(C->POS[1], P->POS[1] - sinf(1.25f) * back, 0.01f);
        EXPECT_NEAR(C->POS[2], P->POS[2] + 34 + up, 0.01f) << "its box's foot, 6 below its middle";
        EXPECT_FLOAT_EQ(C->ORI0, 1.25f - 1.5707964f);
        EXPECT_NEAR(C->ORI1, 1.5707964f - atan2f(up, back + 96 + 1), 1e-5f) << "looking down at a point 96 ahead";
        EXPECT_NE(C->FLAGS & AF_NOCLIP, 0u) << "carried through walls between placements";
    }
    C->TARGET = -1;
    C->ORI0 = 0.5f;
    PC_RunServiceIndexParms(cam, update, 0, 0, 0, std::bit_cast<u32>(384.0f));
    EXPECT_EQ(C->ORI0, 0.5f);
}

// The camera's placement each frame is a motion, not a teleport: the snap mark, which the server
// sends reliably to every client, stays only where the camera jumps or something else set it.
TEST_F(SampleScripts, CameraSnapsOnlyWhereItJumpsOrWasMarked) {
    i32 player = Spawn(), cam = Spawn();
    Actor *C = A_GetActor(cam), *P = A_GetActor(player);
    PC_RunService(cam, "Camera");
    C->TARGET = player;
    i32 update = PC_FindService("CameraUpdatePositionHexmoor");
    ASSERT_GE(update, 0);
    PC_RunServiceIndexParms(cam, update, 0, 0, 0, std::bit_cast<u32>(384.0f));
    EXPECT_NE(C->FLAGS & AF_CHANGED, 0u) << "a new camera snaps to its first place";
    const struct {
        const char* name;
        f32 forward, yaw;   // the target's walk along x and its new yaw
        bool marked, snaps;
    } cases[] = {
        {"standing", 0, 0, false, false},
        {"walking", 5, 0, false, false},
        {"turning a little", 0, 0.2f, false, false},
        {"a mark found stays", 5, 0.2f, true, true},
        {"a target far away", 400, 0.2f, false, true},
        {"a target turned about", 0, 0.2f + 3.1415927f, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        C->FLAGS &= ~AF_CHANGED;   // as the server sheds it once sent
        if (c.marked) C->FLAGS |= AF_CHANGED;
        P->POS[0] += c.forward;
        P->ORI0 = c.yaw;
        PC_RunServiceIndexParms(cam, update, 0, 0, 0, std::bit_cast<u32>(384.0f));
        EXPECT_EQ((C->FLAGS & AF_CHANGED) != 0, c.snaps);
        EXPECT_NEAR(C->POS[0], P->POS[0] - cosf(c.yaw) * 112, 0.01f) << "placed all the same";
        EXPECT_EQ(C->FLAGS & (AF_CAMERA | AF_NOCLIP), (u32)(AF_CAMERA | AF_NOCLIP)) << "its other flags kept";
    }
}

TEST_F(SampleScripts, PolyobjectsActOnMessagesOnly) {
    i32 p = Spawn();
    Actor* P = A_GetActor(p);
    PC_RunService(p, "GenericPolyobj");
    EXPECT_EQ(G(POLYOBJS), 1u);
    EXPECT_EQ(P->scriptOffset, Routine("polyobj_brain"));
    EXPECT_EQ(P->NEXTPARSE, -1.0f);
    Post(p, 17);
    Post(p, 18);
    EXPECT_TRUE(PC_ActorThink(P, p));
    EXPECT_EQ(G(POLY_MESSAGES), 2u);
    SetTime(50.0f);
    EXPECT_TRUE(PC_ActorThink(P, p));
    EXPECT_EQ(G(POLY_MESSAGES), 2u);
    EXPECT_EQ(P->NEXTPARSE, -1.0f);
}

}  // namespace
