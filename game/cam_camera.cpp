// Camera actors: each player's view is an ordinary actor the scripts move every server frame, or that
// the engine puts at the player's eyes when the scripts ask for it.
#include <bit>
#include "client/client.h"
#include "core/error.h"
#include "core/log_limit.h"
#include "game/game.h"
#include "render/render.h"
#include "render/rv_raster.h"
#include "render/rv_setup.h"
#include "script/pc.h"

constexpr f32 CAM_HALFPI = 1.5707964f;
constexpr u32 CAM_RAISE = 0x1000000, CAM_LOWER = 0x2000000, CAM_LOOK = 0x10000000;

static i32 cam_UpdateService = -1;
static bool cam_UpdateLookedUp;
static i32 cam_ViewCamera = -1;   // client side: the copy the view was last taken from

static bool InUse(i32 index) {
    return a_ActorPool && index >= 0 && index < MAX_ACTORS && (a_ActorPool[index].FLAGS & AF_INUSE);
}

bool CAM_Init(PlayerSlot* slot) {
    if (!slot->active || slot->server) return true;
    slot->cameraDistance = 384;
    Actor* player = slot->actor;
    if (!player || !(player->FLAGS & AF_INUSE)) return true;
    if (!A_RoomToSpawn()) return false;
    i32 index = A_SpawnActor(player->POS[0], player->POS[1], player->POS[2] + 512, 0, 0, 0);
    PC_RunService(index, "Camera");
    slot->camera = &a_ActorPool[index];
    slot->camera->TARGET = A_ActorIndex(player);
    return true;
}

void CAM_Remove(PlayerSlot* slot) {
    i32 index = a_ActorPool && slot->camera ? A_ActorIndex(slot->camera) : -1;
    // A peer's drop reaches this from the network: a camera that is not a pool record is forgotten with
    // a line instead of ending the program.
    if (index < 0 || index >= MAX_ACTORS || slot->camera != &a_ActorPool[index]) {
        LOG_LIMITED(SYS_Printf, "P_RemovePlayer: bad index\n");
        slot->camera = nullptr;
        return;
    }
    A_RemoveActor(index);
    slot->camera = nullptr;
}

// Cameras live in the actor grid like any actor, so the engine's placement moves them unlinked.
static void PlaceAtEyes(Actor* cam, const Actor* player) {
    A_UnlinkActor(cam);
    cam->POS[0] = player->POS[0];
    cam->POS[1] = player->POS[1];
    cam->POS[2] = player->POS[2] + 96;
    A_LinkActor(cam);
    cam->ORI2 = player->ORI2;
    cam->ORI1 = player->ORI1 + CAM_HALFPI;
    cam->ORI0 = player->ORI0 - CAM_HALFPI;
}

void CAM_UpdatePositions() {
    if (!cam_UpdateLookedUp) {
        cam_UpdateLookedUp = true;
        cam_UpdateService = PC_FindService("CameraUpdatePositionHexmoor");
    }
    for (PlayerSlot& s : p_Players) {
        if (!s.active || s.server || !s.camera || !s.actor) continue;
        if (!(s.camera->FLAGS & AF_INUSE) || !(s.actor->FLAGS & AF_INUSE)) continue;
        Actor* cam = s.camera;
        if (s.playerFlags & 1) {
            PlaceAtEyes(cam, s.actor);
        } else {
            // The flag and button words travel as raw bit patterns, never through a float value.
            PC_RunServiceIndexParms(A_ActorIndex(cam), cam_UpdateService, s.playerFlags,
                                    std::bit_cast<u32>((s.rawButtons & CAM_LOOK) ? 1.0f : 0.0f), s.rawButtons,
                                    std::bit_cast<u32>(s.cameraDistance));
            s.playerFlags = std::bit_cast<u32>(pc_AMsgParm[0].value);
            s.rawButtons &= ~(CAM_RAISE | CAM_LOWER);
            s.cameraDistance = pc_AMsgParm[3].value;
        }
        if (!InUse(cam->TARGET)) cam->TARGET = A_ActorIndex(s.actor);
    }
}

// Lookups are redone after a new object file is loaded.
void CAM_ResetServices() { cam_UpdateLookedUp = false; }

i32 CAM_FindViewCamera() {
    if (!cl_Actors) return 0;
    constexpr u32 want = AF_INUSE | AF_CAMERA;
    if (cam_ViewCamera < 0 || (cl_Actors[cam_ViewCamera].flags & want) != want) {
        cam_ViewCamera = -1;
        for (i32 i = 0; i < MAX_ACTORS; i++)
            if ((cl_Actors[i].flags & want) == want) {
                cam_ViewCamera = i;
                break;
            }
    }
    if (cam_ViewCamera < 0) return 0;
    const ClientActor& c = cl_Actors[cam_ViewCamera];
    rv_ViewOrigin[0] = c.origin[0] + rv_viewoffsetx.value;
    rv_ViewOrigin[1] = c.origin[1] + rv_viewoffsety.value;
    rv_ViewOrigin[2] = c.origin[2] + rv_viewoffsetz.value;
    rv_ViewYaw = c.angles[0];
    rv_ViewPitch = c.angles[1];
    rv_ViewRoll = c.angles[2];
    return 1;
}
