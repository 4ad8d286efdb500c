// The software renderer's entry points used by the host.
#pragma once
#include "core/types.h"
#include "core/console.h"

struct MemZone;
extern MemZone* rv_CacheZone;
extern ConVar rv_backcolor;
// The blend of two palette indices, 256 x 256, entry row x 256 + column.
extern u8* rv_TransTable;
// Per-frame counters printed by the frame-rate line.
extern i32 rv_FacesTried, rv_FacesVisible, rv_FacesDrawn, rv_SurfacesBuilt, rv_SpanPixelsLeft;
// The view: the eye and its yaw, written by the client's view camera before each frame.
extern f32 rv_ViewOrigin[3];
extern f32 rv_ViewYaw;

i32 RV_InitSurfaceCache();
void RV_FlushSurfaceCache();
void RV_Init();
void RV_UpdateRenderOffsets();
void RV_ClearScreen();
bool RV_ViewIsReduced();
void RV_RenderView();
void RV_UpdateParticles();
void RV_ClearFrameCounters();

// ---- Particles, particle effects and 3D lines --------------------------------------------------
constexpr i32 RV_MAXPARTICLES = 2048;
constexpr i32 RV_MAXPARTICLETHINKERS = 64;
constexpr i32 RV_NUMCOLORSCHEMES = 12;

// The effect numbers; a particle's type is one of them too.
enum ParticleEffectType : i32 {
    PE_SINGLE, PE_SPARK, PE_SPARK_FIXED, PE_SPARK_BURST, PE_DEBRIS, PE_PUFF, PE_PUFF_SHORT, PE_EXPLOSION,
    PE_BURST, PE_FOUNTAIN, PE_SMOKER, PE_RISER_EMITTER, PE_RISER, PE_SMOKE_EMITTER, PE_SPRAY, PE_NONE,
    PE_SPRINKLE, PE_PICTURE_CLOUD, PE_PICTURE_SCATTER, PE_PICTURE_GATHER, PE_PICTURE_CONVERGE,
    PE_PICTURE_TRANSFER, PE_RING, PE_TRAIL, PE_SMOKE_RISER, PE_SMOKE_TRAIL, PE_SPRAY_HEAVY, PE_MARKER,
    PE_SPRAY_FLOAT, PE_PICTURE_RISE, PE_SQUARE_EMITTER, PE_VORTEX, PE_SWARM, PE_SPRAY_EMITTER, PE_DIAGONAL,
    PE_CURTAIN, PE_DRIFT, PE_PICTURE_SPARKLE, PE_CLUSTER, PE_SWIRL_EMITTER, PE_SWIRL_EMITTER2,
    PE_COLUMN_EMITTER, PE_BEAM, PE_SPLASH, PE_IMPLODE, PE_SHOCKWAVE, PE_COLUMN_BURST_EMITTER,
    PE_NUMEFFECTS
};
// A row of rv_ParticleColors.
using ParticleColorScheme = u8;
extern const u8 rv_ParticleColors[RV_NUMCOLORSCHEMES][16];

// One record of the pool. Lists link by record index (-1 ends), so the record keeps its size on any host.
struct Particle {
    f32 origin[3];
    f32 velocity[3];   // the target of types 21 and 31, the centre of types 32, 39 and 40
    u32 colour;        // low byte: a palette index, or a colour-scheme row for ramp and random types
    f32 life;
    f32 gravity;       // the twist of 21 and 31, the wander radius of 32, the swirl of 39 and 40
    i32 next;
    u8 type;
};
static_assert(sizeof(Particle) == 44, "a particle is 44 bytes");

struct ParticleThinker {
    f32 life;          // free while 0 or less
    f32 timer;
    f32 origin[3];
    f32 vector[3];
    u32 colour;
    f32 param;
    u8 type;
};
static_assert(sizeof(ParticleThinker) == 44, "a thinker is 44 bytes");

extern Particle* rv_Particles;
extern i32 rv_FreeParticles, rv_ActiveParticles;   // record index, -1 empty
extern i32 rv_NumActiveParticles;
extern Particle* rv_CurrentParticle;
extern ParticleThinker* rv_ParticleThinkers;

struct VidTLVertex;
// The flat-polygon call of the Direct3D particles and lines; VD_DrawFlatPoly unless a test records them.
extern void (*rv_FlatPolyDriver)(const VidTLVertex* vertices, i32 count, u8 blended);

void RV_InitParticles();
// How many i = 0, 1, ... stay below limit, at most the pool size.
i32 RV_ParticleLoopCount(f32 limit);
Particle* RV_SpawnParticle(i32 type, const f32* origin, const f32* velocity, u32 colour, f32 life, f32 gravity);
void SpawnParticleThinker(i32 type, const f32* origin, const f32* vector, u32 colour, f32 param);
void RV_DrawParticles();
u8 RV_ParticleColor();
void RV_DrawParticleSoftware(Particle* particle);
void RV_ParticleSpanOpaque(i32 x0, i32 x1, i32 y, u16 z);
void RV_ParticleSpanBlend(i32 x0, i32 x1, i32 y, u16 z);

struct PlayerSlot;
void RV_SpawnParticleEffect(const f32* origin, i32 type, i32 colour, const f32* vector, f32 value);
// What a PARTICLE message carries after the value: 0 nothing, 1 three i16, 2 three f32.
i32 RV_ParticleEffectArgKind(i32 type);
i32 RV_ParticleEffectVisible(i32 type, const PlayerSlot* player, const f32* origin, const f32* vector, f32 value);
void RV_SpawnSpriteParticles(f32 angle, const f32* origin, i32 frame, f32 life, i32 mode);
struct Pic;
// Where the picture effects take a frame's picture: SEQ_FramePicture unless a test supplies one.
extern const Pic* (*rv_EffectPicture)(i32 frame);

struct RvPoly;
constexpr u32 RV_LINE_SCHEMECOLOUR = 0x400000;   // bolt colour is a colour-scheme row
void RV_Draw3DLine(const f32* from, const f32* to, i32 colour, u32 flags);
void RV_Draw3DLineNoZ(const f32* from, const f32* to, i32 colour, u32 flags);
void RV_DrawLineHW(const RvPoly* line, i32 colour, u32 flags);
void RV_DrawLightning(const f32* from, const f32* to, i32 colour, u32 flags, i32 strands, f32 jitter, f32 segment);
void RV_DrawJaggedBeam(const f32* from, const f32* to, i32 colour, u32 flags, i32 strands, f32 jitter, f32 segment);
void RV_DrawTriangleSpiral(const f32* from, const f32* to, i32 colour, u32 flags, i32 count, f32 radius,
                           f32 startAngle, i32 lowColour, i32 highColour);
