// The surface cache: pre-lit surfaces of faces at four mip levels, dimmers and light styles.
#pragma once
#include "core/types.h"

struct MapFace;
struct ClientActor;

// The texture work buffer holds either layout of the largest texture the .tex check admits
// (512 texels a side, 65536 in all): a texture clamped both ways of 128 x 512 at mip 0 needs
// (512 + 32) rows of 128 + 16 + 32 bytes.
constexpr i32 RV_SURFTEXBUFFER = 95744;
constexpr i32 RV_MAXTEXSIDE = 512;
constexpr i32 RV_MAXTEXTEXELS = 65536;
constexpr i32 RV_MAXDYNLIGHTS = 16;

extern u8 rv_SurfaceTexBuffer[RV_SURFTEXBUFFER];
extern i32 rv_SurfaceWidth, rv_SurfaceHeight;
extern ClientActor* rv_DynamicLights[RV_MAXDYNLIGHTS];

void MungeTexture(MapFace* face);
void RV_BuildClampedTexture(i32 width, i32 height, i32 clampU, i32 clampV);
void RV_AddDynamicLights(MapFace* face);
void RV_SurfaceBlockMip0(i32 blocks);
void RV_SurfaceBlockMip1(i32 blocks);
void RV_SurfaceBlockMip2(i32 blocks);
void RV_SurfaceBlockMip3(i32 blocks);
extern void (*const rv_SurfaceBlockBuilders[4])(i32 blocks);

// Whether the largest mip-0 surface of the loaded map fits the cache zone; when not, the first
// face too large is named in why.
bool RV_SurfacesFitCache(char* why, i32 whySize);

i32 RV_FindDimmer(const char* name);
void RV_DimmerSetIntensity(i32 index, f32 value);
f32 RV_DimmerGetIntensity(i32 index);
void RV_DimmerSetStyle(i32 index, u32 style);
u32 RV_DimmerGetStyle(i32 index);
void RV_AnimateLightStyles();

enum LightStyleKind { LS_GLOW, LS_FLASH, LS_RANDOMFLASH, LS_FLICKER };
struct LightStyle {
    const char* name;
    LightStyleKind kind;
    f32 constant;    // glow speed per second or flash interval
    i32 dimmer;      // -1 none
    f32 intensity;
    f32 timer;
    f32 speed;
    f32 interval;    // also the random flash's off time
};
constexpr i32 RV_NUMLIGHTSTYLES = 12;
extern LightStyle rv_LightStyles[RV_NUMLIGHTSTYLES];
