// Input devices: the keyboard's buffered events become key events (with a key repeat of our own),
// mouse motion and joystick position become the axis values of the command builder, and mouse and
// joystick buttons run their bindings or, while a menu waits for one, are reported to the menu.
#include <cstring>
#include "client/mnu_man.h"
#include "core/console.h"
#include "core/zone.h"
#include "host/input.h"
#include "host/sys.h"
#include "platform/plat_input.h"

KeyStateRecord IN_KeyState[256];
char* in_MouseBindings[3];
char* in_JoyBindings[32];
u8 in_MouseButtons[3];
u8 in_JoyButtons[32];
ConVar in_KeyRepeat;
f64 (*in_Clock)() = SYS_FloatTime;

static bool in_Up;             // the platform input layer runs
static bool in_HaveKeyboard, in_HaveMouse;
static bool in_JoyFound;
static i32 in_JoyLastX, in_JoyLastY;

// Scan code to key code; keys not listed give nothing (Ctrl and Pause come as window messages).
static constexpr u8 IN_BuildScanRow(i32 scan) {
    constexpr struct {
        u8 scan, key;
    } rows[] = {
        {0x01, K_ESCAPE}, {0x02, '1'}, {0x03, '2'}, {0x04, '3'}, {0x05, '4'}, {0x06, '5'}, {0x07, '6'},
        {0x08, '7'}, {0x09, '8'}, {0x0A, '9'}, {0x0B, '0'}, {0x0C, '-'}, {0x0D, '='}, {0x0E, K_BACKSPACE},
        {0x0F, K_TAB}, {0x10, 'q'}, {0x11, 'w'}, {0x12, 'e'}, {0x13, 'r'}, {0x14, 't'}, {0x15, 'y'},
        {0x16, 'u'}, {0x17, 'i'}, {0x18, 'o'}, {0x19, 'p'}, {0x1A, '['}, {0x1B, ']'}, {0x1C, K_ENTER},
        {0x1E, 'a'}, {0x1F, 's'}, {0x20, 'd'}, {0x21, 'f'}, {0x22, 'g'}, {0x23, 'h'}, {0x24, 'j'},
        {0x25, 'k'}, {0x26, 'l'}, {0x27, ';'}, {0x28, '\''}, {0x29, '`'}, {0x2A, K_SHIFT}, {0x2B, '\\'},
        {0x2C, 'z'}, {0x2D, 'x'}, {0x2E, 'c'}, {0x2F, 'v'}, {0x30, 'b'}, {0x31, 'n'}, {0x32, 'm'},
        {0x33, ','}, {0x34, '.'}, {0x35, '/'}, {0x36, K_SHIFT}, {0x37, '*'}, {0x38, K_ALT}, {0x39, K_SPACE},
        {0x3A, K_CAPS}, {0x3B, K_F1}, {0x3C, K_F2}, {0x3D, K_F3}, {0x3E, K_F4}, {0x3F, K_F5}, {0x40, K_F6},
        {0x41, K_F7}, {0x42, K_F8}, {0x43, K_F9}, {0x44, K_F10}, {0x46, K_SCROLL}, {0x47, K_HOME},
        {0x48, K_UPARROW}, {0x49, K_PGUP}, {0x4A, '-'}, {0x4B, K_LEFTARROW}, {0x4C, '5'},
        {0x4D, K_RIGHTARROW}, {0x4E, '+'}, {0x4F, K_END}, {0x50, K_DOWNARROW}, {0x51, K_PGDN},
        {0x52, K_INS}, {0x53, K_DEL}, {0x57, K_F11}, {0x58, K_F12}, {0x9C, K_ENTER}, {0xB5, '/'},
        {0xB7, K_PRINTSCREEN}, {0xB8, K_ALT}, {0xC7, K_HOME}, {0xC8, K_UPARROW}, {0xC9, K_PGUP},
        {0xCB, K_LEFTARROW}, {0xCD, K_RIGHTARROW}, {0xCF, K_END}, {0xD0, K_DOWNARROW}, {0xD1, K_PGDN},
        {0xD2, K_INS}, {0xD3, K_DEL},
    };
    for (const auto& r : rows)
        if (r.scan == scan) return r.key;
    return 0;
}

struct ScanTable {
    u8 key[256];
};
static constexpr ScanTable IN_BuildScanTable() {
    ScanTable t{};
    for (i32 s = 0; s < 256; s++) t.key[s] = IN_BuildScanRow(s);
    return t;
}
static constexpr ScanTable in_ScanToKey = IN_BuildScanTable();

// ---- Errors ------------------------------------------------------------------------------------

void DI_Error(u32 code) {
    static const struct {
        u32 code;
        const char* text;
    } texts[] = {
        {0x80040110, "no aggregation\n"},
        {0x80004001, "unsupported\n"},
        {0x80004002, "No interface\n"},
        {0x80004005, "Generic\n"},
        {0x80070002, "Object not found\n"},
        {0x80040154, "Device not registred\n"},
        {0x8007000C, "Not acquired\n"},
        {0x80070005, "Read only/OtherAppHasPriority/HandleExists\n"},
        {0x80070015, "Not initialized\n"},
        {0x8007000E, "Out of memory\n"},
        {0x80070057, "Invalid param/arg\n"},
        {0x8007001E, "Input lost\n"},
        {0x800700AA, "acquired\n"},
        {0x80070077, "bad driver version\n"},
        {1, "BufferOverflow/NotAttached/PropNoEffect\n"},
        {2, "Polled device\n"},
        {0x800704DF, "already initialized\n"},
        {0x80070481, "Beta version\n"},
    };
    if (code == 0) return;
    for (const auto& t : texts)
        if (t.code == code) {
            SYS_Printf("DI: %s", t.text);
            return;
        }
    SYS_Printf("DI: err=%d\n", (i32)(code & 0xFFF));
}

// Acquiring what is already acquired is no error.
static void IN_ReportAcquire(u32 r) {
    if (r != PIN_FALSE) DI_Error(r);
}

// ---- Keyboard ----------------------------------------------------------------------------------

// Every key of the scan-code table goes up, so no action stays held.
void IN_ClearKeys() {
    memset(IN_KeyState, 0, sizeof(IN_KeyState));
    for (i32 s = 0; s < 256; s++)
        if (in_ScanToKey.key[s]) KEY_Event(in_ScanToKey.key[s], 0);
}

void IN_FlushKeyboard() {
    if (in_HaveKeyboard) PLAT_KeyboardFlush();
}

void IN_CheckKeyboardPolled() {
    if (in_HaveKeyboard && PLAT_KeyboardPolled()) CON_Printf("Keyboard is a polled device\n");
}

static void IN_KeyboardReset() {
    PLAT_KeyboardFlush();
    IN_ClearKeys();
}

void IN_ReadKeyboard() {
    if (!in_HaveKeyboard) return;
    f32 now = (f32)in_Clock();
    PlatKeyEvent events[PLAT_KEYBUFFER];
    i32 count = PLAT_KEYBUFFER;
    u32 r = PLAT_KeyboardRead(events, &count);
    if (r == PIN_OK) {
        for (i32 i = 0; i < count; i++) {
            if (events[i].scanCode >= 256) continue;
            u8 key = in_ScanToKey.key[events[i].scanCode];
            if (!key) continue;
            u8 down = events[i].data & 0x80;
            IN_KeyState[key].down = down;
            if (down) IN_KeyState[key].time = now;
            KEY_Event(key, down);
        }
    } else if (r == PIN_NOTACQUIRED) {
        IN_ReportAcquire(PLAT_KeyboardAcquire());
        IN_KeyboardReset();
        count = PLAT_KEYBUFFER;
        if (PLAT_KeyboardRead(events, &count) != PIN_OK) return;
    } else if (r == PIN_INPUTLOST) {
        PLAT_KeyboardAcquire();
        IN_KeyboardReset();
        return;
    }
    // Key repeat: the press time is not renewed, so past the delay a held key repeats every frame.
    for (i32 k = 1; k < 256; k++)
        if (k != K_ESCAPE && IN_KeyState[k].down && now - IN_KeyState[k].time >= in_KeyRepeat.value) KEY_Event(k, 1);
}

void IN_ActivateKeyboard() {
    if (!in_HaveKeyboard) return;
    IN_ReportAcquire(PLAT_KeyboardAcquire());
    IN_KeyboardReset();
}

void IN_DeactivateKeyboard() {
    if (!in_HaveKeyboard) return;
    IN_KeyboardReset();
    PLAT_KeyboardUnacquire();
}

// ---- Mouse -------------------------------------------------------------------------------------

void IN_AcquireMouse() {
    if (in_HaveMouse) IN_ReportAcquire(PLAT_MouseAcquire());
}

void IN_UnacquireMouse() {
    if (in_HaveMouse) PLAT_MouseUnacquire();
}

void IN_ReadMouse() {
    if (!in_HaveMouse) return;
    PlatMouseState st;
    u32 r = PLAT_MouseRead(&st);
    if (r == PIN_NOTACQUIRED || r == PIN_INPUTLOST) {
        IN_ReportAcquire(PLAT_MouseAcquire());
        return;
    }
    if (r != PIN_OK) {
        DI_Error(r);
        return;
    }
    if (cv_Mouse.value == 0) return;
    in_MouseX = -st.x;
    in_MouseY = st.y;
    for (i32 b = 0; b < 3; b++) {
        if (st.buttons[b] < 128) {
            if (in_MouseButtons[b]) {
                in_MouseButtons[b] = 0;
                KEY_ButtonEvent(in_MouseBindings[b], 0);
            }
        } else if (mnu_BindWait) {
            MNU_BindButton(0, b);
        } else if (!in_MouseButtons[b]) {
            in_MouseButtons[b] = 1;
            KEY_ButtonEvent(in_MouseBindings[b], 1);
        }
    }
}

// ---- Joystick ----------------------------------------------------------------------------------

// Outside the dead zone the axis is the mean of this and the last value (shifted, so rounding down).
static i32 IN_JoyAxis(u32 position, i32* last) {
    i32 d = (i32)position - 32768;
    if (d <= 1000 && d >= -1000) return 0;
    *last = (d + *last) >> 1;
    return *last;
}

void IN_ReadJoystick() {
    if (!in_JoyFound) return;
    PlatJoyState st;
    if (!PLAT_JoystickRead(&st)) return;
    if (cv_Joystick.value == 0) return;
    for (i32 b = 0; b < 32; b++) {
        if (!(st.buttons & (1u << b))) {
            if (in_JoyButtons[b]) {
                in_JoyButtons[b] = 0;
                KEY_ButtonEvent(in_JoyBindings[b], 0);
            }
        } else if (mnu_BindWait) {
            MNU_BindButton(1, b);
        } else {
            // Every frame while down: a held action word takes the repeated press as nothing.
            in_JoyButtons[b] = 1;
            KEY_ButtonEvent(in_JoyBindings[b], 1);
        }
    }
    in_JoyX = IN_JoyAxis(st.x, &in_JoyLastX);
    in_JoyY = IN_JoyAxis(st.y, &in_JoyLastY);
}

static bool in_MouseRefused;   // the mouse turned on later could not be opened: not tried again until off

static void IN_OpenMouse() {
    u32 r = PLAT_MouseCreate();
    if (r == PIN_OK) {
        in_HaveMouse = true;
        IN_ReportAcquire(PLAT_MouseAcquire());
    } else {
        DI_Error(r);
        in_MouseRefused = true;
    }
}

static void IN_CloseMouse() {
    for (i32 b = 0; b < 3; b++)
        if (in_MouseButtons[b]) {
            in_MouseButtons[b] = 0;
            KEY_ButtonEvent(in_MouseBindings[b], 0);
        }
    in_MouseX = in_MouseY = 0;
    PLAT_MouseUnacquire();
    PLAT_MouseRelease();
    in_HaveMouse = false;
}

void IN_PollMouseJoy() {
    // A game started without the mouse (in a window, which leaves the pointer to the desktop) opens
    // it when the player turns "Mouse" on, and lets it go when he turns it off; -nomouse never opens it.
    if (in_Up && !sys_MouseWanted && !sys_MouseBarred) {
        if (cv_Mouse.value != 0 && !in_HaveMouse && !in_MouseRefused) IN_OpenMouse();
        else if (cv_Mouse.value == 0) {
            in_MouseRefused = false;
            if (in_HaveMouse) IN_CloseMouse();
        }
    }
    if (in_HaveMouse) IN_ReadMouse();
    if (in_JoyFound) IN_ReadJoystick();
}

// ---- Start-up and shutdown ---------------------------------------------------------------------

void IN_Init() {
    in_HaveKeyboard = in_HaveMouse = in_JoyFound = false;
    in_JoyLastX = in_JoyLastY = 0;
    memset(in_MouseButtons, 0, sizeof(in_MouseButtons));
    memset(in_JoyButtons, 0, sizeof(in_JoyButtons));
    in_Up = PLAT_InputInit();
    if (!in_Up) {
        DI_Error(PIN_GENERIC);
    } else {
        u32 r = PLAT_KeyboardCreate();
        if (r == PIN_OK) {
            in_HaveKeyboard = true;
            IN_ReportAcquire(PLAT_KeyboardAcquire());
            PLAT_KeyboardFlush();
            IN_ClearKeys();
        } else {
            DI_Error(r);
        }
        in_MouseRefused = false;
        if (sys_MouseWanted) IN_OpenMouse();
    }
    // The joystick is looked for also when the keyboard and mouse layer failed.
    i32 n = PLAT_JoystickCount();
    PlatJoyState st;
    for (i32 id = 0; id < n && !in_JoyFound; id++)
        if (PLAT_JoystickOpen(id) && PLAT_JoystickRead(&st)) {
            SYS_Printf("Joystick found\n");
            in_JoyFound = true;
        }
    if (!in_JoyFound) {
        PLAT_JoystickClose();
        SYS_Printf("No Joysticks found\n");
    }
    sys_JoystickPresent = in_JoyFound;
    CON_AddVariable(&in_KeyRepeat, "keyrepeat", 0.4f, CVAR_SAVE);
}

void IN_Shutdown() {
    if (!in_Up) return;
    if (in_HaveKeyboard) {
        IN_KeyboardReset();
        PLAT_KeyboardUnacquire();
        PLAT_KeyboardRelease();
    }
    if (in_HaveMouse) {
        PLAT_MouseUnacquire();
        PLAT_MouseRelease();
    }
    PLAT_JoystickClose();
    PLAT_InputShutdown();
    in_HaveKeyboard = in_HaveMouse = in_JoyFound = false;
    in_Up = false;
}

// ---- Button binding commands -------------------------------------------------------------------

// The button is the last character of the command's own name, from 1.
static void IN_ButtonBindCmd(i32 argc, char** argv, char** table, i32 count, const char* tag) {
    size_t len = strlen(argv[0]);
    i32 b = len ? argv[0][len - 1] - '1' : -1;
    bool valid = b >= 0 && b < count;
    if (argc < 2 || !valid) {
        if (!valid) CON_Printf("usage:  %s <command>\n", argv[0]);
        else if (table[b]) CON_Printf("%s bound to %s\n", argv[0], table[b]);
        else CON_Printf("%s is unbound\n", argv[0]);
        return;
    }
    size_t n = strlen(argv[1]);
    if (n > (size_t)KEY_MAXBINDING - 1) n = KEY_MAXBINDING - 1;
    char* text = (char*)MM_Malloc((u32)n + 1, tag);
    for (size_t i = 0; i < n; i++) text[i] = argv[1][i] == '"' ? ' ' : argv[1][i];
    text[n] = 0;
    if (table[b]) MM_Free(table[b]);
    table[b] = text;
}

void IN_MouseBindCmd(i32 argc, char** argv) { IN_ButtonBindCmd(argc, argv, in_MouseBindings, 3, "mousebind"); }
void IN_JoyBindCmd(i32 argc, char** argv) { IN_ButtonBindCmd(argc, argv, in_JoyBindings, 32, "joybind"); }
