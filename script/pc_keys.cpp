// Map key/value, texture and dimmer primitives: the pairs of an actor's world actor read as
// numbers, strings, a vector, a texture or another actor; texture ids; the map's dimmers.
#include <strings.h>
#include <cstdio>
#include <cstring>
#include "core/common.h"
#include "core/console.h"
#include "core/log_limit.h"
#include "core/res.h"
#include "render/rv_surf.h"
#include "script/pc_args.h"
#include "script/pc_prims.h"
#include "world/world.h"

// The actor's world actor, -1 for none. An index outside the table is the script's fault: the run
// ends and the lookup behaves as if the key were missing.
static i32 WorldActorOf(const Actor* a) {
    if (!a || a->worldActor == -1) return -1;
    if (a->worldActor < 0 || a->worldActor >= rv_NumWorldActors) {
        PC_PrimFault("bad world actor index");
        return -1;
    }
    return a->worldActor;
}

// The key text of an S argument; null for any other tag.
static const char* KeyArg(const PC_Args& a, i32 i) {
    return a.Tag(i) == PCV_STRING ? PC_GetString((i32)a.Word(i)) : nullptr;
}

static const KvPair* Pair(i32 wa, i32 key) {
    return wa >= 0 && key >= 0 && key < rv_WorldActors[wa].numKeys ? &rv_KvPairs[rv_WorldActors[wa].keys[key]]
                                                                    : nullptr;
}

static void KeyValue(const PC_Args& a, const Actor* actor, i32 keyArg) {
    const char* key = KeyArg(a, keyArg);
    if (!key) {
        PC_PushFloat(-1.0f);
        return;
    }
    const i32 wa = WorldActorOf(actor);
    const i32 k = wa < 0 ? -1 : KV_FindKey(wa, key);
    PC_PushFloat(k < 0 ? a.F(keyArg + 1) : KV_FloatForKey(wa, k));
}

void PCP_KeyValue(i32 argc, u32* argv, u32* tags) {
    KeyValue(PC_Args{argc, argv, tags}, PC_SelfActor(), 0);
}

void PCP_KeyValueFor(i32 argc, u32* argv, u32* tags) {
    const PC_Args a{argc, argv, tags};
    KeyValue(a, a.E(0), 1);
}

static void KeyString(const PC_Args& a, const Actor* actor, i32 keyArg, bool lower) {
    const char* key = KeyArg(a, keyArg);
    if (!key) {
        PC_PushFloat(0.0f);
        return;
    }
    const i32 wa = WorldActorOf(actor);
    const i32 k = wa < 0 ? -1 : KV_FindKey(wa, key);
    if (k < 0) {
        PC_PushString(a.Tag(keyArg + 1) == PCV_STRING ? (i32)a.Word(keyArg + 1) : 0);
        return;
    }
    PC_PushString(lower ? KV_LowerStringIdForKey(wa, k) : KV_StringIdForKey(wa, k));
}

void PCP_KeyString(i32 argc, u32* argv, u32* tags) { KeyString(PC_Args{argc, argv, tags}, PC_SelfActor(), 0, false); }
void PCP_KeyStringLwr(i32 argc, u32* argv, u32* tags) {
    KeyString(PC_Args{argc, argv, tags}, PC_SelfActor(), 0, true);
}
void PCP_KeyStringFor(i32 argc, u32* argv, u32* tags) {
    const PC_Args a{argc, argv, tags};
    KeyString(a, a.E(0), 1, false);
}
void PCP_KeyStringForLwr(i32 argc, u32* argv, u32* tags) {
    const PC_Args a{argc, argv, tags};
    KeyString(a, a.E(0), 1, true);
}

// One value per pair of the key, as many as the stack holds with the count after them.
static void ManyKeys(i32 argc, u32* argv, u32* tags, bool strings) {
    const PC_Args a{argc, argv, tags};
    const char* key = KeyArg(a, 1);
    if (!key) {
        PC_PushFloat(0.0f);
        return;
    }
    const i32 wa = WorldActorOf(a.E(0));
    i32 n = 0;
    for (i32 k = wa < 0 ? -1 : KV_FindKey(wa, key); k >= 0 && PC_StackRoom() > 1; k = KV_FindNextKey(wa, key, k + 1)) {
        if (strings) PC_PushString(KV_StringIdForKey(wa, k));
        else PC_PushFloat(KV_FloatForKey(wa, k));
        n++;
    }
    PC_PushInt(n);
}

void PCP_ManyKeyValuesFor(i32 argc, u32* argv, u32* tags) { ManyKeys(argc, argv, tags, false); }
void PCP_ManyKeyStringsFor(i32 argc, u32* argv, u32* tags) { ManyKeys(argc, argv, tags, true); }

// Numbers the value does not give count as 0.
void PCP_KeyNormalFor(i32 argc, u32* argv, u32* tags) {
    const i32 wa = WorldActorOf(PC_Args{argc, argv, tags}.E(0));
    const KvPair* p = Pair(wa, wa < 0 ? -1 : KV_FindKey(wa, "normal"));
    if (!p) {
        PC_PushFloat(0.0f);
        PC_PushFloat(0.0f);
        PC_PushFloat(1.0f);
        return;
    }
    f32 n[3] = {0, 0, 0};
    (void)sscanf(p->value, "%f %f %f", &n[0], &n[1], &n[2]);   // what it does not read stays 0
    PC_PushFloat(n[2]);
    PC_PushFloat(n[1]);
    PC_PushFloat(n[0]);
}

void PCP_KeyValueActor(i32 argc, u32* argv, u32* tags) {
    const PC_Args a{argc, argv, tags};
    const char* key = KeyArg(a, 1);
    const i32 wa = key ? WorldActorOf(a.E(0)) : -1;
    const KvPair* p = Pair(wa, wa < 0 ? -1 : KV_FindKey(wa, key));
    if (!p) {
        PC_PushActor(-1);
        return;
    }
    for (i32 i = 0; a_ActorPool && i < MAX_ACTORS; i++) {
        const Actor& other = a_ActorPool[i];
        if (!(other.FLAGS & AF_INUSE) || other.worldActor < 0 || other.worldActor >= rv_NumWorldActors) continue;
        if (KV_HasKeyValue(&rv_WorldActors[other.worldActor], "name", p->value)) {
            PC_PushActor(i);
            return;
        }
    }
    LOG_LIMITED(CON_Printf, "Invalid actor %s [%s]\n", p->value, key);
    PC_PushActor(-1);
}

// "textures\<name>.tex"; a name that is not plain or would pass the 127 characters gets the default
// texture, as a missing file does.
static i32 TextureId(const char* name) {
    char path[128];
    const i32 n = snprintf(path, sizeof(path), "textures\\%s.tex", name);
    if (n < 0 || n >= (i32)sizeof(path) || !COM_IsPlainName(name, sizeof(path))) {
        LOG_LIMITED(CON_Printf, "Texture name refused: %.60s\n", name);
        snprintf(path, sizeof(path), "DEFAULT.TEX");
    }
    return RES_GetId(path);
}

void PCP_KeyValueTexture(i32 argc, u32* argv, u32* tags) {
    const char* key = KeyArg(PC_Args{argc, argv, tags}, 0);
    const i32 wa = key ? WorldActorOf(PC_SelfActor()) : -1;
    const KvPair* p = Pair(wa, wa < 0 ? -1 : KV_FindKey(wa, key));
    PC_PushInt(p ? TextureId(p->value) : -1);
}

void PCP_FindTexture(i32 argc, u32* argv, u32* tags) {
    const char* name = KeyArg(PC_Args{argc, argv, tags}, 0);
    PC_PushInt(name ? TextureId(name) : -1);
}

// Dimmers ---------------------------------------------------------------------------------------

void PCP_DimmerCount(i32, u32*, u32*) { PC_PushInt(rv_NumDimmers); }

void PCP_DimmerIndexForName(i32 argc, u32* argv, u32* tags) {
    const char* name = KeyArg(PC_Args{argc, argv, tags}, 0);
    PC_PushInt(name ? RV_FindDimmer(name) : -1);
}

void PCP_DimmerGetIndexFromTargetName(i32 argc, u32* argv, u32* tags) {
    const i32 wa = WorldActorOf(PC_Args{argc, argv, tags}.E(0));
    const KvPair* p = Pair(wa, wa < 0 ? -1 : KV_FindKey(wa, "target"));
    PC_PushInt(p ? RV_FindDimmer(p->value) : -1);
}

// The dimmer argument: false for -1 (none); any other index outside the table ends the run.
static bool DimmerArg(const PC_Args& a, i32* index) {
    *index = a.I(0);
    if (*index == -1) return false;
    if (*index >= 0 && *index < rv_NumDimmers) return true;
    PC_PrimFault("bad dimmer index");
    return false;
}

void PCP_DimmerSetLightStyle(i32 argc, u32* argv, u32* tags) {
    const PC_Args a{argc, argv, tags};
    i32 d;
    if (DimmerArg(a, &d)) RV_DimmerSetStyle(d, (u32)a.I(1));
}

void PCP_DimmerGetLightStyle(i32 argc, u32* argv, u32* tags) {
    i32 d;
    PC_PushInt(DimmerArg(PC_Args{argc, argv, tags}, &d) ? (i32)RV_DimmerGetStyle(d) : 0);
}

void PCP_DimmerSetIntensity(i32 argc, u32* argv, u32* tags) {
    const PC_Args a{argc, argv, tags};
    i32 d;
    if (DimmerArg(a, &d)) RV_DimmerSetIntensity(d, a.F(1));
}

void PCP_DimmerGetIntensity(i32 argc, u32* argv, u32* tags) {
    i32 d;
    PC_PushFloat(DimmerArg(PC_Args{argc, argv, tags}, &d) ? RV_DimmerGetIntensity(d) : 0.0f);
}
