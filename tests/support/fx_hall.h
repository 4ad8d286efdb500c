// The effects hall of the sample game ("fxhall"): its "fxshow" world actors become client actors
// with the effect number and parameters their keys give, as the server would send them: the
// swinging ones move to and fro in steps of the server's ten updates a second, and the bursting
// ones have their effect switched on for one frame now and then. The plinths stand eleven to a row;
// a row can be shown alone, as the pool of client effects does not hold all the rows' sprites at
// once. Shared by the hall's view test and the render benchmark.
#pragma once
#include <bit>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <string>
#include <vector>
#include "client/cl_fx.h"
#include "game/game.h"
#include "world/world.h"

namespace cinder {

class FxHall {
public:
    // Client actors 0, 1, ... from the loaded level's effect actors; how many.
    i32 Populate(ClientActor* actors, ClientActorExtra* extras) {
        plinths.clear();
        cl_SnakeHeadAnim = SEQ_FindAnim("bullseye");
        cl_SnakeBodyAnim = SEQ_FindAnim("spark");
        i32 n = 0;
        for (i32 w = 0; w < rv_NumWorldActors && n < MAX_ACTORS; w++) {
            const WorldActor& wa = rv_WorldActors[w];
            if (!KV_HasKeyValue(&wa, "actortype", "fxshow")) continue;
            ClientActor& a = actors[n];
            a = ClientActor{};
            memcpy(a.origin, wa.origin, sizeof(a.origin));
            a.flags = AF_INUSE | AF_INVISIBLE | AF_EFFECT;
            a.radius = 16, a.height = 40, a.renderHeight = 0.5f, a.hscale = a.vscale = 1;
            Plinth s{n, {wa.origin[0], wa.origin[1], wa.origin[2]}, 0, 0, -1};
            Apply(a, wa, &s);
            extras[n] = ClientActorExtra{};
            memcpy(extras[n].prevOrigin, a.origin, sizeof(a.origin));
            plinths.push_back(s);
            n++;
        }
        return n;
    }
    // Only the effects of the row (0 to 3) run from now on; -1 all of them.
    void Show(ClientActor* actors, i32 row) {
        shown = row;
        for (Plinth& s : plinths) {
            ClientActor& a = actors[s.actor];
            if (row < 0 || s.actor / 11 == row) a.flags |= AF_EFFECT;
            else a.flags &= ~(u32)AF_EFFECT;
            s.lastPeriod = -1;
        }
    }
    // The actors at time t: the swinging ones along x, once to and fro every two seconds, as of
    // the last update; the bursting ones of the shown row on in the first frame of each period.
    void Move(ClientActor* actors, f32 t) {
        const f32 update = std::floor(t * 10) / 10;
        for (Plinth& s : plinths) {
            ClientActor& a = actors[s.actor];
            if (s.amplitude != 0) {
                a.origin[0] = s.base[0] + s.amplitude * std::sin(3.1415927f * update);
                a.velocity[0] = s.amplitude * 3.1415927f * std::cos(3.1415927f * update);
            }
            if (s.every > 0 && (shown < 0 || s.actor / 11 == shown)) {
                const i32 period = (i32)std::floor(t / s.every);
                if (period != s.lastPeriod) a.flags |= AF_EFFECT;
                else a.flags &= ~(u32)AF_EFFECT;
                s.lastPeriod = period;
            }
        }
    }

private:
    struct Plinth {
        i32 actor;
        f32 base[3];
        f32 amplitude, every;
        i32 lastPeriod;
    };
    std::vector<Plinth> plinths;
    i32 shown = -1;

    static i32 Anim(const char* name) { return SEQ_FindAnim(name); }
    // The world actor's first value of the key; null for none.
    static const char* Key(const WorldActor& wa, const std::string& key) {
        for (i32 k = 0; k < wa.numKeys; k++) {
            const KvPair& p = rv_KvPairs[wa.keys[k]];
            if (!strcasecmp(p.key, key.c_str())) return p.value;
        }
        return nullptr;
    }
    // A number, or the index of the animation a name names.
    static f32 Number(const char* v) { return isalpha((unsigned char)v[0]) ? (f32)Anim(v) : strtof(v, nullptr); }
    static f32 NumberOr(const WorldActor& wa, const std::string& key, f32 otherwise) {
        const char* v = Key(wa, key);
        return v ? Number(v) : otherwise;
    }
    // A curve point: the key's x offset from the actor, KEYy and KEYz the others, KEYv its 5-bit value.
    static f32 Curve(const WorldActor& wa, const std::string& key) {
        const i32 d[4] = {(i32)NumberOr(wa, key, 0), (i32)NumberOr(wa, key + "y", 0), (i32)NumberOr(wa, key + "z", 0),
                          (i32)NumberOr(wa, key + "v", 0)};
        u32 w = 0;
        for (i32 k = 0; k < 3; k++) w |= ((u32)(d[k] + 512) / 2 & 511) << (23 - 9 * k);
        return std::bit_cast<f32>(w | ((u32)d[3] & 31));
    }
    // A light word: KEY, or with KEYhi two numbers in its halves.
    static u32 LightWord(const WorldActor& wa, const std::string& key) {
        const char* high = Key(wa, key + "hi");
        const u32 low = (u32)(i32)NumberOr(wa, key, 0);
        if (!high) return low;
        return (low & 0xFFFF) | ((u32)(i32)Number(high) & 0xFFFF) << 16;
    }
    static void Apply(ClientActor& a, const WorldActor& wa, Plinth* s) {
        static const char* slots[5] = {"fx0", "fx1", "fx2", "fx3", "hscale"};
        const i32 rel = (i32)NumberOr(wa, "rel", 0), bits = (i32)NumberOr(wa, "bits", 0);
        const i32 curve = (i32)NumberOr(wa, "curve", 0);
        for (i32 k = 0; k < 5; k++) {
            const char* v = Key(wa, slots[k]);
            if (!v) continue;
            f32 value;
            if (curve & 1 << k) value = Curve(wa, slots[k]);
            else if (bits & 1 << k) value = std::bit_cast<f32>((u32)Number(v));
            else value = Number(v) + (rel && k < 3 ? a.origin[k] : 0.0f);
            (k < 4 ? a.fx[k] : a.hscale) = value;
        }
        a.fx[4] = NumberOr(wa, "fx", -1);
        if (const char* v = Key(wa, "stype")) a.spriteType = (i8)atoi(v);
        if (const char* v = Key(wa, "yaw")) a.angles[0] = strtof(v, nullptr);
        if (const char* v = Key(wa, "pitch")) a.angles[1] = strtof(v, nullptr);
        if (const char* v = Key(wa, "state")) a.state = (i32)Number(v);
        if (const char* v = Key(wa, "anim")) a.state = SEQ_AnimFirstFrame(Anim(v));
        a.lightRadius = (i32)LightWord(wa, "lightradius");
        a.lightIntensity = LightWord(wa, "lightintensity");
        s->amplitude = NumberOr(wa, "swing", 0);
        s->every = NumberOr(wa, "burst", 0);
        if (const char* v = Key(wa, "flags")) {
            if (strstr(v, "flicker")) a.flags |= AF_FLICKER;
            if (strstr(v, "light")) a.flags |= AF_LIGHT;
        }
    }
};

}  // namespace cinder
