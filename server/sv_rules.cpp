// The game rules: the rule_ variables, the match limits and their announcements, the match timer,
// and the rules block of a saved level.
#include <cmath>
#include <cstring>
#include "client/client.h"
#include "client/ovl_man.h"
#include "core/bytes.h"
#include "core/console.h"
#include "core/mathlib.h"
#include "game/game.h"
#include "host/host.h"
#include "render/dr_draw.h"
#include "server/server.h"

// Console variables hold the rules as floats, while the running game reads its mode, skill, team
// mode and flags from sv_Info; the load functions and RULE_CopyToCvars carry values between the
// two. SV_InitRules must run first, as it registers the variables, the last announced limits and
// the timer overlay. SV_CheckRules then compares the limits with the server's clock and the
// scores, and ends the match by showing the scores. That sets level state 4, which stops further
// checks and hides the timer.
static ConVar rule_RemotePause, rule_maxplayers, rule_netgame, rule_skill, rule_monsters, rule_friendlyfire,
    rule_respawn, rule_teammode, rule_handicap, rule_timelimit, rule_scorelimit, rule_gameflags;

// The time limit and the score limit last made known to the players, in that order. A difference
// from the variable triggers one announcement.
f32 sv_AnnouncedLimits[2];
static Overlay sv_TimerOverlay;

// The order of the rules block of a saved level.
static ConVar* const sv_SavedRules[11] = {
    &rule_skill, &rule_monsters, &rule_friendlyfire, &rule_respawn, &rule_teammode, &rule_gameflags,
    &rule_maxplayers, &rule_netgame, &rule_timelimit, &rule_scorelimit, &rule_handicap,
};

void SV_InitRules() {
    static const struct {
        ConVar* var;
        const char* name;
        f32 def;
        u8 flags;
        f32 lo, hi;   // lo > hi: no range
    } rules[] = {
        {&rule_RemotePause, "rule_RemotePause", 1, CVAR_SAVE, 1, 0},
        {&rule_maxplayers, "rule_maxplayers", 16, CVAR_SAVE, 0, 16},
        {&rule_netgame, "rule_netgame", 0, CVAR_SAVE, 0, 6},
        {&rule_skill, "rule_skill", 2, CVAR_SAVE, 0, 3},
        {&rule_monsters, "rule_monsters", 0, CVAR_SAVE, 1, 0},
        {&rule_friendlyfire, "rule_friendlyfire", 1, CVAR_SAVE, 1, 0},
        {&rule_respawn, "rule_respawn", 1, CVAR_SAVE, 1, 0},
        {&rule_teammode, "rule_teammode", 0, CVAR_NOSAVE, 1, 0},
        {&rule_handicap, "rule_handicap", 0, CVAR_SAVE, 0, 3},
        {&rule_timelimit, "rule_timelimit", 5, CVAR_NOSAVE, 1, 0},
        {&rule_scorelimit, "rule_scorelimit", 5, CVAR_NOSAVE, 1, 0},
        {&rule_gameflags, "rule_gameflags", 0, CVAR_NOSAVE, 1, 0},
    };
    for (const auto& r : rules) {
        CON_AddVariable(r.var, r.name, r.def, r.flags);
        // The range is attached only after the variable is registered. A row such as 1, 0 has lo
        // above hi and stays unlimited.
        if (r.lo <= r.hi) CON_ClampVariable(r.var, r.lo, r.hi);
    }
    // Starting from the current values keeps the first SV_CheckRules from announcing limits nobody
    // changed.
    sv_AnnouncedLimits[0] = rule_timelimit.value;
    sv_AnnouncedLimits[1] = rule_scorelimit.value;
    OVL_Add(&sv_TimerOverlay, 0, 0, nullptr, 966);
    // The whole screen: an overlay of no size is never drawn.
    OVL_SetWidth(&sv_TimerOverlay, 320);
    OVL_SetHeight(&sv_TimerOverlay, 200);
    OVL_SetCallback(&sv_TimerOverlay, SV_TimerOverlayDraw);
}

static bool SV_ModeHasLimits(i32 mode) { return mode != 0 && mode != 2; }

static void SV_Announce(const char* text) { SV_Text(-1, 3.0f, 255, 3, text); }

// The active slot marked as the server's; its joinTime serves as the start of the match clock.
// Null if there is none, and then no time limit runs out and SV_TimeLeft gives 0.
static const PlayerSlot* SV_ServerSlot() {
    for (const PlayerSlot& s : p_Players)
        if (s.active && s.server) return &s;
    return nullptr;
}

void SV_CheckRules() {
    // State 4 is set by SV_SendShowScores. Without this test the scores would be sent again on
    // each call once a limit is reached.
    if (!SV_ModeHasLimits(sv_Info.gameMode) || sv_Info.levelState == 4) return;
    char text[64];
    // NaN counts as 0 (no limit), as in every conversion of a console value; it would never equal
    // the announced limit and be announced every frame.
    f32 tl = rule_timelimit.value == rule_timelimit.value ? rule_timelimit.value : 0;
    if (tl <= 0) {
        if (tl != sv_AnnouncedLimits[0]) {
            sv_AnnouncedLimits[0] = tl;
            SV_Announce("Timelimit disabled\n");
        }
    } else {
        if (tl != sv_AnnouncedLimits[0]) {
            snprintf(text, sizeof(text), "New timelimit: %d mins\n", M_ClampedInt(tl, INT32_MIN, INT32_MAX));
            SV_Announce(text);
            sv_AnnouncedLimits[0] = tl;
        }
        const PlayerSlot* own = SV_ServerSlot();
        // The limit is in minutes and the clock in seconds: with a limit of 5 and a start at 10,
        // the match ends once the time passes 310.
        if (own && own->joinTime + tl * 60 < host_GameTime) {
            SV_SendShowScores(1);
            return;
        }
    }
    f32 sl = rule_scorelimit.value == rule_scorelimit.value ? rule_scorelimit.value : 0;
    if (sl <= 0) {
        if (sl != sv_AnnouncedLimits[1]) {
            sv_AnnouncedLimits[1] = sl;
            SV_Announce("Score limit disabled");
        }
        return;
    }
    if (sl != sv_AnnouncedLimits[1]) {
        snprintf(text, sizeof(text), "New Score Limit: %d kills", M_ClampedInt(sl, INT32_MIN, INT32_MAX));
        SV_Announce(text);
        sv_AnnouncedLimits[1] = sl;
    }
    i32 n = M_ClampedInt(sl, INT32_MIN, INT32_MAX);
    // In team play only the team totals count, so a single player reaching the limit does not end
    // the match. Otherwise each active slot but the server's is compared.
    if (sv_Info.teamMode) {
        for (i32 team = 0; team < MAX_TEAMS; team++) {
            if (P_TeamInGame(team) && P_TeamScore(team) >= n) {
                SV_SendShowScores(1);
                return;
            }
        }
        return;
    }
    for (const PlayerSlot& s : p_Players) {
        if (s.active && !s.server && s.score >= n) {
            SV_SendShowScores(1);
            return;
        }
    }
}

// Seconds until the time limit, or 0 if the server is idle or no limit is set. With a limit of 5,
// a start at 10 and the time at 100, it is 300 - 90 = 210. The result goes negative once the limit
// has passed.
i32 SV_TimeLeft() {
    const PlayerSlot* own = SV_ServerSlot();
    if (!sv_Active || !own || rule_timelimit.value <= 0) return 0;
    return M_ClampedInt(rule_timelimit.value * 60 - (host_GameTime - own->joinTime), INT32_MIN, INT32_MAX);
}

// Hours, minutes and seconds with two digits each: 3725 gives 01:02:05.
void SV_FormatClock(i32 seconds, char* out, i32 size) {
    snprintf(out, size, "%02d:%02d:%02d", seconds / 3600, seconds % 3600 / 60, seconds % 60);
}

void SV_TimerOverlayDraw(i32, i32, Overlay*) {
    if (!SV_ModeHasLimits(sv_Info.gameMode) || !cl_Active || !cl_Status) return;
    // The time comes from the client's status record, not from SV_TimeLeft. Zero or less draws
    // nothing.
    i32 s = sv_Info.levelState == 4 ? 0 : cl_Status->timeLeft;
    if (s < 1) return;
    char text[32];
    SV_FormatClock(s, text, sizeof(text));
    DR_DrawFont((const Anim*)host_SciFont, (u32)host_SciFontId, text, 250, 190, 8, FONT_VIRTUAL | FONT_ONECOLOUR | FontColour(255), 1, 1);
}

// Values go out as 32-bit floats in table order, so reordering sv_SavedRules would make existing
// saves load into the wrong rules.
void SV_WriteRulesBlock(ByteWriter* w) {
    for (ConVar* v : sv_SavedRules) BW_F32(w, v->value);
}

i32 SV_ReadRulesBlock(ByteReader* r) {
    for (ConVar* v : sv_SavedRules) {
        if (!BR_Has(r, 4)) return 0;   // a short block: the rest keep their values
        CON_SetVariableValue(v->name, BR_F32(r));
        // Skill stands before team mode in the table, so both are loaded by now. They reach
        // sv_Info even if the block ends after this entry, whereas mode and flags below need the
        // whole block.
        if (v == &rule_teammode) {
            sv_Info.skill = M_ClampedInt(rule_skill.value, 0, 3);
            sv_Info.teamMode = M_ClampedInt(rule_teammode.value, INT32_MIN, INT32_MAX);
        }
    }
    sv_Info.gameMode = M_ClampedInt(rule_netgame.value, 0, 6);
    // The flags are a bit pattern kept in the float's four bytes. A numeric conversion would
    // change the bits, so they are copied raw, here and in RULE_CopyToCvars.
    memcpy(&sv_Info.gameFlags, &rule_gameflags.value, 4);
    return 1;
}

i32 SV_WriteRules(FILE* f) {
    ByteWriter w;
    SV_WriteRulesBlock(&w);
    return fwrite(w.data.data(), 1, w.data.size(), f) == w.data.size() ? 1 : 0;
}

i32 SV_ReadRules(FILE* f) {
    // Eleven rules of four bytes each. A short read is passed on with its real length, and
    // SV_ReadRulesBlock then returns 0.
    u8 block[44];
    size_t got = fread(block, 1, sizeof(block), f);
    ByteReader r = BR_Reader(block, (u32)got);
    return SV_ReadRulesBlock(&r);
}

// The opposite direction to SV_ReadRulesBlock. The values are stored directly, without going
// through CON_SetVariableValue.
void RULE_CopyToCvars() {
    rule_netgame.value = (f32)sv_Info.gameMode;
    rule_skill.value = (f32)sv_Info.skill;
    rule_teammode.value = (f32)sv_Info.teamMode;
    memcpy(&rule_gameflags.value, &sv_Info.gameFlags, 4);
}
