// Key events, bindings, action buttons, the player command and the input devices.
#pragma once
#include "core/console.h"
#include "core/types.h"
#include "net/msg_cat.h"

struct Actor;
struct PlayerSlot;

// ---- Key codes ---------------------------------------------------------------------------------
// Printable keys carry their unshifted US character in lower case; the named keys these codes.
enum KeyCodes {
    K_TAB = 9, K_ENTER = 13, K_ESCAPE = 27, K_SPACE = 32, K_QUOTE = 34, K_SEMICOLON = 59, K_BACKSPACE = 127,
    K_CTRL = 157, K_LEFTARROW = 172, K_UPARROW = 173, K_RIGHTARROW = 174, K_DOWNARROW = 175, K_SHIFT = 182,
    K_ALT = 184, K_F1 = 187, K_F2 = 188, K_F3 = 189, K_F4 = 190, K_F5 = 191, K_F6 = 192, K_F7 = 193, K_F8 = 194,
    K_F9 = 195, K_F10 = 196, K_HOME = 199, K_PGUP = 201, K_END = 207, K_PGDN = 209, K_INS = 210, K_DEL = 211,
    K_F11 = 215, K_F12 = 216, K_PRINTSCREEN = 224, K_SCROLL = 225, K_CAPS = 226, K_PAUSE = 255,
};

// ---- Bindings and action buttons ---------------------------------------------------------------
// A binding holds at most this many characters (with its terminator); longer text is cut.
constexpr i32 KEY_MAXBINDING = 1024;

extern char* key_Bindings[256];   // zone blocks "bind", or null
extern u8 key_ShiftMap[256];
extern u8 key_ShiftDown;
extern u8 in_Enabled;

// One state word per action: bit 1 held, 2 released and 4 pressed since the command builder read it.
typedef u32 ButtonState;
enum ButtonStateBits : u32 { BS_HELD = 1, BS_RELEASED = 2, BS_PRESSED = 4 };
enum ButtonWord {
    BT_FORWARD, BT_BACKWARD, BT_STRAFELEFT, BT_STRAFERIGHT, BT_TURNLEFT, BT_TURNRIGHT, BT_UP, BT_DOWN,
    BT_ATTACK, BT_ATTACK2, BT_JUMP, BT_SPEED, BT_STRAFE, BT_LOOK, BT_6DOF, BT_YAWPOS, BT_YAWNEG,
    BT_PITCHPOS, BT_PITCHNEG, BT_ROLLPOS, BT_ROLLNEG, BT_USE, BT_AIMUP, BT_AIMDOWN, BT_RAISECAMERA,
    BT_MIDCAMERA, BT_LOWERCAMERA,
    BT_NUMACTIONS,   // the words above have "+"/"-" command pairs
    BT_STATBAR = BT_NUMACTIONS, BT_AIMCENTER, BT_SUICIDE, BT_SPEEDTOGGLE, BT_LOOKTOGGLE,
    BT_NUMWORDS
};
extern ButtonState in_Buttons[BT_NUMWORDS];

// Axis values of this frame, read and cleared by the command builder.
extern i32 in_MouseX, in_MouseY, in_JoyX, in_JoyY;

void KEY_Event(i32 key, u8 down);
void KEY_ButtonEvent(const char* binding, u8 down);
void KEY_ButtonEventRepeat(const char* binding, u8 down, u8 repeat);
void KEY_SetBinding(i32 key, const char* text);
void KEY_ClearBinding(i32 key);
const char* KEY_NameForKey(i32 key);
void IN_PressButton(i32 word);
void IN_ReleaseButton(i32 word);
void IN_ReleaseAll();
void IN_StatButtonDown();
void IN_StatButtonUp();
i32 IN_AnyButtonActive();
void IN_InitCommands();

// ---- Player command and inventory --------------------------------------------------------------
enum UserCmdButtons : u32 {
    UC_FORWARD = 0x1, UC_BACKWARD = 0x2, UC_STRAFELEFT = 0x4, UC_STRAFERIGHT = 0x8, UC_UP = 0x10,
    UC_DOWN = 0x20, UC_TURNLEFT = 0x40, UC_TURNRIGHT = 0x80, UC_JUMP = 0x100, UC_PITCHPOS = 0x200,
    UC_PITCHNEG = 0x400, UC_YAWPOS = 0x800, UC_YAWNEG = 0x1000, UC_STATBAR = 0x2000, UC_MIDCAMERA = 0x4000,
    UC_ATTACK = 0x8000, UC_ATTACK2 = 0x10000, UC_AIMCENTER = 0x20000, UC_SUICIDE = 0x200000,
    UC_JOYSTRAFE = 0x400000, UC_RUN = 0x800000, UC_RAISECAMERA = 0x1000000, UC_LOWERCAMERA = 0x2000000,
    UC_6DOF = 0x4000000, UC_ATTACKRELEASED = 0x8000000, UC_MOUSELOOK = 0x10000000, UC_USE = 0x20000000,
    UC_AIMUP = 0x40000000, UC_AIMDOWN = 0x80000000u,
};
enum PlayerCmdFlags : u32 {
    PCF_RUN = 0x1, PCF_ATTACK = 0x2, PCF_ATTACKRELEASED = 0x4, PCF_JUMP = 0x8, PCF_ATTACK2 = 0x20,
    PCF_USE = 0x80, PCF_SUICIDE = 0x100, PCF_STATBAR = 0x200,
};
enum InventoryImpulse : u32 {
    II_PREVITEM = 10000, II_NEXTITEM = 10001, II_DROPITEM = 10002, II_USEITEM = 10003,
    II_PREVWEAPON = 10010, II_NEXTWEAPON = 10011, II_DROPWEAPON = 10012,
};
// MSG_IMPULSE and the other message types: net/msg_cat.h
// The largest axis value a client builds: a full deflection at sensitivity 1.
constexpr i32 IN_MAXAXIS = 131072;

extern ConVar in_ForwardSpeed, in_SideSpeed, in_TurnSpeed, in_VerticalSpeed, in_SpeedModifier, in_AimSpeed,
    in_FlipMouseX, in_FlipMouseY, in_FlipJoyX, in_FlipJoyY, in_MouseSensitivityX, in_MouseSensitivityY,
    in_JoySensitivityX, in_JoySensitivityY, in_JoyStrafe;
// Where the inventory commands post their actor messages (tests watch it).
extern void (*in_PostMessage)(Actor* target, i32 message, f32 p1, f32 p2, f32 p3, f32 p4);

void IN_InitPlayerCommand();   // variables and single commands, from IN_InitCommands
void IN_BuildCommand(u32* buttons, u8* spare, f32* angle, i32* mouseX, i32* mouseY, i32* joyX, i32* joyY);
void IN_ApplyCommand(PlayerSlot* slot, u32 buttons, u8 spare, i32 mouseX, i32 mouseY, i32 joyX, i32 joyY);
void IN_SetImpulse(PlayerSlot* slot, u32 impulse);
void IN_CycleInventory(u32 impulse, Actor* actor);
void IN_SendInventoryCmd(u32 impulse);
void IN_InitInventoryCommands();

// ---- Input devices -----------------------------------------------------------------------------
struct KeyStateRecord {
    u8 down;    // 0 or 0x80
    f32 time;   // real time of the last press
};
extern KeyStateRecord IN_KeyState[256];
extern char* in_MouseBindings[3];    // zone blocks "mousebind"
extern char* in_JoyBindings[32];     // zone blocks "joybind"
extern u8 in_MouseButtons[3];
extern u8 in_JoyButtons[32];
extern ConVar in_KeyRepeat;
// The real-time clock of the keyboard reader (tests replace it).
extern f64 (*in_Clock)();

void IN_Init();
void IN_Shutdown();
void IN_ReadKeyboard();
void IN_ReadMouse();
void IN_ReadJoystick();
void IN_PollMouseJoy();
void IN_ActivateKeyboard();
void IN_DeactivateKeyboard();
void IN_AcquireMouse();
void IN_UnacquireMouse();
void IN_ClearKeys();
void IN_FlushKeyboard();
void IN_CheckKeyboardPolled();
void IN_MouseBindCmd(i32 argc, char** argv);
void IN_JoyBindCmd(i32 argc, char** argv);
void DI_Error(u32 code);
