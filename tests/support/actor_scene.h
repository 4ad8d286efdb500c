// Client actors for the renderer's scene tests: a zeroed record table installed in place of the
// client's for the test's life, and the scene of sprites both renderers draw.
#pragma once
#include <vector>
#include "client/client.h"
#include "game/game.h"
#include "host/host.h"

namespace cinder {

class ClientActorScene {
public:
    void Install() {
        savedActors = cl_Actors, savedExtras = cl_ActorExtras;
        actors.assign(MAX_ACTORS, ClientActor{});
        extras.assign(MAX_ACTORS, ClientActorExtra{});
        cl_Actors = actors.data(), cl_ActorExtras = extras.data();
        savedTime = host_GameTime;
        host_GameTime = 0.3f;
    }
    void Restore() {
        cl_Actors = savedActors, cl_ActorExtras = savedExtras;
        host_GameTime = savedTime;
    }
    ClientActor& Add(i32 i, const char* anim, u32 flags, i8 type, f32 x, f32 y, f32 z) {
        ClientActor& a = actors[(size_t)i];
        a.state = SEQ_AnimFirstFrame(SEQ_FindAnim(anim));
        a.flags = AF_INUSE | flags;
        a.spriteType = type;
        a.origin[0] = x, a.origin[1] = y, a.origin[2] = z;
        a.angles[0] = 0.3f * (f32)i;
        a.radius = 16, a.height = 48, a.hscale = a.vscale = 1, a.renderHeight = 0.5f;
        return a;
    }
    // Shadowed, mirrored, translucent, pulsing, lit, flickering and translated sprites of every type
    // along the first sample level's hall: records 0 to 16.
    void AddSprites() {
        Add(0, "figure_stand", AF_SHADOW, 3, 300, 250, 0);
        Add(1, "figure_pose", AF_SHADOW | AF_MIRROR | AF_PLAYER, 3, 340, 200, 0);
        Add(2, "ghost_drift", AF_TRANS150, 3, 380, 300, 16);
        Add(3, "ghost_drift", AF_TRANS100 | AF_SHADOW, 3, 420, 230, 24);
        Add(4, "torch_burn", AF_PULSE | AF_LIGHT, 3, 460, 280, 32).lightRadius = 200;
        actors[4].lightIntensity = 0xFFC08060u | 180;
        Add(5, "torch_burn", AF_FLICKER, 0, 500, 220, 40).angles[1] = 0.4f;
        Add(6, "bullseye", 0, 1, 350, 260, 1);
        Add(7, "bullseye", 0, 2, 450, 250, 30);
        for (i32 t = 1; t <= 9; t++)
            Add(7 + t, "figure_walk", AF_SHADOW, 3, 550 + 20 * t, 150 + 25 * t, 0).spriteTranslation = (i8)t;
    }
    void ClearFloorTraces() {
        for (auto& e : extras) e = ClientActorExtra{};
    }

    std::vector<ClientActor> actors;
    std::vector<ClientActorExtra> extras;

private:
    ClientActor* savedActors = nullptr;
    ClientActorExtra* savedExtras = nullptr;
    f32 savedTime = 0;
};

}  // namespace cinder
