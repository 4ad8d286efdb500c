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
            for (i32 k = 0; k < wa.numKeys; k++) {
                const KvPair& p = rv_KvPairs[wa.keys[k]];
                Apply(a, p.key, p.value, &s);
            }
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
    // "a:b": two animation indices in the halves of a light word.
    static u32 PackedPair(const char* v) {
        const char* colon = strchr(v, ':');
        if (!colon) return (u32)atoi(v);
        std::string first(v, (size_t)(colon - v));
        return ((u32)Anim(first.c_str()) & 0xFFFF) | ((u32)Anim(colon + 1) & 0xFFFF) << 16;
    }
    static f32 Value(const ClientActor& a, i32 axis, const char* v) {
        switch (v[0]) {
            case '@': return (f32)Anim(v + 1);
            case '!': return (f32)Anim(v + 1);
            case '=': return std::bit_cast<f32>((u32)(isdigit((unsigned char)v[1]) ? strtoul(v + 1, nullptr, 10) : Anim(v + 1)));
            case '^': return a.origin[axis < 3 ? axis : 0] + strtof(v + 1, nullptr);
            case '%': {
                i32 d[4] = {};
                sscanf(v + 1, "%d:%d:%d:%d", &d[0], &d[1], &d[2], &d[3]);
                u32 w = 0;
                for (i32 k = 0; k < 3; k++) w |= ((u32)(d[k] + 512) / 2 & 511) << (23 - 9 * k);
                return std::bit_cast<f32>(w | ((u32)d[3] & 31));
            }
            default: return strtof(v, nullptr);
        }
    }
    static void Apply(ClientActor& a, const char* key, const char* v, Plinth* s) {
        static const char* fxKeys[4] = {"fx0", "fx1", "fx2", "fx3"};
        for (i32 k = 0; k < 4; k++)
            if (!strcmp(key, fxKeys[k])) a.fx[k] = Value(a, k, v);
        if (!strcmp(key, "fx")) a.fx[4] = strtof(v, nullptr);
        else if (!strcmp(key, "hscale")) a.hscale = Value(a, 0, v);
        else if (!strcmp(key, "state")) a.state = v[0] == '@' ? SEQ_AnimFirstFrame(Anim(v + 1)) : v[0] == '!' ? Anim(v + 1) : atoi(v);
        else if (!strcmp(key, "stype")) a.spriteType = (i8)atoi(v);
        else if (!strcmp(key, "yaw")) a.angles[0] = strtof(v, nullptr);
        else if (!strcmp(key, "pitch")) a.angles[1] = strtof(v, nullptr);
        else if (!strcmp(key, "lightradius")) a.lightRadius = (i32)PackedPair(v);
        else if (!strcmp(key, "lightintensity")) a.lightIntensity = PackedPair(v);
        else if (!strcmp(key, "swing")) s->amplitude = strtof(v, nullptr);
        else if (!strcmp(key, "burst")) s->every = strtof(v, nullptr);
        else if (!strcmp(key, "flags")) {
            if (strstr(v, "flicker")) a.flags |= AF_FLICKER;
            if (strstr(v, "light")) a.flags |= AF_LIGHT;
        }
    }
};

}  // namespace cinder
