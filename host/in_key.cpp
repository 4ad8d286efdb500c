// Key events and bindings: every key press and release goes through KEY_Event, which offers presses
// to the screens that may want them and otherwise runs the key's binding through the console.
// Held actions are bindings that begin with '+'; the release runs them again with '-'.
#include <strings.h>
#include <cstring>
#include <utility>
#include "client/cl_stat.h"
#include "client/client.h"
#include "client/mnu_man.h"
#include "core/console.h"
#include "core/zone.h"
#include "host/input.h"
#include "host/sys.h"

char* key_Bindings[256];
u8 key_ShiftMap[256];
u8 key_ShiftDown = 0;
u8 in_Enabled = 0;
ButtonState in_Buttons[BT_NUMWORDS];
i32 in_MouseX, in_MouseY, in_JoyX, in_JoyY;

// Looked up from the top; the first row with a code names it.
static const struct {
    const char* name;
    i32 key;
} key_Names[] = {
    {"ALT", K_ALT},       {"SPACE", K_SPACE},     {"BACKSPACE", K_BACKSPACE},
    {"ENTER", K_ENTER},   {"UPARROW", K_UPARROW}, {"DOWNARROW", K_DOWNARROW},
    {"RIGHTARROW", K_RIGHTARROW}, {"LEFTARROW", K_LEFTARROW}, {"SHIFT", K_SHIFT},
    {"CTRL", K_CTRL},     {"TAB", K_TAB},         {"F1", K_F1},
    {"F2", K_F2},         {"F3", K_F3},           {"F4", K_F4},
    {"F5", K_F5},         {"F6", K_F6},           {"F7", K_F7},
    {"F8", K_F8},         {"F9", K_F9},           {"F10", K_F10},
    {"F11", K_F11},       {"F12", K_F12},         {"PGUP", K_PGUP},
    {"PGDN", K_PGDN},     {"HOME", K_HOME},       {"END", K_END},
    {"INS", K_INS},       {"DEL", K_DEL},         {"SEMICOLON", K_SEMICOLON},
    {"QUOTE", K_QUOTE},   {"PAUSE", K_PAUSE},     {"SCROLL", K_SCROLL},
    {"PRINTSCREEN", K_PRINTSCREEN}, {"CAPS", K_CAPS}, {"ESCAPE", K_ESCAPE},
};
constexpr i32 KEY_NUMNAMES = (i32)(sizeof(key_Names) / sizeof(key_Names[0]));
static_assert(KEY_NUMNAMES == 36);

static const char* const in_ActionNames[BT_NUMACTIONS][2] = {
    {"+forward", "-forward"},         {"+backward", "-backward"},       {"+strafeleft", "-strafeleft"},
    {"+straferight", "-straferight"}, {"+turnleft", "-turnleft"},       {"+turnright", "-turnright"},
    {"+up", "-up"},                   {"+down", "-down"},               {"+attack", "-attack"},
    {"+attack2", "-attack2"},         {"+jump", "-jump"},               {"+speed", "-speed"},
    {"+strafe", "-strafe"},           {"+look", "-look"},               {"+6DOF", "-6DOF"},
    {"+yawpos", "-yawpos"},           {"+yawneg", "-yawneg"},           {"+pitchpos", "-pitchpos"},
    {"+pitchneg", "-pitchneg"},       {"+rollpos", "-rollpos"},         {"+rollneg", "-rollneg"},
    {"+use", "-use"},                 {"+aimup", "-aimup"},             {"+aimdown", "-aimdown"},
    {"+raisecamera", "-raisecamera"}, {"+midcamera", "-midcamera"},     {"+lowercamera", "-lowercamera"},
};

// ---- Action words ------------------------------------------------------------------------------

// The pressed bit is set once per hold, so key repeat and held joystick buttons press only once.
void IN_PressButton(i32 word) {
    if (!in_Enabled) return;
    ButtonState& b = in_Buttons[word];
    if (!(b & BS_HELD)) b |= BS_PRESSED;
    b |= BS_HELD;
}

void IN_ReleaseButton(i32 word) {
    if (!in_Enabled) return;
    ButtonState& b = in_Buttons[word];
    if (b & BS_HELD) {
        b |= BS_RELEASED;
        b &= ~BS_HELD;
    }
}

template <i32 W>
static void IN_ActionDown(i32, char**) {
    IN_PressButton(W);
}
template <i32 W>
static void IN_ActionUp(i32, char**) {
    IN_ReleaseButton(W);
}

template <size_t... I>
static void IN_AddActionCommands(std::index_sequence<I...>) {
    ((CON_AddCommand(in_ActionNames[I][0], IN_ActionDown<(i32)I>, CMD_NOW),
      CON_AddCommand(in_ActionNames[I][1], IN_ActionUp<(i32)I>, CMD_NOW)),
     ...);
}

// Speed, strafe, look, 6DOF, aim up/down and the single commands keep their state.
void IN_ReleaseAll() {
    static const u8 words[] = {
        BT_FORWARD, BT_BACKWARD, BT_STRAFELEFT, BT_STRAFERIGHT, BT_TURNLEFT, BT_TURNRIGHT, BT_UP, BT_DOWN,
        BT_ATTACK, BT_ATTACK2, BT_JUMP, BT_YAWPOS, BT_YAWNEG, BT_PITCHPOS, BT_PITCHNEG, BT_ROLLPOS, BT_ROLLNEG,
        BT_RAISECAMERA, BT_MIDCAMERA, BT_LOWERCAMERA, BT_USE, BT_STATBAR,
    };
    for (u8 w : words) IN_ReleaseButton(w);
}

void IN_StatButtonDown() { in_Buttons[BT_STATBAR] |= BS_HELD; }
void IN_StatButtonUp() { in_Buttons[BT_STATBAR] &= ~BS_HELD; }

i32 IN_AnyButtonActive() {
    if (in_MouseX || in_MouseY || in_JoyX || in_JoyY) return 1;
    for (i32 w = 0; w < BT_NUMWORDS; w++) {
        u32 mask = (w == BT_TURNLEFT || w == BT_TURNRIGHT) ? (BS_HELD | BS_RELEASED | BS_PRESSED)
                                                           : (BS_RELEASED | BS_PRESSED);
        if (in_Buttons[w] & mask) return 1;
    }
    return 0;
}

// ---- Bindings ----------------------------------------------------------------------------------

// The key that shares a binding with key: its shifted code, else the highest code that shifts to it.
static i32 KEY_Twin(i32 key) {
    if (key_ShiftMap[key] != key) return key_ShiftMap[key];
    for (i32 k = 255; k >= 0; k--)
        if (k != key && key_ShiftMap[k] == key) return k;
    return -1;
}

static char* KEY_CopyBinding(const char* text) {
    size_t n = strlen(text);
    if (n > (size_t)KEY_MAXBINDING - 1) n = KEY_MAXBINDING - 1;
    char* b = (char*)MM_Malloc((u32)n + 1, "bind");
    for (size_t i = 0; i < n; i++) b[i] = text[i] == '"' ? ' ' : text[i];
    b[n] = 0;
    return b;
}

static void KEY_Store(i32 key, const char* text) {
    // The copy is made before the old block goes: text may be that block.
    char* b = text ? KEY_CopyBinding(text) : nullptr;
    if (key_Bindings[key]) MM_Free(key_Bindings[key]);
    key_Bindings[key] = b;
}

void KEY_SetBinding(i32 key, const char* text) {
    if (key < 0 || key > 255) SYS_Error("Attempt to bind bad key\n");
    // The twin copies the key's new block: text may be the twin's old one, freed by then.
    KEY_Store(key, text);
    i32 twin = KEY_Twin(key);
    if (twin >= 0) KEY_Store(twin, key_Bindings[key]);
}

void KEY_ClearBinding(i32 key) {
    if (key < 0 || key > 255) return;
    KEY_Store(key, nullptr);
    i32 twin = KEY_Twin(key);
    if (twin >= 0) KEY_Store(twin, nullptr);
}

const char* KEY_NameForKey(i32 key) {
    for (const auto& row : key_Names)
        if (row.key == key) return row.name;
    return nullptr;
}

static i32 KEY_KeyForName(const char* name) {
    for (const auto& row : key_Names)
        if (!strcasecmp(row.name, name)) return row.key;
    return (u8)name[0];
}

// ---- Running bindings --------------------------------------------------------------------------

// Bindings run from private copies: the command may rebind the key (and free its block) while it
// runs, and the release form is made by changing the copy.
static void KEY_CopyLine(char* line, const char* binding) {
    size_t n = strlen(binding);
    if (n > (size_t)KEY_MAXBINDING - 1) n = KEY_MAXBINDING - 1;
    memcpy(line, binding, n);
    line[n] = 0;
}

static void KEY_RunLine(char* line, u8 down) {
    if (down) {
        CON_StuffCmd(line, 0);
        return;
    }
    // Only the first character turns: +attack;+jump releases as -attack;+jump.
    if (line[0] == '+' && line[1]) {
        line[0] = '-';
        CON_StuffCmd(line, 0);
    } else if (line[0] == '-' && line[1]) {
        line[0] = '+';
        CON_StuffCmd(line, 0);
    }
}

void KEY_Event(i32 key, u8 down) {
    if (key < 0 || key > 255) return;
    if (key == K_SHIFT) key_ShiftDown = down;
    if (key_ShiftDown) key = key_ShiftMap[key];
    // Taken before any handler runs: a handler may change the binding.
    char line[KEY_MAXBINDING];
    bool bound = key_Bindings[key] != nullptr;
    if (bound) KEY_CopyLine(line, key_Bindings[key]);
    if (down) {
        if (SB_TravelKeyEvent(key)) return;
        CL_EventKey(key);
        if (MNU_HelpKeyEvent(key)) return;
        if (CON_KeyEvent(key)) return;
        if (MNU_KeyEvent(key)) return;
        if (SB_KeyEvent(key)) return;
    }
    if (bound) KEY_RunLine(line, down);
}

void KEY_ButtonEvent(const char* binding, u8 down) {
    if (binding) {
        char line[KEY_MAXBINDING];
        KEY_CopyLine(line, binding);
        KEY_RunLine(line, down);
    }
    // A button answers an open yes/no prompt as a key other than 'y' does.
    if (CON_PromptOpen()) CON_KeyEvent(0);
}

void KEY_ButtonEventRepeat(const char* binding, u8 down, u8 repeat) {
    if (!binding || (down && !repeat)) return;
    char line[KEY_MAXBINDING];
    KEY_CopyLine(line, binding);
    KEY_RunLine(line, down);
}

// ---- Commands ----------------------------------------------------------------------------------

static void KEY_BindCmd(i32 argc, char** argv) {
    if (argc < 2) {
        CON_Printf("Bindable keys:\n");
        for (i32 i = 0; i < KEY_NUMNAMES; i++)
            CON_Printf(i % 3 == 2 ? "%10s\n" : "%10s ", key_Names[i].name);
        CON_Printf("\nusage:  BIND <key> <action>\n");
        return;
    }
    i32 key = KEY_KeyForName(argv[1]);
    if (argc == 2) {
        if (key_Bindings[key]) CON_Printf("Key \"%s\" is current bound to: %s\n", argv[1], key_Bindings[key]);
        else CON_Printf("Key \"%s\" is not currently bound.\n", argv[1]);
        return;
    }
    KEY_SetBinding(key, argv[2]);
}

static void KEY_UnbindCmd(i32 argc, char** argv) {
    if (argc < 2) {
        CON_Printf("usage:  UNBIND <key>\n");
        return;
    }
    KEY_ClearBinding(KEY_KeyForName(argv[1]));
}

static void KEY_BuildShiftMap() {
    for (i32 k = 0; k < 256; k++) key_ShiftMap[k] = (u8)k;
    for (i32 k = 'a'; k <= '}'; k++) key_ShiftMap[k] = (u8)(k - 32);
    static const char pairs[][2] = {
        {'1', '!'}, {'2', '@'}, {'3', '#'}, {'4', '$'}, {'5', '%'}, {'6', '^'}, {'7', '&'},
        {'8', '*'}, {'9', '('}, {'0', ')'}, {'-', '_'}, {'=', '+'}, {'`', '~'}, {'/', '?'},
        {',', '<'}, {'.', '>'}, {';', ':'}, {'\'', '"'},
    };
    for (const auto& p : pairs) key_ShiftMap[(u8)p[0]] = (u8)p[1];
}

void IN_InitCommands() {
    IN_InitPlayerCommand();
    CON_AddCommand("bind", KEY_BindCmd, CMD_NOW);
    CON_AddCommand("unbind", KEY_UnbindCmd, CMD_NOW);
    IN_AddActionCommands(std::make_index_sequence<BT_NUMACTIONS>{});
    for (char*& b : key_Bindings) b = nullptr;
    KEY_BuildShiftMap();
    key_ShiftDown = 0;
    in_MouseX = in_MouseY = in_JoyX = in_JoyY = 0;
    for (ButtonState& b : in_Buttons) b = 0;
    in_Enabled = 1;
    // Mouse look starts on.
    IN_PressButton(BT_LOOKTOGGLE);
}
