// The front-to-back walk of the world BSP that feeds the face stage.
#pragma once
#include "core/types.h"

struct MapFace;
struct MapPlane;

extern i32 rv_WalkStamp;
extern f32 rv_WalkSideLimit;
extern f32 rv_ViewForward[3];
// The face stage the walk hands faces to: RV_DrawFace; a test may record the order instead.
extern void (*rv_WalkDrawFace)(MapFace* face, u8 noclip, u8* done, i32 clipFlags);

enum PlaneSideFlags : u8 {
    PS_BACKHIDDEN = 0x2,   // the back side cannot be seen
    PS_FRONTHIDDEN = 0x4,  // the front side cannot be seen
    PS_EYEFRONT = 0x8,
    PS_EYEBEHIND = 0x10,
};

void RV_RenderWorld();
void RV_RenderNode(i32 node, u8 inside, u8* done, i32 clipFlags);
void RV_ClassifyPlane(MapPlane* plane);
bool RV_CullNodeBox(i32 node, i32* clipFlags);
bool RV_NodeOccluded(i32 node);
bool RV_PortalVisible(i32 node);

inline f32 RV_Dot(const f32* a, const f32* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
