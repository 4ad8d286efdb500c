// Polyobject movement: a door, lift or platform travels toward its target and turns toward its turn
// targets, pushing the actors in its way with box moves; an actor that will not go slows or stops it.
#include <cmath>
#include "core/mathlib.h"
#include "game/game.h"
#include "game/physics.h"
#include "host/host.h"
#include "script/pc.h"
#include "world/world.h"

static f32 Dot3(const f32* a, const f32* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// The actor that receives the polyobject's own messages; null when the record's index is outside
// the pool.
static Actor* Mover(const PH_MoveRecord* r) {
    return r->actorIndex >= 0 && r->actorIndex < MAX_ACTORS ? A_GetActor(r->actorIndex) : nullptr;
}

// Calls fn for every solid actor in the cells under [lo, hi] (grown by a cell) that the polyobject
// may push: not itself, its owner, nor what it owns.
template <class Fn>
static void ForEachCandidate(const PH_MoveRecord* r, const f32 lo[3], const f32 hi[3], Fn fn) {
    if (!a_ActorPool || !a_ActorGridCells || rv_FaceGridWidth <= 0 || rv_FaceGridHeight <= 0) return;
    const f32 size[3] = {hi[0] - lo[0], hi[1] - lo[1], hi[2] - lo[2]};
    i32 rect[4];
    PH_GridRectForMove(rect, lo, size, 0);
    const i32 x0 = ClampInt3(rect[0] - 1, 0, rv_FaceGridWidth - 1), x1 = ClampInt3(rect[2] + 1, 0, rv_FaceGridWidth - 1);
    const i32 y0 = ClampInt3(rect[1] - 1, 0, rv_FaceGridHeight - 1), y1 = ClampInt3(rect[3] + 1, 0, rv_FaceGridHeight - 1);
    for (i32 cy = y0; cy <= y1; cy++)
        for (i32 cx = x0; cx <= x1; cx++) {
            i32 a = A_GridFirst(cx, cy);
            for (i32 n = 0; a >= 0 && n < MAX_ACTORS; n++) {
                Actor* A = &a_ActorPool[a];
                // The link is read before the callback runs. The callbacks here only list actors;
                // pushing unlinks and relinks them in this same grid, so it waits until the walk
                // is over. The count on n ends the walk even if a chain loops.
                const i32 next = A_GridNext(A);
                if ((A->FLAGS & AF_SOLID) && !(A->FLAGS & AF_POLYOBJ) && a != r->actorIndex && a != r->owner &&
                    A->owner != r->actorIndex)
                    fn(A);
                a = next;
            }
        }
}

// Tests one actor against the polyobject's faces by holding the polyobject still and moving the
// actor by the opposite of r->delta. A lift rising 8 sees the actor as falling 8 onto it. The
// caller must set contact->dist first, as only a nearer hit is taken, and r's box must already
// cover the sweep.
i32 PH_PolySweepActor(PH_MoveRecord* r, Actor* A, PH_ContactRecord* contact, f32 limit) {
    if (A->POS[0] + A->RAD < r->boxMin[0] || A->POS[0] - A->RAD > r->boxMax[0] || A->POS[1] + A->RAD < r->boxMin[1] ||
        A->POS[1] - A->RAD > r->boxMax[1] || A->POS[2] + A->HEIGHT < r->boxMin[2] || A->POS[2] > r->boxMax[2])
        return 0;
    const f32 rel[3] = {-r->delta[0], -r->delta[1], -r->delta[2]};
    if (Dot3(rel, rel) < 0.001f) return 0;
    Polyobj* poly = r->poly;
    if (!poly || !poly->firstFace) return 0;
    contact->hit = 0;
    const f32 c[3] = {A->POS[0], A->POS[1], A->POS[2] + A->HEIGHT / 2};
    const bool player = A->FLAGS & AF_PLAYER;
    f32 ray[6] = {c[0], c[1], c[2], rel[0], rel[1], rel[2]};
    // The player sweep gets a unit direction, while the other test gets the full relative
    // displacement as its ray.
    if (player) VectorNormalize(ray + 3);
    bool any = false;
    for (i32 i = 0; i < poly->numFaces; i++) {
        MapFace* f = &poly->firstFace[i];
        const f32 s = f->flags & FF_REVERSED ? -1.0f : 1.0f;
        const f32* n = f->plane->normal;
        // Only a face turned against the relative motion can be struck. For rel = (0, 0, -8) an
        // upward normal gives -8 and stays in, while side faces give 0 and are skipped.
        if (Dot3(n, rel) * s > -0.001f) continue;
        // A face whose plane already has the actor's centre behind it is skipped, so an actor is
        // not caught by a surface it has passed.
        if ((Dot3(n, c) - f->plane->dist) * s < -0.0001f) continue;
        PH_FlipFace(f);
        f32 plane[4], t = 0, edge[6];
        i32 got;
        // A non-player is reduced to its centre point by growing the face by the actor's radius
        // and height. The player has a sweep of its own and uses the face as it stands.
        if (!player) {
            PH_ExpandFaceEdges(f, A->RAD, A->HEIGHT);
            got = PH_ClipRayToFace(c, rel, f, limit, plane, &t);
        } else {
            got = PH_PlayerSweepFace(f, ray, A->RAD, A->HEIGHT, plane, limit, &t, edge, 0);
        }
        if (got && t < contact->dist) {
            contact->dist = t;
            contact->hit = 1;
            VectorCopy(contact->plane.normal, plane);
            contact->plane.dist = plane[3];
            contact->face = f;
            contact->kind = PHK_ACTOR;
            contact->actor = A;
            // Tightening the limit makes the remaining faces compete with the nearest hit so far.
            limit = t;
            any = true;
        }
        PH_FlipFaceUncached(f);
    }
    return any;
}

// Lists the actors in the way of a straight move and keeps the nearest in r->hit. The starting
// distance is one unit beyond the move, so actors just past its end are listed too.
void PH_PolyScanActors(PH_MoveRecord* r) {
    const f32 len = VectorLength(r->delta);
    r->hit.hit = 0;
    r->hit.dist = len + 1;
    PH_ContactRecord scratch{};
    scratch.dist = len + 1;
    ForEachCandidate(r, r->boxMin, r->boxMax, [&](Actor* A) {
        if (!PH_PolySweepActor(r, A, &scratch, len + 1)) return;
        scratch.handled = 0;
        PH_AddContact(r, &scratch);
        if (scratch.dist < r->hit.dist) r->hit = scratch;
        // A fresh scratch record after each hit lets every actor be measured on its own. Without
        // it, an actor farther away than an earlier one would not be listed and so not pushed.
        scratch = PH_ContactRecord{};
        scratch.dist = len + 1;
    });
}

// Pushes a listed actor by disp with a box move; how far it really went. Only the position is taken
// over from the push.
static f32 PushActor(Actor* A, const f32 disp[3], f32 moved[3]) {
    PH_MoveRecord m{};
    PH_SetupMoveRecord(A, &m);
    PH_ContactGuard guard{&m};
    // The push is a straight shove: the actor neither slides along walls nor falls under gravity
    // during it, so the distance covered can be compared with the distance asked.
    m.clipMask &= ~(CLIP_ACTORS | CLIP_SLIDE | CLIP_GRAVITY);
    VectorCopy(m.delta, disp);
    moved[0] = moved[1] = moved[2] = 0;
    const f32 Q = VectorLength(disp);
    // Pushes of half a unit or less are not attempted. Moved stays zero, and the callers then
    // treat the actor as blocking unless the push was zero.
    if (Q > 0.5f) {
        A->FLAGS2 &= ~AF2_ONGROUND;
        m.flags2 &= ~AF2_ONGROUND;
        if (PH_Move(&m) == 1) {
            const f32 before[3] = {A->POS[0], A->POS[1], A->POS[2]};
            // The actor leaves the grid while POS still matches the cell it was linked in, and is
            // linked again once POS has its new value. An AF_NOGRID actor is not put back.
            A_UnlinkActor(A);
            VectorCopy(A->POS, m.pos);
            A_MovedByPhysics(A);
            A->FLAGS2 &= ~AF2_ONGROUND;
            if (!(A->FLAGS & AF_NOGRID)) A_LinkActor(A);
            VectorSubtract(A->POS, before, moved);
        }
    }
    PH_FreeContacts(&m);
    // The events of the pushed actor's move must not be left for readers as if they were the
    // polyobject's.
    PH_ClearCollisionEvents();
    return Q;
}

// Carries out the straight part: cuts the move at the target, pushes the listed actors, then
// advances by the fraction the worst blocker allows.
static void Translate(PH_MoveRecord* r, Actor* P) {
    Polyobj* poly = r->poly;
    for (i32 k = 0; k < 3; k++) {
        r->boxMin[k] = poly->mins[k];
        r->boxMax[k] = poly->maxs[k];
    }
    bool arriving[3] = {false, false, false};
    for (i32 k = 0; k < 3; k++) {
        f32 dk = r->delta[k];
        if (dk == 0) continue;
        const f32 pk = r->pos[k], tk = r->polyTarget[k];
        // An axis that would overshoot is cut to end at its target. From 95 toward 100 with a
        // delta of 8, dk becomes 5 and the axis is marked as arriving.
        if ((dk > 0 && pk + dk > tk + 0.001f) || (dk < 0 && pk + dk < tk - 0.001f)) {
            dk = tk - pk;
            arriving[k] = true;
        }
        (dk >= 0 ? r->boxMax[k] : r->boxMin[k]) += dk;
        r->delta[k] = dk;
    }
    PH_PolyScanActors(r);
    const f32 len = VectorLength(r->delta);
    f32 fraction;
    if (!r->hit.hit || (r->flags & AF_NOCLIP)) {
        // Reached only with a hit. Stopping very short moves here also keeps len away from zero in
        // the divisions below.
        fraction = 1;
    } else if (len <= 0.01f || (r->flags2 & AF2_NOPUSH)) {
        fraction = 0;
    } else {
        f32 allowed = len;
        i32 n = 0;
        for (PH_ContactRecord* c = r->contacts; c && n < PH_RING_SIZE; c = c->next, n++) {
            if (c->handled || c->kind != PHK_ACTOR || !c->actor) continue;
            Actor* A = c->actor;
            f32 disp[3], moved[3];
            // An actor must go as far as the polyobject still travels after touching it, plus one
            // unit of clearance. With a move of 8 and contact at 3 the push is 6.
            VectorScale(r->delta, (len + 1 - c->dist) / len, disp);
            const f32 Q = PushActor(A, disp, moved);
            const f32 index = (f32)A_ActorIndex(A);
            // An actor that went at least half the way asked counts as pushed and does not slow
            // the move. Any other is a blocker.
            if (VectorLength(moved) >= 0.5f * Q) {
                PC_PostMessage(P, AMSG_HITACTOR, 0, index, -1, -1);
            } else {
                // The polyobject may go up to the contact plus whatever ground the actor gave
                // along the push, less a margin. Contact at 3 and 2 units given allow (3 - 0.5 +
                // 2) * 0.95 = 4.275. The smallest such reach wins.
                const f32 reach = (c->dist - 0.5f + Dot3(moved, disp) / Q) * 0.95f;
                if (reach < allowed) allowed = reach;
                PC_PostMessage(P, AMSG_POLYBLOCKED, index, 0, -1, -1);
            }
        }
        PH_ClearCollisionEvents();
        fraction = allowed / len;
        // A contact nearer than half a unit can make the reach negative, and the polyobject must
        // then stand still rather than back away.
        if (fraction < 0) fraction = 0;
    }
    // Applied after the pushes, so actors are still shoved and messages still sent even though the
    // result no longer depends on them.
    if (r->flags2 & AF2_UNSTOPPABLE) fraction = 1;
    for (i32 k = 0; k < 3; k++) {
        // An arriving axis is set to its target exactly and its velocity cleared, so rounding
        // leaves no remainder to chase. If the move was cut short, the axis advances partway and
        // keeps its velocity.
        if (!arriving[k] || fraction <= 0.99f) {
            r->pos[k] += fraction * r->delta[k];
        } else {
            r->pos[k] = r->polyTarget[k];
            r->vel[k] = 0;
        }
    }
}

// Carries out the turning part. It estimates how far the turn would carry each nearby actor, lists
// those struck, pushes them, and scales the turn on all axes by the worst blocker. The angles
// change only at the end.
static void Rotate(PH_MoveRecord* r, Actor* P) {
    const f32 ft = host_FrameTime;
    // Slot 2 is ori0. The turn rates, turn targets and done messages use this same order, so the
    // arrays must be kept in step.
    f32* angle[3] = {&r->ori1, &r->ori2, &r->ori0};
    static const i32 message[3] = {AMSG_TURNDONE1, AMSG_TURNDONE2, AMSG_TURNDONE0};
    bool turning[3];
    f32 base[3], steps[3], total = 0;
    for (i32 k = 0; k < 3; k++) {
        turning[k] = std::fabs(r->turnRates[k]) > 0.001f;
        if (!turning[k]) {
            base[k] = *angle[k];
            steps[k] = 0;
            continue;
        }
        const f32 a = *angle[k], t = r->turnTargets[k];
        const f32 dir = a <= t ? 1.0f : -1.0f;
        f32 step = dir * r->turnRates[k] * ft;
        // The direction comes from the target, so the rate has to be positive to approach it. The
        // step is cut at the target: from 1.5 toward 1.6, a step of 0.2 becomes 0.1.
        if ((dir > 0 && a + step > t) || (dir < 0 && a + step < t)) step = t - a;
        base[k] = 0;
        steps[k] = step;
        total += std::fabs(step);
    }
    f32 A[3][3], B[3][3];
    AnglesToAxisInverse(base, steps, A[0], A[1], A[2], B[0], B[1], B[2]);

    // The scan overwrites delta, hit, bounds and contacts, so it works on a copy. The list pointer
    // is cleared so that freeing the copy's contacts does not touch the list of r.
    PH_MoveRecord copy = *r;
    copy.contacts = nullptr;
    PH_ContactGuard guard{&copy};
    copy.hit = PH_ContactRecord{};
    // An arc is radius times angle, so this is the longest path expected for a point on the
    // polyobject, with 64 units to spare. A radius of 100 and a turn of 0.1 give 16.4.
    copy.hit.dist = (r->radius + 64) * total;
    for (i32 k = 0; k < 3; k++) {
        copy.boxMin[k] = r->pos[k] - r->radius;
        copy.boxMax[k] = r->pos[k] + r->radius;
    }
    // One scratch contact for the whole scan: an actor is listed only when it is met nearer than the
    // last one listed.
    PH_ContactRecord scratch = copy.hit;
    const f32 initial = copy.hit.dist;
    auto list = [&](const PH_ContactRecord& c) {
        // The push is written only if a new record became the head of the list. Otherwise it would
        // overwrite the push of an actor listed earlier.
        PH_ContactRecord* head = copy.contacts;
        PH_AddContact(&copy, &c);
        if (copy.contacts != head) VectorCopy(copy.contacts->push, c.push);
        copy.hit = c;
    };
    ForEachCandidate(&copy, copy.boxMin, copy.boxMax, [&](Actor* a) {
        f32 rv[3];
        VectorSubtract(a->POS, copy.pos, rv);
        const f32 L = VectorLength(rv);
        // An actor on the pivot gives no arm to turn and would divide by zero below, so it is
        // listed directly.
        if (L < 1e-6f) {
            PH_ContactRecord c{};
            c.hit = 1;
            c.kind = PHK_ACTOR;
            c.dist = L;
            c.actor = a;
            VectorCopy(c.push, copy.delta);
            list(c);
            return;
        }
        // The arm is lengthened to the actor's far side, where the turn moves it most. A distance
        // of 50 and a radius of 10 give an arm of 60.
        VectorScale(rv, (L + a->RAD) / L, rv);
        f32 push[3];
        // The displacement of that point is the difference between its coordinates under the two
        // sets of axes.
        for (i32 k = 0; k < 3; k++) push[k] = Dot3(rv, B[k]) - Dot3(rv, A[k]);
        VectorCopy(copy.delta, push);
        // The sweep reads copy.delta, so the push has to be stored there first. Actors the turn
        // would carry one unit or less are left alone.
        if (VectorLength(push) > 1.0f && PH_PolySweepActor(&copy, a, &scratch, initial)) {
            VectorCopy(scratch.push, push);
            list(scratch);
        }
    });

    f32 scale;
    if (!copy.hit.hit || (r->flags & AF_NOCLIP)) {
        scale = 1;
    } else if (r->flags2 & AF2_NOPUSH) {
        scale = 0;
    } else {
        scale = 1;
        i32 n = 0;
        for (PH_ContactRecord* c = copy.contacts; c && n < PH_RING_SIZE; c = c->next, n++) {
            if (c->handled || c->kind != PHK_ACTOR || !c->actor) continue;
            f32 disp[3], moved[3];
            VectorCopy(disp, c->push);
            const f32 Pn = VectorLength(disp);
            // An actor at the origin while nothing moves yet has no push to scale.
            if (c->dist <= Pn && Pn > 0) VectorScale(disp, (Pn + 1 - c->dist) / Pn, disp);
            const f32 Q = PushActor(c->actor, disp, moved);
            const f32 index = (f32)A_ActorIndex(c->actor);
            const f32 went = VectorLength(moved);
            if (went >= 0.5f * Q) {
                PC_PostMessage(P, AMSG_HITACTOR, 0, index, -1, -1);
            } else {
                // The share of the turn that fits before the blocker: with a push of 4, contact at
                // 2 and no movement, 2 * 0.95 / 4 = 0.475. Pn cannot be zero here, because a zero
                // push passes the test above.
                const f32 s = (went + c->dist) * 0.95f / Pn;
                if (s < scale) scale = s;
                PC_PostMessage(P, AMSG_POLYBLOCKED, index, 0, -1, -1);
            }
        }
        PH_ClearCollisionEvents();
    }
    if (r->flags2 & AF2_UNSTOPPABLE) scale = 1;

    for (i32 k = 0; k < 3; k++) {
        if (!turning[k]) continue;
        const f32 t = r->turnTargets[k];
        const f32 dir = *angle[k] <= t ? 1.0f : -1.0f;
        *angle[k] += dir * scale * r->turnRates[k] * ft;
        // The step was not cut at the target this time, so an overshoot is corrected here.
        // Clearing the rate takes the axis out of later turns, which makes the done message go out
        // once.
        const bool passed = dir > 0 ? *angle[k] > t : *angle[k] < t;
        if (passed || std::fabs(*angle[k] - t) < 0.01f) {
            *angle[k] = t;
            r->turnRates[k] = 0;
            if (r->flags2 & AF2_TURNMSG) PC_PostMessage(P, message[k], 0, 0, -1, -1);
        }
    }
    PH_FreeContacts(&copy);
}

void PH_MovePolyobject(PH_MoveRecord* r) {
    PH_ClearCollisionEvents();
    PH_ResetActorPoolFaces();
    Actor* P = Mover(r);
    if (!r->poly) return;
    if (Dot3(r->delta, r->delta) >= 0.01f) Translate(r, P);
    if (std::fabs(r->turnRates[0]) > 0.001f || std::fabs(r->turnRates[1]) > 0.001f || std::fabs(r->turnRates[2]) > 0.001f)
        Rotate(r, P);
}
