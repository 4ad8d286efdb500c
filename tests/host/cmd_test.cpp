// The player command (built by the client, applied by the server) and the inventory commands.
#include <gtest/gtest.h>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>
#include "client/client.h"
#include "core/console.h"
#include "game/game.h"
#include "host/input.h"
#include "host/sys.h"
#include "net/net.h"
#include "server/server.h"
#include "support/cinder_test.h"

namespace {

constexpr f32 PI = 3.1415927f;

// What one IN_BuildCommand call hands back. The non-zero starting values are markers: spare must
// come back 0, which proves the builder writes it, while an angle still at -7 proves the builder
// left it alone.
struct Built {
    u32 buttons = 0;
    u8 spare = 9;
    f32 angle = -7;   // left alone unless the joystick writes it
    i32 mouseX = 0, mouseY = 0, joyX = 0, joyY = 0;
};

// Building uses up input as it goes: one-frame bits, mouse motion and a pending attack release are
// gone afterwards. Two calls in a row therefore stand for two successive commands, and a test that
// checks several bits of one command must keep the result instead of calling again.
Built Build() {
    Built b;
    IN_BuildCommand(&b.buttons, &b.spare, &b.angle, &b.mouseX, &b.mouseY, &b.joyX, &b.joyY);
    return b;
}

// The variables are globals that tests overwrite through value, so SetUp puts them back before
// each test. The axis and speed numbers expected further down are worked out from this table; a
// changed entry changes those numbers too.
void SetDefaults() {
    static const struct {
        ConVar* var;
        f32 value;
    } defaults[] = {
        {&in_ForwardSpeed, 100}, {&in_SideSpeed, 100}, {&in_TurnSpeed, 160}, {&in_VerticalSpeed, 80},
        {&in_SpeedModifier, 3}, {&in_FlipMouseX, 0}, {&in_FlipMouseY, 1}, {&in_FlipJoyX, 0}, {&in_FlipJoyY, 1},
        {&in_MouseSensitivityX, 0.5f}, {&in_MouseSensitivityY, 0.5f}, {&in_JoySensitivityX, 0.5f},
        {&in_JoySensitivityY, 0.5f}, {&in_JoyStrafe, 0},
    };
    for (const auto& d : defaults) d.var->value = d.value;
}

// Base fixture for the building tests, and through ApplyTest and InventoryTest for the applying
// and inventory ones. It starts each test with freshly initialised button words, default
// variables, both pointing devices off and no active client level, so a test switches on just what
// it needs.
struct CmdTest : ::testing::Test {
    // Googletest runs this once for each suite, and the derived fixtures inherit it, so it can run
    // several times in one process. The base check keeps the message buffers from being set up a
    // second time.
    static void SetUpTestSuite() {
        cinder::StartCore();
        if (!msg_State.base) MSG_InitBuffers();
    }
    void SetUp() override {
        IN_InitCommands();
        IN_InitInventoryCommands();
        SetDefaults();
        cv_Mouse.value = 0;
        cv_Joystick.value = 0;
        cl_Active = 0;
        cinder::ClearConsole();
    }
    // SetUp does not touch in_Enabled, so this is where it gets back to 1.
    // MouseIgnoredWhenOffOrInputDisabled ends with it at 0, and without the reset later tests
    // would find their input dead.
    void TearDown() override {
        cv_Mouse.value = cv_Joystick.value = 0;
        cl_Active = 0;
        in_Enabled = 1;
    }
};

// ---- Building ----------------------------------------------------------------------------------

TEST_F(CmdTest, HeldWordsGiveTheirBits) {
    static const struct {
        const char* command;
        u32 bit;
    } rows[] = {
        {"+forward", UC_FORWARD},   {"+backward", UC_BACKWARD},     {"+strafeleft", UC_STRAFELEFT},
        {"+straferight", UC_STRAFERIGHT}, {"+up", UC_UP},           {"+down", UC_DOWN},
        {"+turnleft", UC_TURNLEFT}, {"+turnright", UC_TURNRIGHT},   {"+jump", UC_JUMP},
        {"+pitchpos", UC_PITCHPOS}, {"+pitchneg", UC_PITCHNEG},     {"+yawpos", UC_YAWPOS},
        {"+yawneg", UC_YAWNEG},     {"+attack", UC_ATTACK},         {"+attack2", UC_ATTACK2},
        {"+6DOF", UC_6DOF},         {"+speed", UC_RUN},             {"+use", UC_USE},
        {"+aimup", UC_AIMUP},       {"+aimdown", UC_AIMDOWN},       {"aimcenter", UC_AIMCENTER},
        {"+raisecamera", UC_RAISECAMERA}, {"+midcamera", UC_MIDCAMERA}, {"+lowercamera", UC_LOWERCAMERA},
        {"+rollpos", 0},            {"+look", 0},
    };
    for (const auto& r : rows) {
        // Initialising again drops the word the previous row left held, or the bits would pile up
        // from row to row. It also leaves mouse look switched on, which is why each expected value
        // carries UC_MOUSELOOK.
        IN_InitCommands();
        CON_StuffCmd(r.command, 0);
        Built b = Build();
        EXPECT_EQ(b.buttons, r.bit | UC_MOUSELOOK) << r.command;
        EXPECT_EQ(b.spare, 0);
    }
    IN_InitCommands();
    // The stat bar is pressed through a function call here, not through a console word, so it
    // stands outside the table.
    IN_StatButtonDown();
    EXPECT_EQ(Build().buttons, UC_STATBAR | UC_MOUSELOOK);
}

TEST_F(CmdTest, StrafeTurnsTurnsIntoStrafes) {
    // The comparison covers all bits except mouse look, so it also shows that the turn bits are
    // replaced by the strafe bits and not sent beside them.
    CON_StuffCmd("+strafe;+turnleft;+turnright", 0);
    EXPECT_EQ(Build().buttons & ~UC_MOUSELOOK, UC_STRAFELEFT | UC_STRAFERIGHT);
}

TEST_F(CmdTest, OneFrameWords) {
    // Held keys: the action words are released by the builder, the camera words cleared.
    CON_StuffCmd("+use;+raisecamera", 0);
    EXPECT_EQ(Build().buttons & (UC_USE | UC_RAISECAMERA), UC_USE | UC_RAISECAMERA);
    // No key was released between the two builds, yet both bits are gone: holding the key does not
    // repeat them. The release and new press below bring UC_USE back.
    EXPECT_EQ(Build().buttons & (UC_USE | UC_RAISECAMERA), 0u);
    EXPECT_EQ(in_Buttons[BT_RAISECAMERA], 0u);
    CON_StuffCmd("-use;+use", 0);
    EXPECT_EQ(Build().buttons & UC_USE, UC_USE);
}

TEST_F(CmdTest, AttackReleaseComesInTheNextCommand) {
    // Three commands in a row: held gives the attack bit, the release gives UC_ATTACKRELEASED
    // alone, and the command after that carries neither. The release bit must appear exactly once,
    // whatever the key does afterwards.
    CON_StuffCmd("+attack", 0);
    EXPECT_EQ(Build().buttons & (UC_ATTACK | UC_ATTACKRELEASED), UC_ATTACK);
    CON_StuffCmd("-attack", 0);
    EXPECT_EQ(Build().buttons & (UC_ATTACK | UC_ATTACKRELEASED), UC_ATTACKRELEASED);
    EXPECT_EQ(Build().buttons & (UC_ATTACK | UC_ATTACKRELEASED), 0u);
}

TEST_F(CmdTest, RunIsSpeedXorAutoRun) {
    // The held key inverts the toggle: with auto-run on, +speed makes the player walk.
    static const struct {
        bool speed, toggle, run;
    } rows[] = {{false, false, false}, {true, false, true}, {false, true, true}, {true, true, false}};
    for (const auto& r : rows) {
        IN_InitCommands();
        if (r.speed) CON_StuffCmd("+speed", 0);
        if (r.toggle) CON_StuffCmd("speedtoggle", 0);
        EXPECT_EQ((Build().buttons & UC_RUN) != 0, r.run) << r.speed << r.toggle;
    }
}

TEST_F(CmdTest, OneFrameBitsClearedTogglesKept) {
    // Forward is pressed and released before any command is built. After the build its word is
    // empty, jump keeps its held bit but loses the pressed one, and the look toggle keeps both
    // because it is a state and not a key press.
    CON_StuffCmd("+forward;-forward;+jump", 0);
    Build();
    EXPECT_EQ(in_Buttons[BT_FORWARD], 0u);
    EXPECT_EQ(in_Buttons[BT_JUMP], BS_HELD);
    EXPECT_EQ(in_Buttons[BT_LOOKTOGGLE], BS_HELD | BS_PRESSED);
}

TEST_F(CmdTest, MouseAxes) {
    // Motion counts up to 100 either way, is scaled by the sensitivity, and 100 at 0.5 gives
    // 65536. So 50 at 0.5 gives 32768, 1000 at 0.5 gives the same 65536 as 100, and -50 at 1 with
    // X flipped gives +65536.
    static const struct {
        i32 x, y;
        f32 sensitivity;
        bool flipX, flipY;
        i32 outX, outY;
    } rows[] = {
        {0, 0, 0.5f, false, true, 0, 0},
        {100, 100, 0.5f, false, true, 65536, -65536},
        {1000, -1000, 0.5f, false, true, 65536, 65536},
        {50, 0, 0.5f, false, false, 32768, 0},
        {-50, 0, 1, true, false, 65536, 0},
        {100, 0, 0, false, false, 0, 0},
    };
    cv_Mouse.value = 1;
    for (const auto& r : rows) {
        in_MouseSensitivityX.value = in_MouseSensitivityY.value = r.sensitivity;
        in_FlipMouseX.value = r.flipX;
        in_FlipMouseY.value = r.flipY;
        // Set again for each row because the build takes the motion and leaves both counters at 0,
        // as checked below. Motion left in place would be counted a second time by the next
        // command.
        in_MouseX = r.x;
        in_MouseY = r.y;
        Built b = Build();
        EXPECT_EQ(b.mouseX, r.outX) << r.x;
        EXPECT_EQ(b.mouseY, r.outY) << r.y;
        EXPECT_EQ(in_MouseX, 0);
        EXPECT_EQ(in_MouseY, 0);
    }
    // A sensitivity a script pushed out of range is held to what the server accepts.
    in_MouseSensitivityX.value = std::numeric_limits<f32>::quiet_NaN();
    in_MouseX = 100;
    // A NaN fails ordinary range comparisons, so it needs its own handling; the axis comes out as
    // 0 instead of an undefined integer conversion.
    EXPECT_EQ(Build().mouseX, 0);
    // Written straight into value, 50 passes by the clamp that a typed console command goes
    // through, so the builder has to limit it itself.
    in_MouseSensitivityX.value = 50;
    in_MouseX = 100;
    EXPECT_EQ(Build().mouseX, IN_MAXAXIS);
}

// Ignored motion is neither sent nor cleared: the counter still holds 100 after each build. The
// first half has the mouse variable off, the second has it on but input disabled.
TEST_F(CmdTest, MouseIgnoredWhenOffOrInputDisabled) {
    in_MouseX = 100;
    EXPECT_EQ(Build().mouseX, 0);
    EXPECT_EQ(in_MouseX, 100);
    cv_Mouse.value = 1;
    in_Enabled = 0;
    EXPECT_EQ(Build().mouseX, 0);
    EXPECT_EQ(in_MouseX, 100);
}

TEST_F(CmdTest, JoystickDirectionMode) {
    cv_Joystick.value = 1;
    // With mouse look off the stick gives a walking direction in angle instead of two axes. It
    // also takes UC_MOUSELOOK out of the buttons, so the rows can compare the whole word.
    CON_StuffCmd("looktoggle", 0);   // mouse look off
    // A direction of 0 is reserved for "none", so a stick pushed straight along +X sends 2 pi, the
    // same heading. For 1000, 1000 the length is about 1414, under 2000, and nothing is sent. A
    // push of 3000 walks, one of 20000 also sets UC_RUN.
    static const struct {
        i32 x, y;
        u32 bits;
        f32 angle;
    } rows[] = {
        {0, 0, 0, 0},
        {1000, 1000, 0, 0},                                        // length below 2000
        {3000, 0, UC_FORWARD, 2 * PI},                             // exactly 0 is no direction: 2 pi
        {0, -3000, UC_FORWARD, PI / 2},                            // Y is flipped by default
        {32767, 32767, UC_FORWARD | UC_RUN, -PI / 4},
        {-20000, 0, UC_FORWARD | UC_RUN, PI},
    };
    for (const auto& r : rows) {
        in_JoyX = r.x;
        in_JoyY = r.y;
        Built b = Build();
        EXPECT_EQ(b.buttons, r.bits) << r.x << "," << r.y;
        // The resting rows expect 0, not the -7 that Build started with: in this mode the angle is
        // written even when there is no direction.
        EXPECT_NEAR(b.angle, r.angle, 1e-5) << r.x << "," << r.y;
        EXPECT_EQ(b.joyX, 0);
        EXPECT_EQ(b.joyY, 0);
        EXPECT_EQ(in_JoyX, r.x);   // the next joystick read replaces them
    }
}

TEST_F(CmdTest, JoystickLookMode) {
    cv_Joystick.value = 1;
    // Mouse look is on from SetUp, so the stick gives axes. A raw value is multiplied by 4 and by
    // the sensitivity: 32767 * 4 * 0.5 = 65534. Turning negates X, but strafing keeps its sign and
    // adds UC_JOYSTRAFE.
    static const struct {
        i32 x, y;
        bool strafe;
        i32 outX, outY;
        u32 bits;
    } rows[] = {
        {0, 0, false, 0, 0, 0},
        {32767, -32768, false, -65534, 65536, 0},   // X negated unless in_FlipJoyX, Y by in_FlipJoyY
        {32767, 0, true, 65534, 0, UC_JOYSTRAFE},
        {-32768, 0, false, 65536, 0, 0},
    };
    for (const auto& r : rows) {
        in_JoyStrafe.value = r.strafe;
        in_JoyX = r.x;
        in_JoyY = r.y;
        Built b = Build();
        EXPECT_EQ(b.joyX, r.outX) << r.x;
        EXPECT_EQ(b.joyY, r.outY) << r.y;
        EXPECT_EQ(b.buttons & ~UC_MOUSELOOK, r.bits);
        // Look mode leaves the angle unwritten, so the marker from Build survives.
        EXPECT_EQ(b.angle, -7);
        // Unlike direction mode, which leaves the reading in place, look mode clears it once it is
        // used.
        EXPECT_EQ(in_JoyX, 0);
    }
}

// ---- Applying ----------------------------------------------------------------------------------

struct ApplyTest : CmdTest {
    // The slot and both actors live in the fixture and are not linked into a world; applying a
    // command writes to their fields, which the tests read back directly. Googletest makes a new
    // fixture per test, so they start zeroed.
    PlayerSlot slot{};
    Actor actor{}, camera{};
    void SetUp() override {
        CmdTest::SetUp();
        slot.actor = &actor;
        slot.camera = &camera;
        // State 1 is the one in which commands take effect; LevelStatesAndMissingActors tries 2
        // and 4. The frame time of 0.1 s sets the size of each turn step, and TURN below depends
        // on it.
        sv_Info.levelState = 1;
        host_FrameTime = 0.1f;
        host_RealTime = 10;
    }
    // The command's direction is not an argument of IN_ApplyCommand. Tests that need one store it
    // in slot.p_CmdPlayerAngle first, and it stays there for later calls until changed.
    void Apply(u32 buttons, i32 mx = 0, i32 my = 0, i32 jx = 0, i32 jy = 0) {
        IN_ApplyCommand(&slot, buttons, 0, mx, my, jx, jy);
    }
};

// One frame of turning at the default speed: 160 degrees a second for 0.1 s is 16 degrees, about
// 0.279 radians. It must follow both SetDefaults and the frame time in ApplyTest::SetUp.
constexpr f32 TURN = 160 * 0.1f * 0.017453292f;

TEST_F(ApplyTest, ButtonsToFields) {
    // Opposite keys cancel out, and running multiplies walking and strafing by in_SpeedModifier,
    // 100 * 3 = 300. The slot is shared by all rows, so a field that one row set must be
    // overwritten with 0 by the next.
    static const struct {
        u32 buttons;
        f32 forward, sideways, vertical, angle, yaw, pitch;
    } rows[] = {
        {UC_FORWARD, 100, 0, 0, 0, 0, 0},
        {UC_BACKWARD, -100, 0, 0, 0, 0, 0},
        {UC_FORWARD | UC_BACKWARD, 0, 0, 0, 0, 0, 0},
        {UC_STRAFERIGHT, 0, 100, 0, 0, 0, 0},
        {UC_STRAFELEFT, 0, -100, 0, 0, 0, 0},
        {UC_UP, 0, 0, 80, 0, 0, 0},
        {UC_DOWN | UC_RUN, 0, 0, -80, 0, 0, 0},   // vertical does not run
        {UC_TURNLEFT, 0, 0, 0, TURN, 0, 0},
        {UC_TURNRIGHT, 0, 0, 0, -TURN, 0, 0},
        {UC_YAWPOS | UC_PITCHNEG, 0, 0, 0, 0, TURN, -TURN},
        {UC_YAWNEG | UC_PITCHPOS, 0, 0, 0, 0, -TURN, TURN},
        {UC_FORWARD | UC_STRAFELEFT | UC_RUN, 300, -300, 0, 0, 0, 0},
    };
    for (const auto& r : rows) {
        // A pending impulse belongs to IN_SetImpulse, so applying movement must leave it alone.
        slot.cmdImpulse = 5;
        Apply(r.buttons);
        EXPECT_FLOAT_EQ(slot.cmdForward, r.forward) << std::hex << r.buttons;
        EXPECT_FLOAT_EQ(slot.cmdSideways, r.sideways) << std::hex << r.buttons;
        EXPECT_FLOAT_EQ(slot.cmdVertical, r.vertical) << std::hex << r.buttons;
        EXPECT_NEAR(slot.cmdAngleDelta, r.angle, 1e-6) << std::hex << r.buttons;
        EXPECT_NEAR(slot.cmdYawDelta, r.yaw, 1e-6) << std::hex << r.buttons;
        EXPECT_NEAR(slot.cmdPitchDelta, r.pitch, 1e-6) << std::hex << r.buttons;
        EXPECT_EQ(slot.cmdNorth, 0);
        EXPECT_EQ(slot.cmdEast, 0);
        EXPECT_EQ(slot.cmdImpulse, 5);
        EXPECT_EQ(slot.rawButtons, r.buttons);
    }
}

TEST_F(ApplyTest, Flags) {
    static const struct {
        u32 buttons, flags;
    } rows[] = {
        {UC_RUN, PCF_RUN}, {UC_ATTACK, PCF_ATTACK}, {UC_ATTACKRELEASED, PCF_ATTACKRELEASED},
        {UC_JUMP, PCF_JUMP}, {UC_ATTACK2, PCF_ATTACK2}, {UC_USE, PCF_USE}, {UC_SUICIDE, PCF_SUICIDE},
        {UC_STATBAR, PCF_STATBAR}, {UC_MOUSELOOK | UC_MIDCAMERA | UC_6DOF, 0},
    };
    // Flags are replaced by each command, not added to those before: every row expects its own
    // flag alone although the slot is reused. The last row's bits have no flag at all.
    for (const auto& r : rows) {
        Apply(r.buttons);
        EXPECT_EQ(slot.cmdFlags, r.flags) << std::hex << r.buttons;
    }
}

TEST_F(ApplyTest, SpeedBonusAxesAndDirection) {
    // Turns the plain 100 into 150. It goes back to 0 below because the axis checks count on a
    // forward speed of 100.
    actor.speedBonus = 50;
    Apply(UC_FORWARD);
    EXPECT_FLOAT_EQ(slot.cmdForward, 150);
    actor.speedBonus = 0;

    // An axis of 32768 is worth one full key press, and axes add up. Mouse X 16384 gives half a
    // turn step; mouse Y gives 100 forward and joystick Y -16384 takes 50 away, leaving 50.
    Apply(0, 16384, 32768, 0, -16384);
    EXPECT_NEAR(slot.cmdAngleDelta, TURN / 2, 1e-6);
    EXPECT_FLOAT_EQ(slot.cmdForward, 100 - 50);

    Apply(UC_MOUSELOOK, 0, 32768);   // with mouse look the mouse's Y tilts instead of walking
    EXPECT_FLOAT_EQ(slot.cmdForward, 0);
    EXPECT_NEAR(slot.cmdPitchDelta, -TURN, 1e-6);
    Apply(UC_MOUSELOOK, 0, -16384);
    EXPECT_NEAR(slot.cmdPitchDelta, TURN / 2, 1e-6);

    Apply(0, 0, 0, -32768);   // joystick X turns...
    EXPECT_NEAR(slot.cmdAngleDelta, -TURN, 1e-6);
    // Half an axis at sideways speed 100, tripled by running: 0.5 * 100 * 3 = 150. The turn must
    // be 0, since the same axis may not do both.
    Apply(UC_JOYSTRAFE | UC_RUN, 0, 0, 16384);   // ...or strafes, and runs
    EXPECT_FLOAT_EQ(slot.cmdSideways, 150);
    EXPECT_FLOAT_EQ(slot.cmdAngleDelta, 0);

    // The value is used as it stands, not scaled by the frame time, and the turn key held with it
    // adds nothing. Forward movement still comes from its own key.
    slot.p_CmdPlayerAngle = 1.5f;   // a direction replaces the turn keys
    Apply(UC_TURNLEFT | UC_FORWARD);
    EXPECT_FLOAT_EQ(slot.cmdAngleDelta, 1.5f);
    EXPECT_FLOAT_EQ(slot.cmdForward, 100);
}

TEST_F(ApplyTest, AimLastOneWins) {
    // Aiming sets an absolute pitch of 45 degrees up or down, or level. Up, down and centre are
    // applied in that order, so with several held the later one overwrites the earlier.
    static const struct {
        u32 buttons;
        f32 pitch;
    } rows[] = {{UC_AIMUP, PI / 4}, {UC_AIMDOWN, -PI / 4}, {UC_AIMUP | UC_AIMDOWN, -PI / 4},
                {UC_AIMUP | UC_AIMDOWN | UC_AIMCENTER, 0}};
    for (const auto& r : rows) {
        // A starting pitch that none of the rows expects, so that even the centring row has to
        // write its 0.
        actor.ORI1 = 1;
        Apply(r.buttons);
        EXPECT_FLOAT_EQ(actor.ORI1, r.pitch) << std::hex << r.buttons;
    }
}

TEST_F(ApplyTest, SixDegreesOfFreedom) {
    actor.POS[0] = 1;
    actor.POS[1] = 2;
    actor.POS[2] = 3;
    actor.ORI0 = actor.ORI1 = actor.ORI2 = 0.5f;
    // Entering the mode levels ORI1 and ORI2 but keeps ORI0. The state is bit 0 of sixDof, so the
    // reset can be tied to the change and not to the button being held.
    Apply(UC_6DOF);
    EXPECT_EQ(slot.sixDof & 1, 1u);
    EXPECT_EQ(actor.ORI0, 0.5f);
    EXPECT_EQ(actor.ORI1, 0);
    EXPECT_EQ(actor.ORI2, 0);
    // New angles and a turned camera, so that a repeated reset would show while the mode stays on
    // and the camera's reset can be seen when it ends.
    actor.ORI1 = actor.ORI2 = 0.25f;
    camera.ORI0 = camera.ORI1 = camera.ORI2 = 1;
    Apply(UC_6DOF);   // stays on: nothing is reset
    EXPECT_EQ(actor.ORI1, 0.25f);
    // Leaving levels the actor again and puts the camera back: its angles go to 0 and it is placed
    // at the actor's position raised by 128, hence 3 + 128 = 131.
    Apply(0);
    EXPECT_EQ(slot.sixDof & 1, 0u);
    EXPECT_EQ(actor.ORI1, 0);
    EXPECT_EQ(actor.ORI2, 0);
    EXPECT_EQ(camera.ORI0, 0);
    EXPECT_EQ(camera.ORI1, 0);
    EXPECT_EQ(camera.ORI2, 0);
    EXPECT_EQ(camera.POS[0], 1);
    EXPECT_EQ(camera.POS[1], 2);
    EXPECT_EQ(camera.POS[2], 131);
}

TEST_F(ApplyTest, LevelStatesAndMissingActors) {
    // Leaves a forward speed of 100 in the slot, so the zeros expected next come from an actual
    // clearing and not from the slot's initial state.
    Apply(UC_FORWARD);
    slot.cmdImpulse = 42;
    sv_Info.levelState = 2;
    Apply(UC_FORWARD | UC_TURNLEFT);
    EXPECT_EQ(slot.cmdForward, 0);
    EXPECT_EQ(slot.cmdAngleDelta, 0);
    EXPECT_EQ(slot.cmdImpulse, 42);
    EXPECT_EQ(slot.rawButtons, 0u);

    // With host_RealTime at 10 the scores have been up for one second. Attack and use are dropped
    // here and reach neither rawButtons nor the flags.
    sv_Info.levelState = 4;
    sv_Info.scoresShownTime = 9;
    Apply(UC_USE | UC_ATTACK);
    EXPECT_EQ(slot.rawButtons, 0u);
    EXPECT_EQ(slot.cmdFlags, 0u);

    sv_Info.levelState = 1;
    // Without a camera the command is not turned into movement or flags, but the raw buttons are
    // still recorded, unlike in level states 2 and 4.
    slot.camera = nullptr;
    Apply(UC_FORWARD | UC_ATTACK);
    EXPECT_EQ(slot.rawButtons, UC_FORWARD | UC_ATTACK);
    EXPECT_EQ(slot.cmdForward, 0);
    EXPECT_EQ(slot.cmdFlags, 0u);
}

TEST_F(ApplyTest, ValuesNoClientBuildsAreRefused) {
    // Axes past a full deflection at sensitivity 1 count as that deflection.
    Apply(0, INT32_MAX, INT32_MIN);
    // The limit is 131072, four times the 32768 that counts as one key press, so the turn is 4 *
    // TURN and the walk -4 * 100. Limiting before scaling keeps INT32_MIN from reaching the
    // arithmetic.
    EXPECT_NEAR(slot.cmdAngleDelta, TURN * 4, 1e-5);
    EXPECT_FLOAT_EQ(slot.cmdForward, -400);

    // Accepted directions run from -pi to 2 pi. The upper end must stay allowed because the
    // builder sends 2 pi for heading 0. Values that are not finite become 0, which means no
    // direction.
    static const struct {
        f32 angle, stored;
    } angles[] = {
        {std::numeric_limits<f32>::quiet_NaN(), 0}, {std::numeric_limits<f32>::infinity(), 0},
        {-std::numeric_limits<f32>::infinity(), 0}, {100, 2 * PI}, {-100, -PI}, {2 * PI, 2 * PI},
    };
    for (const auto& a : angles) {
        slot.p_CmdPlayerAngle = a.angle;
        // The turn key is held to tell the two cases apart: a stored direction replaces it, while
        // a refused one leaves 0 and lets the key's TURN through.
        Apply(UC_TURNLEFT);
        EXPECT_FLOAT_EQ(slot.p_CmdPlayerAngle, a.stored) << a.angle;
        EXPECT_NEAR(slot.cmdAngleDelta, a.stored == 0 ? TURN : a.stored, 1e-6) << a.angle;
    }
    slot.p_CmdPlayerAngle = 0;

    // A script's speed that is no number gives no movement rather than a poisoned command.
    actor.speedBonus = std::numeric_limits<f32>::quiet_NaN();
    // The bonus works on forward speed alone, so only that field falls to 0; strafing still gets
    // its usual -100.
    Apply(UC_FORWARD | UC_STRAFELEFT);
    EXPECT_EQ(slot.cmdForward, 0);
    EXPECT_FLOAT_EQ(slot.cmdSideways, -100);
}

// ---- Impulses and inventory --------------------------------------------------------------------

struct PostedMessage {
    Actor* target;
    i32 message;
    f32 p[4];
};
std::vector<PostedMessage> g_posted;
// Stands in for in_PostMessage, so that dropping and using can be checked by target, message and
// parameters without a script running.
void RecordPost(Actor* target, i32 message, f32 p1, f32 p2, f32 p3, f32 p4) {
    g_posted.push_back({target, message, {p1, p2, p3, p4}});
}

// Gives the inventory code its own actor table. Chains are linked by index: a carrier's itemChain
// or weaponChain names the first entry, each entry's own field of that name the next, and -1 ends
// the chain.
struct InventoryTest : CmdTest {
    static Actor pool[MAX_ACTORS];
    Actor* saved = nullptr;
    void (*savedPost)(Actor*, i32, f32, f32, f32, f32) = nullptr;
    Actor* player = &pool[1];
    void SetUp() override {
        CmdTest::SetUp();
        saved = a_ActorPool;
        a_ActorPool = pool;
        for (Actor& a : pool) {
            a = Actor{};
            // Index 0 is a valid actor, so a zeroed actor would seem to carry actor 0. Each link
            // and selection has to be set to -1 explicitly.
            a.itemChain = a.weaponChain = a.curItem = a.curWeapon = -1;
        }
        // Items 10 -> 11 -> 12, weapons 20 -> 21, all owned by actor 1.
        player->itemChain = 10;
        pool[10].itemChain = 11;
        pool[11].itemChain = 12;
        player->weaponChain = 20;
        pool[20].weaponChain = 21;
        for (i32 i : {10, 11, 12, 20, 21}) pool[i].owner = 1;
        g_posted.clear();
        savedPost = in_PostMessage;
        in_PostMessage = RecordPost;
        sv_Info.levelState = 1;
        // Slot 0 is the console player: the local client's node.
        P_ClearAll();
        net_ClientNode = 1;
        P_AddSlot(1, 1, 0);
    }
    // Puts back the globals that SetUp replaced. The real actor pool and post function must return
    // before another suite runs, since pool and RecordPost serve this fixture only.
    void TearDown() override {
        in_PostMessage = savedPost;
        a_ActorPool = saved;
        P_ClearAll();
        net_ClientNode = 0;
        CmdTest::TearDown();
    }
    // Copies the whole message buffer, so a later command cannot change a result already taken.
    std::vector<u8> Sent() { return std::vector<u8>(msg_State.base, msg_State.base + msg_State.size); }
};
Actor InventoryTest::pool[MAX_ACTORS];

TEST_F(InventoryTest, CyclingTheChains) {
    // Next from nothing selected takes the head and from the end wraps to it. Previous from the
    // head wraps to the last entry, 10 to 12, but with -1 or an index outside the chain, such as
    // 99, it changes nothing. The last two rows are impulses with no inventory action.
    static const struct {
        u32 impulse;
        i32 current, expected;
    } rows[] = {
        {II_NEXTITEM, -1, 10},  {II_NEXTITEM, 10, 11},   {II_NEXTITEM, 12, 10},
        {II_PREVITEM, 11, 10},  {II_PREVITEM, 10, 12},   {II_PREVITEM, -1, -1},
        {II_PREVITEM, 99, 99},  {II_NEXTWEAPON, -1, 20}, {II_NEXTWEAPON, 21, 20},
        {II_PREVWEAPON, 20, 21}, {10005, 11, 11},        {II_NEXTITEM + 20, 11, 11},
    };
    for (const auto& r : rows) {
        // The weapon impulses form one unbroken range, which decides whether a row sets and checks
        // curWeapon or curItem.
        bool weapons = r.impulse >= II_PREVWEAPON && r.impulse <= II_DROPWEAPON;
        i32& current = weapons ? player->curWeapon : player->curItem;
        current = r.current;
        IN_CycleInventory(r.impulse, player);
        EXPECT_EQ(current, r.expected) << r.impulse << " from " << r.current;
    }
    Actor& empty = pool[2];
    IN_CycleInventory(II_NEXTITEM, &empty);
    EXPECT_EQ(empty.curItem, -1);
}

TEST_F(InventoryTest, BrokenChainsEndTheWalk) {
    pool[11].itemChain = 70000;   // outside the table
    // Going back from the head needs the last entry, so the walk has to run into the bad link.
    player->curItem = 10;
    IN_CycleInventory(II_PREVITEM, player);
    EXPECT_EQ(player->curItem, 11);   // the chain ends at 11
    EXPECT_NE(cinder::ConsoleText().find("Broken inventory chain"), std::string::npos);

    pool[12].itemChain = 10;   // a loop
    pool[11].itemChain = 12;
    // The entry before 11 is 10, found before the walk comes round, so a loop does no harm here.
    // Going back from the head, as below, finds no end and relies on the walk being bounded.
    player->curItem = 11;
    IN_CycleInventory(II_PREVITEM, player);
    EXPECT_EQ(player->curItem, 10);
    player->curItem = 10;
    IN_CycleInventory(II_PREVITEM, player);   // the "last" entry of a loop is wherever the walk stopped
    EXPECT_GE(player->curItem, 10);
    EXPECT_LE(player->curItem, 12);

    // A negative head other than -1 counts as an empty chain too, and the selection stays at -1.
    player->itemChain = -5;
    player->curItem = -1;
    IN_CycleInventory(II_NEXTITEM, player);
    EXPECT_EQ(player->curItem, -1);
}

TEST_F(InventoryTest, DropAndUsePostToTheOwner) {
    // Dropping posts message 41 for items and weapons alike, using posts 43. The first parameter
    // is the entry's index in the actor table.
    static const struct {
        u32 impulse;
        i32 message, entry;
    } rows[] = {{II_DROPITEM, 41, 11}, {II_USEITEM, 43, 11}, {II_DROPWEAPON, 41, 21}};
    player->curItem = 11;
    player->curWeapon = 21;
    for (const auto& r : rows) {
        g_posted.clear();
        IN_CycleInventory(r.impulse, player);
        ASSERT_EQ(g_posted.size(), 1u) << r.impulse;
        EXPECT_EQ(g_posted[0].target, player);
        EXPECT_EQ(g_posted[0].message, r.message);
        EXPECT_EQ(g_posted[0].p[0], (f32)r.entry);
        EXPECT_EQ(g_posted[0].p[1], -1);
        EXPECT_EQ(g_posted[0].p[3], -1);
    }
    g_posted.clear();
    // Three reasons to post nothing: the item belongs to actor 0 and not to the player, the
    // weapon's owner is 5000, and no item is selected.
    pool[11].owner = 0;
    IN_CycleInventory(II_USEITEM, player);
    pool[21].owner = 5000;
    IN_CycleInventory(II_DROPWEAPON, player);
    player->curItem = -1;
    IN_CycleInventory(II_DROPITEM, player);
    EXPECT_TRUE(g_posted.empty());
}

TEST_F(InventoryTest, SetImpulse) {
    PlayerSlot slot{};
    slot.actor = player;
    IN_SetImpulse(&slot, 7);
    EXPECT_EQ(slot.cmdImpulse, 7);
    IN_SetImpulse(&slot, II_NEXTITEM);   // inventory impulses are carried out, not stored
    EXPECT_EQ(slot.cmdImpulse, 7);
    EXPECT_EQ(player->curItem, 10);
    // 11000 is still kept back from the slot and 11001 is the first value above it to be stored,
    // so this pair pins the upper edge of the reserved range.
    IN_SetImpulse(&slot, 11000);
    EXPECT_EQ(slot.cmdImpulse, 7);
    IN_SetImpulse(&slot, 11001);
    EXPECT_EQ(slot.cmdImpulse, 11001);
    // From here on impulses are refused, first by the level state and then by the missing actor.
    // The slot keeps 11001 instead of being cleared.
    sv_Info.levelState = 4;
    IN_SetImpulse(&slot, 3);
    EXPECT_EQ(slot.cmdImpulse, 11001);
    sv_Info.levelState = 1;
    slot.actor = nullptr;
    IN_SetImpulse(&slot, 3);
    EXPECT_EQ(slot.cmdImpulse, 11001);
}

TEST_F(InventoryTest, InventoryCommandsSendImpulses) {
    static const struct {
        const char* command;
        u32 impulse;
        bool whileDisabled;
    } rows[] = {
        {"nextweapon", II_NEXTWEAPON, true}, {"prevweapon", II_PREVWEAPON, true},
        {"nextitem", II_NEXTITEM, true},     {"previtem", II_PREVITEM, true},
        {"dropweapon", II_DROPWEAPON, false}, {"dropitem", II_DROPITEM, false},
        {"useitem", II_USEITEM, false},
    };
    for (const auto& r : rows) {
        for (u8 enabled : {1, 0}) {
            in_Enabled = enabled;
            // Needed for the rows that send nothing: they expect an empty buffer and would
            // otherwise see the previous command's bytes.
            MSG_Clear(&msg_State);
            CON_StuffCmd(r.command, 0);
            // Stays empty when the command must not send. Otherwise the impulse follows the
            // message type as four bytes, lowest first; the upper two are 0 because these impulses
            // fit in 16 bits. Selecting still works with input disabled, dropping and using do
            // not.
            std::vector<u8> expect;
            if (enabled || r.whileDisabled)
                expect = {0, MSG_IMPULSE, (u8)r.impulse, (u8)(r.impulse >> 8), 0, 0};
            EXPECT_EQ(Sent(), expect) << r.command << " enabled " << (int)enabled;
        }
    }
    in_Enabled = 1;
}

TEST_F(InventoryTest, ImpulseCommand) {
    MSG_Clear(&msg_State);
    CON_StuffCmd("impulse 5", 0);   // no client level: nothing at all
    CON_StuffCmd("impulse", 0);
    EXPECT_EQ(msg_State.size, 0);
    EXPECT_EQ(cinder::ConsoleText().find("Usage"), std::string::npos);
    cl_Active = 1;
    CON_StuffCmd("impulse", 0);
    EXPECT_NE(cinder::ConsoleText().find("Usage: IMPULSE <n>"), std::string::npos);
    // 258 is 0x0102, so the bytes 2, 1, 0, 0 show the order. The number after it is too large for
    // 32 bits and is held to 0x7FFFFFFF. The buffer is not cleared in between, so each impulse
    // replaces the one before.
    CON_StuffCmd("impulse 258", 0);
    EXPECT_EQ(Sent(), (std::vector<u8>{0, MSG_IMPULSE, 2, 1, 0, 0}));
    CON_StuffCmd("impulse 99999999999", 0);
    EXPECT_EQ(Sent(), (std::vector<u8>{0, MSG_IMPULSE, 0xFF, 0xFF, 0xFF, 0x7F}));
}

TEST_F(InventoryTest, InvList) {
    // The listing goes by the console player's actor, so the slot made in SetUp must point at the
    // test's player. Each listed entry prints its index and an opening bracket, which is why a
    // lone "(" tells whether anything was listed.
    p_Players[P_ConsolePlayer()].actor = player;
    CON_StuffCmd("invlist", 0);   // no client level, so no console player to ask
    EXPECT_EQ(cinder::ConsoleText().find("("), std::string::npos);
    cl_Active = 1;
    CON_StuffCmd("invlist", 0);
    std::string out = cinder::ConsoleText();
    EXPECT_NE(out.find("10 ("), std::string::npos);
    EXPECT_NE(out.find("12 ("), std::string::npos);
    EXPECT_EQ(out.find("More than"), std::string::npos);

    // A chain of 60 items stops after the 51st line.
    player->itemChain = 100;
    // Links 100 to 159 and ends the chain at 159. Counting from 100, index 150 is the 51st line
    // and the last one printed; 151 must not appear.
    for (i32 i = 100; i < 160; i++) pool[i].itemChain = i + 1 < 160 ? i + 1 : -1;
    cinder::ClearConsole();
    CON_StuffCmd("invlist", 0);
    out = cinder::ConsoleText();
    EXPECT_NE(out.find("150 ("), std::string::npos);
    EXPECT_EQ(out.find("151 ("), std::string::npos);
    EXPECT_NE(out.find("More than 50 invitems"), std::string::npos);

    p_Players[P_ConsolePlayer()].actor = nullptr;
    cinder::ClearConsole();
    CON_StuffCmd("invlist", 0);
    EXPECT_EQ(cinder::ConsoleText().find("("), std::string::npos);
}

TEST_F(CmdTest, SingleCommands) {
    // Mouse look starts switched on, so the first toggle turns it off and the second on again.
    CON_StuffCmd("looktoggle", 0);
    EXPECT_EQ(in_Buttons[BT_LOOKTOGGLE] & BS_HELD, 0u);
    CON_StuffCmd("looktoggle", 0);
    EXPECT_EQ(in_Buttons[BT_LOOKTOGGLE] & BS_HELD, BS_HELD);

    CON_StuffCmd("speedtoggle", 0);
    EXPECT_EQ(in_Buttons[BT_SPEEDTOGGLE], BS_HELD | BS_PRESSED);
    // With input disabled the toggles and aimcenter must leave their words as they were; the three
    // checks below compare them with the state set up above.
    in_Enabled = 0;
    CON_StuffCmd("speedtoggle", 0);   // the message shows, the word stays
    CON_StuffCmd("looktoggle", 0);
    CON_StuffCmd("aimcenter", 0);
    EXPECT_EQ(in_Buttons[BT_SPEEDTOGGLE], BS_HELD | BS_PRESSED);
    EXPECT_EQ(in_Buttons[BT_LOOKTOGGLE] & BS_HELD, BS_HELD);
    EXPECT_EQ(in_Buttons[BT_AIMCENTER], 0u);
    in_Enabled = 1;

    CON_StuffCmd("suicide", 0);   // only in a running level
    EXPECT_EQ(in_Buttons[BT_SUICIDE], 0u);
    cl_Active = 1;
    CON_StuffCmd("suicide", 0);
    // The word lasts for one command only, so a single order cannot be applied again by the next
    // one.
    EXPECT_EQ(Build().buttons & UC_SUICIDE, UC_SUICIDE);
    EXPECT_EQ(Build().buttons & UC_SUICIDE, 0u);
}

TEST_F(CmdTest, VariablesAreRegisteredAndSaved) {
    // Apart from in_AimSpeed, the values compared are those SetDefaults has just written, so a
    // changed default has to be changed in both tables. Only the four sensitivities are clamped.
    static const struct {
        const char* name;
        f32 def;
        bool clamped;
    } rows[] = {
        {"in_ForwardSpeed", 100, false}, {"in_SideSpeed", 100, false},   {"in_TurnSpeed", 160, false},
        {"in_VerticalSpeed", 80, false}, {"in_SpeedModifier", 3, false}, {"in_AimSpeed", 160, false},
        {"in_FlipMouseX", 0, false},     {"in_FlipMouseY", 1, false},    {"in_FlipJoyX", 0, false},
        {"in_FlipJoyY", 1, false},       {"MouseSensitivityX", 0.5f, true}, {"MouseSensitivityY", 0.5f, true},
        {"JoySensitivityX", 0.5f, true}, {"JoySensitivityY", 0.5f, true},  {"joyStrafe", 0, false},
    };
    for (const auto& r : rows) {
        ConVar* v = CON_FindVariable(r.name);
        ASSERT_NE(v, nullptr) << r.name;
        EXPECT_EQ(v->value, r.def) << r.name;
        EXPECT_EQ(v->flags, CVAR_SAVE) << r.name;
        EXPECT_EQ(v->clamped != 0, r.clamped) << r.name;
    }
    // Set through the console, the value is cut to the upper limit of 1 at once, unlike the direct
    // writes in MouseAxes.
    CON_StuffCmd("MouseSensitivityX 3", 0);
    EXPECT_EQ(in_MouseSensitivityX.value, 1);
}

}  // namespace
