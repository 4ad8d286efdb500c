// The level save: version and name lines, the rules block, the game time, the 512 actor records as
// they lie in memory and the script machine's block. A save is checked whole before anything of the
// running game is touched; what depends on the map is checked once the map is loaded.
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include "core/bytes.h"
#include "core/console.h"
#include "core/error.h"
#include "core/log_limit.h"
#include "game/game.h"
#include "game/savegame.h"
#include "host/host.h"
#include "script/pc.h"
#include "server/server.h"
#include "world/world.h"

constexpr u32 SG_ACTORBYTES = MAX_ACTORS * sizeof(Actor);
constexpr u32 SG_MAXNAMELINE = 256;
constexpr f32 SG_MAXGAMETIME = 16777216.0f;   // 2^24 s

void SG_WriteLevelSave(ByteWriter* w) {
    char line[32];
    snprintf(line, sizeof(line), "%i\n", SG_VERSION);
    BW_Bytes(w, line, strlen(line));
    // The name is one line of bounded length, or the save could not be read back.
    const char* name = CON_GetVariableString("name");
    for (u32 i = 0; name && name[i] && i < SG_MAXNAMELINE - 1; i++) BW_U8(w, name[i] == '\n' ? ' ' : (u8)name[i]);
    BW_U8(w, '\n');
    BW_U8(w, 0x1A);
    SV_WriteRulesBlock(w);
    BW_F32(w, host_GameTime);
    BW_Bytes(w, a_ActorPool, SG_ACTORBYTES);
    PC_WriteState(w);
}

namespace {

bool ActorIndex(i32 v) { return v >= -1 && v < MAX_ACTORS; }

// Chains run through records in use and end within the pool's size.
bool ChainEnds(const Actor* recs, i32 first, i32 Actor::*link) {
    for (i32 a = first, steps = 0; a != -1; a = recs[a].*link) {
        if (a < 0 || a >= MAX_ACTORS || ++steps > MAX_ACTORS) return false;
    }
    return true;
}

// The words physics, sequences and the script clock compute with: a NaN or an infinity there would
// stop the actor or spread through the world. (Script words may hold any bits and are not checked.)
bool FloatsFinite(const Actor& a) {
    const f32* groups[][2] = {
        {&a.nextFrameTime, &a.moveHeading + 1}, {&a.NEXTPARSE, &a.ORI2 + 1}, {a.turnRate, &a.MASS + 1},
        {&a.hScale, &a.floorDist + 1},          {&a.stepHeight, &a.stepHeight + 1}, {&a.animRate, &a.animRate + 1},
    };
    for (const auto& g : groups)
        for (const f32* f = g[0]; f < g[1]; f++)
            if (!std::isfinite(*f)) return false;
    return true;
}

// The indices of the records that do not depend on the map; null when they hold, else why.
const char* CheckActors(const Actor* recs, char* why, size_t whySize) {
    for (i32 i = 0; i < MAX_ACTORS; i++) {
        const Actor& a = recs[i];
        if (!(a.FLAGS & AF_INUSE)) continue;
        const char* fault = nullptr;
        if (!ActorIndex(a.itemChain) || !ActorIndex(a.weaponChain) || !ActorIndex(a.SUBACTOR) ||
            !ActorIndex(a.curItem) || !ActorIndex(a.curWeapon))
            fault = "a chain index out of range";
        else if (!ChainEnds(recs, a.itemChain, &Actor::itemChain) || !ChainEnds(recs, a.weaponChain, &Actor::weaponChain))
            fault = "an inventory chain that does not end";
        else if (!(a.FLAGS & AF_SUBACTOR) && !ChainEnds(recs, a.SUBACTOR, &Actor::SUBACTOR))
            fault = "a subactor chain that does not end";
        else if (a.worldActor < -1)
            fault = "a world actor index out of range";
        else if (a.msgHead < 0 || a.msgHead >= PC_MAXMESSAGES || a.msgTail < 0 || a.msgTail >= PC_MAXMESSAGES)
            fault = "a message queue index out of range";
        else if ((a.FLAGS & AF_PLAYER) && (a.owner < -MAX_PLAYERS || a.owner > -1))
            fault = "a player's actor without a player slot";
        else if (!(a.FLAGS & AF_PLAYER) && !ActorIndex(a.owner))
            fault = "an owner index out of range";
        else if ((a.FLAGS & AF_POLYOBJ) && a.STATE < 0)
            fault = "a polyobject index out of range";
        else if (a.FLAGS & AF_SUBACTOR) {
            // Its parent's chain must hold it, or removing it would be fatal.
            bool found = false;
            if (a.owner >= 0 && (recs[a.owner].FLAGS & AF_INUSE) && !(recs[a.owner].FLAGS & AF_SUBACTOR))
                for (i32 s = recs[a.owner].SUBACTOR, steps = 0; s >= 0 && s < MAX_ACTORS && steps < MAX_ACTORS;
                     s = recs[s].SUBACTOR, steps++)
                    if (s == i) {
                        found = true;
                        break;
                    }
            if (!found) fault = "a subactor its parent does not hold";
        }
        if (!fault && !FloatsFinite(a)) fault = "a position, motion, size or time that is no number";
        // The think step calls this word every frame: one that names no routine of these scripts
        // would fault at every call.
        if (!fault && a.scriptOffset > 0 && !PC_IsRoutine((u32)a.scriptOffset)) {
            snprintf(why, whySize, "actor %d: a routine word (%d) that names no routine of the scripts", i, a.scriptOffset);
            return why;
        }
        if (fault) {
            snprintf(why, whySize, "actor %d: %s", i, fault);
            return why;
        }
    }
    return nullptr;
}

}  // namespace

SG_CheckResult SG_CheckLevelSave(const u8* data, u32 size, SG_LevelView* view, char* why, size_t whySize) {
    auto bad = [&](const char* text) {
        if (why != text) snprintf(why, whySize, "%s", text);
        return SGC_BAD;
    };
    // "%i\n": an optional sign and decimal digits.
    u32 pos = 0;
    bool negative = false;
    if (pos < size && (data[pos] == '-' || data[pos] == '+')) negative = data[pos++] == '-';
    i64 version = 0;
    u32 digits = 0;
    while (pos < size && data[pos] >= '0' && data[pos] <= '9' && digits < 10) {
        version = version * 10 + (data[pos++] - '0');
        digits++;
    }
    if (!digits || pos >= size || data[pos] != '\n') return bad("no version line");
    pos++;
    view->version = (i32)(negative ? -version : version);
    if (view->version != SG_VERSION) {
        snprintf(why, whySize, "version %d", view->version);
        return SGC_VERSION;
    }
    const u8* nl = (const u8*)memchr(data + pos, '\n', size - pos < SG_MAXNAMELINE ? size - pos : SG_MAXNAMELINE);
    if (!nl) return bad("no name line");
    view->name.assign((const char*)data + pos, (size_t)(nl - (data + pos)));
    if (view->name.find('\0') != std::string::npos) return bad("a name line holding a zero");
    ByteReader r = BR_Reader(data, size);
    BR_Seek(&r, (u32)(nl - data) + 1);
    if (BR_U8(&r) != 0x1A) return bad(r.ok ? "no end-of-text byte after the name" : "short file");
    view->rules = r.pos;
    BR_Skip(&r, SG_RULESSIZE);
    view->gameTime = BR_F32(&r);
    // A time that is no number stands the game still; one past where frame steps still move a float
    // clock on makes every frame run slow.
    if (r.ok && !(view->gameTime >= 0 && view->gameTime <= SG_MAXGAMETIME)) {
        snprintf(why, whySize, "a game time of %g", (double)view->gameTime);
        return SGC_BAD;
    }
    view->actors = r.pos;
    const u8* recs = BR_Ptr(&r, SG_ACTORBYTES);
    view->vm = r.pos;
    u32 expected = r.pos + 8 + 4 * (u32)pc_NumGlobals + PC_MAXMESSAGES * (u32)sizeof(PC_Message);
    if (!r.ok || size != expected) {
        snprintf(why, whySize, "%u bytes where the format gives %u", size, expected);
        return SGC_BAD;
    }
    // The records as an aligned copy: the save's bytes may lie anywhere.
    static Actor copy[MAX_ACTORS];
    memcpy(copy, recs, SG_ACTORBYTES);
    if (CheckActors(copy, why, whySize)) return SGC_BAD;
    ByteReader vm = BR_Section(&r, view->vm, size - view->vm);
    if (const char* fault = PC_CheckState(&vm, copy)) return bad(fault);
    return SGC_OK;
}

void SG_ApplyLevelSave(const u8* data, const SG_LevelView& view, const char* map) {
    A_InitActors();
    // The level start attached the polyobjects to actors of its own and linked them into the grid
    // that A_InitActors has just emptied.
    for (i32 i = 0; i < rv_NumPolyobjs; i++) {
        rv_Polyobjs[i].owner = nullptr;
        rv_Polyobjs[i].inPolyGrid = 0;
    }
    memcpy(a_ActorPool, data + view.actors, SG_ACTORBYTES);
    for (i32 i = 0; i < MAX_ACTORS; i++) {
        Actor* a = &a_ActorPool[i];
        // The engine's reference words mean nothing in a file: a suspended script starts afresh.
        a->gridPrev = a->gridNext = 0;
        a->saveBlock = 0;
        a->faceBelow = 0;
    }
    // The queues come first, so that a record left out or a removed camera drops its messages.
    ByteReader vm = BR_Reader(data + view.vm, 8 + 4 * (u32)pc_NumGlobals + PC_MAXMESSAGES * (u32)sizeof(PC_Message));
    if (!PC_ReadState(&vm)) {
        // The save was checked against these very records; this cannot happen, but the pool stays sound.
        PC_ClearMessages();
        for (i32 i = 0; i < MAX_ACTORS; i++) a_ActorPool[i].msgHead = a_ActorPool[i].msgTail = 0;
    }
    i32 inUse = 0;
    LogSite refused{};
    for (i32 i = 0; i < MAX_ACTORS; i++) {
        Actor* a = &a_ActorPool[i];
        if (!(a->FLAGS & AF_INUSE)) continue;
        // What depends on the map is checked now that it is loaded; a record that fails is left out.
        if (a->FLAGS & AF_POLYOBJ) {
            if (a->worldActor < 0 || a->worldActor >= rv_NumWorldActors || a->STATE < 0 || a->STATE >= rv_NumPolyobjs ||
                rv_WorldActors[a->worldActor].polyobj != a->STATE || rv_Polyobjs[a->STATE].disabled) {
                LOG_Limited(&refused, CON_Printf, "SG_LoadLevel: actor %d names no polyobject of %s; left out\n", i,
                            map);
                for (i32 n = 0; a->msgHead && n < PC_MAXMESSAGES; n++) PC_NextMessage(a);
                a->FLAGS = 0;
                continue;
            }
        } else if (a->worldActor >= rv_NumWorldActors) {
            LOG_Limited(&refused, CON_Printf, "SG_LoadLevel: actor %d names no world actor of %s\n", i, map);
            a->worldActor = -1;
        }
        inUse++;
    }
    LOG_LimitFlush(&refused, CON_Printf, "SG_LoadLevel");
    a_actorsInUse.value = (f32)inUse;
    for (i32 i = 0; i < MAX_ACTORS; i++) {
        Actor* a = &a_ActorPool[i];
        if (!(a->FLAGS & AF_INUSE)) continue;
        if (a->FLAGS & AF_POLYOBJ) {
            RV_LinkPolyToActor(&rv_WorldActors[a->worldActor], a);
        } else if (a->FLAGS & AF_CAMERA) {
            a->FLAGS &= ~AF_LINKED;
            A_RemoveActor(i);
            continue;
        }
        if (a->FLAGS & AF_LINKED) {
            a->FLAGS &= ~AF_LINKED;
            A_LinkActor(a);
        }
        a->floorDist = 0;
    }
    SG_ResetSavedPlayers();
    for (i32 i = 0; i < MAX_ACTORS; i++)
        if ((a_ActorPool[i].FLAGS & (AF_INUSE | AF_PLAYER)) == (AF_INUSE | AF_PLAYER)) SG_QueueSavedPlayer(i);
}

std::vector<u8> SG_LevelImage() {
    ByteWriter w;
    SG_WriteLevelSave(&w);
    return std::move(w.data);
}
