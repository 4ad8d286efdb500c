// Actor, maths and angle primitives: subactors and grid links, cameras, lights, polyobject textures,
// the spline packing, raw bit copies, roots, trigonometry, vectors, the aiming angles and the lead
// shot; and the registration of the second primitive set with its variables.
#include <bit>
#include <cmath>
#include "client/client.h"
#include "core/console.h"
#include "core/error.h"
#include "core/log_limit.h"
#include "core/mathlib.h"
#include "game/physics.h"
#include "script/pc_args.h"
#include "script/pc_prims.h"

static ConVar pc_gString[4], pc_gData[4];

// The server's primitive chooses them; the client's spline-snake effect reads them.
i32 cl_SnakeHeadAnim, cl_SnakeBodyAnim;

// Subactors, grid links, animation, light, polyobject textures -------------------------------------

void PCP_LinkSubactor(i32 argc, u32* argv, u32* tags) {
    ARGS;
    const Actor* child = A.E(1);
    // A child already in a chain would join a second one and tie the two chains together.
    if (child && (child->FLAGS & AF_SUBACTOR)) {
        LOG_LIMITED(SYS_Printf, "linkSubactor: actor %d is already a subactor\n", A.I(1));
        return;
    }
    A_LinkSubactor(A.I(0), A.I(1));
}

bool PC_ChainHolds(i32 parent, i32 child) {
    if (!a_ActorPool || parent < 0 || parent >= MAX_ACTORS) return false;
    i32 link = a_ActorPool[parent].SUBACTOR;
    for (i32 steps = 0; link >= 0 && link < MAX_ACTORS && steps < MAX_ACTORS; steps++) {
        if (link == child) return true;
        link = a_ActorPool[link].SUBACTOR;
    }
    return false;
}

void PCP_UnlinkSubactor(i32 argc, u32* argv, u32* tags) {
    ARGS;
    const i32 parent = A.I(0), child = A.I(1);
    // A script naming a child that is not in the chain ends its run; the game goes on.
    if (A.E(0) && A.E(1) && PC_ChainHolds(parent, child)) A_UnlinkSubactor(parent, child);
    else PC_PrimFault("subactor not found in parent");
}

void PCP_OffsetSubactor(i32 argc, u32* argv, u32* tags) {
    ARGS;
    A_SetSubactorOffset(A.I(0), A.F(1), A.F(2), A.F(3));
}

void PCP_AngleSubactor(i32 argc, u32* argv, u32* tags) {
    ARGS;
    A_SetSubactorAngle(A.I(0), A.F(1));
}

// Only a record in use goes into the grid: a free one left in a cell would tie that cell's list to
// the cell of whatever is spawned there next.
void PCP_LinkActor(i32 argc, u32* argv, u32* tags) {
    ARGS;
    Actor* a = A.E(0);
    if (!a) return;
    if (!(a->FLAGS & AF_INUSE)) {
        LOG_LIMITED(SYS_Printf, "linkActor: actor %d is not in use\n", A.I(0));
        return;
    }
    A_LinkActor(a);
}

void PCP_UnlinkActor(i32 argc, u32* argv, u32* tags) {
    ARGS;
    if (Actor* a = A.E(0)) A_UnlinkActor(a);
}

void PCP_SetAnimMatch(i32 argc, u32* argv, u32* tags) {
    ARGS;
    if (A.E(0)) SEQ_ChangeAnimKeepOffset(A.I(0), A.I(1));
}

void PCP_SetIntensityColor(i32 argc, u32* argv, u32* tags) {
    ARGS;
    Actor* a = A.E(0);
    if (!a) return;
    const u32 w = (u32)A.I(1) & 255, x = (u32)A.I(2) & 255, y = (u32)A.I(3) & 255, z = (u32)A.I(4) & 255;
    a->LIGHTINT = (i32)(x << 24 | y << 16 | z << 8 | w);
    a->FLAGS |= AF_LIGHT;
}

void PCP_PolyChangeTexture(i32 argc, u32* argv, u32* tags) {
    ARGS;
    if (Actor* a = A.E(0)) {
        a->hScale = (f32)A.I(1);
        a->vScale = (f32)A.I(2);
    }
}

void PCP_PolyChangeAllTextures(i32 argc, u32* argv, u32* tags) {
    ARGS;
    if (Actor* a = A.E(0)) {
        a->hScale = (f32)A.I(1);
        a->vScale = 0;
    }
}

// Cameras ------------------------------------------------------------------------------------------

static Actor* PoolActor(i32 index) { return a_ActorPool && index >= 0 && index < MAX_ACTORS ? &a_ActorPool[index] : nullptr; }

// The pool index of a slot's camera; -1 when it has none or the pointer is no pool record.
static i32 CameraIndex(const PlayerSlot& s) {
    if (!s.camera || !a_ActorPool) return -1;
    const i32 i = A_ActorIndex(s.camera);
    return i >= 0 && i < MAX_ACTORS && s.camera == &a_ActorPool[i] ? i : -1;
}

void PCP_CameraTarget(i32 argc, u32* argv, u32* tags) {
    ARGS;
    const Actor* player = A.E(0);
    const Actor* target = A.E(1);
    if (!player || !target) return;
    for (const PlayerSlot& s : p_Players) {
        const i32 c = CameraIndex(s);
        if (!s.active || !s.inUse || s.server || s.actor != player || c < 0) continue;
        Actor* cam = &a_ActorPool[c];
        // The camera keeps its height over what it followed; a target word naming no actor counts as
        // none, and the camera then sits on the new target.
        const Actor* old = PoolActor(cam->TARGET);
        const f32 dz = old ? cam->POS[2] - old->POS[2] : 0.0f;
        cam->TARGET = A.I(1);
        cam->FLAGS |= AF_CHANGED;
        // Moved out of its grid cell and back, so that the cell lists follow the camera.
        A_UnlinkActor(cam);
        cam->POS[0] = target->POS[0];
        cam->POS[1] = target->POS[1];
        cam->POS[2] = target->POS[2] + dz;
        A_LinkActor(cam);
        return;
    }
}

void PCP_GetPlayersCamera(i32 argc, u32* argv, u32* tags) {
    ARGS;
    const i32 n = A.I(0);
    const Actor* a = A.E(0);
    if (a && (a->FLAGS & AF_PLAYER)) {
        const i32 slot = P_SlotOfActor(a);
        if (slot < MAX_PLAYERS) {
            const i32 c = CameraIndex(p_Players[slot]);
            if (c >= 0) {
                PC_PushInt(c);
                return;
            }
        }
    }
    PC_PushInt(n);
}

void PCP_GetCameras(i32, u32*, u32*) {
    i32 count = 0;
    const i32 room = PC_StackRoom() - 1;
    for (const PlayerSlot& s : p_Players) {
        if (!s.active || s.server || count >= room) continue;
        const i32 c = CameraIndex(s);
        if (c < 0) continue;
        PC_PushActor(c);
        count++;
    }
    PC_PushInt(count);
}

void PCP_CountAvailableActorSlots(i32, u32*, u32*) {
    i32 taken = 0;
    if (a_ActorPool)
        for (i32 i = 0; i < MAX_ACTORS; i++)
            if ((a_ActorPool[i].FLAGS & AF_INUSE) && !(a_ActorPool[i].FLAGS & AF_NC)) taken++;
    PC_PushInt(MAX_ACTORS - taken);
}

// Client effect words ------------------------------------------------------------------------------

void PCP_PackSplineVector(i32 argc, u32* argv, u32* tags) {
    ARGS;
    const Actor* a = A.E(0);
    const f32 x = A.F(1), y = A.F(2), z = A.F(3);
    const u32 k = (u32)A.I(4) & 31;
    if (!a) {
        PC_PushRaw(k, PCV_FLOAT);
        return;
    }
    auto axis = [](f32 v, f32 origin) { return ((u32)FloatToInt32(v - origin + 512.0f) & 0xffff) >> 1 & 511; };
    const u32 word = axis(x, a->POS[0]) << 23 | axis(y, a->POS[1]) << 14 | axis(z, a->POS[2]) << 5 | k;
    PC_PushRaw(word, PCV_FLOAT);
}

void PCP_ClevSetSplineSnakeInfo(i32 argc, u32* argv, u32* tags) {
    ARGS;
    cl_SnakeHeadAnim = A.I(0);
    cl_SnakeBodyAnim = A.I(1);
}

// Numbers ------------------------------------------------------------------------------------------

void PCP_CopyIntToFloat(i32 argc, u32* argv, u32* tags) {
    ARGS;
    PC_PushRaw((u32)A.I(0), PCV_FLOAT);
}

void PCP_CopyFloatToInt(i32 argc, u32* argv, u32* tags) {
    ARGS;
    const u32 bits = A.Tag(0) == PCV_FLOAT ? A.Word(0) : std::bit_cast<u32>(A.F(0));
    PC_PushRaw(bits, PCV_INT);
}

void PCP_Sqrt(i32 argc, u32* argv, u32* tags) {
    ARGS;
    PC_PushFloat(sqrtf(A.F(0)));
}

void PCP_CubicRoot(i32 argc, u32* argv, u32* tags) {
    ARGS;
    PC_PushFloat((f32)pow((f64)A.F(0), 0.3333333333333333));
}

void PCP_Fabs(i32 argc, u32* argv, u32* tags) {
    ARGS;
    PC_PushFloat(fabsf(A.F(0)));
}

void PCP_Floor(i32 argc, u32* argv, u32* tags) {
    ARGS;
    PC_PushInt(FloatToInt32(floorf(A.F(0))));
}

void PCP_Ceil(i32 argc, u32* argv, u32* tags) {
    ARGS;
    PC_PushInt(FloatToInt32(ceilf(A.F(0))));
}

void PCP_Acos(i32 argc, u32* argv, u32* tags) {
    ARGS;
    PC_PushFloat(acosf(A.F(0)));
}

void PCP_Asin(i32 argc, u32* argv, u32* tags) {
    ARGS;
    PC_PushFloat(asinf(A.F(0)));
}

void PCP_Atan(i32 argc, u32* argv, u32* tags) {
    ARGS;
    PC_PushFloat(atanf(A.F(0)));
}

void PCP_Atan2(i32 argc, u32* argv, u32* tags) {
    ARGS;
    PC_PushFloat(atan2f(A.F(0), A.F(1)));
}

void PCP_DotProduct(i32 argc, u32* argv, u32* tags) {
    ARGS;
    PC_PushFloat(A.F(0) * A.F(3) + A.F(1) * A.F(4) + A.F(2) * A.F(5));
}

// Vectors go out last component first, so that the first value taken back is x. Every argument is
// read before the first push: the results take the arguments' places on the stack.
static void PushVector(f32 x, f32 y, f32 z) {
    PC_PushFloat(z);
    PC_PushFloat(y);
    PC_PushFloat(x);
}

void PCP_CrossProduct(i32 argc, u32* argv, u32* tags) {
    ARGS;
    const f32 x1 = A.F(0), y1 = A.F(1), z1 = A.F(2), x2 = A.F(3), y2 = A.F(4), z2 = A.F(5);
    PushVector(y1 * z2 - z1 * y2, z1 * x2 - x1 * z2, x1 * y2 - y1 * x2);
}

// A zero vector has no direction: it stays zero instead of becoming three NaNs.
void PCP_Normalize(i32 argc, u32* argv, u32* tags) {
    ARGS;
    const f32 x = A.F(0), y = A.F(1), z = A.F(2);
    const f32 L = sqrtf(x * x + y * y + z * z);
    if (L == 0) {
        PushVector(0, 0, 0);
        return;
    }
    PushVector(x / L, y / L, z / L);
}

// Angles -------------------------------------------------------------------------------------------

// Whole turns are taken off a far-off angle at once, so that the loops below run only a few times
// (and end for any value, infinities included).
static f32 FoldTurns(f32 angle, f32 near) {
    const f64 d = (f64)angle - (f64)near;
    if (!(fabs(d) > 64.0 * M_PI_F)) return angle;
    const f64 turns = nearbyint(d / (f64)M_2PI_F);
    return (f32)((f64)angle - turns * (f64)M_2PI_F);
}

// Shifted by whole turns to lie within pi (and a hair) of the facing yaw.
static f32 NearYaw(f32 angle, f32 yaw) {
    angle = FoldTurns(angle, yaw);
    for (i32 n = 0; n < 64 && (f64)fabsf(angle - yaw) > 3.1416927410125735; n++)
        angle = angle > yaw ? angle - M_2PI_F : angle + M_2PI_F;
    return angle;
}

static f32 Bearing(f32 dx, f32 dy, f32 h) {
    f32 c = dx / h;
    c = c < -1 ? -1 : c > 1 ? 1 : c;
    const f32 a = acosf(c);
    return dy < 0 ? M_2PI_F - a : a;
}

void PCP_ShortestAngleToActor(i32 argc, u32* argv, u32* tags) {
    ARGS;
    const Actor* a = A.E(0);
    const Actor* b = A.E(1);
    if (!a || !b) {
        PC_PushFloat(0);
        return;
    }
    const f32 dx = b->POS[0] - a->POS[0], dy = b->POS[1] - a->POS[1];
    const f32 h = sqrtf(dx * dx + dy * dy);
    PC_PushFloat(NearYaw(h < 0.001f ? 0.0f : Bearing(dx, dy, h), a->ORI0));
}

void PCP_ShortestAngleToVector(i32 argc, u32* argv, u32* tags) {
    ARGS;
    const Actor* a = A.E(0);
    const f32 x = A.F(1), y = A.F(2);
    if (!a) {
        PC_PushFloat(0);
        return;
    }
    const f32 dx = x - a->POS[0], dy = y - a->POS[1];
    const f32 h = sqrtf(dx * dx + dy * dy);
    if (!(h > 0.001f)) {
        PC_PushFloat(0);
        return;
    }
    PC_PushFloat(NearYaw(Bearing(dx, dy, h), a->ORI0));
}

void PCP_AngleToLowestPositive(i32 argc, u32* argv, u32* tags) {
    ARGS;
    f32 a = FoldTurns(A.F(0), M_PI_F);
    for (i32 n = 0; n < 64 && a < 0; n++) a += M_2PI_F;
    for (i32 n = 0; n < 64 && a > M_2PI_F; n++) a -= M_2PI_F;
    PC_PushFloat(a);
}

f32 PC_PitchBetween(const f32 from[3], const f32 to[3], bool negateBelow) {
    const f32 dx = to[0] - from[0], dy = to[1] - from[1], dz = to[2] - from[2];
    if (fabsf(dz) < 0.01f) return 0;
    if (fabsf(dx) < 0.01f && fabsf(dy) < 0.01f) return from[2] <= to[2] ? 1.5707964f : -1.5707964f;
    f32 v[3] = {dx, dy, dz}, w[3] = {dx, dy, 0};
    VectorNormalize(v);
    VectorNormalize(w);
    f32 c = v[0] * w[0] + v[1] * w[1] + v[2] * w[2];
    c = c < -1 ? -1 : c > 1 ? 1 : c;
    const f32 angle = acosf(c);
    if (v[2] < 0) return negateBelow ? -angle : M_2PI_F - angle;
    return angle;
}

void PCP_PitchToActor(i32 argc, u32* argv, u32* tags) {
    ARGS;
    const Actor* a = A.E(0);
    const Actor* b = A.E(1);
    PC_PushFloat(a && b ? PC_PitchBetween(a->POS, b->POS, false) : 0.0f);
}

void PCP_PitchToActorFireOffset(i32 argc, u32* argv, u32* tags) {
    ARGS;
    const Actor* a = A.E(0);
    const Actor* b = A.E(1);
    if (!a || !b) {
        PC_PushFloat(0);
        return;
    }
    const f32 from[3] = {a->POS[0], a->POS[1], a->POS[2] + 0.75f * a->HEIGHT};
    const f32 to[3] = {b->POS[0], b->POS[1], b->POS[2] + 0.75f * b->HEIGHT};
    PC_PushFloat(PC_PitchBetween(from, to, true));
}

// Pitch then yaw of the direction from the actor's POS to the point; a zero vector gives 0 and 0.
static void PushAnglesTo(const Actor* a, f32 x, f32 y, f32 z) {
    f32 d[3] = {x - a->POS[0], y - a->POS[1], z - a->POS[2]};
    VectorNormalize(d);
    const f32 s = d[2] < -1 ? -1 : d[2] > 1 ? 1 : d[2];
    PC_PushFloat(asinf(s));
    PC_PushFloat(atan2f(d[1], d[0]));
}

void PCP_AnglesToActor(i32 argc, u32* argv, u32* tags) {
    ARGS;
    const Actor* a = A.E(0);
    const Actor* b = A.E(1);
    if (!a || !b) {
        PC_PushFloat(0);
        PC_PushFloat(0);
        return;
    }
    PushAnglesTo(a, b->POS[0], b->POS[1], b->POS[2] + 0.5f * b->HEIGHT);
}

void PCP_AnglesToVector(i32 argc, u32* argv, u32* tags) {
    ARGS;
    const Actor* a = A.E(0);
    const f32 x = A.F(1), y = A.F(2), z = A.F(3);
    if (!a) {
        PC_PushFloat(0);
        PC_PushFloat(0);
        return;
    }
    PushAnglesTo(a, x, y, z);
}

// Lead shots ---------------------------------------------------------------------------------------

// Aims the shooter ahead of the target when the way there is clear; *range gets the distance to the
// target's middle. A shooter without a shot speed, or standing in the target's middle, has no aim:
// false, and the angles stay.
static bool LeadTarget(Actor* s, Actor* t, f32* range) {
    const f32 D[3] = {t->POS[0] - s->POS[0], t->POS[1] - s->POS[1], t->POS[2] + 0.5f * t->HEIGHT - s->POS[2]};
    const f32 L = sqrtf(D[0] * D[0] + D[1] * D[1] + D[2] * D[2]);
    *range = L;
    const f32 speed = s->shotSpeed;
    if (speed == 0 || !(L > 0) || !std::isfinite(L)) return false;
    f32 u[3];
    for (i32 k = 0; k < 3; k++) u[k] = D[k] / L + t->VEL[k] / speed;
    VectorNormalize(u);
    const f32 P[3] = {s->POS[0] + u[0] * L, s->POS[1] + u[1] * L, s->POS[2] + u[2] * L};
    if (!PH_LeadTargetTrace(s, t, P[0], P[1], P[2])) return false;
    s->ORI0 = atan2f(u[1], u[0]);
    s->ORI1 = asinf(u[2] < -1 ? -1 : u[2] > 1 ? 1 : u[2]);
    return true;
}

void PCP_LeadTarget(i32 argc, u32* argv, u32* tags) {
    ARGS;
    Actor* s = A.E(0);
    Actor* t = A.E(1);
    f32 range;
    PC_PushInt(s && t && LeadTarget(s, t, &range) ? 1 : 0);
}

void PCP_LeadTargetShotGun(i32 argc, u32* argv, u32* tags) {
    ARGS;
    Actor* s = A.E(0);
    Actor* t = A.E(1);
    const u32 mask1 = (u32)A.I(2), mask2 = (u32)A.I(3);
    const f32 yawSpread = A.F(5), pitchSpread = A.F(6);
    f32 range;
    if (!s || !t || !LeadTarget(s, t, &range)) {
        PC_PushInt(0);
        return;
    }
    PC_PushInt(PH_LeadTargetShotGun(s, t, mask1, mask2, range, yawSpread, pitchSpread) ? 0 : 1);
}

// Registration -------------------------------------------------------------------------------------

static const PC_PrimEntry pc_SecondSet[] = {
    {"getPlayerName", PCP_GetPlayerName},
    {"getPlayerName2", PCP_GetPlayerName2},
    {"getPlayerTeam", PCP_GetPlayerTeam},
    {"getTeamName", PCP_GetTeamName},
    {"getTeamColor", PCP_GetTeamColor},
    {"getPlayerHandicap", PCP_GetPlayerHandicap},
    {"playersOnTeam", PCP_PlayersOnTeam},
    {"setAssassinTarget", PCP_SetAssassinTarget},
    {"getAssassinTarget", PCP_GetAssassinTarget},
    {"getAssassinTargeter", PCP_GetAssassinTargeter},
    {"AssassinGraphLink", PCP_AssassinGraphLink},
    {"AssassinGraphRemove", PCP_AssassinGraphRemove},
    {"AssassinGraphCheck", PCP_AssassinGraphCheck},
    {"openPDD", PCP_OpenPDD},
    {"setIntensityColor", PCP_SetIntensityColor},
    {"setPower", PCP_SetPower},
    {"setAnimMatch", PCP_SetAnimMatch},
    {"unSetPower", PCP_UnSetPower},
    {"performDamage", PCP_PerformDamage},
    {"linkSubactor", PCP_LinkSubactor},
    {"unlinkSubactor", PCP_UnlinkSubactor},
    {"offsetSubactor", PCP_OffsetSubactor},
    {"angleSubactor", PCP_AngleSubactor},
    {"cameraTarget", PCP_CameraTarget},
    {"copyIntToFloat", PCP_CopyIntToFloat},
    {"copyFloatToInt", PCP_CopyFloatToInt},
    {"packSplineVector", PCP_PackSplineVector},
    {"clevSetSplineSnakeInfo", PCP_ClevSetSplineSnakeInfo},
    {"sqrt", PCP_Sqrt},
    {"cubicRoot", PCP_CubicRoot},
    {"fabs", PCP_Fabs},
    {"normalize", PCP_Normalize},
    {"acos", PCP_Acos},
    {"asin", PCP_Asin},
    {"atan", PCP_Atan},
    {"atan2", PCP_Atan2},
    {"dotProduct", PCP_DotProduct},
    {"crossProduct", PCP_CrossProduct},
    {"polyChangeTexture", PCP_PolyChangeTexture},
    {"polyChangeAllTextures", PCP_PolyChangeAllTextures},
    {"shortestAngleToActor", PCP_ShortestAngleToActor},
    {"shortestAngleToVector", PCP_ShortestAngleToVector},
    {"angleToLowestPositive", PCP_AngleToLowestPositive},
    {"linkActor", PCP_LinkActor},
    {"unlinkActor", PCP_UnlinkActor},
    {"floor", PCP_Floor},
    {"ceil", PCP_Ceil},
    {"pitchToActor", PCP_PitchToActor},
    {"pitchToActorFireOffset", PCP_PitchToActorFireOffset},
    {"scorePoints", PCP_ScorePoints},
    {"leadTarget", PCP_LeadTarget},
    {"leadTargetShotGun", PCP_LeadTargetShotGun},
    {"anglesToVector", PCP_AnglesToVector},
    {"anglesToActor", PCP_AnglesToActor},
    {"countAvailableActorSlots", PCP_CountAvailableActorSlots},
    {"getPlayersCamera", PCP_GetPlayersCamera},
    {"getCameras", PCP_GetCameras},
    {"download", PCP_Download},
};
static_assert(sizeof(pc_SecondSet) / sizeof(pc_SecondSet[0]) == 58, "the second set has 58 names");

void PC_InitPrims2() {
    static const char* const strings[4] = {"gString1", "gString2", "gString3", "gString4"};
    static const char* const data[4] = {"gData1", "gData2", "gData3", "gData4"};
    for (i32 i = 0; i < 4; i++) CON_AddStringVariable(&pc_gString[i], strings[i], "0", 0);
    for (i32 i = 0; i < 4; i++) CON_AddVariable(&pc_gData[i], data[i], 1.0f, 0);
    PC_RegisterSet(pc_SecondSet, 58);
}
