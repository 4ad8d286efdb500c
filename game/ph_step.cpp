// The per-actor physics step, actor turning and ground friction.
#include <cmath>
#include "core/mathlib.h"
#include "game/game.h"
#include "game/physics.h"
#include "host/host.h"
#include "script/pc.h"
#include "world/world.h"

// Carries one actor through a frame: it turns it toward its target angles, moves it by its
// velocity plus any pending push, and slows it on the ground. PH_ActorPhysics returns early when
// nothing would move. Otherwise it takes the actor out of the grid, moves it directly or through a
// move record and PH_Move, and links it again. The record's contacts are borrowed from a shared
// ring, so the messages built from them go out before they are given back.
static f32 Sq3(const f32* v) { return v[0] * v[0] + v[1] * v[1] + v[2] * v[2]; }
static bool Small(f32 v) { return std::fabs(v) <= 1.0f; }

// Turning ----------------------------------------------------------------------------------------

void PH_TurnActor(Actor* a) {
    // Slot 0 drives ORI1, slot 1 ORI2 and slot 2 ORI0; the message table below must keep the same
    // order.
    f32* angle[3] = {&a->ORI1, &a->ORI2, &a->ORI0};
    static const i32 message[3] = {AMSG_TURNDONE1, AMSG_TURNDONE2, AMSG_TURNDONE0};
    bool turning[3];
    bool any = false;
    for (i32 k = 0; k < 3; k++) any |= turning[k] = std::fabs(a->turnRate[k]) > 0.001f;
    if (!any) return;
    // Sets the exact target and zeroes the rate, so the axis no longer counts as turning on the
    // next call and its message is posted once per turn.
    auto arrive = [&](i32 k) {
        *angle[k] = a->turnTarget[k];
        a->turnRate[k] = 0;
        turning[k] = false;
        if (a->FLAGS2 & AF2_TURNMSG) PC_PostMessage(a, message[k], 0, 0, -1, -1);
    };
    for (i32 k = 0; k < 3; k++)
        if (turning[k] && std::fabs(a->turnTarget[k] - *angle[k]) < 0.01f) arrive(k);
    for (i32 k = 0; k < 3; k++) {
        if (!turning[k]) continue;
        const f32 target = a->turnTarget[k];
        const f32 dir = target < *angle[k] ? -1.0f : 1.0f;
        const f32 next = *angle[k] + dir * host_FrameTime * a->turnRate[k];
        const f32 side = target < next ? -1.0f : 1.0f;
        // The step crossed the target when the target now lies on the other side. From 1.0 toward
        // 1.1 at rate 2 with a 0.1 s frame, next is 1.2, so the angle is set to 1.1 instead of
        // swinging past.
        if (side != dir) {
            arrive(k);
        } else {
            *angle[k] = next;
        }
    }
}

// Ground friction ----------------------------------------------------------------------------------

void PH_GroundFriction(Actor* a) {
    const f32 speed = VectorLength(a->VEL);
    // Below a_momentummin the loss stays constant instead of shrinking with the speed, so a slow
    // actor stops rather than creeping on. With a minimum of 100, friction 4 and a 0.05 s frame,
    // speed 300 loses 60 and speed 50 loses 20.
    const f32 control = speed <= a_momentummin.value ? a_momentummin.value : speed;
    const f32 newspeed = speed - control * a_friction.value * host_FrameTime;
    // The second test also catches a zero or not-a-number speed before the division below. VEL[2]
    // is left alone.
    if (newspeed <= 0 || !(speed > 0)) {
        a->VEL[0] = a->VEL[1] = 0;
        return;
    }
    const f32 scale = newspeed / speed;
    a->VEL[0] *= scale;
    a->VEL[1] *= scale;
}

// The step -----------------------------------------------------------------------------------------

// A face's front normal: its stored normal, reversed for a reversed face.
static void FrontNormal(const MapFace* f, f32 n[3]) {
    const f32 s = f->flags & FF_REVERSED ? -1.0f : 1.0f;
    for (i32 k = 0; k < 3; k++) n[k] = s * f->plane->normal[k];
}

// Tells every actor behind a passable face the move went through, and every pushed actor, of it.
static void ContactMessages(const PH_MoveRecord* r, i32 self) {
    i32 n = 0;
    // The count ends the walk even if the list were to loop.
    for (const PH_ContactRecord* c = r->contacts; c && n < PH_RING_SIZE; c = c->next, n++) {
        if (c->handled || c->dist > r->hit.dist || (c->kind != PHK_POLY && c->kind != PHK_ACTOR)) continue;
        if (!c->face || !c->actor) continue;   // an actor met at a turning polyobject's origin has no face
        f32 N[3];
        FrontNormal(c->face, N);
        // Heading opposite to the normal, kept in -pi up to but not including pi: a normal along
        // +y gives 3pi/2, which wraps to -pi/2.
        f32 a = std::atan2(N[1], N[0]) + M_PI_F;
        if (a >= M_PI_F) a -= M_2PI_F;
        PC_PostMessage(c->actor, AMSG_HITACTOR, N[2], (f32)self, a, 0.0f);
    }
}

void PH_ActorPhysics(Actor* a) {
    const f32 ft = host_FrameTime;
    a->moveSpeed = 0;
    a->moveHeading = AngleNormalize(a->ORI0);
    const bool poly = a->FLAGS & AF_POLYOBJ;

    bool moving = false;
    if (Small(a->VEL[0]) && Small(a->VEL[1])) {
        a->VEL[0] = a->VEL[1] = 0;
        if ((a->FLAGS2 & AF2_ONGROUND) && a->VEL[2] < 1.0f && !(a->FLAGS & AF_NOCLIP)) {
            a->VEL[2] = 0;
            return;
        }
    } else {
        moving = true;
    }

    // These are squared lengths, so 0.01 stands for a length of 0.1.
    const bool push = Sq3(a->thrustWorld) >= 0.01f || Sq3(a->angularImpulse) >= 0.01f;
    bool consumed = false, angular = false;
    f32 v[3];
    auto clearPushes = [&] {
        a->thrustWorld[0] = a->thrustWorld[1] = a->thrustWorld[2] = 0;
        if (angular) a->angularImpulse[0] = a->angularImpulse[1] = a->angularImpulse[2] = 0;
    };
    if (!push || poly) {
        if (!Small(a->VEL[2])) moving = true;
        if (!moving) {
            // With no velocity left, an actor goes on only if gravity still has to start its fall,
            // and a polyobject only if it is turning.
            if (!poly && !((a->FLAGS & AF_GRAVITY) && !(a->FLAGS2 & AF2_ONGROUND))) return;
            if (poly && Sq3(a->turnRate) < 0.01f) return;
        }
        VectorCopy(v, a->VEL);
    } else {
        VectorAdd(a->VEL, a->thrustWorld, v);
        if (Sq3(a->angularImpulse) >= 0.01f) {
            angular = true;
            f32 imp[3], a1[3], a2[3], a3[3], r[3], p[3];
            VectorScale(a->angularImpulse, ft, imp);
            a->ORI0 -= imp[2];
            AnglesToAxis(imp, a1, a2, a3);
            VectorSubtract(a->polyTarget, a->POS, r);
            p[0] = r[0] * a1[0] + r[1] * a1[1] + r[2] * a1[2] + a->POS[0];
            p[1] = r[0] * a2[0] + r[1] * a2[1] + r[2] * a2[2] + a->POS[1];
            p[2] = r[0] * a3[0] + r[1] * a3[1] + r[2] * a3[2] + a->POS[2];
            // p is where the pivot polyTarget lands after the rotation about the actor; shifting
            // by the difference carries the actor around the pivot instead. The small share of r
            // draws it inward, one unit at a distance of 200. Dividing by ft makes it a velocity,
            // as v is multiplied by ft later.
            for (i32 k = 0; k < 3; k++) v[k] += (a->polyTarget[k] - p[k] + 0.005f * r[k]) / ft;
        }
        if (Small(v[0]) && Small(v[1]) && (a->FLAGS2 & AF2_ONGROUND) && v[2] < 1.0f) {
            clearPushes();
            return;
        }
        if (Small(v[0]) && Small(v[1]) && Small(v[2]) && (!(a->FLAGS & AF_GRAVITY) || (a->FLAGS2 & AF2_ONGROUND))) {
            clearPushes();
            return;
        }
        consumed = true;
    }

    if (a->FLAGS & AF_LINKED) A_UnlinkActor(a);

    if ((a->FLAGS & AF_NOCLIP) && !poly) {
        for (i32 k = 0; k < 3; k++) a->POS[k] += v[k] * ft;
        A_MovedByPhysics(a);
        a->moveSpeed = VectorLength(v);
        if (a->moveSpeed < 1e-6f) {
            a->moveSpeed = 0;
            a->moveHeading = AngleNormalize(a->ORI0);
        } else {
            a->moveHeading = std::atan2(v[1], v[0]);
        }
        if (!(a->FLAGS & AF_NOGRID)) A_LinkActor(a);
        if (consumed) clearPushes();
        // Free flight coasts to a stop.
        if (a->FLAGS & AF_PLAYER)
            for (i32 k = 0; k < 3; k++) a->VEL[k] *= 0.5f;
        return;
    }

    PH_MoveRecord rec{};
    PH_SetupMoveRecord(a, &rec);
    PH_ContactGuard guard{&rec};
    // Cleared after the record was set up from the old flags, so the actor counts as grounded
    // again only if something sets the flag anew.
    rec.flags2 &= ~AF2_ONGROUND;
    a->FLAGS2 &= ~AF2_ONGROUND;
    if (consumed)
        for (i32 k = 0; k < 3; k++) rec.delta[k] = v[k] * ft;
    i32 result;
    {
        PH_ReachScope reach;
        result = PH_Move(&rec);
    }
    // Without a result of 1 the actor keeps its position and any push stays pending for a later
    // step.
    if (result == 1) {
        PH_ApplyMoveRecord(&rec, a);
        if (poly) RV_UpdatePolyFromActor(a);
        if (consumed) clearPushes();
    }
    SendCollisionMessages(a, v);
    ContactMessages(&rec, A_ActorIndex(a));
    // Freed here although the guard would do it at scope end, because the check on the next line
    // runs before that.
    PH_FreeContacts(&rec);
    PH_CheckContactsReturned();
    if ((a->FLAGS & AF_FRICTION) && (a->FLAGS & AF_ONFLOOR)) PH_GroundFriction(a);
    if (!(a->FLAGS & AF_NOGRID)) A_LinkActor(a);
}
