// Maths, animation and movement primitives: cosine, sine and the shared random table, an actor's
// animation controls, direct velocity settings and the angle and distance measures between actors.
#include <bit>
#include <cmath>
#include "core/common.h"
#include "core/mathlib.h"
#include "game/game.h"
#include "script/pc_args.h"
#include "script/pc_prims.h"

// Rounding can put a cosine ratio a hair outside -1..1; acos would then give NaN.
static f32 SafeAcos(f32 x) { return acosf(x < -1.0f ? -1.0f : x > 1.0f ? 1.0f : x); }

// The azimuth of (dx, dy) in [0, 2 pi]; a zero length counts as the ratio 0.
static f32 Azimuth(f32 dx, f32 dy, f32 h) {
    const f32 a = SafeAcos(h > 0 ? dx / h : 0.0f);
    return dy < 0 ? M_2PI_F - a : a;
}

// Below this a thrust stops the motion instead of setting a tiny velocity.
constexpr f32 PC_MINSPEED = 0.01f;

static void SetHorizontal(Actor* a, f32 angle, f32 speed) {
    if (fabsf(speed) < PC_MINSPEED) {
        a->VEL[0] = a->VEL[1] = 0;
        return;
    }
    a->VEL[0] = cosf(angle) * speed;
    a->VEL[1] = sinf(angle) * speed;
}

void PCP_Jump(i32 argc, u32* argv, u32* tags) {
    ARGS;
    if (Actor* a = A.E(0)) a->VEL[2] = A.F(1);
}

void PCP_GetAnimDuration(i32 argc, u32* argv, u32* tags) {
    ARGS;
    const Actor* a = A.E(0);
    PC_PushFloat(a ? SEQ_TimeLeft(*a) : 0.0f);
}

void PCP_Cos(i32 argc, u32* argv, u32* tags) {
    ARGS;
    PC_PushFloat(cosf(A.F(0)));
}
void PCP_Sin(i32 argc, u32* argv, u32* tags) {
    ARGS;
    PC_PushFloat(sinf(A.F(0)));
}
void PCP_FRand(i32 argc, u32* argv, u32* tags) {
    ARGS;
    PC_PushFloat(M_FRandom() * A.F(0));
}

// A polyobject's STATE is its polyobject, not a frame: the sequence manager's refusal would end the program.
static bool Animates(const Actor* a, const char* name) {
    if (!a || !(a->FLAGS & AF_POLYOBJ)) return true;
    PC_PrimFault(name);
    return false;
}

void PCP_SetAnim(i32 argc, u32* argv, u32* tags) {
    ARGS;
    if (Animates(A.E(0), "SEQ_SetNextState:  Invalid on polyobj")) SEQ_SetNextState(A.I(0), A.I(1));
}
void PCP_ForceAnim(i32 argc, u32* argv, u32* tags) {
    ARGS;
    if (Animates(A.E(0), "SEQ_SetState:  Invalid on polyobj")) SEQ_SetState(A.I(0), A.I(1));
}

void PCP_Thrust(i32 argc, u32* argv, u32* tags) {
    ARGS;
    if (Actor* a = A.E(0)) SetHorizontal(a, a->ORI0, A.F(1));
}

void PCP_ThrustStrafe(i32 argc, u32* argv, u32* tags) {
    ARGS;
    if (Actor* a = A.E(0)) SetHorizontal(a, A.F(2), A.F(1));
}

void PCP_ThrustStrafePitch(i32 argc, u32* argv, u32* tags) {
    ARGS;
    Actor* a = A.E(0);
    if (!a) return;
    const f32 speed = A.F(1), angle = A.F(2);
    SetHorizontal(a, angle, speed);
    a->VEL[2] = fabsf(speed) < PC_MINSPEED ? 0.0f : sinf(a->ORI1) * speed;
}

void PCP_AngleToActor(i32 argc, u32* argv, u32* tags) {
    ARGS;
    const Actor* a = A.E(0);
    const Actor* b = A.E(1);
    if (!a || !b) {
        PC_PushFloat(0);
        return;
    }
    const f32 dx = b->POS[0] - a->POS[0], dy = b->POS[1] - a->POS[1];
    const f32 h = sqrtf(dx * dx + dy * dy);
    if (h < 0.001f) {
        PC_PushFloat(dy < 0 ? M_2PI_F : 0.0f);
        return;
    }
    PC_PushFloat(Azimuth(dx, dy, h));
}

static f32 Distance(const Actor* a, const Actor* b, bool withZ) {
    const f32 dx = b->POS[0] - a->POS[0], dy = b->POS[1] - a->POS[1], dz = withZ ? b->POS[2] - a->POS[2] : 0.0f;
    return sqrtf(dx * dx + dy * dy + dz * dz);
}

void PCP_DistToActor(i32 argc, u32* argv, u32* tags) {
    ARGS;
    const Actor* a = A.E(0);
    const Actor* b = A.E(1);
    PC_PushFloat(a && b ? Distance(a, b, true) : 0.0f);
}

void PCP_DistToActorXY(i32 argc, u32* argv, u32* tags) {
    ARGS;
    const Actor* a = A.E(0);
    const Actor* b = A.E(1);
    PC_PushFloat(a && b ? Distance(a, b, false) : 0.0f);
}

void PCP_DistToActorCompare(i32 argc, u32* argv, u32* tags) {
    ARGS;
    const Actor* a = A.E(0);
    const Actor* b = A.E(1);
    const f32 d = A.F(2);
    if (!a || !b) {
        PC_PushInt(-1);
        return;
    }
    const f32 dx = b->POS[0] - a->POS[0], dy = b->POS[1] - a->POS[1], dz = b->POS[2] - a->POS[2];
    PC_PushInt(dx * dx + dy * dy + dz * dz >= d * d ? 1 : -1);
}

// Between two boxes: the horizontal distance while they overlap in height; otherwise the gap from
// touching (R) grows with the vertical gap, and beyond R with the diagonal to the nearer rim.
static f32 PC_DistBetweenActors(const Actor* a, const Actor* b) {
    const f32 h = Distance(a, b, false);
    const f32 R = a->RAD + b->RAD;
    const Actor* lower = a->POS[2] < b->POS[2] ? a : b;
    const Actor* upper = lower == a ? b : a;
    const f32 g = upper->POS[2] - (lower->POS[2] + lower->HEIGHT);
    if (g <= 0) return h;
    if (h < R) return R + g;
    return R + sqrtf(g * g + (h - R) * (h - R));
}

void PCP_DistBetweenActors(i32 argc, u32* argv, u32* tags) {
    ARGS;
    const Actor* a = A.E(0);
    const Actor* b = A.E(1);
    PC_PushFloat(a && b ? PC_DistBetweenActors(a, b) : 0.0f);
}

void PCP_MoveToward(i32 argc, u32* argv, u32* tags) {
    ARGS;
    const Actor* target = A.E(0);
    Actor* self = PC_SelfActor();
    if (!target || !self) return;
    const f32 speed = A.F(1);
    const f32 dx = target->POS[0] - self->POS[0], dy = target->POS[1] - self->POS[1];
    const f32 a = Azimuth(dx, dy, sqrtf(dx * dx + dy * dy));
    const f32 d = a - self->ORI0;
    const f32 step = std::bit_cast<f32>(self->script10[13 - 10]);
    if (d >= -step && d <= step) {
        self->ORI0 = a;
    } else if (d > M_PI_F) {
        self->ORI0 -= step;
        if (self->ORI0 < 0) self->ORI0 += M_2PI_F;
    } else if (d > step) {
        self->ORI0 += step;
    } else if (d < -M_PI_F) {
        self->ORI0 += step;
        if (self->ORI0 > M_2PI_F) self->ORI0 -= M_2PI_F;
    } else {
        self->ORI0 -= step;
    }
    self->VEL[0] = cosf(self->ORI0) * speed;
    self->VEL[1] = sinf(self->ORI0) * speed;
}
