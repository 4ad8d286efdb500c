// Client effects: a fixed pool of short-lived sprites that exist only on this client, and the actor
// effect routines (ActorFxTable) that draw lines, particles and those sprites for an actor.
#pragma once
#include <bit>
#include "client/client.h"
#include "core/mathlib.h"

struct ClientEffect;
using ClientEffectFunc = void (*)(ClientEffect* effect);

constexpr i32 CL_MAXEFFECTS = 128;
constexpr u32 EF_INUSE = 0x80000000u;   // doubles as the drawn record's AF_INUSE

struct ClientEffect {
    f32 origin[3];
    f32 angles[3];          // yaw, pitch, roll, as a client actor's
    f32 velocity[3];        // units per second
    i32 frame;              // always a frame of the sequence file
    f32 nextFrameTime;      // 0 or less: the animation stands on frame
    u32 flags;              // EF_INUSE, gravity bits, and the drawn record's flags
    u8 spriteType;
    u8 translation;
    f32 hScale, vScale;
    f32 params[4];          // the spawner's and the callbacks' own; drawn as fx[0..3]
    f32 lifetime;           // seconds left
    ClientEffectFunc think;
    ClientEffectFunc expire;
    ClientActor* follow;    // tracked by CL_ThinkFollow
    const ClientActor* maker;   // the actor whose growing sprite this is: slot numbers from the wire are checked against it
};

extern ClientEffect cl_Effects[CL_MAXEFFECTS];
extern ClientActor cl_EffectActors[CL_MAXEFFECTS];
extern ClientActorExtra cl_EffectExtras[CL_MAXEFFECTS];

// Null when every slot is live or the animation is not in the sequence file.
ClientEffect* CL_AllocEffect(i32 anim);
void CL_StartEffectAnim(ClientEffect* effect, i32 anim);
void CL_ClearEffects();
i32 CL_CountEffects();
i32 CL_SpawnEffectAt(f32 x, f32 y, f32 z, f32 scale, i32 anim);

void CL_ThinkTilt(ClientEffect* e);
void CL_ThinkShrinkFast(ClientEffect* e);
void CL_ThinkShrink(ClientEffect* e);
void CL_ThinkFadeLate(ClientEffect* e);
void CL_ThinkFadeShrink(ClientEffect* e);
void CL_ThinkSquash(ClientEffect* e);
void CL_ThinkDecay(ClientEffect* e);
void CL_ThinkSwell(ClientEffect* e);
void CL_ThinkFollow(ClientEffect* e);

// Where the effects draw: the renderer's lines, particle effects and actor drawing, unless a test
// records them.
struct ClFxOutput {
    void (*line)(const f32* from, const f32* to, i32 colour, u32 flags);
    void (*particle)(const f32* origin, i32 type, i32 colour, const f32* vector, f32 value);
    void (*sprite)(ClientActor* actor, ClientActorExtra* extra);
};
extern const ClFxOutput cl_DefaultFxOutput;
extern const ClFxOutput* cl_FxOutput;

// ---- Shared by the effect routines ----------------------------------------------------------------

// The one conversion of a parameter to an integer (truncating inside the software frame).
inline i32 FxInt(f32 v) { return (i32)(u32)(u64)FloatToInt(v); }
inline u32 FxBits(f32 v) { return std::bit_cast<u32>(v); }
inline f32 FxFromBits(u32 w) { return std::bit_cast<f32>(w); }
constexpr u32 FX_MARKER = 0xBF800000u;   // -1.0: "nothing spawned yet"
// How many i = 0, 1, ... stay below limit, at most the pool (a count from the wire).
i32 CL_FxLoopCount(f32 limit);
inline bool FxFinite3(const f32* v) { return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]); }
// The lowest bit of a fresh random byte picks a.
f32 FxPick(f32 a, f32 b);

void CL_FxDrawLine(const f32* from, const f32* to, i32 colour, u32 flags);
void CL_FxSpawnParticle(const f32* origin, i32 type, i32 colour, const f32* vector, f32 value);
// Two lines a unit apart: b offset in the offset colour, then a to b in the main colour.
void CL_FxDoubleLineSeg(const f32* a, const f32* b, i32 colour, i32 offsetColour, u32 flags);
ClientEffect* CL_FxSpawn(i32 anim, const f32* at);
u8 CL_FxSchemeColour(i32 row, i32 entry);

// The spline's control points and Catmull-Rom evaluation.
f32 CL_PackedX(u32 w);
void CL_DecodeSplinePoint(u32 w, const f32* origin, f32* out);
void CL_SplinePoint(const f32 (*points)[3], u32 n, f32 t, f32* out);

// The animations the server packs for debris: q 0 the state, 1 to 4 the 16-bit halves of the light words.
i32 CL_FxPackedAnim(const ClientActor* a, i32 q);
void CL_SpawnSpark(ClientActor* a);
void CL_SpawnSpriteBurst(ClientActor* a, ClientActorExtra* e);

// The table's entries.
void CL_FxEmpty(ClientActor* a, ClientActorExtra* e);
void CL_FxMoveTrail(ClientActor* a, ClientActorExtra* e);
void CL_FxLine(ClientActor* a, ClientActorExtra* e);
void CL_FxLightningWalk(ClientActor* a, ClientActorExtra* e);
void CL_FxLightning(ClientActor* a, ClientActorExtra* e);
void CL_FxDoubleLine(ClientActor* a, ClientActorExtra* e);
void CL_FxPuffTrail(ClientActor* a, ClientActorExtra* e);
void CL_FxSideEmitter(ClientActor* a, ClientActorExtra* e);
void CL_FxSpriteBurstOnce(ClientActor* a, ClientActorExtra* e);
void CL_FxSparkFountain(ClientActor* a, ClientActorExtra* e);
void CL_FxTimedPuffs(ClientActor* a, ClientActorExtra* e);
void CL_FxSpriteCloud(ClientActor* a, ClientActorExtra* e);
void CL_FxSplineLine(ClientActor* a, ClientActorExtra* e);
void CL_FxSplineSprites(ClientActor* a, ClientActorExtra* e);
void CL_FxGrowingSprite(ClientActor* a, ClientActorExtra* e);
void CL_FxSplineSnake(ClientActor* a, ClientActorExtra* e);
void CL_FxSmokeTrail(ClientActor* a, ClientActorExtra* e);
void CL_FxAfterimage(ClientActor* a, ClientActorExtra* e);
void CL_FxSpray(ClientActor* a, ClientActorExtra* e);
void CL_FxFlameTongue(ClientActor* a, ClientActorExtra* e);
void CL_FxSpriteBurst(ClientActor* a, ClientActorExtra* e);
void CL_FxFacingCopies(ClientActor* a, ClientActorExtra* e);
void CL_FxJitterCopy(ClientActor* a, ClientActorExtra* e);
void CL_FxCrossedPair(ClientActor* a, ClientActorExtra* e);
void CL_FxMotionCopies(ClientActor* a, ClientActorExtra* e);
void CL_FxSparkle(ClientActor* a, ClientActorExtra* e);
void CL_FxShedCopies(ClientActor* a, ClientActorExtra* e);
void CL_FxTimedBurst(ClientActor* a, ClientActorExtra* e);
void CL_FxRawSprite(ClientActor* a, ClientActorExtra* e);
void CL_FxRandomDrip(ClientActor* a, ClientActorExtra* e);
void CL_FxPuffJet(ClientActor* a, ClientActorExtra* e);
void CL_FxStarOnce(ClientActor* a, ClientActorExtra* e);
void CL_FxOrbiters(ClientActor* a, ClientActorExtra* e);
void CL_FxWireArrow(ClientActor* a, ClientActorExtra* e);
void CL_FxSideWakes(ClientActor* a, ClientActorExtra* e);
void CL_FxEllipseOrbiters(ClientActor* a, ClientActorExtra* e);
void CL_FxFlatTrail(ClientActor* a, ClientActorExtra* e);
void CL_FxExpandingRing(ClientActor* a, ClientActorExtra* e);
void CL_FxSparkArcs(ClientActor* a, ClientActorExtra* e);
void CL_FxSprayCone(ClientActor* a, ClientActorExtra* e);
void CL_FxAttachedSprite(ClientActor* a, ClientActorExtra* e);
void CL_FxDebris(ClientActor* a, ClientActorExtra* e);
