// Key configuration (the 29 player actions bound to keys, mouse and joystick buttons, the defaults),
// the video-mode list, the scrolling credits and the four help pages F1 brings up over everything.
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include "client/mnu_man.h"
#include "client/ovl_man.h"
#include "core/common.h"
#include "core/console.h"
#include "core/mathlib.h"
#include "core/sc_script.h"
#include "core/zone.h"
#include "display/display.h"
#include "host/host.h"
#include "host/input.h"
#include "host/sys.h"
#include "render/dr_draw.h"
#include "server/server.h"

// Lists, changes and resets the inputs bound to the actions, rebuilds the video-mode rows, and
// draws the credits and help pages. The key rows cache their bindings as text in the item's
// command, so a change to the bindings has to be followed by MNU_KeyConfigOpen. Binding takes two
// steps: MNU_BindItemKey picks the action and raises mnu_BindWait, then MNU_BindKey or
// MNU_BindButton stores the next input and lowers it. Help keeps its own overlay and page apart
// from the menu stack, and pauses a running local server while it is up.
constexpr i32 MOUSE_BUTTONS = 3, JOY_BUTTONS = 9;

u8 mnu_BindWait = 0;
u8 mnu_HelpActive = 0;
static i32 mnu_BindAction = 0;
static i32 mnu_HelpPage = 0;
static Overlay mnu_HelpOverlay;
// Scroll offset in pixels, 0 to 799: 80 lines of 10 pixels each.
static i32 mnu_CreditsPos = 0;
static f32 mnu_CreditsNext = 0;

// ---- Key configuration --------------------------------------------------------------------------

static bool BoundTo(const char* binding, const char* action) { return binding && !strcasecmp(binding, action); }

// A key that maps to itself under SHIFT while another key maps to it is that key's shifted twin,
// bound along with it: it is not listed.
static bool ShiftedTwin(i32 key) {
    if (key_ShiftMap[key] != key) return false;
    for (i32 k = 0; k < 256; k++)
        if (k != key && key_ShiftMap[k] == key) return true;
    return false;
}

// Cuts the word short when it does not fit and adds nothing once the text is full; text must
// already be terminated, as its length decides where the word goes.
static void Append(char* text, size_t size, const char* word) {
    const size_t n = strlen(text);
    if (n + 1 < size) snprintf(text + n, size - n, "%s", word);
}

void MNU_KeyConfigOpen(Menu* menu) {
    // Row 0 is the reset action, so row i shows mnu_Actions[i - 1].
    for (i32 i = 1; i <= MNU_NUMACTIONS && i < menu->count; i++) {
        const char* action = mnu_Actions[i - 1];
        char* text = menu->items[i].command;
        text[0] = 0;
        for (i32 k = 0; k < 256; k++) {
            if (!BoundTo(key_Bindings[k], action) || ShiftedTwin(k)) continue;
            const char* name = KEY_NameForKey(k);
            char own[2] = {(char)k, 0};
            Append(text, MNU_TEXTSIZE, name ? name : own);
            Append(text, MNU_TEXTSIZE, " ");
        }
        for (char* c = text; *c; c++) *c = (char)tolower((unsigned char)*c);
        char word[16];
        for (i32 b = 0; b < MOUSE_BUTTONS; b++)
            if (BoundTo(in_MouseBindings[b], action)) {
                snprintf(word, sizeof(word), "mouse%d ", b + 1);
                Append(text, MNU_TEXTSIZE, word);
            }
        for (i32 b = 0; b < JOY_BUTTONS; b++)
            if (BoundTo(in_JoyBindings[b], action)) {
                snprintf(word, sizeof(word), "joy%d ", b + 1);
                Append(text, MNU_TEXTSIZE, word);
            }
    }
}

void MNU_BindItemKey(Menu* menu) {
    mnu_BindWait = 1;
    // The reset row gives -1 here, and the range check then withdraws the wait.
    mnu_BindAction = menu->current - 1;
    if (mnu_BindAction < 0 || mnu_BindAction >= MNU_NUMACTIONS) {
        mnu_BindWait = 0;
        return;
    }
    const char* action = mnu_Actions[mnu_BindAction];
    i32 inputs = 0;
    // A letter and its shifted twin are one input, as the list shows them.
    for (i32 k = 0; k < 256; k++) inputs += BoundTo(key_Bindings[k], action) && !ShiftedTwin(k);
    for (i32 b = 0; b < MOUSE_BUTTONS; b++) inputs += BoundTo(in_MouseBindings[b], action);
    for (i32 b = 0; b < JOY_BUTTONS; b++) inputs += BoundTo(in_JoyBindings[b], action);
    // One existing input is kept and the next becomes the second. With two, say a key and mouse1,
    // both go now, before the new input arrives, so cancelling with Escape leaves the action with
    // none.
    if (inputs < 2) return;
    // An action keeps at most two inputs: the third replaces them all.
    for (i32 k = 0; k < 256; k++)
        if (BoundTo(key_Bindings[k], action)) KEY_ClearBinding(k);
    for (i32 b = 0; b < MOUSE_BUTTONS; b++)
        if (BoundTo(in_MouseBindings[b], action)) {
            // Freed and nulled together, since BoundTo reads any pointer that is not null.
            MM_Free(in_MouseBindings[b]);
            in_MouseBindings[b] = nullptr;
        }
    for (i32 b = 0; b < JOY_BUTTONS; b++)
        if (BoundTo(in_JoyBindings[b], action)) {
            MM_Free(in_JoyBindings[b]);
            in_JoyBindings[b] = nullptr;
        }
}

void MNU_BindKey(i32 key) {
    if (key < 0 || key > 255) return;
    KEY_SetBinding(key, mnu_Actions[mnu_BindAction]);
    MNU_PlaySound(mnu_SndSlider);
    mnu_BindWait = 0;
    MNU_KeyConfigOpen(&mnu_KeyConfig);
}

// Device 0 is the mouse and 1 the joystick; any other binds nothing but still ends the wait.
// Buttons count from 0 here and from 1 in the console command, so device 0, button 0 runs "mouse1"
// followed by the action.
void MNU_BindButton(i32 device, i32 button) {
    char line[80];
    if (device == 0 || device == 1) {
        snprintf(line, sizeof(line), device == 0 ? "mouse%d %s" : "joy%d %s", button + 1, mnu_Actions[mnu_BindAction]);
        CON_ExecuteCommand(line, 0);
    }
    mnu_BindWait = 0;
    MNU_KeyConfigOpen(&mnu_KeyConfig);
}

void MNU_ResetBindings(Menu* menu) {
    MNU_DefaultBindings();
    // The rows hold the old key names until they are rebuilt.
    MNU_KeyConfigOpen(menu);
}

void MNU_DrawKeyConfig(i32 x, i32 y, Overlay* ovl) {
    Menu* m = (Menu*)ovl->userData;
    if (!m || m->count <= 0) return;
    MNU_DrawMenuTitle(m, x, y, false);
    const i32 first = m->top < 0 ? 0 : m->top;
    // 59 pixels go to the title and margin: an overlay 200 high shows (200 - 59) / 15 = 9 rows,
    // the same window that Up and Down scroll by.
    i32 last = first + (ovl->h - 59) / 15;
    if (last > m->count) last = m->count;
    for (i32 i = first; i < last; i++) {
        const MenuItem* it = &m->items[i];
        const i32 ry = y + 54 + (i - first) * 15;
        const bool sel = i == m->current;
        if (!mnu_MenuFont) continue;
        // The selected label at full size, the others at three quarters (0x10E scales).
        const u32 flags = sel ? 0x10Au : 0x10Eu;
        if (it->type != MIT_BINDING) {
            DR_DrawFont((const Anim*)mnu_MenuFont, (u32)mnu_MenuFontId, it->label, x + 5, ry, -2, flags, 0.75f, 0.75f);
            continue;
        }
        const i32 d = sel ? 0 : 1;
        DR_DrawFont((const Anim*)mnu_MenuFont, (u32)mnu_MenuFontId, it->label, x + 5, ry + d, -2, flags, 0.75f, 0.75f);
        // Two bytes beyond MNU_TEXTSIZE leave room for the blinking bar behind a full key list.
        char keys[MNU_TEXTSIZE + 2];
        COM_StrCopy(keys, it->command, MNU_TEXTSIZE);
        for (char* c = keys; *c; c++) *c = (char)toupper((unsigned char)*c);
        if (sel && mnu_BindWait && M_QuantizeIndex(host_RealTime, 0.25f, 2) == 1) Append(keys, sizeof(keys), "|");
        if (host_SciFont)
            DR_DrawFont((const Anim*)host_SciFont, (u32)host_SciFontId, keys, x + 180, ry + 5, 8,
                        FontColour(sel ? 255 : 140) | 0x22, 1, 1);
    }
}

// ---- Video modes -------------------------------------------------------------------------------

void MNU_VideoModesOpen(Menu* menu) {
    i32 n = 0;
    for (i32 mode = 0; mode < vid_NumModes && n < MNU_MAXITEMS; mode++) {
        char text[MNU_TEXTSIZE] = "";
        i32 f = 0, w = 0, h = 0;
        SYS_GetModeInfo(mode, text, &f);
        SYS_GetModeSize(mode, &w, &h);
        // By the names MNU_Draw prints, 0x40 is windowed and 0x04 emulated: neither is offered. A
        // 3D mode (0x02) also needs both 0x08 and 0x80, so 0x8A passes and 0x0A does not.
        if (f & 0x44) continue;
        if ((f & 0x02) && !((f & 0x08) && (f & 0x80))) continue;
        if ((w != 320 && w != 640) || (h != 200 && h != 400 && h != 480)) continue;
        MenuItem* it = &menu->items[n++];
        *it = MenuItem{};
        COM_StrCopy(it->label, text, sizeof(it->label));
        for (char* c = it->label; *c; c++) *c = (char)tolower((unsigned char)*c);
        it->type = MIT_ACTION;
        it->runtime1 = f;
        // The command carries the mode number, not the row: once a mode is skipped the two differ.
        snprintf(it->command, sizeof(it->command), "VID_SETMODE %d", mode);
    }
    menu->count = n;
    // The cursor stays where it was left, unless the list no longer reaches it.
    if (menu->current >= n) menu->current = 0;
}

// ---- Credits -----------------------------------------------------------------------------------

void MNU_DrawCredits(i32 x, i32 y, Overlay* ovl) {
    // At most one step per draw, and none made up later; at speed 1 a full round of 800 pixels
    // takes at least 64 seconds.
    if (host_RealTime >= mnu_CreditsNext) {
        mnu_CreditsPos = (mnu_CreditsPos + mnu_CreditsSpeed) % 800;
        mnu_CreditsNext = host_RealTime + 0.08f;
    }
    if (!host_SciFont) return;
    i32 line = mnu_CreditsPos / 10;
    for (i32 ry = y + 15 - mnu_CreditsPos % 10; ry <= y + ovl->h - 5; ry += 10) {
        // Lines count from 0 and strings from 1, so the string numbered line is the one above.
        const char* text = TXT_GetString(0, line + 1);
        u32 flags = 3;
        if (line > 1) {
            // An empty line makes the next a heading.
            const char* above = line >= 1 ? TXT_GetString(0, line) : "";
            flags = FontColour(above[0] ? 140 : 238) | 0x23;
        }
        DR_DrawFont((const Anim*)host_SciFont, (u32)host_SciFontId, text, x + 160, ry, 8, flags, 1, 1);
        line = (line + 1) % 80;
    }
}

// ---- Help pages --------------------------------------------------------------------------------

void MNU_InitHelp() {
    mnu_HelpActive = 0;
    mnu_HelpPage = 0;
    // Added at 1200, against 999 for the menus, and kept hidden until F1.
    OVL_Add(&mnu_HelpOverlay, 0, 0, "sprites\\help.sfd", 1200);
    OVL_SetWidth(&mnu_HelpOverlay, 320);
    OVL_SetHeight(&mnu_HelpOverlay, 200);
    OVL_SetFlags(&mnu_HelpOverlay, OVL_HIDDEN | OVL_VIRTUAL);
    OVL_SetClipSize(&mnu_HelpOverlay, 320, 200);
}

static void ShowPage(i32 page) {
    char name[32];
    snprintf(name, sizeof(name), "sprites\\help%d.sfd", page);
    mnu_HelpPage = page;
    OVL_SetPicture(&mnu_HelpOverlay, name);
}

static void CloseHelp() {
    MNU_PlaySound(mnu_SndToggle);
    if (sv_Active && sv_Paused) SV_TogglePause();
    mnu_HelpPage = 0;
    mnu_HelpActive = 0;
    OVL_SetFlags(&mnu_HelpOverlay, OVL_HIDDEN);
}

// Returns 1 when the key is used up. With help closed that is F1 alone; with help open it is every
// key, including those that do nothing here.
i32 MNU_HelpKeyEvent(i32 key) {
    if (!OVL_IsListed(&mnu_HelpOverlay)) return 0;   // before start-up
    if (!mnu_HelpActive) {
        if (key != K_F1) return 0;
        ShowPage(0);
        MNU_PlaySound(mnu_SndToggle);
        mnu_HelpActive = 1;
        OVL_ClearFlags(&mnu_HelpOverlay, OVL_HIDDEN);
        if (sv_Active && !sv_Paused) SV_TogglePause();
        return 1;
    }
    switch (key) {
    case K_ENTER:
    case K_SPACE:
    case K_CTRL:
    case K_F1:
    case K_PGDN:
        // Going forward from page 3 closes help, while going back from page 0 wraps to page 3.
        if (mnu_HelpPage >= 3) CloseHelp();
        else ShowPage(mnu_HelpPage + 1);
        break;
    case K_PGUP:
        ShowPage(mnu_HelpPage == 0 ? 3 : mnu_HelpPage - 1);
        break;
    case K_ESCAPE:
        CloseHelp();
        break;
    default:
        break;
    }
    return 1;
}

i32 MNU_HelpPage() { return mnu_HelpPage; }
