// The player actions the key configuration binds, and their default keys (stand-in bindings until
// the first-run defaults land).
#include "client/mnu_man.h"
#include "host/input.h"

char mnu_Actions[MNU_NUMACTIONS][50] = {
    "+forward",    "+backward", "+turnleft",   "+turnright",   "+strafeleft",  "+straferight", "+strafe",
    "+up",         "+down",     "+attack",     "+jump",        "+speed",       "speedtoggle",  "+use",
    "useitem",     "prevweapon", "nextweapon", "previtem",     "nextitem",     "+raisecamera", "+midcamera",
    "+lowercamera", "looktoggle", "+aimup",    "aimcenter",    "+aimdown",     "dropweapon",   "dropitem",
    "showscore",
};
const i32 mnu_DefaultKeys[MNU_NUMACTIONS] = {
    K_UPARROW, K_DOWNARROW, K_LEFTARROW, K_RIGHTARROW, ',',   '.',    K_ALT,  'd',    'c',   K_CTRL,
    '/',       K_SHIFT,     K_CAPS,      K_SPACE,      K_ENTER, 'q',  'a',    'w',    's',   K_PGUP,
    K_HOME,    K_INS,       K_TAB,       K_PGDN,       K_END, K_DEL,  0,      0,      'z',
};
[[maybe_unused]] static const char* const mnu_DefaultButtons[] = {"mouse1 +attack", "mouse2 +forward", "mouse3 +jump", "joy1 +attack",
                                                 "joy2 +jump",     "joy3 nextweapon", "joy4 nextitem"};

void MNU_DefaultBindings() {}
