// The input devices, driven through SDL: injected key, mouse and focus events and a virtual joystick.
#include <gtest/gtest.h>
#include <SDL.h>
#include <string>
#include <vector>
#include "client/mnu_man.h"
#include "core/console.h"
#include "core/zone.h"
#include "host/input.h"
#include "host/sys.h"
#include "platform/plat_input.h"
#include "support/cinder_test.h"

namespace {

// Filled by the three commands below, so a test can compare which bindings ran and in what order:
// "dlog w" adds "w". SetUp empties it.
std::vector<std::string> g_log;
// The time in seconds that FakeClock hands to the input code. It moves on in Frame alone, so how
// long a key has been held is exact and does not depend on the speed of the machine.
f64 g_now;

void DevLogCmd(i32 argc, char** argv) { g_log.push_back(argc > 1 ? argv[1] : ""); }
void PlusCmd(i32, char**) { g_log.push_back("+djoy"); }
void MinusCmd(i32, char**) { g_log.push_back("-djoy"); }
f64 FakeClock() { return g_now; }

// Sets the scancode but no key symbol, so what the game makes of the event can come only from the
// key's position. A nonzero repeat marks the press as one the system made itself for a key held
// down.
void PushKey(SDL_Scancode sc, bool down, u8 repeat = 0) {
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.repeat = repeat;
    e.key.keysym.scancode = sc;
    SDL_PushEvent(&e);
}

// SDL_PushEvent calls the event watches before it returns, so the change is noticed here, ahead of
// the next Frame. Losing and regaining the focus can therefore both happen between two reads.
void PushFocus(bool gained) {
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.event = gained ? SDL_WINDOWEVENT_FOCUS_GAINED : SDL_WINDOWEVENT_FOCUS_LOST;
    SDL_PushEvent(&e);
    SDL_FlushEvent(SDL_WINDOWEVENT);   // the window layer's to take; seen by the watch already
}

void PushMotion(i32 dx, i32 dy) {
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.xrel = dx;
    e.motion.yrel = dy;
    SDL_PushEvent(&e);
}

// Takes SDL's numbering: 1 left, 2 middle, 3 right. The game counts from 0 and has the last two
// the other way round: right is in_MouseButtons[1] (mouse2), middle is in_MouseButtons[2]
// (mouse3).
void PushButton(u8 button, bool down) {
    SDL_Event e{};
    e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    e.button.button = button;
    e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
    SDL_PushEvent(&e);
}

void ClearAllBindings() {
    for (i32 k = 0; k < 256; k++)
        if (key_Bindings[k]) KEY_ClearBinding(k);
}

// Gives each test freshly started devices, a clock it controls and a virtual joystick. A test
// pushes SDL events or sets joystick state, calls Frame to have them read, then looks at the
// game's input globals or at g_log. Those globals outlive a test, so SetUp and TearDown must
// between them reset whatever a test changes.
struct DevTest : ::testing::Test {
    // Null until SetUp has opened the device. A failed ASSERT in SetUp skips the test body but
    // still runs TearDown, which is why TearDown checks this and joyIndex first.
    SDL_Joystick* joy = nullptr;
    i32 joyIndex = -1;
    // Runs once per suite, and NoJoystickTest inherits it, so the core start and these
    // registrations happen again for that suite.
    static void SetUpTestSuite() {
        cinder::StartCore();
        CON_AddCommand("dlog", DevLogCmd, 0);
        CON_AddCommand("+djoy", PlusCmd, 0);
        CON_AddCommand("-djoy", MinusCmd, 0);
        static const char* names[] = {"mouse1", "mouse2", "mouse3", "joy1", "joy2", "joy3"};
        // The first three names go to the mouse handler, the rest to the joystick one. Both
        // handlers serve several names and tell the button from argv[0].
        for (i32 i = 0; i < 6; i++) CON_AddCommand(names[i], i < 3 ? IN_MouseBindCmd : IN_JoyBindCmd, 0);
    }
    // Asked by SetUp, not by a constructor, so the override in a derived fixture takes effect.
    virtual bool WithJoystick() { return true; }
    void SetUp() override {
        ClearAllBindings();
        IN_InitCommands();
        CON_HideNow();
        g_log.clear();
        cinder::ClearConsole();
        g_now = 100;
        in_Clock = FakeClock;
        sys_MouseWanted = 1;
        sys_MouseBarred = 0;
        cv_Mouse.value = cv_Joystick.value = 1;
        mnu_BindWait = 0;
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_JOYSTICK), 0) << SDL_GetError();
        if (WithJoystick()) {
            // Two axes, 32 buttons and no hats. The device has to be attached before IN_Init
            // below, which is where the game looks for a joystick.
            joyIndex = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 2, 32, 0);
            ASSERT_GE(joyIndex, 0) << SDL_GetError();
            joy = SDL_JoystickOpen(joyIndex);
            ASSERT_NE(joy, nullptr) << SDL_GetError();
        }
        IN_Init();
        // KeyRepeat is built on this delay: a key held 0.3 s is still silent, at 0.41 s it
        // repeats.
        in_KeyRepeat.value = 0.4f;
    }
    void TearDown() override {
        // The game lets go of its devices first, while the joystick still exists; after that the
        // test closes its own handle and detaches the device.
        IN_Shutdown();
        if (joy) SDL_JoystickClose(joy);
        if (joyIndex >= 0) SDL_JoystickDetachVirtual(joyIndex);
        SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
        in_Clock = SYS_FloatTime;
        cv_Mouse.value = cv_Joystick.value = 0;
        mnu_BindWait = 0;
        // The binding texts are heap strings owned by these slots. The loop goes by reference so
        // that the slot itself becomes null; otherwise the next test would find a pointer to freed
        // memory.
        for (char*& b : in_MouseBindings) {
            if (b) MM_Free(b);
            b = nullptr;
        }
        for (char*& b : in_JoyBindings) {
            if (b) MM_Free(b);
            b = nullptr;
        }
        ClearAllBindings();
    }
    // One game frame: the clock moves first, so the reads see the new time. The default step is
    // far below the 0.4 s repeat delay, and Frame(0) reads without any time passing.
    void Frame(f64 dt = 0.02) {
        g_now += dt;
        IN_ReadKeyboard();
        IN_PollMouseJoy();
    }
    void SetAxes(i16 x, i16 y) {
        SDL_JoystickSetVirtualAxis(joy, 0, x);
        SDL_JoystickSetVirtualAxis(joy, 1, y);
    }
};

// ---- Keyboard ----------------------------------------------------------------------------------

TEST_F(DevTest, KeysByUSPosition) {
    // Several positions share one key: both Shifts, both Enters, and the keypad with the
    // navigation block (KP_7 and HOME both give K_HOME). KP_5 has no such partner and gives '5'.
    static const struct {
        SDL_Scancode sc;
        i32 key;   // 0: no key
    } rows[] = {
        {SDL_SCANCODE_W, 'w'},           {SDL_SCANCODE_Q, 'q'},           {SDL_SCANCODE_1, '1'},
        {SDL_SCANCODE_0, '0'},           {SDL_SCANCODE_MINUS, '-'},       {SDL_SCANCODE_APOSTROPHE, 39},
        {SDL_SCANCODE_GRAVE, 96},        {SDL_SCANCODE_BACKSLASH, '\\'},  {SDL_SCANCODE_SLASH, '/'},
        {SDL_SCANCODE_ESCAPE, K_ESCAPE}, {SDL_SCANCODE_BACKSPACE, K_BACKSPACE}, {SDL_SCANCODE_TAB, K_TAB},
        {SDL_SCANCODE_RETURN, K_ENTER},  {SDL_SCANCODE_KP_ENTER, K_ENTER}, {SDL_SCANCODE_SPACE, K_SPACE},
        {SDL_SCANCODE_LSHIFT, K_SHIFT},  {SDL_SCANCODE_RSHIFT, K_SHIFT},  {SDL_SCANCODE_LALT, K_ALT},
        {SDL_SCANCODE_RALT, K_ALT},      {SDL_SCANCODE_CAPSLOCK, K_CAPS}, {SDL_SCANCODE_F1, K_F1},
        {SDL_SCANCODE_F10, K_F10},       {SDL_SCANCODE_F11, K_F11},       {SDL_SCANCODE_F12, K_F12},
        {SDL_SCANCODE_SCROLLLOCK, K_SCROLL}, {SDL_SCANCODE_PRINTSCREEN, K_PRINTSCREEN},
        {SDL_SCANCODE_KP_7, K_HOME},     {SDL_SCANCODE_KP_8, K_UPARROW},  {SDL_SCANCODE_KP_5, '5'},
        {SDL_SCANCODE_KP_MINUS, '-'},    {SDL_SCANCODE_KP_PLUS, '+'},     {SDL_SCANCODE_KP_MULTIPLY, '*'},
        {SDL_SCANCODE_KP_DIVIDE, '/'},   {SDL_SCANCODE_KP_0, K_INS},      {SDL_SCANCODE_KP_PERIOD, K_DEL},
        {SDL_SCANCODE_HOME, K_HOME},     {SDL_SCANCODE_UP, K_UPARROW},    {SDL_SCANCODE_PAGEUP, K_PGUP},
        {SDL_SCANCODE_LEFT, K_LEFTARROW}, {SDL_SCANCODE_RIGHT, K_RIGHTARROW}, {SDL_SCANCODE_END, K_END},
        {SDL_SCANCODE_DOWN, K_DOWNARROW}, {SDL_SCANCODE_PAGEDOWN, K_PGDN}, {SDL_SCANCODE_INSERT, K_INS},
        {SDL_SCANCODE_DELETE, K_DEL},
        {SDL_SCANCODE_LCTRL, 0},         {SDL_SCANCODE_RCTRL, 0},         {SDL_SCANCODE_PAUSE, 0},
        {SDL_SCANCODE_NUMLOCKCLEAR, 0},  {SDL_SCANCODE_LGUI, 0},          {SDL_SCANCODE_F13, 0},
    };
    // Each key is released before the next is pressed, so the count of keys down belongs to one
    // row alone.
    for (const auto& r : rows) {
        PushKey(r.sc, true);
        Frame();
        i32 down = 0;
        // The whole table is searched, not just the expected slot, so a press that also sets a
        // second key fails, as does a row with key 0 that sets one at all.
        for (i32 k = 0; k < 256; k++)
            if (IN_KeyState[k].down) {
                EXPECT_EQ(k, r.key) << SDL_GetScancodeName(r.sc);
                EXPECT_EQ(IN_KeyState[k].down, 0x80);
                down++;
            }
        EXPECT_EQ(down, r.key ? 1 : 0) << SDL_GetScancodeName(r.sc);
        PushKey(r.sc, false);
        Frame();
        if (r.key) {
            EXPECT_EQ(IN_KeyState[r.key].down, 0) << SDL_GetScancodeName(r.sc);
        }
    }
    // Both Shift keys went down and up in the rows above; neither may leave the shift state
    // behind.
    EXPECT_EQ(key_ShiftDown, 0);
}

TEST_F(DevTest, KeyEventsRunBindings) {
    CON_StuffCmd("bind w +forward", 0);
    PushKey(SDL_SCANCODE_W, true);
    Frame();
    EXPECT_EQ(in_Buttons[BT_FORWARD], BS_HELD | BS_PRESSED);
    PushKey(SDL_SCANCODE_W, false);
    Frame();
    // Only the held bit is tested after the release; BS_PRESSED is left out of the check.
    EXPECT_EQ(in_Buttons[BT_FORWARD] & BS_HELD, 0u);
    // The system's own repeats are not ours.
    KEY_SetBinding('e', "dlog e");
    PushKey(SDL_SCANCODE_E, true, 1);
    Frame();
    EXPECT_TRUE(g_log.empty());
}

TEST_F(DevTest, KeyRepeat) {
    KEY_SetBinding('w', "dlog w");
    KEY_SetBinding(K_ESCAPE, "dlog esc");
    PushKey(SDL_SCANCODE_W, true);
    PushKey(SDL_SCANCODE_ESCAPE, true);
    // No time passes, so both keys go down at exactly 100 and the held times below count from
    // there.
    Frame(0);
    EXPECT_EQ(g_log, (std::vector<std::string>{"w", "esc"}));
    g_log.clear();
    Frame(0.3);   // 0.3 s held
    EXPECT_TRUE(g_log.empty());
    Frame(0.11);   // 0.41 s: one repeat per frame from now on
    Frame(0.05);
    Frame(0.05);
    // Reads at 0.41, 0.46 and 0.51 s give one "w" each: once the delay is over, it is not waited
    // for again. ESCAPE was down all along and adds nothing.
    EXPECT_EQ(g_log, (std::vector<std::string>{"w", "w", "w"}));
    PushKey(SDL_SCANCODE_W, false);
    g_log.clear();
    Frame();
    Frame();
    EXPECT_TRUE(g_log.empty());   // released; ESCAPE never repeats
}

TEST_F(DevTest, ManyEventsInOneFrame) {
    KEY_SetBinding('a', "dlog a");
    for (i32 i = 0; i < 100; i++) {
        PushKey(SDL_SCANCODE_A, true);
        PushKey(SDL_SCANCODE_A, false);
    }
    // A press and its release are two events, so 64 events make 32 presses. The 200 events need
    // four reads, with 32, 64, 96 and then 100 entries in the log.
    Frame();   // at most 64 events a read; the rest wait for the next
    EXPECT_EQ(g_log.size(), 32u);
    Frame();
    Frame();
    Frame();
    EXPECT_EQ(g_log.size(), 100u);
}

TEST_F(DevTest, InputLostReleasesEveryKey) {
    CON_StuffCmd("bind w +forward", 0);
    PushKey(SDL_SCANCODE_W, true);
    Frame();
    ASSERT_EQ(in_Buttons[BT_FORWARD] & BS_HELD, BS_HELD);
    // The focus goes and comes back between two reads: the next read finds the input lost.
    PushFocus(false);
    PushFocus(true);
    // No key-up for W was ever pushed: the release comes from the loss itself. Without it +forward
    // would stay held for good, since a key let go in another window is never reported here.
    Frame();
    EXPECT_EQ(in_Buttons[BT_FORWARD] & BS_HELD, 0u);
    EXPECT_EQ(IN_KeyState[(u8)'w'].down, 0);
    // Leaves a frame between the loss and the next press, so that W arrives at a keyboard already
    // taken back.
    Frame();
    PushKey(SDL_SCANCODE_W, true);
    Frame();
    EXPECT_EQ(in_Buttons[BT_FORWARD] & BS_HELD, BS_HELD);
}

TEST_F(DevTest, NoInputWithoutFocus) {
    CON_StuffCmd("bind w +forward", 0);
    PushFocus(false);
    PushKey(SDL_SCANCODE_W, true);
    Frame();   // lost: cannot be taken back while the window has no focus
    Frame();
    // The whole word is compared, not just BS_HELD: the press must not have left even BS_PRESSED.
    EXPECT_EQ(in_Buttons[BT_FORWARD], 0u);
    PushFocus(true);
    IN_ActivateKeyboard();
    // Pressed anew, since the press made without focus must not count later.
    PushKey(SDL_SCANCODE_W, true);
    Frame();
    EXPECT_EQ(in_Buttons[BT_FORWARD] & BS_HELD, BS_HELD);
}

TEST_F(DevTest, FocusChangesReleaseAndDropKeys) {
    CON_StuffCmd("bind w +forward", 0);
    KEY_SetBinding('e', "dlog e");
    PushKey(SDL_SCANCODE_W, true);
    Frame();
    // Releases held keys at once; no Frame is needed before the check.
    IN_DeactivateKeyboard();
    EXPECT_EQ(in_Buttons[BT_FORWARD] & BS_HELD, 0u);
    PushKey(SDL_SCANCODE_E, true);   // typed elsewhere
    // The E press is still waiting in SDL's queue here. Activation throws it away, so the next
    // read neither runs the binding nor marks the key as down.
    IN_ActivateKeyboard();
    Frame();
    EXPECT_TRUE(g_log.empty());
    EXPECT_EQ(IN_KeyState[(u8)'e'].down, 0);
}

// ---- Mouse -------------------------------------------------------------------------------------

TEST_F(DevTest, MouseMotionIsRelativeWithXNegated) {
    PushMotion(10, -5);
    PushMotion(10, -5);
    Frame();
    // The motions of one frame are added up and X changes sign: -(10 + 10) = -20. Y keeps its
    // sign: -5 + -5 = -10.
    EXPECT_EQ(in_MouseX, -20);
    EXPECT_EQ(in_MouseY, -10);
    // The values are per frame, so a frame without motion puts them back to 0.
    Frame();
    EXPECT_EQ(in_MouseX, 0);
    EXPECT_EQ(in_MouseY, 0);
    cv_Mouse.value = 0;   // switched off: not read
    // A marker value: if the frame read the mouse, or merely cleared the motion, the 3 would be
    // gone.
    in_MouseX = 3;
    PushMotion(10, 10);
    Frame();
    EXPECT_EQ(in_MouseX, 3);
}

// In a window the game starts without the mouse; turning "Mouse" on opens it, turning it off lets it
// go, releasing a button held.
TEST_F(DevTest, AWindowedGameGetsTheMouseWhenItIsTurnedOn) {
    // SetUp has already started the devices with the mouse wanted, so they are shut down and
    // started again under the windowed settings.
    IN_Shutdown();
    sys_MouseWanted = 0;
    cv_Mouse.value = 0;
    IN_Init();
    PushMotion(10, -5);
    Frame();
    EXPECT_EQ(in_MouseX, 0) << "no mouse until it is turned on";
    cv_Mouse.value = 1;
    // The motion is pushed only after this frame, because the mouse has to be open before it can
    // report any.
    Frame();   // opened
    PushMotion(10, -5);
    Frame();
    EXPECT_EQ(in_MouseX, -10);
    EXPECT_EQ(in_MouseY, -5);
    PushButton(1, true);
    Frame();
    EXPECT_EQ(in_MouseButtons[0], 1);
    cv_Mouse.value = 0;
    // No button-up event is pushed; turning the mouse off must do the release by itself.
    Frame();
    EXPECT_EQ(in_MouseButtons[0], 0) << "the held button is let go with the mouse";
    EXPECT_EQ(in_MouseX, 0);
    PushMotion(10, -5);
    Frame();
    EXPECT_EQ(in_MouseX, 0);
}

// The start-up switches: in a window the mouse waits for "Mouse" to be turned on; -nomouse never opens
// it, even when "Mouse" is on (a saved "Mouse 1").
TEST_F(DevTest, TheMouseSwitchesDecideWhetherTurningMouseOnOpensIt) {
    struct Case {
        std::vector<std::string> args;
        bool opensWhenTurnedOn;
    };
    const Case cases[] = {
        {{"-windowed"}, true},
        {{"-nomouse"}, false},
        {{"-windowed", "-nomouse"}, false},
    };
    for (const Case& c : cases) {
        std::string label = c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : "");
        IN_Shutdown();
        // The arguments are set just long enough for SYS_ReadMouseSwitches to see them, then
        // emptied so that nothing later picks them up.
        cinder::SetArgs(c.args);
        SYS_ReadMouseSwitches();
        cinder::SetArgs({});
        // Zero in all three cases, so this value cannot tell "-windowed" from "-nomouse"; the
        // motion read further down does.
        EXPECT_EQ(sys_MouseWanted, 0) << label;
        cv_Mouse.value = 1;
        IN_Init();
        Frame();   // opened now if it is to be
        PushMotion(10, -5);
        Frame();
        EXPECT_EQ(in_MouseX, c.opensWhenTurnedOn ? -10 : 0) << label;
        // Where the mouse is not opened, the motion may still be queued. The values and the queue
        // are both cleared so that one case cannot pass or fail on the leftovers of another. The
        // range runs from motion through button down to button up.
        in_MouseX = in_MouseY = 0;
        SDL_FlushEvents(SDL_MOUSEMOTION, SDL_MOUSEBUTTONUP);
    }
    sys_MouseBarred = 0;
}

TEST_F(DevTest, MouseButtonsRunTheirBindings) {
    CON_StuffCmd("mouse1 +attack", 0);
    CON_StuffCmd("mouse3 \"dlog middle\"", 0);
    EXPECT_STREQ(in_MouseBindings[0], "+attack");
    // The quoted text is stored with a space on either side, whereas the single word +attack above
    // is stored as it is.
    EXPECT_STREQ(in_MouseBindings[2], " dlog middle ");
    PushButton(SDL_BUTTON_LEFT, true);
    PushButton(SDL_BUTTON_MIDDLE, true);
    Frame();
    EXPECT_EQ(in_Buttons[BT_ATTACK], BS_HELD | BS_PRESSED);
    EXPECT_EQ(g_log, (std::vector<std::string>{"middle"}));
    Frame();   // held: runs once
    EXPECT_EQ(g_log.size(), 1u);
    PushButton(SDL_BUTTON_LEFT, false);
    Frame();
    EXPECT_EQ(in_Buttons[BT_ATTACK] & BS_HELD, 0u);
    EXPECT_EQ(in_MouseButtons[0], 0);
    // The middle button was never released, so letting the left one go must not touch it.
    EXPECT_EQ(in_MouseButtons[2], 1);
}

TEST_F(DevTest, MenuWaitingForAButtonGetsIt) {
    CON_StuffCmd("mouse2 \"dlog right\"", 0);
    // While the menu waits, the button is its answer and not a game action: the binding does not
    // run, the button is not recorded as down, and the wait ends with this one press.
    mnu_BindWait = 1;
    PushButton(SDL_BUTTON_RIGHT, true);
    Frame();
    EXPECT_TRUE(g_log.empty());
    EXPECT_EQ(in_MouseButtons[1], 0);
    EXPECT_EQ(mnu_BindWait, 0);
}

TEST_F(DevTest, MouseTakenBackAfterLoss) {
    PushFocus(false);
    Frame();   // lost
    PushFocus(true);
    // Nothing but the frame takes the mouse back, unlike the explicit IN_ActivateKeyboard in the
    // keyboard tests. Motion is pushed only after it.
    Frame();   // not acquired: taken back
    PushMotion(4, 0);
    Frame();
    EXPECT_EQ(in_MouseX, -4);
}

// ---- Joystick ----------------------------------------------------------------------------------

TEST_F(DevTest, JoystickFoundAndAxesAveraged) {
    EXPECT_EQ(sys_JoystickPresent, 1);
    // Each value is averaged with the last average, not with the last raw reading: 1001 gives
    // (1001 + 0) / 2 = 500, then (1001 + 500) / 2 = 750. A reading within 1000 of the centre gives
    // 0 but leaves that average alone, so after the zero row X continues from 750: (-1001 + 750) /
    // 2 = -125.5, rounded to -126. The order of the rows therefore matters.
    static const struct {
        i16 x, y;
        i32 joyX, joyY;
    } frames[] = {
        {0, 0, 0, 0},
        {1000, -1000, 0, 0},       // inside the dead zone
        {1001, 0, 500, 0},         // (1001 + 0) / 2
        {1001, -32768, 750, -16384},
        {0, 0, 0, 0},              // the last values stay
        {-1001, 32767, -126, 8191},   // rounds toward minus infinity
    };
    for (const auto& f : frames) {
        SetAxes(f.x, f.y);
        Frame();
        EXPECT_EQ(in_JoyX, f.joyX) << f.x;
        EXPECT_EQ(in_JoyY, f.joyY) << f.y;
    }
    cv_Joystick.value = 0;
    SetAxes(20000, 20000);
    // With the joystick switched off the axes are neither read nor cleared, so the -126 of the
    // last row remains.
    Frame();
    EXPECT_EQ(in_JoyX, -126);
}

TEST_F(DevTest, JoystickButtonsRepeatWhileHeld) {
    CON_StuffCmd("joy3 +djoy", 0);
    // SDL counts buttons from 0, so button 2 is joy3.
    SDL_JoystickSetVirtualButton(joy, 2, SDL_PRESSED);
    // The last of the 32 buttons. It has no binding, yet its state is still recorded.
    SDL_JoystickSetVirtualButton(joy, 31, SDL_PRESSED);
    Frame();
    Frame();
    Frame();
    // A held joystick button runs its command every frame, where a held mouse button runs it once.
    EXPECT_EQ(g_log, (std::vector<std::string>{"+djoy", "+djoy", "+djoy"}));
    EXPECT_EQ(in_JoyButtons[31], 1);
    SDL_JoystickSetVirtualButton(joy, 2, SDL_RELEASED);
    g_log.clear();
    Frame();
    Frame();
    // The release runs once, with the plus of the command turned into a minus, and is not repeated
    // in the second frame.
    EXPECT_EQ(g_log, (std::vector<std::string>{"-djoy"}));
    // Held action words take the repeated presses as one.
    CON_StuffCmd("joy1 +jump", 0);
    SDL_JoystickSetVirtualButton(joy, 0, SDL_PRESSED);
    Frame();
    Frame();
    EXPECT_EQ(in_Buttons[BT_JUMP], BS_HELD | BS_PRESSED);
    SDL_JoystickSetVirtualButton(joy, 0, SDL_RELEASED);
    // The release of joy1 is read before the menu starts waiting, so the next press is the only
    // change it can see.
    Frame();
    mnu_BindWait = 1;
    SDL_JoystickSetVirtualButton(joy, 1, SDL_PRESSED);
    Frame();
    EXPECT_EQ(in_JoyButtons[1], 0);
}

TEST_F(DevTest, ButtonBindCommands) {
    CON_StuffCmd("joy3", 0);
    EXPECT_NE(cinder::ConsoleText().find("joy3 is unbound\n"), std::string::npos);
    // Only the first argument is bound; the extra word is dropped, as the text printed below
    // shows.
    CON_StuffCmd("joy3 \"dlog x\" ignored", 0);
    cinder::ClearConsole();
    // The name is matched without regard to case, but the reply repeats it as typed.
    CON_StuffCmd("JOY3", 0);
    EXPECT_NE(cinder::ConsoleText().find("JOY3 bound to  dlog x \n"), std::string::npos);
    char name[] = "joy0";
    // Numbers outside the registered names can't be typed as commands here, so the handlers are
    // called directly. They take char**, hence the writable arrays.
    char* argv[] = {name};
    IN_JoyBindCmd(1, argv);   // no such button
    EXPECT_NE(cinder::ConsoleText().find("usage:  joy0 <command>\n"), std::string::npos);
    char mname[] = "mouse4";
    char arg[] = "+attack";
    char* margv[] = {mname, arg};
    IN_MouseBindCmd(2, margv);
    EXPECT_NE(cinder::ConsoleText().find("usage:  mouse4 <command>\n"), std::string::npos);
}

// The texts themselves are a table; what is logic is the silence for 0, the prefix and the fallback.
TEST(DiErrorTest, TextsByResult) {
    // For a code without a text of its own the low 12 bits are printed in decimal: 0x80071234 &
    // 0xFFF = 0x234 = 564. Code 0 must print nothing at all.
    static const struct {
        u32 code;
        const char* text;
    } rows[] = {
        {0, ""},
        {0x80070057, "DI: Invalid param/arg\n"},
        {0x80071234, "DI: err=564\n"},   // the low 12 bits
        {3, "DI: err=3\n"},
    };
    u16 saved = DebugOutputFlags;
    DebugOutputFlags = 0;   // the debug log goes to stderr
    for (const auto& r : rows) {
        ::testing::internal::CaptureStderr();
        DI_Error(r.code);
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), r.text) << std::hex << r.code;
    }
    DebugOutputFlags = saved;
}

// Same set-up with no virtual device attached, so IN_Init has none to find. joy stays null here,
// so SetAxes is not for these tests.
struct NoJoystickTest : DevTest {
    bool WithJoystick() override { return false; }
};

// Starts the devices again and returns what went to the debug log.
std::string RestartDevices() {
    // The shutdown comes before the capture, so the text returned holds only what IN_Init logs.
    IN_Shutdown();
    u16 saved = DebugOutputFlags;
    DebugOutputFlags = 0;
    ::testing::internal::CaptureStderr();
    IN_Init();
    DebugOutputFlags = saved;
    return ::testing::internal::GetCapturedStderr();
}

TEST_F(DevTest, JoystickFoundIsLogged) {
    // SetUp has already run IN_Init once without a capture, so the devices must be started again
    // to see the message.
    EXPECT_NE(RestartDevices().find("Joystick found\n"), std::string::npos);
    EXPECT_EQ(sys_JoystickPresent, 1);
}

TEST_F(NoJoystickTest, NoJoystickFound) {
    EXPECT_NE(RestartDevices().find("No Joysticks found\n"), std::string::npos);
    EXPECT_EQ(sys_JoystickPresent, 0);
    in_JoyX = 0;
    // The joystick is still switched on in cv_Joystick, so this checks that a frame copes with
    // having no device.
    Frame();
    EXPECT_EQ(in_JoyX, 0);
}

}  // namespace
