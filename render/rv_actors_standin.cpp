// Least forms of the actor, particle and sprite passes until they land.
#include "render/rv_frame.h"

void RV_RenderActor(ClientActor*) {}
void RV_DrawParticles() {}
void RV_DrawSprites() {}
void CL_UpdateEffects() {}
void RV_SetActorLightBit(i32, u32) {}
void RV_ClearActorLight(i32) {}
// The markers need the 2D layer's pictures and fonts.
void RV_DrawActorNames() {}
