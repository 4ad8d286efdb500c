// The menu system: the menu table, the menu stack and its sliding overlays, keys by item type, and
// the drawing of titles, items, value bars and markers.
#include "client/mnu_man.h"
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include "audio/sound.h"
#include "client/ovl_man.h"
#include "core/common.h"
#include "core/console.h"
#include "core/error.h"
#include "core/mathlib.h"
#include "core/res.h"
#include "core/sc_script.h"
#include "game/game.h"
#include "host/host.h"
#include "host/input.h"
#include "render/dr_draw.h"
#include "server/server.h"

// Runs the menus: builds the table of menus and rows, gives each menu an overlay, and turns keys
// into moves, edits and console commands. MNU_Init must run first; it fills the table, then
// attaches overlays and label text. MNU_Open puts a menu on the stack by linking it to mnu_Current
// through previous, and Escape walks back along those links. MNU_KeyEvent hands the current row to
// Enter, Step or EditKey, which act by the row's type and reach other code through its callback.
// Drawing starts from the overlays, whose user data points back to their menu.
Menu mnu_Main, mnu_Skill, mnu_Save, mnu_Load, mnu_Protocol, mnu_HostJoin, mnu_GameType, mnu_Host, mnu_Join,
    mnu_Sessions, mnu_Options, mnu_Controls, mnu_KeyConfig, mnu_Sound, mnu_Video, mnu_VideoModes, mnu_Credits;
// Top of the stack, null while no menu is up; the rest hangs on its previous links.
Menu* mnu_Current = nullptr;
char mnu_EditBuffer[56];
// mnu_Editing sends all keys but Escape to EditKey. mnu_NumberEntry only tells whether the next
// digit continues a number or starts a new one.
u8 mnu_Editing = 0, mnu_NumberEntry = 0;
i32 mnu_SndSelect = 0, mnu_SndToggle = 0, mnu_SndSlider = 0, mnu_SndUpDown = 0, mnu_SndClick = 0;
i32 mnu_CreditsSpeed = 1;
MenuMapEntry mnu_Maps[MNU_MAXMAPS];
void* mnu_MenuFont = nullptr;
void* mnu_GrayFont = nullptr;

// A menu's place here is the index of its overlay. One left out would be given index 0 by
// OverlayIndex and share the main menu's overlay.
static Menu* const mnu_All[] = {&mnu_Main,     &mnu_Skill,   &mnu_Save,     &mnu_Load,     &mnu_Protocol, &mnu_HostJoin,
                                &mnu_GameType, &mnu_Host,    &mnu_Join,     &mnu_Sessions, &mnu_Options,  &mnu_Controls,
                                &mnu_KeyConfig, &mnu_Sound,  &mnu_Video,    &mnu_VideoModes, &mnu_Credits};
constexpr i32 MNU_NUMMENUS = (i32)(sizeof(mnu_All) / sizeof(mnu_All[0]));
static Overlay mnu_Overlays[MNU_NUMMENUS];
static Overlay mnu_BackOverlay;
i32 mnu_MenuFontId = -1, mnu_GrayFontId = -1;
static i32 mnu_UnderlineId = -1, mnu_LogoId = -1, mnu_GunId = -1;
static void* mnu_Underline = nullptr;
static void* mnu_Logo = nullptr;
static void* mnu_Gun = nullptr;

// ---- The menu table ----------------------------------------------------------------------------

namespace {

// Short-lived form of a row that Define copies into a MenuItem. The command is a console line for
// an action and a variable name for toggles, sliders, numbers and text.
struct ItemDef {
    i32 label;
    i32 type;
    const char* command;
    Menu* submenu;
    MenuCallback callback;
    i32 max;
    u32 flags;
};

ItemDef Action(i32 label, Menu* sub, MenuCallback cb = nullptr, const char* command = "") {
    return {label, MIT_ACTION, command, sub, cb, 0, 0};
}
ItemDef Var(i32 label, i32 type, const char* var, i32 max = 0, MenuCallback cb = nullptr) {
    return {label, type, var, nullptr, cb, max, type == MIT_SLIDER ? (u32)MIF_BAR : 0u};
}
// Has no variable: the chosen value lives in runtime1 and the callback acts on it.
ItemDef Choice(i32 label, i32 max, MenuCallback cb, u32 flags = 0) {
    return {label, MIT_CHOICE, "", nullptr, cb, max, flags};
}

// Wipes the menu first, its overlay and cursor included, so it has to run before MNU_InitMenu, and
// a starting cursor can only be set after it. The list must fit the items array, since the count
// is not tested here.
void Define(Menu* m, i32 title, u32 flags, MenuCallback onOpen, std::initializer_list<ItemDef> items) {
    *m = Menu{};
    m->title = title;
    m->flags = flags;
    m->onOpen = onOpen;
    for (const ItemDef& d : items) {
        MenuItem* it = &m->items[m->count++];
        it->labelId = d.label;
        it->type = d.type;
        it->flags = d.flags;
        it->max = d.max;
        it->submenu = d.submenu;
        it->callback = d.callback;
        COM_StrCopy(it->command, d.command, sizeof(it->command));
    }
}

char skillCmd[4][16], netgameCmd[6][20];

void BuildTable() {
    Define(&mnu_Main, 5, 0x24, MNU_MainMenuOpen,
           {Action(6, &mnu_Skill), Action(7, &mnu_Protocol), Action(13, &mnu_Save), Action(14, &mnu_Load),
            Action(8, &mnu_Options), Action(9, &mnu_Credits), Action(10, nullptr, nullptr, "QUIT")});
    for (i32 i = 0; i < 4; i++) snprintf(skillCmd[i], sizeof(skillCmd[i]), "RULE_SKILL %d", i);
    Define(&mnu_Skill, 16, 0x44, MNU_SkillMenuOpen,
           {Action(17, nullptr, MNU_StartSingle, skillCmd[0]), Action(18, nullptr, MNU_StartSingle, skillCmd[1]),
            Action(19, nullptr, MNU_StartSingle, skillCmd[2]), Action(20, nullptr, MNU_StartSingle, skillCmd[3])});
    mnu_Skill.current = 2;
    Define(&mnu_Save, 21, 0x44, MNU_SaveMenuOpen, {});
    Define(&mnu_Load, 22, 0x44, MNU_LoadMenuOpen, {});
    Define(&mnu_Protocol, 116, 0x44, MNU_ProtocolMenuOpen, {});
    Define(&mnu_HostJoin, 23, 0x44, MNU_NetMenuOpen,
           {Action(24, &mnu_GameType, MNU_SetListen), Action(25, &mnu_Sessions),
            Action(26, &mnu_GameType, MNU_SetDedicated)});
    // Rows count from 0 but the rule from 1: the first row sends 1, the last 6.
    for (i32 i = 0; i < 6; i++) snprintf(netgameCmd[i], sizeof(netgameCmd[i]), "RULE_NETGAME %d", i + 1);
    Define(&mnu_GameType, 28, 0x44, nullptr,
           {Action(29, &mnu_Host, nullptr, netgameCmd[0]), Action(30, &mnu_Host, nullptr, netgameCmd[1]),
            Action(31, &mnu_Host, nullptr, netgameCmd[2]), Action(32, &mnu_Host, nullptr, netgameCmd[3]),
            Action(33, &mnu_Host, nullptr, netgameCmd[4]), Action(34, &mnu_Host, nullptr, netgameCmd[5])});
    // The max of a number row is the highest value the arrows reach (1000); that of a text row is
    // the length at which typing ends by itself (10).
    Define(&mnu_Host, 35, 0x44, MNU_HostMenuOpen,
           {Action(40, nullptr, MNU_HostGame), Choice(39, MNU_MAXMAPS - 1, MNU_MapChoice),
            Var(124, MIT_NUMBER, "RULE_SCORELIMIT", 1000, MNU_CommitNumber),
            Var(125, MIT_NUMBER, "RULE_TIMELIMIT", 1000, MNU_CommitNumber), Var(37, MIT_TOGGLE, "RULE_MONSTERS"),
            Choice(129, 3, MNU_SkillChoice), Choice(132, 3, MNU_HandicapChoice), Var(128, MIT_TOGGLE, "RULE_TEAMMODE"),
            Choice(127, 3, MNU_TeamChoice), Var(126, MIT_TOGGLE, "RULE_RESPAWN"),
            Var(36, MIT_TEXT, "hostname", 10, MNU_CommitText), Var(112, MIT_TEXT, "name", 10, MNU_CommitText)});
    Define(&mnu_Join, 42, 0x44, nullptr,
           {Action(40, nullptr, MNU_JoinGame), Var(112, MIT_TEXT, "name", 10, MNU_CommitText),
            Choice(127, 3, MNU_TeamChoice), Choice(132, 3, MNU_HandicapChoice)});
    Define(&mnu_Sessions, 41, 0x44, MNU_SessionMenuOpen, {});
    Define(&mnu_Options, 43, 0x44, nullptr, {Action(44, &mnu_Controls), Action(45, &mnu_Sound), Action(46, &mnu_Video)});
    Define(&mnu_Controls, 47, 0x44, nullptr,
           {Action(48, &mnu_KeyConfig), Var(49, MIT_TOGGLE, "JOYSTICK"), Var(50, MIT_SLIDER, "JoySensitivityX", 1),
            Var(51, MIT_SLIDER, "JoySensitivityY", 1), Var(52, MIT_TOGGLE, "MOUSE"),
            Var(50, MIT_SLIDER, "MouseSensitivityX", 1), Var(51, MIT_SLIDER, "MouseSensitivityY", 1)});
    // The reset row must stay first: the key code takes row i for action i - 1.
    Define(&mnu_KeyConfig, 66, 0x98, MNU_KeyConfigOpen, {Action(67, nullptr, MNU_ResetBindings)});
    // Paired with mnu_Actions by index, so both have to keep the same order. The label numbers do
    // not run on evenly: 90 is left out and 94 comes before 93.
    static const i32 bindLabels[MNU_NUMACTIONS] = {68, 69, 70, 71, 72, 73, 74, 75, 76, 77, 78, 79, 80, 81, 82,
                                                   83, 84, 85, 86, 87, 88, 89, 91, 92, 94, 93, 95, 96, 97};
    for (i32 i = 0; i < MNU_NUMACTIONS; i++) {
        MenuItem* it = &mnu_KeyConfig.items[mnu_KeyConfig.count++];
        it->labelId = bindLabels[i];
        it->type = MIT_BINDING;
        it->callback = MNU_BindItemKey;
    }
    Define(&mnu_Sound, 54, 0x44, nullptr,
           {Var(55, MIT_TOGGLE, "MIDI_ACTIVE"), Var(56, MIT_SLIDER, "MIDI_VOLUME", 1), Var(57, MIT_TOGGLE, "CD_ACTIVE"),
            Var(58, MIT_SLIDER, "CD_VOLUME", 1), Var(59, MIT_TOGGLE, "SND_ACTIVE"), Var(60, MIT_SLIDER, "SND_VOLUME", 1),
            Var(137, MIT_TOGGLE, "USE3DSOUND")});
    mnu_Sound.count = 6;   // the record holds a seventh item that is not offered
    // MNU_DrawBackground knows gamma, brightness and contrast by their rows, 1 to 3; moving them
    // means changing it too.
    Define(&mnu_Video, 61, 0x44, nullptr,
           {Action(64, &mnu_VideoModes), Var(62, MIT_SLIDER, "GAMMA", 1), Var(130, MIT_SLIDER, "BRIGHTNESS", 1),
            Var(131, MIT_SLIDER, "CONTRAST", 1), Choice(63, 6, MNU_ViewSizeChoice, MIF_BAR | MIF_BARRUNTIME)});
    Define(&mnu_VideoModes, 53, 0x4c, MNU_VideoModesOpen, {});
    Define(&mnu_Credits, 117, 0x04, nullptr, {});
}

i32 OverlayIndex(const Menu* m) {
    for (i32 i = 0; i < MNU_NUMMENUS; i++)
        if (mnu_All[i] == m) return i;
    return 0;
}

// Locked for the program's life: the menus draw them every frame.
void* LoadPicture(const char* name, i32* id) {
    void* data = nullptr;
    *id = RES_LockGameData(name, &data);
    return data;
}

i32 SoundId(const char* name) {
    i32 s = SEQ_SoundIndex(name);
    return s < 0 ? 0 : s;
}

// Null when the row has no command or no variable goes by that name; VarValue then reads 0 and
// SetVar does nothing.
ConVar* ItemVar(const MenuItem* it) { return it->command[0] ? CON_FindVariable(it->command) : nullptr; }
f32 VarValue(const MenuItem* it) {
    ConVar* v = ItemVar(it);
    return v ? v->value : 0;
}
void SetVar(const MenuItem* it, f32 value) {
    if (ItemVar(it)) CON_SetVariableValue(it->command, value);
}

bool LocalServerRunning() { return sv_Active != 0; }
// SV_TogglePause flips the state, so it is called only when the server is not paused yet;
// UnpauseLocal is the mirror image.
void PauseLocal() {
    if (LocalServerRunning() && !sv_Paused) SV_TogglePause();
}
void UnpauseLocal() {
    if (LocalServerRunning() && sv_Paused) SV_TogglePause();
}

void OffLeft(Menu* m) {
    Overlay* o = m->overlay;
    OVL_SetPos(o, -o->w, 100 - o->h / 2);
}

// Editing ends before the callback runs, and the buffer is left as typed for it.
void Commit(Menu* m, MenuItem* it) {
    mnu_Editing = 0;
    if (it->callback) it->callback(m);
}

// Typing starts from an empty buffer, so the old value is replaced, not extended.
void StartEditing(MenuItem* it) {
    MNU_PlaySound(mnu_SndSelect);
    mnu_EditBuffer[0] = 0;
    mnu_Editing = 1;
    if (it->flags & MIF_CLEARLABEL) it->label[0] = 0;
}

void Toggle(MenuItem* it) { SetVar(it, M_ClampedInt(VarValue(it), INT32_MIN, INT32_MAX) == 0 ? 1.0f : 0.0f); }

void NotAvailable() { CON_CenterPrint("Not available", 0, nullptr); }

// The tests go from the innermost state outwards: a key wait or an edit is cancelled first and the
// menu stays; only the next Escape leaves it. Shift skips all that and drops the whole stack. With
// no menu up the main menu opens and the local game pauses.
bool Escape() {
    Menu* m = mnu_Current;
    if (key_ShiftDown && m) {
        // Both modes are ended here, or they would catch the first keys of the next menu opened.
        mnu_BindWait = 0;
        mnu_Editing = 0;
        MNU_PlaySound(mnu_SndToggle);
        OffLeft(m);
        mnu_Current = nullptr;
        UnpauseLocal();
        return true;
    }
    if (!m) {
        MNU_PlaySound(mnu_SndToggle);
        MNU_Open(&mnu_Main);
        PauseLocal();
        return true;
    }
    if (mnu_BindWait) {
        mnu_BindWait = 0;
        return true;
    }
    if (mnu_Editing) {
        mnu_Editing = 0;
        // StartEditing may have blanked the row's label, so the save menu's open callback is run
        // again.
        if (m == &mnu_Save) MNU_SaveMenuOpen(m);
        return true;
    }
    MNU_PlaySound(mnu_SndToggle);
    Overlay* o = m->overlay;
    if (!m->previous) {
        OVL_MoveTo(o, 160 - o->w / 2, -o->h);
        mnu_Current = nullptr;
        UnpauseLocal();
        return true;
    }
    Menu* p = m->previous;
    // The parent is refreshed, as its rows may depend on what was done in the submenu. MNU_Open is
    // not used for this: it would set the parent's previous to the menu being left.
    if (p->onOpen) p->onOpen(p);
    OVL_MoveTo(o, 321, 100 - o->h / 2);
    Overlay* po = p->overlay;
    if (!OVL_IsMoving(po)) OffLeft(p);
    OVL_MoveTo(po, 160 - po->w / 2, 100 - po->h / 2);
    mnu_Current = p;
    return true;
}

void EditKey(Menu* m, MenuItem* it, i32 key) {
    if (key == K_ENTER || key == K_LEFTARROW) {
        Commit(m, it);
        MNU_PlaySound(mnu_SndSelect);
        return;
    }
    size_t n = strlen(mnu_EditBuffer);
    if (key == K_BACKSPACE) {
        if (n) mnu_EditBuffer[n - 1] = 0;
        MNU_PlaySound(mnu_SndClick);
        return;
    }
    if (key < 32 || key > 122 || it->type != MIT_TEXT) return;
    if (n + 1 < sizeof(mnu_EditBuffer)) {
        mnu_EditBuffer[n] = (char)key;
        mnu_EditBuffer[n + 1] = 0;
        n++;
    }
    MNU_PlaySound(mnu_SndClick);
    // With max 10 the tenth character commits the text without Enter.
    if ((i32)n >= it->max) Commit(m, it);
}

void Enter(Menu* m, MenuItem* it) {
    if (it->flags & MIF_DISABLED) {
        NotAvailable();
        return;
    }
    switch (it->type) {
    case MIT_ACTION:
        MNU_PlaySound(mnu_SndSelect);
        // The row's line goes to the console first, then the callback, then the submenu: a skill
        // row sends its RULE_SKILL before MNU_StartSingle runs.
        if (it->command[0]) MNU_Stuff(it->command);
        if (it->callback) it->callback(m);
        if (it->submenu) MNU_Open(it->submenu);
        break;
    case MIT_TOGGLE:
        MNU_PlaySound(mnu_SndSlider);
        Toggle(it);
        break;
    case MIT_TEXT:
        StartEditing(it);
        break;
    case MIT_BINDING:
        MNU_PlaySound(mnu_SndSelect);
        if (it->callback) it->callback(m);
        if (it->submenu) MNU_Open(it->submenu);
        break;
    default:
        break;
    }
}

// dir is -1 for the left arrow and 1 for the right; the row's runtime2 and max bound the result.
void Step(Menu* m, MenuItem* it, i32 dir) {
    if (it->flags & MIF_DISABLED) {
        NotAvailable();
        return;
    }
    const f32 lo = (f32)it->runtime2, hi = (f32)it->max;
    switch (it->type) {
    case MIT_TOGGLE:
        Toggle(it);
        MNU_PlaySound(mnu_SndSlider);
        break;
    case MIT_SLIDER: {
        f32 v = VarValue(it);
        // A value of 0.98 stepped up stops at 1, and at the end nothing is set or played. A value
        // out of range, such as 1.5 with max 1, snaps back to the bound.
        f32 nv = std::fmin(hi, std::fmax(lo, v + 0.05f * (f32)dir));
        if (nv != v) {
            SetVar(it, nv);
            MNU_PlaySound(mnu_SndSlider);
        }
        break;
    }
    case MIT_CHOICE: {
        // The flags tell the callback which way the step went, even when the value is at its bound
        // and runtime1 stays put; they last only for this step.
        it->flags |= dir < 0 ? MIF_STEPDOWN : MIF_STEPUP;
        bool moved = false;
        if (it->callback) {
            i32 r = it->runtime1 + dir;
            r = r < it->runtime2 ? it->runtime2 : r > it->max ? it->max : r;
            moved = r != it->runtime1;
            it->runtime1 = r;
            it->callback(m);
        }
        if (ItemVar(it)) {
            f32 v = VarValue(it), nv = std::fmin(hi, std::fmax(lo, v + (f32)dir));
            if (nv != v) {
                SetVar(it, nv);
                moved = true;
            }
        }
        it->flags &= ~(u32)(MIF_STEPUP | MIF_STEPDOWN);
        if (moved) MNU_PlaySound(mnu_SndSlider);
        break;
    }
    case MIT_NUMBER:
        SetVar(it, std::fmin(hi, std::fmax(lo, VarValue(it) + (f32)dir)));
        MNU_PlaySound(mnu_SndSlider);
        break;
    case MIT_TEXT:
        // Only the right arrow opens the edit; while editing, the left arrow commits it.
        if (dir > 0) StartEditing(it);
        break;
    default:
        break;
    }
}

// The count must not be 0, as it is a divisor; MNU_KeyEvent turns empty menus away before. The
// list shows nine rows from top on.
void Up(Menu* m) {
    const i32 before = m->current;
    if (m->flags & MF_NOWRAP) {
        if (m->current > 0) m->current--;
        if (m->current < m->top) m->top--;
    } else {
        // Adding count keeps the result from going negative: in a list of 12, row 0 wraps to 11,
        // and top becomes 11 - 8 = 3 to show rows 3 to 11.
        m->current = (m->current - 1 + m->count) % m->count;
        if (m->current < m->top) m->top--;
        if (m->current >= m->top + 9) m->top = m->current - 8;
    }
    if (m->current != before) MNU_PlaySound(mnu_SndUpDown);
}

void Down(Menu* m) {
    const i32 before = m->current;
    if (m->flags & MF_NOWRAP) {
        if (m->current < m->count - 1) m->current++;
        if (m->current >= m->top + 9) m->top++;
    } else {
        m->current = (m->current + 1) % m->count;
        if (m->current >= m->top + 9) m->top++;
        if (m->current < m->top) m->top = 0;
    }
    if (m->current != before) MNU_PlaySound(mnu_SndUpDown);
}

}  // namespace

// ---- Start-up, opening and the stack -----------------------------------------------------------

static void MNU_StartSound(i32 sound) { SND_Start(-1, sound, nullptr); }
static void MNU_StuffLine(const char* line) { CON_StuffCmd(line, 0); }
// MNU_PlaySound and MNU_Stuff go through these two pointers, so either can be redirected. They are
// called without a null test, so a replacement must be a real function.
void (*mnu_SoundHook)(i32 sound) = MNU_StartSound;
void (*mnu_StuffHook)(const char* line) = MNU_StuffLine;
void MNU_PlaySound(i32 sound) { mnu_SoundHook(sound); }
void MNU_Stuff(const char* line) { mnu_StuffHook(line); }

void MNU_InitMenu(Menu* menu) {
    Overlay* o = &mnu_Overlays[OverlayIndex(menu)];
    menu->overlay = o;
    OVL_Add(o, -320, 0, nullptr, 999);
    OVL_SetWidth(o, 320);
    OVL_SetHeight(o, 200);
    OVL_SetFlags(o, OVL_VIRTUAL);
    OVL_SetSpeed(o, 900, 900);
    OVL_SetCallback(o, MNU_Draw);
    OVL_SetUserData(o, menu);
    // Runs over all slots, not just count, so the sound menu's unoffered seventh row gets its text
    // as well. Label 0 means no text.
    for (i32 i = 0; i < MNU_MAXITEMS; i++) {
        MenuItem* it = &menu->items[i];
        if (!it->labelId) continue;
        const char* text = TXT_GetString(1, it->labelId);
        if (strlen(text) >= MNU_TEXTSIZE) SYS_Error("String too long");
        COM_StrCopy(it->label, text, sizeof(it->label));
    }
}

void MNU_StartMenu_f(i32, char**) {
    if (!mnu_Current && mnu_Main.overlay) MNU_Open(&mnu_Main);
}

void MNU_KillMenu_f(i32, char**) {
    if (mnu_Current) {
        OffLeft(mnu_Current);
        mnu_Current = nullptr;
    }
    UnpauseLocal();
}

void MNU_Init() {
    mnu_MenuFont = LoadPicture("fonts\\menufont.sfd", &mnu_MenuFontId);
    mnu_GrayFont = LoadPicture("fonts\\menugray.sfd", &mnu_GrayFontId);
    mnu_Underline = LoadPicture("fonts\\undrline.sfd", &mnu_UnderlineId);
    mnu_Logo = LoadPicture("fonts\\zorlogo.sfd", &mnu_LogoId);
    mnu_Gun = LoadPicture("statbar\\gunspin.sfd", &mnu_GunId);
    mnu_SndToggle = SoundId("MenToggl");
    mnu_SndSelect = SoundId("MenSelct");
    mnu_SndSlider = SoundId("MenSlidr");
    mnu_SndUpDown = SoundId("MenUpDwn");
    mnu_SndClick = SoundId("Click");
    CON_AddCommand("killmenu", MNU_KillMenu_f, 0);
    CON_AddCommand("startmenu", MNU_StartMenu_f, 0);
    RES_ListMaps();
    mnu_Current = nullptr;
    mnu_Editing = mnu_NumberEntry = mnu_BindWait = 0;
    mnu_CreditsSpeed = 1;
    // Order matters: the table wipes the menus, MNU_InitMenu gives them overlays that draw with
    // MNU_Draw, and only then can the key and credits menus be switched to their own drawing.
    BuildTable();
    for (Menu* m : mnu_All) MNU_InitMenu(m);
    MNU_InitChoices();
    OVL_SetCallback(mnu_KeyConfig.overlay, MNU_DrawKeyConfig);
    OVL_SetCallback(mnu_Credits.overlay, MNU_DrawCredits);
    MNU_InitHelp();
    // One pixel is enough, as the overlay exists for its callback, which fades the full screen. At
    // 998 it lies below the menus at 999.
    OVL_Add(&mnu_BackOverlay, 0, 0, nullptr, 998);
    OVL_SetWidth(&mnu_BackOverlay, 1);
    OVL_SetHeight(&mnu_BackOverlay, 1);
    OVL_SetCallback(&mnu_BackOverlay, MNU_DrawBackground);
    if (!MNU_CommandLineStartsGame()) MNU_Open(&mnu_Main);
}

// A game named on the command line starts without the main menu in front of it.
bool MNU_CommandLineStartsGame() {
    static const char* const starts[] = {"+map", "+serve", "+listen", "+join", "+demo_play", "+loadgame"};
    for (i32 i = 1; i < com_argc; i++)
        for (const char* s : starts)
            if (!strcasecmp(com_argv[i], s)) return true;
    return false;
}

// The open callback runs first, so that the rows are ready before the menu slides in. A menu
// already on the stack must not be opened again: its previous would then lead back round to
// itself, and Escape would not reach the end.
void MNU_Open(Menu* menu) {
    if (menu->onOpen) menu->onOpen(menu);
    Overlay* o = menu->overlay;
    if (mnu_Current) {
        Overlay* c = mnu_Current->overlay;
        OVL_MoveTo(c, -c->w, 100 - c->h / 2);
        if (!OVL_IsMoving(o)) OVL_SetPos(o, 321, 100 - o->h / 2);
    } else if (!OVL_IsMoving(o)) {
        // The first menu drops in from above; a submenu comes from the right while its parent goes
        // left. A 320 x 200 overlay ends at (0, 0) either way.
        OVL_SetPos(o, 160 - o->w / 2, -o->h);
    }
    OVL_MoveTo(o, 160 - o->w / 2, 100 - o->h / 2);
    menu->previous = mnu_Current;
    mnu_Current = menu;
}

void MNU_RecenterAll(i32, i32) {
    for (Menu* m : mnu_All) {
        Overlay* o = m->overlay;
        if (!o) continue;
        if (m == mnu_Current) OVL_SetPos(o, 160 - o->w / 2, 100 - o->h / 2);
        else OffLeft(m);
    }
}

// ---- Keys --------------------------------------------------------------------------------------

i32 MNU_KeyEvent(i32 key) {
    if (!mnu_Main.overlay) return 0;   // before start-up
    // Escape comes before the key wait, so it cancels a binding instead of being bound.
    if (key == K_ESCAPE) return Escape();
    Menu* m = mnu_Current;
    if (!m) return 0;
    // Menus without rows swallow every other key here, before a row is looked up. In the credits
    // the arrows set the scroll speed from 0, standing still, to 10.
    if (m->count <= 0) {
        if (m == &mnu_Credits) {
            if (key == K_UPARROW && mnu_CreditsSpeed > 0) mnu_CreditsSpeed--;
            if (key == K_DOWNARROW && mnu_CreditsSpeed < 10) mnu_CreditsSpeed++;
        }
        return 1;
    }
    if (m->current < 0 || m->current >= m->count) m->current = 0;
    MenuItem* it = &m->items[m->current];
    if (mnu_BindWait) {
        MNU_BindKey(key);
        return 1;
    }
    if (mnu_Editing) {
        EditKey(m, it, key);
        return 1;
    }
    const bool digit = key >= '0' && key <= '9';
    // Any other key ends the number, so after an arrow key the next digit starts afresh.
    if (!digit) mnu_NumberEntry = 0;
    switch (key) {
    case K_ENTER:
        Enter(m, it);
        return 1;
    case K_LEFTARROW:
        Step(m, it, -1);
        return 1;
    case K_RIGHTARROW:
        Step(m, it, 1);
        return 1;
    case K_UPARROW:
        Up(m);
        return 1;
    case K_DOWNARROW:
        Down(m);
        return 1;
    // Left for the caller to handle, though not while a key wait or an edit is on.
    case '~':
        return 0;
    default:
        break;
    }
    if (digit && it->type == MIT_NUMBER) {
        // Each digit is committed at once: typing 2 and 5 runs the callback with "2", then with
        // "25".
        if (!mnu_NumberEntry) mnu_EditBuffer[0] = 0;
        mnu_NumberEntry = 1;
        size_t n = strlen(mnu_EditBuffer);
        if (n + 1 < sizeof(mnu_EditBuffer)) {
            mnu_EditBuffer[n] = (char)key;
            mnu_EditBuffer[n + 1] = 0;
        }
        if (it->callback) it->callback(m);
    }
    return 1;
}

// ---- Drawing -----------------------------------------------------------------------------------

void MNU_ItemValueText(char* buffer, Menu* menu, MenuItem* it) {
    // Must match the text array in MNU_Draw, as the buffer comes without its size.
    const size_t size = MNU_TEXTSIZE * 2 + 64;
    ConVar* v = ItemVar(it);
    switch (it->type) {
    case MIT_TOGGLE:
        snprintf(buffer, size, "%s%s", it->label, TXT_GetString(1, v && v->value != 0 ? 1 : 2));
        return;
    case MIT_TEXT:
        if (mnu_Editing && menu == mnu_Current && it == &menu->items[menu->current]) {
            snprintf(buffer, size, "%s%s%s", it->label, mnu_EditBuffer,
                     M_QuantizeIndex(host_GameTime, 0.2f, 2) ? " " : "|");
        } else if (v && v->text) {
            snprintf(buffer, size, "%s%s", it->label, v->text);
        } else {
            snprintf(buffer, size, "%s", it->label);
        }
        return;
    case MIT_NUMBER:
        snprintf(buffer, size, "%s%d", it->label, v ? M_ClampedInt(v->value, INT32_MIN, INT32_MAX) : 0);
        return;
    default:
        snprintf(buffer, size, "%s", it->label);
        return;
    }
}

// Values outside the item's range are drawn clamped: a variable set from the console must not end
// the program.
static i32 BarFill(f32 min, f32 max, f32 value, i32 w) {
    // Written as negated tests so that a NaN, which fails every comparison, ends up at max.
    if (!(value <= max)) value = max;
    if (!(value >= min)) value = min;
    const f32 span = max - min;
    if (span <= 0) return 0;
    // The fill leaves a two-pixel border at each side: width 104 at half of a 0 to 1 range gives
    // 50. A width under 4 gives 0.
    return M_ClampedInt(value / span * (f32)(w - 4), 0, w < 4 ? 0 : w - 4);
}

void MNU_DrawSlider(i32 x, i32 y, i32 w, i32 h, f32 min, f32 max, f32 value) {
    const i32 n = BarFill(min, max, value, w);
    DR_FillRect(x - w / 2, y + 5, x - w / 2 + w, y + 5 + h, 130);
    DR_FillRect(x - w / 2 + 2, y + 6, x - w / 2 + 2 + n, y + 4 + h, 140);
}

void MNU_DrawBackground(i32, i32, Overlay*) {
    if (!mnu_Current) return;
    // On the gamma, brightness and contrast rows the picture is not faded, so the change can be
    // seen as it is made.
    if (mnu_Current == &mnu_Video && mnu_Current->current >= 1 && mnu_Current->current <= 3) return;
    DR_FadeRect(0, 0, 320, 200, 1);
}

static void DrawTitle(const Menu* m, i32 cx, i32 y, bool blendShadow) {
    if (m->flags & MF_LOGO) {
        if (m == &mnu_Main && mnu_Logo) {
            const Pic* logo = DR_PIC(mnu_Logo, 0);
            DR_DrawPic(logo, (u32)mnu_LogoId, 0, cx, y + 5 + logo->height / 2);
        }
        return;
    }
    if (!mnu_MenuFont) return;
    DR_DrawFont((const Anim*)mnu_MenuFont, (u32)mnu_MenuFontId, TXT_GetString(1, m->title), cx, y + 5, -2, 0x10B, 1,
                1);
    if (!mnu_Underline) return;
    const Pic* u = DR_PIC(mnu_Underline, 0);
    // The shadow stands on the virtual screen as the rule does: in screen pixels it would fall off to
    // the left and through the title in every mode larger than 320 x 200.
    if (blendShadow) DR_DrawPicLit3(u, (u32)mnu_UnderlineId, 0, cx - u->width / 2 + 2, y + 26, 1);
    else DR_DrawPicLit2(u, (u32)mnu_UnderlineId, 0, cx - u->width / 2 + 2, y + 26, 1);
    // Drawn after its shadow, which lies two pixels to the right and two down, so that the rule
    // covers it.
    DR_DrawPic(u, (u32)mnu_UnderlineId, 0, cx - u->width / 2, y + 24);
}

void MNU_DrawMenuTitle(const Menu* m, i32 x, i32 y, bool blendShadow) {
    DrawTitle(m, x + m->overlay->w / 2, y, blendShadow);
}

void MNU_Draw(i32 x, i32 y, Overlay* ovl) {
    Menu* m = (Menu*)ovl->userData;
    if (!m) SYS_Error("Null menu in overlay");
    if (m == &mnu_Host) MNU_UpdateHostItems(M_ClampedInt(CON_GetVariableValue("rule_netgame"), 0, 6));
    if (m->count <= 0) return;
    const i32 w = ovl->w, h = ovl->h, cx = x + w / 2;
    DrawTitle(m, cx, y, true);
    const bool centred = m->flags & MF_CENTRED, small = m->flags & MF_SMALL;
    const i32 ix = centred ? cx : x + 5;
    i32 first = 0, last = m->count, rowH;
    if (m->flags & MF_SCROLL) {
        rowH = small ? 13 : 15;
        first = m->top < 0 ? 0 : m->top;
        last = first + (h - 59) / rowH;
        if (last > m->count) last = m->count;
    } else {
        // Rows share the height left under the title: seven rows in a menu 200 high get 141 / 7 =
        // 20 pixels each. Scrolling lists keep a fixed height instead.
        rowH = (h - 59) / m->count;
    }
    char text[MNU_TEXTSIZE * 2 + 64];
    for (i32 i = first; i < last; i++) {
        MenuItem* it = &m->items[i];
        const i32 ry = y + 54 + (i - first) * rowH;
        const bool sel = i == m->current, disabled = it->flags & MIF_DISABLED;
        MNU_ItemValueText(text, m, it);
        i32 tw = 0;
        if (small) {
            const i32 colour = disabled ? (sel ? 20 : 15) : sel ? 255 : 140;
            const u32 f = FontColour(colour) | 0x22 | (centred ? 1u : 0u);
            if (host_SciFont) {
                DR_DrawFont((const Anim*)host_SciFont, (u32)host_SciFontId, text, ix, ry, 8, f, 1, 1);
                tw = DR_FontStringWidth((const Anim*)host_SciFont, (u32)host_SciFontId, text, 8, f, 1);
            }
        } else {
            const u32 f = (sel ? 0x10Au : 0x10Eu) | (centred ? 1u : 0u);
            void* font = disabled ? mnu_GrayFont : mnu_MenuFont;
            const i32 id = disabled ? mnu_GrayFontId : mnu_MenuFontId;
            if (font) {
                DR_DrawFont((const Anim*)font, (u32)id, text, ix, ry, -2, f, 0.75f, 0.75f);
                tw = DR_FontStringWidth((const Anim*)font, (u32)id, text, -2, f, 0.75f);
            }
        }
        if (sel && centred && mnu_Gun) {
            const i32 f = M_QuantizeIndex(host_RealTime, 0.1f, 16);
            DR_DrawPic(DR_PIC(mnu_Gun, f), (u32)mnu_GunId, (u32)f, ix - tw / 2 - 25, ry + 6);
            // The right marker runs through the frames backwards: frame 3 on the left meets 13 on
            // the right. The modulo turns 16 into 0.
            DR_DrawPic(DR_PIC(mnu_Gun, (16 - f) % 16), (u32)mnu_GunId, (u32)((16 - f) % 16), ix + tw / 2 + 25, ry + 6);
        }
        if (it->flags & MIF_BAR) {
            const f32 value = (it->flags & MIF_BARRUNTIME) ? (f32)it->runtime1 : VarValue(it);
            const f32 lo = (f32)it->runtime2, hi = (f32)it->max;
            if (sel) {
                const i32 n = BarFill(lo, hi, value, tw);
                DR_FillRect(ix - tw / 2, ry + 11, ix - tw / 2 + tw, ry + 17, 130);
                DR_FillRect(ix - tw / 2 + 2, ry + 12, ix - tw / 2 + 2 + n, ry + 16, 140);
            } else {
                MNU_DrawSlider(ix, ry + 6, tw, 4, lo, hi, value);
            }
        }
    }
    // Strings 118 to 123 describe the six game types, one per row.
    if (host_SciFont && m == &mnu_GameType)
        DR_DrawFont((const Anim*)host_SciFont, (u32)host_SciFontId, TXT_GetString(1, 118 + m->current), 160, 190, 8,
                    0x103, 1, 1);
    if (host_SciFont && m == &mnu_VideoModes) {
        // These are the mode flags kept by MNU_VideoModesOpen: 0x8A gives "|Full Screen|3D Mode|".
        // Windowed and emulated modes are filtered out there.
        const i32 f = m->items[m->current].runtime1;
        char props[96];
        snprintf(props, sizeof(props), "%s%s%s%s%s", (f & 0x40) ? "|Windowed|" : "|Full Screen|",
                 (f & 0x02) ? "3D Mode|" : "", (f & 0x04) ? "Emulated|" : "", (f & 0x10) ? "Filtered|" : "",
                 (f & 0x20) ? "ModeX|" : "");
        DR_DrawFont((const Anim*)host_SciFont, (u32)host_SciFontId, props, 160, 190, 8, 3, 1, 1);
    }
}
