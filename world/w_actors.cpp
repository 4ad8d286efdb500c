// World actors: the scripts' read access to their key/value pairs, the game-mode, skill and
// startspot filters, the spawner of a fresh level and the startspot picks.
#include <strings.h>
#include <cctype>
#include <cstdio>
#include <cstring>
#include "core/common.h"
#include "core/console.h"
#include "core/error.h"
#include "core/log_limit.h"
#include "game/game.h"
#include "script/pc.h"
#include "server/server.h"
#include "world/world.h"

// Turns the key/value pairs of a loaded map into live actors and player start positions.
// RV_SpawnMapActors walks the world actors, sets up polyobjects, filters the rest by mode, skill
// and previous map, and either records a startspot or spawns an actor, applies its keys and runs
// its script service. Scripts read the same pairs through the KV_ functions, which check their
// indices and report bad ones instead of failing. RV_PickStartSpot later hands out the recorded
// spots, so it depends on the spawner having run for the current map.
StartSpot rv_StartSpots[MAX_STARTSPOTS];
i32 rv_NumStartSpots = 0;

constexpr f32 DEG2RAD = 0.017453293f;

// Faults that scripts and server updates can reach, some of them at every frame of the renderer, are
// limited per text and index; the line is formatted only when it is written.
void RV_ReportFault(const char* text, i32 index) {
    static LogSite site = LOG_SiteWithBurst(1);
    // The key uses the address of the text, not its characters, so callers should pass string
    // literals: different messages built in one buffer would count as the same fault. The
    // multiplication spreads the address bits before the index is mixed in.
    const u64 key = (u64)(uintptr_t)text * 0x9E3779B97F4A7C15ull ^ (u32)index;
    LOG_Keyed(&site, key, SYS_Printf, "%s (%d)\n", text, index);
}

// A decimal number: optional sign, digits, fraction and exponent; reading stops at anything else.
f32 RV_ParseDecimal(const char* s) {
    // Text without a leading number gives 0, and s must not be null. For "-1.5e2" sign is -1, v
    // becomes 1.5 and two multiplications by 10 make the result -150.
    f64 sign = 1, v = 0;
    while (*s == ' ' || *s == '\t') s++;
    if (*s == '+' || *s == '-') sign = *s++ == '-' ? -1 : 1;
    while (isdigit((u8)*s)) v = v * 10 + (*s++ - '0');
    if (*s == '.') {
        f64 scale = 0.1;
        for (s++; isdigit((u8)*s); s++, scale *= 0.1) v += (*s - '0') * scale;
    }
    // The exponent is taken only if a digit follows, so "2em" reads as 2.
    if ((*s == 'e' || *s == 'E') && (isdigit((u8)s[1]) || ((s[1] == '+' || s[1] == '-') && isdigit((u8)s[2])))) {
        s++;
        i32 esign = 1, e = 0;
        if (*s == '+' || *s == '-') esign = *s++ == '-' ? -1 : 1;
        while (isdigit((u8)*s)) {
            // Further digits are skipped once e reaches 1000, which keeps e below 10000 and so
            // bounds the loop below.
            if (e < 1000) e = e * 10 + (*s - '0');
            s++;
        }
        for (; e > 0; e--) v = esign > 0 ? v * 10 : v / 10;
    }
    return (f32)(sign * v);
}

// A decimal integer: optional sign and digits.
static i32 ParseDecimalInt(const char* s) {
    i64 v = 0;
    i32 sign = 1;
    while (*s == ' ' || *s == '\t') s++;
    if (*s == '+' || *s == '-') sign = *s++ == '-' ? -1 : 1;
    while (isdigit((u8)*s)) {
        // Growth stops once v passes the 32-bit range, so v cannot overflow however many digits
        // follow; the return clamps it. "3000000000" gives 2147483647, and "90.7" gives 90.
        if (v < 0x80000000LL) v = v * 10 + (*s - '0');
        s++;
    }
    v *= sign;
    return v > 0x7fffffff ? 0x7fffffff : v < -0x7fffffffLL - 1 ? (i32)0x80000000 : (i32)v;
}

// An index of -1 yields null without a report, while any other index out of range is reported
// under the caller's text.
static const WorldActor* CheckedWa(i32 wa, const char* text) {
    if (wa == -1) return nullptr;
    if (wa < 0 || wa >= rv_NumWorldActors) {
        RV_ReportFault(text, wa);
        return nullptr;
    }
    return &rv_WorldActors[wa];
}

// key is a position in the actor's own list, not in rv_KvPairs; the list entry supplies the global
// index. The actor is checked first because its numKeys limits the key.
static const KvPair* CheckedPair(i32 wa, i32 key, const char* waText, const char* keyText) {
    const WorldActor* w = CheckedWa(wa, waText);
    if (!w) return nullptr;
    if (key < 0 || key >= w->numKeys) {
        RV_ReportFault(keyText, key);
        return nullptr;
    }
    return &rv_KvPairs[w->keys[key]];
}

i32 KV_FindKey(i32 wa, const char* key) { return KV_FindNextKey(wa, key, 0); }

// Returns the position in the actor's key list, or -1 if there is no match. To visit repeated
// keys, pass the last result plus 1 as start; a negative start counts as 0.
i32 KV_FindNextKey(i32 wa, const char* key, i32 start) {
    const WorldActor* w = CheckedWa(wa, "KV_FindKey: bad wa index");
    if (!w || !key) return -1;
    for (i32 k = start < 0 ? 0 : start; k < w->numKeys; k++)
        if (strcasecmp(rv_KvPairs[w->keys[k]].key, key) == 0) return k;
    return -1;
}

// Yields 0 when there is no such pair, so a caller cannot tell that from a stored zero. A -1 from
// KV_FindKey passed on as key is reported as a bad key index.
f32 KV_FloatForKey(i32 wa, i32 key) {
    const KvPair* p = CheckedPair(wa, key, "KV_FloatForKey: bad wa index", "KV_FloatForKey: bad key index");
    return p ? RV_ParseDecimal(p->value) : 0.0f;
}

i32 KV_StringIdForKey(i32 wa, i32 key) {
    const KvPair* p = CheckedPair(wa, key, "KV_StringIdForKey: bad wa index", "KV_StringIdForKey: bad key index");
    return p ? PC_FindString(p->value) : 0;
}

// The value stays lower-cased for every later reader.
i32 KV_LowerStringIdForKey(i32 wa, i32 key) {
    // The cast drops const because the shared pair itself is rewritten. The searches in this file
    // compare without regard to case, so they still match afterwards.
    KvPair* p = (KvPair*)CheckedPair(wa, key, "KV_StringIdForKey: bad wa index", "KV_StringIdForKey: bad key index");
    if (!p) return 0;
    for (char* c = p->value; *c; c++) *c = (char)tolower((u8)*c);
    return PC_FindStringExact(p->value);
}

// A null key or null value matches anything, but both null gives false. Key and value must match
// within one pair, and repeated keys are all tried.
bool KV_HasKeyValue(const WorldActor* wa, const char* key, const char* value) {
    if (!wa || (!key && !value)) return false;
    for (i32 k = 0; k < wa->numKeys; k++) {
        const KvPair* p = &rv_KvPairs[wa->keys[k]];
        if ((!key || strcasecmp(p->key, key) == 0) && (!value || strcasecmp(p->value, value) == 0)) return true;
    }
    return false;
}

// Exclusions by mode and skill apply to every actor, the previous-map rule only to startspots. The
// list below is indexed by gameMode; a mode or skill outside its range excludes nothing. Not a
// pure test: it may clear sv_Info.prevMapName, and later calls then see the cleared name.
bool RV_ActorAllowedInMode(const WorldActor* wa) {
    static const char* const exclusions[7] = {"NOSINGLE", "NODEATHMATCH", "NOCOOPERATIVE", "NOASSASSIN",
                                              "NOYAHTZEE", "NOCTC", "NOBBALL"};
    if (sv_Info.gameMode >= 0 && sv_Info.gameMode <= 6 && KV_HasKeyValue(wa, "netgame", exclusions[sv_Info.gameMode]))
        return false;
    if (sv_Info.skill >= 0 && sv_Info.skill <= 3) {
        // An actor may carry several NOSKILL pairs, one digit each; at skill 2 only the value "2"
        // excludes it.
        char digit[2] = {(char)('0' + sv_Info.skill), 0};
        if (KV_HasKeyValue(wa, "NOSKILL", digit)) return false;
    }
    if (!KV_HasKeyValue(wa, "actortype", "startspot")) return true;
    // Restarting the same map counts as entering it afresh.
    if (strcasecmp(sv_Info.mapName, sv_Info.prevMapName) == 0) sv_Info.prevMapName[0] = 0;
    if (!sv_Info.prevMapName[0]) {
        // The search covers the pairs of the whole map, not just this actor: once one says
        // fromlevel = start, only startspots marked that way are used on a fresh entry. Without
        // such a pair every startspot qualifies.
        for (i32 i = 0; i < rv_NumKvPairs; i++)
            if (strcasecmp(rv_KvPairs[i].key, "fromlevel") == 0 && strcasecmp(rv_KvPairs[i].value, "start") == 0)
                return KV_HasKeyValue(wa, "fromlevel", "start");
        return true;
    }
    // Coming from another map, a startspot must name that map in its fromlevel key.
    return KV_HasKeyValue(wa, "fromlevel", sv_Info.prevMapName);
}

// ---- Key handlers -----------------------------------------------------------------------------

static void KeyAngle(Actor* a, const char* v) { a->ORI0 = RV_ParseDecimal(v) * DEG2RAD; }
static void KeyName(Actor* a, const char* v) { a->classIndex = PC_FindString(v); }
// Unlike KeyAngle, the pitch and yaw handlers also reset SPRITETYPE to 0.
static void KeyPitch(Actor* a, const char* v) {
    a->ORI1 = RV_ParseDecimal(v) * DEG2RAD;
    a->SPRITETYPE = 0;
}
static void KeyYaw(Actor* a, const char* v) {
    a->ORI2 = RV_ParseDecimal(v) * DEG2RAD;
    a->SPRITETYPE = 0;
}
static void KeyHScale(Actor* a, const char* v) { a->hScale = RV_ParseDecimal(v); }
static void KeyVScale(Actor* a, const char* v) { a->vScale = RV_ParseDecimal(v); }
static void KeyHeight(Actor* a, const char* v) { a->HEIGHT = RV_ParseDecimal(v); }
static void KeyRadius(Actor* a, const char* v) { a->RAD = RV_ParseDecimal(v); }
static void KeyCentroid(Actor* a, const char* v) {
    f32 c[3];
    i32 n = sscanf(v, "%g %g %g", &c[0], &c[1], &c[2]);
    // Only the components that were read are stored: "1 2" leaves the third as it was, and an
    // empty value, for which sscanf returns a negative count, changes nothing.
    for (i32 i = 0; i < n && i < 3; i++) a->centroid[i] = c[i];
}
static void KeyNormal(Actor*, const char*) {}
static void KeyActorType(Actor* a, const char* v) {
    // Fills the class only if none is set, while KeyName overwrites it, so a name that resolves
    // wins whichever key comes first.
    if (a->classIndex == 0) a->classIndex = PC_FindString(v);
}

struct MapKeyHandler {
    const char* key;
    void (*apply)(Actor* actor, const char* value);
};
static const MapKeyHandler MapKeyHandlers[] = {
    {"angle", KeyAngle},   {"name", KeyName},       {"pitch", KeyPitch},        {"yaw", KeyYaw},
    {"hscale", KeyHScale}, {"vscale", KeyVScale},   {"height", KeyHeight},      {"radius", KeyRadius},
    {"centroid", KeyCentroid}, {"normal", KeyNormal}, {"actortype", KeyActorType},
};

// Keys are applied in the actor's order, so for a repeated one such as "radius" the last value
// stays. Keys without a handler are passed over here and remain readable through the KV_
// functions.
static void ApplyKeys(Actor* a, const WorldActor* wa) {
    for (i32 k = 0; k < wa->numKeys; k++) {
        const KvPair* p = &rv_KvPairs[wa->keys[k]];
        for (const MapKeyHandler& h : MapKeyHandlers)
            if (strcasecmp(p->key, h.key) == 0) h.apply(a, p->value);
    }
}

// ---- The spawner ------------------------------------------------------------------------------

static void AddStartSpot(const WorldActor* wa) {
    // Spots beyond the table's size are dropped without a message.
    if (rv_NumStartSpots >= MAX_STARTSPOTS) return;
    StartSpot* s = &rv_StartSpots[rv_NumStartSpots++];
    memcpy(s->origin, wa->origin, sizeof(s->origin));
    s->used = 0;
    s->angle = 0;
    for (i32 k = 0; k < wa->numKeys; k++) {
        const KvPair* p = &rv_KvPairs[wa->keys[k]];
        // Both keys write the same field, so the later one counts. Degrees are read as whole
        // numbers: "90.7" gives 90, about 1.571 radians.
        if (strcasecmp(p->key, "roll") == 0 || strcasecmp(p->key, "angle") == 0)
            s->angle = (f32)ParseDecimalInt(p->value) * 0.017453292f;
    }
}

static void SpawnPlain(i32 index, const WorldActor* wa, const char* service) {
    if (sv_Info.loadFlags & 1) return;
    i32 a = A_RoomToSpawn() ? A_SpawnActor(wa->origin[0], wa->origin[1], wa->origin[2], 0, 0, 0) : -1;
    Actor* actor = a >= 0 ? A_GetActor(a) : nullptr;
    if (!actor) {
        LOG_LIMITED(SYS_Printf, "RV_SpawnMapActors: no actor for world actor %d\n", index);
        return;
    }
    // The index and the keys are set before the service runs, so its script starts with its fields
    // filled in and can look up its own pairs.
    actor->worldActor = index;
    ApplyKeys(actor, wa);
    PC_RunService(a, service);
}

static void SpawnPolyobj(i32 index, WorldActor* wa) {
    // Comes before the checks below because the polyobject's data is needed even when no actor is
    // spawned for it.
    InitializePolyobjData(wa);
    const Polyobj* poly = &rv_Polyobjs[wa->polyobj];
    if (!sv_Active || (sv_Info.loadFlags & 1)) return;
    if (poly->disabled || poly->numFaces <= 0) {
        LOG_LIMITED(SYS_Printf, "empty poly obj - wa number %d\n", index);
        return;
    }
    i32 a = A_RoomToSpawn() ? A_SpawnActor(wa->origin[0], wa->origin[1], wa->origin[2], 0, 0, 0) : -1;
    Actor* actor = a >= 0 ? A_GetActor(a) : nullptr;
    if (!actor) {
        LOG_LIMITED(SYS_Printf, "RV_SpawnMapActors: no actor for polyobject world actor %d\n", index);
        return;
    }
    actor->worldActor = index;
    actor->STATE = wa->polyobj;
    actor->FLAGS |= AF_POLYOBJ;
    ApplyKeys(actor, wa);
    PC_RunService(a, "GenericPolyobj");
    // The generic service runs first, then the one named by actortype, or "def_polyobj" if the key
    // is absent.
    i32 type = KV_FindKey(index, "actortype");
    PC_RunService(a, type >= 0 ? rv_KvPairs[wa->keys[type]].value : "def_polyobj");
    // Set again because the services ran in between and may have changed FLAGS.
    actor->FLAGS |= AF_POLYOBJ;
    RV_LinkPolyToActor(wa, actor);
    // Unlike plain actors, a polyobject is filtered only after its services have run and it has
    // been linked. The owner is cleared before the removal so that the polyobject does not keep a
    // pointer to a removed actor.
    if (!RV_ActorAllowedInMode(wa)) {
        rv_Polyobjs[wa->polyobj].owner = nullptr;
        A_RemoveActor(a);
    }
}

void RV_SpawnMapActors() {
    rv_NumStartSpots = 0;
    for (i32 i = 0; i < rv_NumWorldActors; i++) {
        WorldActor* wa = &rv_WorldActors[i];
        // Polyobjects are handled ahead of the sv_Active test, since SpawnPolyobj must initialise
        // their data in either case and makes that test itself.
        if (wa->polyobj >= 0) {
            SpawnPolyobj(i, wa);
            continue;
        }
        if (!sv_Active || !RV_ActorAllowedInMode(wa) || wa->numKeys <= 0) continue;
        // The first usable actortype decides and ends the scan, so an actor spawns at most once;
        // without that key nothing is made. Startspots are recorded even when sv_SpawnWorldActors
        // is 0.
        for (i32 k = 0; k < wa->numKeys; k++) {
            const KvPair* p = &rv_KvPairs[wa->keys[k]];
            if (strcasecmp(p->key, "actortype") == 0 && strcasecmp(p->value, "startspot") == 0) {
                AddStartSpot(wa);
                break;
            }
            if (sv_SpawnWorldActors.value != 0 && strcasecmp(p->key, "actortype") == 0) {
                SpawnPlain(i, wa, p->value);
                break;
            }
        }
    }
}

StartSpot* RV_PickStartSpot() {
    if (rv_NumStartSpots <= 0) {
        CON_Printf("Map has no startspots: using default\n");
        // The fallback is stored as a real entry at the origin, which keeps the modulo below from
        // dividing by zero and lets later calls find it.
        rv_StartSpots[0] = StartSpot{{0, 0, 0}, 0, 0};
        rv_NumStartSpots = 1;
    }
    i32 start = M_Random() % rv_NumStartSpots;
    i32 pick = start;
    // Steps from a random spot to the next free one: with three spots, start 2 and spots 2 and 0
    // used, it goes 2, 0, 1 and takes 1. Arriving back at start means that all are used; the marks
    // are then cleared and start itself is taken.
    while (rv_StartSpots[pick].used) {
        pick = (pick + 1) % rv_NumStartSpots;
        if (pick == start) {
            for (i32 i = 0; i < rv_NumStartSpots; i++) rv_StartSpots[i].used = 0;
            break;
        }
    }
    rv_StartSpots[pick].used = 1;
    // Points into the shared table, whose entries are overwritten when the next level is spawned.
    return &rv_StartSpots[pick];
}
