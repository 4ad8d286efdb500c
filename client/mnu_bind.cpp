// The player actions and their default keys, mouse and joystick buttons: a first run without a saved
// configuration starts with these, and the key-configuration menu restores them.
#include <cstring>
#include "client/mnu_man.h"
#include "core/console.h"
#include "host/input.h"

constexpr i32 MNU_NUMACTIONS = 29;

const char mnu_Actions[MNU_NUMACTIONS][50] = {
    "+forward",   "+backward",    "+turnleft",    "+turnright",  "+strafeleft", "+straferight", "+strafe",
    "+up",        "+down",        "+attack",      "+jump",       "+speed",      "speedtoggle",  "+use",
    "useitem",    "prevweapon",   "nextweapon",   "previtem",    "nextitem",    "+raisecamera", "+midcamera",
    "+lowercamera", "looktoggle", "+aimup",       "aimcenter",   "+aimdown",    "dropweapon",   "dropitem",
    "showscore",
};

// 0: the action has no default key.
const i32 mnu_DefaultKeys[MNU_NUMACTIONS] = {
    K_UPARROW, K_DOWNARROW, K_LEFTARROW, K_RIGHTARROW, ',', '.',     K_ALT, 'd',    'c',   K_CTRL,
    '/',       K_SHIFT,     K_CAPS,      K_SPACE,      K_ENTER, 'q', 'a',   'w',    's',   K_PGUP,
    K_HOME,    K_INS,       K_TAB,       K_PGDN,       K_END,   K_DEL, 0,   0,      'z',
};

void MNU_DefaultBindings() {
    for (i32 k = 0; k < 256; k++) {
        if (!key_Bindings[k]) continue;
        for (const char* action : mnu_Actions)
            if (strcmp(key_Bindings[k], action) == 0) {
                KEY_ClearBinding(k);
                break;
            }
    }
    for (i32 i = 0; i < MNU_NUMACTIONS; i++)
        if (mnu_DefaultKeys[i]) KEY_SetBinding(mnu_DefaultKeys[i], mnu_Actions[i]);
    static const char* const buttons[] = {
        "mouse1 +attack", "mouse2 +forward", "mouse3 +jump", "joy1 +attack", "joy2 +jump", "joy3 nextweapon",
        "joy4 nextitem",
    };
    for (const char* line : buttons) CON_ExecuteCommand(line, 0);
}
