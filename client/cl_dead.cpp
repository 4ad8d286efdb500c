// Dead reckoning of a client actor record: the client predicts its records with it, and the server
// its trace copies, so both sides stay equal.
#include "client/client.h"
#include "core/console.h"
#include "game/game.h"

ConVar cl_DeadReckon;

void CL_InitDeadReckon() { CON_AddVariable(&cl_DeadReckon, "cl_DeadReckon", 0, 0); }

void CL_DeadReckonActor(ClientActor* actor, f32 frameTime, f32 d[3]) {
    i32 mode = (i32)cl_DeadReckon.value;
    if (mode == 1 || mode == 3) {
        if (actor->flags & AF_CAMERA) return;
        for (i32 k = 0; k < 3; k++)
            if (actor->velocity[k] != 0) d[k] += frameTime * actor->velocity[k];
    }
    if ((mode == 2 || mode == 3) && !(actor->flags & AF_NC)) SEQ_AdvanceEffect(*actor, frameTime);
}
