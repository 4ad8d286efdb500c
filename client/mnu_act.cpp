// What the menus do: start a single-player game, save and load through the slot descriptions, build
// the protocol and session lists, host and join network games, and keep the host options
// consistent with the game mode. They act almost entirely through console lines.
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include "client/client.h"
#include "client/cl_stat.h"
#include "client/mnu_man.h"
#include "core/common.h"
#include "core/console.h"
#include "core/mathlib.h"
#include "core/sc_script.h"
#include "game/game.h"
#include "game/savegame.h"
#include "net/net.h"
#include "render/rv_setup.h"
#include "server/server.h"

// Opening a menu fills its items from the current state: save slots, protocols, sessions or rules.
// Picking an item stores the choice in mnu_HostMode or writes a rule variable directly, and the
// start, host and join actions later turn those stored choices into an ordered run of console
// lines. The choice callbacks work on the menu's current item, so code that calls one by hand must
// point the selection at that item first. Rules have to be set before the host items are
// refreshed, because the greying is worked out from the rule values.
MenuHostMode mnu_HostMode;

namespace {

// Host menu items by index.
enum { HI_START, HI_MAP, HI_SCORE, HI_TIME, HI_MONSTERS, HI_SKILL, HI_HANDICAP, HI_TEAMMODE, HI_TEAM, HI_RESPAWN };
// Slots are numbered 1 to 8 in console commands, while menu items and descriptions are indexed 0
// to 7.
constexpr i32 SAVE_SLOTS = 8;

// The rule variables and "team" are written directly, without their callbacks or clamps.
void SetRaw(const char* name, f32 value) {
    // A name with no variable is ignored here, and Raw reads it as 0.
    if (ConVar* v = CON_FindVariable(name)) v->value = value;
}
f32 Raw(const char* name) {
    ConVar* v = CON_FindVariable(name);
    return v ? v->value : 0;
}
i32 RawInt(const char* name) { return M_ClampedInt(Raw(name), INT32_MIN, INT32_MAX); }

void Stuff(const char* line) { MNU_Stuff(line); }

void Enable(MenuItem* it, bool on) {
    if (on) it->flags &= ~(u32)MIF_DISABLED;
    else it->flags |= MIF_DISABLED;
}

void Label2(MenuItem* it, i32 first, i32 second) {
    snprintf(it->label, sizeof(it->label), "%s%s", TXT_GetString(1, first), TXT_GetString(1, second));
}

// A game mode admits a map when the map's bits hold the mode's bit.
u32 ModeBit(i32 mode) {
    // Mode 1 and every unlisted mode share bit 0x01.
    switch (mode) {
    case 0: return 0x40;
    case 2: return 0x02;
    case 3: return 0x04;
    case 4: return 0x08;
    case 5: return 0x10;
    case 6: return 0x20;
    default: return 0x01;
    }
}
bool Admits(i32 row, i32 mode) {
    // The range check comes before the table read, so a map search may pass a row just outside the
    // table. A row needs both the used bit and the mode's bit.
    if (row < 0 || row >= MNU_MAXMAPS) return false;
    const u32 bits = (u32)mnu_Maps[row].modes;
    return (bits & MNU_MAPUSED) && (bits & ModeBit(mode));
}

}  // namespace

// Works in place: the write position never passes the read position. A quote would end a quoted
// argument and a semicolon would start another command, so a"b;c becomes abc.
void MNU_StripCommandText(char* text) {
    char* out = text;
    for (const char* c = text; *c; c++)
        if (*c != '"' && *c != ';') *out++ = *c;
    *out = 0;
}

// ---- Single player and the main menu ------------------------------------------------------------

void MNU_SkillMenuOpen(Menu*) { SetRaw("rule_respawn", 0); }

// The rules are queued first, then the old game is left, and only then are protocol 0 and the map
// chosen.
void MNU_StartSingle(Menu*) {
    Stuff("rule_netgame 0");
    Stuff("rule_handicap 0");
    Stuff("WAIT;DISCONNECT");
    Stuff("WAIT;PROTOCOL 0");
    Stuff("WAIT;MAP DEMO");
    Stuff("KILLMENU");
}

void MNU_MainMenuOpen(Menu* menu) { Enable(&menu->items[1], net_Ready != 0); }

// ---- Save and load -----------------------------------------------------------------------------

static char mnu_Descriptions[SAVE_SLOTS][SG_DESCSIZE];

// The slots that hold a save, each by its own descript file: saves need not fill the slots from the
// first, and a removed save leaves no label behind.
static u32 MNU_ReadSlots() {
    // Cleared first, so a slot the reader does not fill holds no text from an earlier opening.
    memset(mnu_Descriptions, 0, sizeof(mnu_Descriptions));
    u32 present = 0;
    SG_ReadDescriptions(mnu_Descriptions, &present);
    return present;
}

// Slot 1 is bit 0, so a mask of 5 means slots 1 and 3 are saved. The slot must be at least 1, or
// the shift count would be negative.
static bool MNU_SlotSaved(u32 present, i32 slot) { return (present >> (slot - 1)) & 1; }

void MNU_SaveMenuOpen(Menu* menu) {
    const u32 present = MNU_ReadSlots();
    for (i32 i = 1; i <= SAVE_SLOTS; i++) {
        MenuItem* it = &menu->items[i - 1];
        COM_StrCopy(it->label, MNU_SlotSaved(present, i) ? mnu_Descriptions[i - 1] : TXT_GetString(1, 4),
                    sizeof(it->label));
        // Only the first part of the line: MNU_SaveGameDesc appends the quoted description once
        // the player has entered it.
        snprintf(it->command, sizeof(it->command), "KILLMENU;SAVEGAME %d ", i);
        it->type = MIT_TEXT;
        it->flags = MIF_CLEARLABEL;
        it->max = 35;
        it->callback = MNU_SaveGameDesc;
        it->submenu = nullptr;
        // Saving needs a server running in this process; without one all the slots are greyed.
        Enable(it, sv_Active != 0);
    }
    menu->count = SAVE_SLOTS;
}

void MNU_SaveGameDesc(Menu* menu) {
    MenuItem* it = &menu->items[menu->current];
    char desc[sizeof(mnu_EditBuffer)];
    COM_StrCopy(desc, mnu_EditBuffer, sizeof(desc));
    // Stripped before the empty test, so a text of only quotes and semicolons also gets a default
    // description.
    MNU_StripCommandText(desc);
    if (!desc[0]) {
        // The demo map takes its description from the text table and other maps from their travel
        // title; if that gives nothing, the fixed word below is used.
        if (!strcasecmp(sv_Info.mapName, "demo")) COM_StrCopy(desc, TXT_GetString(1, 138), sizeof(desc));
        else COM_StrCopy(desc, MNU_TravelTitle(sv_Info.mapName), sizeof(desc));
        if (!desc[0]) COM_StrCopy(desc, "SAVEGAME", sizeof(desc));
    }
    char line[MNU_TEXTSIZE + sizeof(desc) + 8];
    snprintf(line, sizeof(line), "%s \"%s\"", it->command, desc);
    Stuff(line);
    COM_StrCopy(it->label, desc, sizeof(it->label));
    char shown[sizeof(desc)];
    // Only the message is shortened: a description of 20 characters is shown whole, one of 21 is
    // copied with a limit of 14. The console line and the slot label are built from the full text.
    COM_StrCopy(shown, desc, strlen(desc) > 20 ? 14 : sizeof(shown));
    char message[80];
    snprintf(message, sizeof(message), "Game '%s' Saved", shown);
    CON_CenterPrint(message, 0, nullptr);
}

void MNU_LoadMenuOpen(Menu* menu) {
    const u32 present = MNU_ReadSlots();
    for (i32 i = 1; i <= SAVE_SLOTS; i++) {
        MenuItem* it = &menu->items[i - 1];
        it->type = MIT_ACTION;
        // Also removes the disabled bit left by an earlier opening, when the slot may have been
        // empty.
        it->flags = 0;
        it->callback = nullptr;
        it->submenu = nullptr;
        if (MNU_SlotSaved(present, i)) {
            COM_StrCopy(it->label, mnu_Descriptions[i - 1], sizeof(it->label));
            snprintf(it->command, sizeof(it->command), "KILLMENU;loadgame %d", i);
        } else {
            COM_StrCopy(it->label, TXT_GetString(1, 4), sizeof(it->label));
            // The items persist between openings, so an old load command must not remain on a slot
            // that is now empty.
            it->command[0] = 0;
            Enable(it, false);
        }
    }
    menu->count = SAVE_SLOTS;
}

// ---- Network menus -----------------------------------------------------------------------------

void MNU_ProtocolMenuOpen(Menu* menu) {
    i32 n = 0;
    // Entry 0 is left out of the list, so item n shows protocol n + 1. MNU_SelectProtocol adds the
    // 1 back: the third item, index 2, selects protocol 3.
    for (u32 p = 1; p < net_Protocols.count && n < MNU_MAXITEMS; p++, n++) {
        MenuItem* it = &menu->items[n];
        *it = MenuItem{};
        COM_StrCopy(it->label, net_Protocols.entries[p].name, sizeof(it->label));
        for (char* c = it->label; *c; c++) *c = (char)tolower((unsigned char)*c);
        it->type = MIT_ACTION;
        it->submenu = &mnu_HostJoin;
        it->callback = MNU_SelectProtocol;
    }
    menu->count = n;
}

void MNU_SelectProtocol(Menu* menu) { mnu_HostMode.protocol = menu->current + 1; }

void MNU_NetMenuOpen(Menu*) {
    SetRaw("rule_respawn", 1);
    if (cl_Paused) CL_SendPauseRequest();
    if (sv_Active && sv_Paused) SV_TogglePause();
    Stuff("clear");
    Stuff("disconnect");
    Stuff("queueclear");
    Stuff("queuepic 50 console");
    Stuff("wait;wait;queuestart");
}

void MNU_SetListen(Menu*) { mnu_HostMode.dedicated = 0; }
void MNU_SetDedicated(Menu*) { mnu_HostMode.dedicated = 1; }

void MNU_SessionMenuOpen(Menu* menu) {
    // Ended by direct calls rather than console lines, so both calls have returned before the
    // protocol is selected below.
    if (sv_Active) SV_Shutdown();
    if (cl_Active) CL_Disconnect();
    menu->count = 1;
    menu->current = 0;
    // This single entry is what the menu shows when the protocol is out of range, cannot be
    // selected or fails to list its sessions.
    MenuItem* none = &menu->items[0];
    *none = MenuItem{};
    COM_StrCopy(none->label, TXT_GetString(1, 3), sizeof(none->label));
    if (mnu_HostMode.protocol < 0 || mnu_HostMode.protocol >= (i32)net_Protocols.count) return;
    if (!NET_SelectProtocol(mnu_HostMode.protocol) || !NET_EnumSessions()) return;
    i32 n = (i32)net_Sessions.count;
    if (n > MNU_MAXITEMS) n = MNU_MAXITEMS;
    // Items keep the order of net_Sessions, so the item index MNU_SelectSession stores is also the
    // session's index.
    for (i32 i = 0; i < n; i++) {
        MenuItem* it = &menu->items[i];
        *it = MenuItem{};
        COM_StrCopy(it->label, net_Sessions.entries[i].name, sizeof(it->label));
        it->type = MIT_ACTION;
        it->callback = MNU_SelectSession;
        it->submenu = &mnu_Join;
    }
    menu->count = n;
}

void MNU_SelectSession(Menu* menu) { mnu_HostMode.session = menu->current; }

void MNU_HostMenuOpen(Menu* menu) {
    // The highest used row becomes the map item's upper limit. Unused rows below it may remain,
    // since the map search steps over them.
    i32 last = 0;
    for (i32 r = 0; r < MNU_MAXMAPS; r++)
        if (mnu_Maps[r].modes & MNU_MAPUSED) last = r;
    const i32 mode = RawInt("rule_netgame");
    SetRaw("rule_friendlyfire", 1);
    SetRaw("rule_handicap", 0);
    struct Row {
        f32 monsters, teammode, timelimit, scorelimit, respawn;
    } row;
    // Starting rules for each mode. Mode 5, for example, gets no monsters, teams on, both limits
    // at 5 and respawn on. Modes not listed keep the current team setting.
    switch (mode) {
    case 1: case 3: case 4: case 6: row = {0, 0, 5, 5, 1}; break;
    case 2: row = {1, 0, 0, 0, 0}; break;
    case 5: row = {0, 1, 5, 5, 1}; break;
    default: row = {1, Raw("rule_teammode"), 0, 0, 0}; break;
    }
    SetRaw("rule_monsters", row.monsters);
    SetRaw("rule_teammode", row.teammode);
    SetRaw("rule_timelimit", row.timelimit);
    SetRaw("rule_scorelimit", row.scorelimit);
    SetRaw("rule_respawn", row.respawn);
    // Must follow the rule writes above, as it reads the team and monster rules back to decide
    // what to grey.
    MNU_UpdateHostItems(mode);
    MenuItem* map = &menu->items[HI_MAP];
    map->runtime1 = 0;
    map->max = last;
    map->flags |= MIF_STEPUP;
    // MNU_MapChoice acts on the current item, so the selection moves to the map item for the call
    // and then to the start item. Searching from row 0 finds the first map the mode admits.
    menu->current = HI_MAP;
    MNU_MapChoice(menu);
    map->flags &= ~(u32)MIF_STEPUP;
    menu->current = HI_START;
}

void MNU_UpdateHostItems(i32 mode) {
    MenuItem* items = mnu_Host.items;
    // Everything is enabled first so that greying from a previous mode does not stick. The team
    // item is absent because it is set either way below.
    for (i32 i : {HI_SCORE, HI_TIME, HI_MONSTERS, HI_SKILL, HI_HANDICAP, HI_TEAMMODE, HI_RESPAWN}) Enable(&items[i], true);
    if (mode == 2) {
        SetRaw("rule_monsters", 1);
        SetRaw("rule_teammode", 0);
        SetRaw("rule_timelimit", 0);
        SetRaw("rule_scorelimit", 0);
        for (i32 i : {HI_MONSTERS, HI_TEAMMODE, HI_TIME, HI_SCORE}) Enable(&items[i], false);
    } else if (mode == 4) {
        SetRaw("rule_teammode", 0);
        Enable(&items[HI_TEAMMODE], false);
    } else if (mode == 5) {
        SetRaw("rule_teammode", 1);
        Enable(&items[HI_TEAMMODE], false);
    }
    // Tested after the mode branches, which may just have forced the team rule.
    if (Raw("rule_teammode") != 0) {
        SetRaw("rule_friendlyfire", 1);
        Enable(&items[HI_TEAM], true);
    } else {
        Enable(&items[HI_TEAM], false);
    }
    // Without monsters the skill is fixed at 2 and its item greyed; with them the chosen skill is
    // left alone.
    if (Raw("rule_monsters") == 0) {
        SetRaw("rule_skill", 2);
        Enable(&items[HI_SKILL], false);
    }
}

void MNU_HostGame(Menu*) {
    // A row outside the table falls back to row 0, keeping the index valid.
    const char* map = mnu_Maps[mnu_HostMode.map < 0 || mnu_HostMode.map >= MNU_MAXMAPS ? 0 : mnu_HostMode.map].name;
    if (!COM_IsWord(map, SV_MAXMAPNAME)) {   // it reaches a console line
        CON_Printf("No map to host\n");
        return;
    }
    char line[96];
    Stuff("WAIT;QUEUECLEAR");
    Stuff("WAIT;FORCEDISCONNECT");
    snprintf(line, sizeof(line), "WAIT;PROTOCOL %d", mnu_HostMode.protocol);
    Stuff(line);
    snprintf(line, sizeof(line), mnu_HostMode.dedicated ? "WAIT;SERVE %s" : "WAIT;LISTEN %s", map);
    Stuff(line);
    Stuff("KILLMENU");
}

void MNU_JoinGame(Menu*) {
    // The team picked in the menu reaches its variable only here, before the join is queued.
    SetRaw("team", (f32)mnu_HostMode.team);
    char line[64];
    Stuff("WAIT;DISCONNECT");
    snprintf(line, sizeof(line), "WAIT;PROTOCOL %d", mnu_HostMode.protocol);
    Stuff(line);
    snprintf(line, sizeof(line), "WAIT;JOIN %d", mnu_HostMode.session);
    Stuff(line);
    Stuff("KILLMENU");
}

// ---- Text and number fields ----------------------------------------------------------------------

void MNU_CommitText(Menu* menu) {
    MenuItem* it = &menu->items[menu->current];
    char text[sizeof(mnu_EditBuffer)];
    COM_StrCopy(text, mnu_EditBuffer, sizeof(text));
    MNU_StripCommandText(text);
    bool blank = true;
    for (const char* c = text; *c; c++)
        if (*c != ' ') blank = false;
    // The item's command holds a variable name here, not a console line. Empty or all-space text
    // is replaced by a default that depends on whether the variable is the host name.
    if (blank) COM_StrCopy(text, strcasecmp(it->command, "hostname") ? "Brask" : "UNNAMED", sizeof(text));
    CON_SetVariableString(it->command, text);
}

void MNU_CommitNumber(Menu* menu) {
    MenuItem* it = &menu->items[menu->current];
    // The digits saturate instead of overflowing; the clamp then takes the item's range.
    i64 n = 0;
    // Reading stops at the first character that is not a digit: 12a gives 12, while an empty text
    // or a leading minus gives 0, which the item's range then adjusts.
    for (const char* c = mnu_EditBuffer; *c >= '0' && *c <= '9'; c++) {
        n = n * 10 + (*c - '0');
        if (n > 1000000000) n = 1000000000;
    }
    if (n < it->runtime2) n = it->runtime2;
    if (n > it->max) n = it->max;
    CON_SetVariableValue(it->command, (f32)n);
}

// ---- Choices -----------------------------------------------------------------------------------

void MNU_MapChoice(Menu* menu) {
    MenuItem* it = &menu->items[menu->current];
    const i32 mode = RawInt("rule_netgame");
    const i32 start = it->runtime1;
    const i32 dir = (it->flags & MIF_STEPDOWN) ? -1 : 1;
    // Keeps the start row if the mode admits it, otherwise walks in the step direction. With rows
    // 0 to 4 and only 1 and 4 admitted, row 2 goes up to 4 or down to 1. Running off an end
    // settles on that end even if it is not admitted.
    i32 r = start;
    while (!Admits(r, mode)) {
        r += dir;
        if (r < it->runtime2) {
            r = it->runtime2;
            break;
        }
        if (r > it->max) {
            r = it->max;
            break;
        }
        if (r == start) break;
    }
    it->runtime1 = r;
    mnu_HostMode.map = r;
    const char* name = r >= 0 && r < MNU_MAXMAPS ? mnu_Maps[r].name : "";
    snprintf(it->label, sizeof(it->label), "%s%s", TXT_GetString(1, it->labelId), name);
    // The search can settle on a map the mode does not admit, and hosting is then disabled.
    Enable(&menu->items[HI_START], Admits(r, mode));
}

void MNU_SkillChoice(Menu* menu) {
    MenuItem* it = &menu->items[menu->current];
    // Clamped to 0 to 3 because it also picks the text: choice 2 shows string 19.
    const i32 r = it->runtime1 < 0 ? 0 : it->runtime1 > 3 ? 3 : it->runtime1;
    Label2(it, 129, 17 + r);
    SetRaw("rule_skill", (f32)r);
}

void MNU_HandicapChoice(Menu* menu) {
    MenuItem* it = &menu->items[menu->current];
    const i32 r = it->runtime1 < 0 ? 0 : it->runtime1 > 3 ? 3 : it->runtime1;
    Label2(it, 132, 133 + r);
    SetRaw("rule_handicap", (f32)r);
}

void MNU_TeamChoice(Menu* menu) {
    MenuItem* it = &menu->items[menu->current];
    const i32 r = it->runtime1 < 0 ? 0 : it->runtime1 > 3 ? 3 : it->runtime1;
    mnu_HostMode.team = r;
    snprintf(it->label, sizeof(it->label), "%s%s", TXT_GetString(1, 127), P_TeamName(r));
}

void MNU_ViewSizeChoice(Menu* menu) {
    MenuItem* it = &menu->items[menu->current];
    static const f32 sizes[7] = {0.5f, 0.6f, 0.7f, 0.8f, 0.9f, 1.0f, 1.0f};
    const i32 r = it->runtime1 < 0 ? 0 : it->runtime1 > 6 ? 6 : it->runtime1;
    // Choices 5 and 6 are both full size and differ only in whether the lists show. Smaller sizes
    // leave the lists as they are.
    if (r >= 5) SB_SetListsVisible(r == 5);
    const f32 size = sizes[r];
    // The direction comes from comparing with the old target, so this must run before the target
    // is replaced. Going from 1.0 to 0.7 gives a speed of -0.8.
    if (size > rv_ViewSizeTarget) rv_ViewSizeSpeed = 0.8f;
    else if (size < rv_ViewSizeTarget) rv_ViewSizeSpeed = -0.8f;
    rv_ViewSizeTarget = size;
}

// Each initial choice is built as its callback builds it, with its menu's selection kept.
static void InitChoice(Menu* menu, i32 index, i32 value) {
    const i32 keep = menu->current;
    menu->current = index;
    menu->items[index].runtime1 = value;
    // Called without a null check, so the menu's callbacks must already be in place.
    menu->items[index].callback(menu);
    menu->current = keep;
}

// The skill and handicap variables must already exist, since SetRaw drops writes to unknown names.
// Video choice 5 means full size with the lists shown.
void MNU_InitChoices() {
    InitChoice(&mnu_Host, HI_SKILL, 2);
    InitChoice(&mnu_Host, HI_HANDICAP, 0);
    InitChoice(&mnu_Host, HI_TEAM, 0);
    InitChoice(&mnu_Join, 2, 0);
    InitChoice(&mnu_Join, 3, 0);
    InitChoice(&mnu_Video, 4, 5);
}

const char* MNU_TravelTitle(const char* map) {
    // The first row whose level matches wins, ignoring case. Rows without a level are skipped, so
    // an empty map name yields an empty title.
    for (const TravelMapNode& row : sv_TravelMap)
        if (row.level[0] && !strcasecmp(row.level, map)) return row.title;
    return "";
}
