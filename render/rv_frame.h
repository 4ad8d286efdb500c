// The renderer's frame driver: frame state, dynamic lights, actor markers and level start.
#pragma once
#include "core/types.h"

struct ClientActor;
struct ClientActorExtra;

// The lowest visible height when no big face lowered it: everything is above it.
constexpr f32 RV_NOLIMIT = -3.4028235e38f;

extern f32 rv_ActorFloorZ;
extern i32 rv_NumSprites;
extern i32 rv_NumDynamicLights;
extern f32 rv_DynamicLightRadiusSq[16];

void RV_MarkDynamicLights();
void RV_RenderActors();
void RV_DrawActorNames();
bool RV_ZRectVisible(i32 x0, i32 y0, i32 x1, i32 y1, f32 w);
// False, and no marker, when the top is hidden or nearer than 20.
bool RV_ProjectActorTop(const ClientActor* actor, i32* x, i32* y);
bool RV_ProjectActorTopHW(const ClientActor* actor, i32* x, i32* y, f32* rhw, f32* depth);
void RV_UploadHardwareTextures();

// The actor, particle and sprite passes.
void RV_RenderActor(ClientActor* actor, ClientActorExtra* extra);
void RV_DrawParticles();
void RV_DrawSprites();
void CL_UpdateEffects();
// Per client actor: the bits of the dynamic lights that reach it; cleared once it is drawn.
void RV_SetActorLightBit(i32 actor, u32 bit);
void RV_ClearActorLight(i32 actor);
