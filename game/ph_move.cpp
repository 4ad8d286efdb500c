// Actor box movement: gravity, steps, wall slides, slope slides, landings, and the floor kinds a box
// notices. A move keeps nothing between calls; what carries over lives in the actor.
#include <bit>
#include <cmath>
#include "core/common.h"
#include "core/console.h"
#include "core/error.h"
#include "core/mathlib.h"
#include "game/game.h"
#include "game/physics.h"
#include "host/host.h"
#include "script/pc.h"

// Face flags only the box move reads.
enum : u32 { FF_FLAGGEDFLOOR = 0x80, FF_WALKABLE = 0x100000 };

// Gives the raw 32-bit pattern of a float, so a float can travel in a u32 word unchanged. Bits(-1)
// converts to -1.0f first and yields 0xBF800000, not the integer -1.
static u32 Bits(f32 v) { return std::bit_cast<u32>(v); }
static f32 Dot3(const f32* a, const f32* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// The actor a move's own messages go to; a record without a pool actor has none.
static Actor* Mover(const PH_MoveRecord* r) {
    return r->actorIndex >= 0 && r->actorIndex < MAX_ACTORS ? A_GetActor(r->actorIndex) : nullptr;
}

// The z of the normal on the side the face looks to. A reversed face looks against its stored
// plane, so a stored z of -1 on one counts as +1, a floor.
static f32 FrontNormalZ(const MapFace* f) {
    return f->flags & FF_REVERSED ? -f->plane->normal[2] : f->plane->normal[2];
}

// The plane is copied by value into the event, so later changes to the contact record, which the
// next sweep reuses, do not alter what was reported. Fields not set here stay zero from the
// initialiser.
static void PushEvent(u32 type, Actor* other, MapFace* face, const MapPlane& plane, u32 extra) {
    PH_CollisionEvent e{};
    e.type = type;
    e.other = other;
    e.face = face;
    VectorCopy(e.plane.normal, plane.normal);
    e.plane.dist = plane.dist;
    e.extra = extra;
    FixedStack_Push(&ph_Events, &e);
}

static void PushArch(MapFace* face, const MapPlane& plane) {
    if (!face) SYS_Error("PH_CollisionFace - null face\n");
    PushEvent(PHC_ARCH, nullptr, face, plane, 0);
}

// The four values are stored as float bit patterns, so a reader has to turn the words back into
// floats rather than convert them as integers.
static void PushUser(f32 x, f32 y, f32 z, f32 heading) {
    PH_CollisionEvent e{};
    e.type = PHC_USER;
    e.user[0] = Bits(x);
    e.user[1] = Bits(y);
    e.user[2] = Bits(z);
    e.user[3] = Bits(heading);
    FixedStack_Push(&ph_Events, &e);
}

static bool PH_HazardCheck(PH_MoveRecord* r, const MapFace* face) {
    if (!face || !(face->flags & FF_HAZARDMASK)) return false;
    // The random roll spreads hazard messages over time whatever the frame rate. At a frame time
    // of 0.05 s the divisor is about 4, so roughly one contact in four posts, near five posts a
    // second.
    i32 roll = M_Random();
    i32 every = (i32)FloatToInt(0.2 / host_FrameTime);
    if (every < 1) every = 1;   // a frame time beyond 0.2 s: every frame
    if (roll % every == 0)
        PC_PostMessage(Mover(r), AMSG_HAZARD, (f32)((face->flags >> 25) & 7), (f32)face->flags, -1.0f, -1.0f);
    // True means that the face is a hazard, not that a message went out. Land relies on this to
    // withhold AF2_ONGROUND on frames when the roll posted nothing.
    return true;
}

// The events and hazard of a sweep's blocking contact; world faces only when reportFace.
static void ReportHit(PH_MoveRecord* r, bool reportFace) {
    PH_ContactRecord& h = r->hit;
    if (h.face) {
        PH_FlipFace(h.face);
        PH_HazardCheck(r, h.face);
    }
    // PH_SlideMove passes reportFace only on its first pass, so the second wall met in a corner
    // raises no PHC_ARCH event. Contacts with actors are reported on both passes.
    if (h.kind == PHK_WORLD) {
        if (reportFace) PushArch(h.face, h.plane);
    } else {
        PushEvent(PHC_ACTOR, h.actor, nullptr, h.plane, 0);
    }
    if (h.face) PH_FlipFaceUncached(h.face);
}

// A horizontal direction along a plane; false when the plane is horizontal and gives none.
static bool AlongPlane(f32 nx, f32 ny, f32 t[2]) {
    // Solves nx*t0 + ny*t1 = 0 by dividing by the larger component, which keeps the quotient
    // within 1. The normal (0.6, 0.8) gives t = (1, -0.75). The result is not unit length.
    if (std::fabs(nx) <= std::fabs(ny)) {
        // The branch has |nx| <= |ny|, so ny being zero means nx is zero too and there is no
        // horizontal direction to give.
        if (ny == 0) return false;
        t[0] = 1;
        t[1] = -nx / ny;
    } else {
        t[0] = -ny / nx;
        t[1] = 1;
    }
    return true;
}

// Sweeps at most twice: once along the requested delta and, after a blocking contact, once along
// the wall with what is left. It overwrites r->delta and advances r->pos, so a caller that wants
// to repeat the move must restore both. After a second pass r->moved holds that pass alone.
static void PH_SlideMove(PH_MoveRecord* r) {
    for (i32 pass = 0; pass < 2; pass++) {
        // The test is on the squared length, so moves shorter than 0.1 units are dropped. It also
        // keeps the division by len further down away from zero.
        if (Dot3(r->delta, r->delta) < 0.01f) {
            r->moved[0] = r->moved[1] = r->moved[2] = 0;
            r->hit.hit = 0;
            r->hit.dist = 0;
            return;
        }
        PH_SweptBoxBounds(r);
        r->hit.hit = 0;
        r->hit.dist = 0;
        PH_SweepBox(r);
        if (!r->hit.hit) {
            VectorCopy(r->moved, r->delta);
            // Even an unobstructed move stops one percent short of its end: a delta of 10 advances
            // the box 9.9.
            for (i32 k = 0; k < 3; k++) r->pos[k] += 0.99f * r->delta[k];
            return;
        }
        ReportHit(r, pass == 0);
        const f32 len = VectorLength(r->delta);
        const f32 f = r->hit.dist / len;
        // A negative contact distance cancels this pass: the box stays where it is and no slide is
        // tried.
        if (r->hit.dist < 0) {
            r->moved[0] = r->moved[1] = r->moved[2] = 0;
            return;
        }
        // The box stops at 95 percent of the way to the contact, so it does not rest on the
        // surface. With a delta of 10 and a contact at 4, f is 0.4 and the box moves 3.8.
        for (i32 k = 0; k < 3; k++) {
            r->moved[k] = 0.95f * f * r->delta[k];
            r->pos[k] += r->moved[k];
        }
        if (!(r->clipMask & CLIP_SLIDE) || pass == 1) return;
        if (r->hit.kind == PHK_ACTOR && (r->clipMask & CLIP_NOACTORSLIDE)) return;
        const f32 nx = r->hit.plane.normal[0], ny = r->hit.plane.normal[1];
        f32 t[2];
        if (!AlongPlane(nx, ny, t)) return;
        // The tangent can point either way along the wall. If the move runs against it, both are
        // negated so the slide goes forward: delta (-10, -5) on a wall with normal (0, 1) gives q
        // = -10, which becomes t = (-1, 0) and q = 10.
        f32 q = r->delta[0] * t[0] + r->delta[1] * t[1];
        if (q < 0) {
            t[0] = -t[0];
            t[1] = -t[1];
            q = -q;
        }
        f32 tv[3] = {t[0], t[1], 0};
        VectorNormalize(tv);
        // Only the unused part of the move goes into the slide, scaled by ph_friction. The wall
        // normal is then added, up to one unit, so the second sweep leads away from the wall
        // instead of scraping it. With f = 0.4 and q = 10, m is 6.
        const f32 m = (1 - f) * q;
        r->delta[0] = m * tv[0] * ph_friction.value + nx;
        r->delta[1] = m * tv[1] * ph_friction.value + ny;
        r->delta[2] = 0;
    }
}

// Replaces the delta with a slide down the slope at the ph_slopeslide speed, whatever the
// steepness, and sweeps the box along it once. A horizontal plane has no downhill, so nothing
// happens there.
static void PH_SlopeSlide(PH_MoveRecord* r, const f32 n[3]) {
    f32 u[2];
    if (!AlongPlane(n[0], n[1], u)) return;
    // This is the cross product of the horizontal tangent and the normal, which is the line of
    // steepest descent. For n = (0.8, 0, 0.6) the tangent is (0, 1) and v is (0.6, 0, -0.8): down
    // and away from the slope.
    f32 v[3] = {u[1] * n[2], -u[0] * n[2], u[0] * n[1] - u[1] * n[0]};
    const f32 vl = VectorLength(v);
    if (vl < 1e-6f) return;
    f32 k = 1 / vl;
    // The cross product may come out pointing uphill. Negating the scale turns it downhill,
    // because gravity must not carry a box up.
    if (v[2] > 0) k = -k;
    const f32 speed = ph_slopeslide.value;
    for (i32 i = 0; i < 3; i++) r->delta[i] = k * v[i] * speed * host_FrameTime;
    // The horizontal velocity becomes that of the slide, so it carries over to later moves. The
    // vertical part is left to PH_MoveActorBox, which subtracts gravity after this call.
    r->vel[0] = speed * (k * v[0]);
    r->vel[1] = speed * (k * v[1]);
    PH_SweptBoxBounds(r);
    r->hit.hit = 0;
    r->hit.dist = 0;
    PH_SweepBox(r);
    if (!r->hit.hit) {
        for (i32 i = 0; i < 3; i++) r->pos[i] += 0.99f * r->delta[i];
        return;
    }
    ReportHit(r, true);
    const f32 len = VectorLength(r->delta);
    // A blocked slide shorter than one unit, or one with a negative contact distance, does not
    // move the box. Otherwise it goes 99 percent of the way: a length of 4 with contact at 2 gives
    // 0.495.
    const f32 frac = len < 1.0f || r->hit.dist < 0 ? 0 : r->hit.dist / len * 0.99f;
    for (i32 i = 0; i < 3; i++) r->pos[i] += frac * r->delta[i];
}

// Sets the search bounds for the vertical probes. pos[2] is the bottom of the box, so below and
// above are measured from the feet, and one unit of margin is added on each side.
static void SetProbeBox(PH_MoveRecord* r, f32 radius, f32 below, f32 above) {
    r->boxMin[0] = r->pos[0] - radius - 1;
    r->boxMin[1] = r->pos[1] - radius - 1;
    r->boxMin[2] = r->pos[2] - below - 1;
    r->boxMax[0] = r->pos[0] + radius + 1;
    r->boxMax[1] = r->pos[1] + radius + 1;
    r->boxMax[2] = r->pos[2] + above + 1;
}

// A face flagged FF_WALKABLE holds a box at any slope. Otherwise the normal must lean less than
// about 45 degrees. The top of an actor is judged by slope alone.
static bool Walkable(const PH_ContactRecord& c) {
    return (c.kind != PHK_ACTOR && c.face && (c.face->flags & FF_WALKABLE)) || c.plane.normal[2] > 0.707f;
}

// The landing on the ground contact: floor kinds, reports, placement and the floor flags.
static void Land(PH_MoveRecord* r, Actor* self) {
    PH_ContactRecord& g = r->ground;
    // The probe repeated after a slope slide reaches here with its distance unclamped. A negative
    // one would raise the box by that amount when it is placed below.
    if (g.dist < 0) g.dist = 0;
    MapFace* face = g.face;
    bool hazard = false;
    // A landing on another actor skips this block, so the flagged-floor and liquid states stay as
    // the last world or polyobject face left them.
    if (g.kind != PHK_ACTOR && face) {
        hazard = PH_HazardCheck(r, face);
        // The bit in flags2 remembers the last state, so the message goes out once on stepping
        // onto such a floor (0) and once on leaving it (1), not on each frame spent there.
        if ((face->flags & FF_FLAGGEDFLOOR) && !(r->flags2 & AF2_ONFLAGGEDFLOOR)) {
            PC_PostMessage(self, AMSG_FLOORFLAG, 0, 0, -1, -1);
            r->flags2 |= AF2_ONFLAGGEDFLOOR;
        } else if (!(face->flags & FF_FLAGGEDFLOOR) && (r->flags2 & AF2_ONFLAGGEDFLOOR)) {
            PC_PostMessage(self, AMSG_FLOORFLAG, 1.0f, 1.0f, -1, -1);
            r->flags2 &= ~AF2_ONFLAGGEDFLOOR;
        }
        if ((face->flags & FF_LIQUID) && !(r->flags2 & AF2_INLIQUID)) {
            // The raw form is needed because the face flags travel as a full 32-bit word, which a
            // float cannot hold exactly. The float arguments therefore have to be passed as bit
            // patterns.
            PC_PostMessageRaw(self, AMSG_LIQUID, Bits(0), face->flags, Bits(-1), Bits(-1));
            r->flags2 |= AF2_INLIQUID;
        } else if (!(face->flags & FF_LIQUID) && (r->flags2 & AF2_INLIQUID)) {
            PC_PostMessageRaw(self, AMSG_LIQUID, Bits(1.0f), face->flags, Bits(-1), Bits(-1));
            r->flags2 &= ~AF2_INLIQUID;
        }
    }
    // Only a box that was not on a floor before the move reports an impact. A world face too steep
    // to count as floor is reported as PHC_ARCH, as a wall would be.
    if (!(r->clipMask & CLIP_WASONFLOOR)) {
        const f32 nz = g.kind == PHK_ACTOR || !face ? 1.0f : FrontNormalZ(face);
        if (g.kind == PHK_WORLD) {
            if (!face) SYS_Error("PH_CollisionFace - null face\n");
            if (nz <= 0.707f)
                PushArch(face, g.plane);
            else
                PushEvent(PHC_FLOOR, nullptr, nullptr, g.plane, face->flags);
        } else {
            // The message carries the vertical speed at impact, so it must be posted before the
            // velocity is damped below.
            PC_PostMessage(self, AMSG_LANDEDON, (f32)A_ActorIndex(g.actor), 0, nz, r->vel[2]);
            PC_PostMessage(g.actor, AMSG_HITACTOR, nz, (f32)r->actorIndex, 0, 1.0f);
        }
    }
    if (g.kind != PHK_WORLD) {
        const u32 extra = face ? face->flags : 0;
        PushEvent(PHC_ONACTOR, g.actor, nullptr, g.plane, extra);
        if (r->clipMask & CLIP_WASSUPPORTED) {
            const f32 storedZ = face ? face->plane->normal[2] : 1.0f;
            PC_PostMessage(g.actor, AMSG_HITACTOR, storedZ, (f32)r->actorIndex, 0, 1.0f);
        }
    }
    // The box rests a quarter unit above the surface. From z = 10 with the floor 1.5 below it ends
    // at 8.75, over a floor at 8.5.
    r->pos[2] = r->pos[2] - g.dist + 0.25f;
    // The flatter the ground, the more of the fall it absorbs: a normal z of 1 leaves no downward
    // speed, while 0.6 leaves 40 percent. Upward speed is kept.
    if (r->vel[2] < 0) r->vel[2] *= 1 - std::fabs(g.plane.normal[2]);
    if (Walkable(g)) {
        r->flags |= AF_ONFLOOR;
        if (g.kind == PHK_WORLD && !hazard) r->flags2 |= AF2_ONGROUND;
    } else {
        r->flags &= ~AF_ONFLOOR;
    }
}

static void ClearContact(PH_ContactRecord& c) {
    c.hit = 0;
    c.dist = 0;
}

// Splits the move into a rise, a horizontal slide and a drop. The box is raised by the upward part
// plus the step height, slid, then probed downward to land, slide down a slope or keep falling.
// Returns 1 when the new position stands and 0 when a ledge refused the move; on 0 the caller
// should leave the actor where it was, as PushActor does.
i32 PH_MoveActorBox(PH_MoveRecord* r) {
    const f32 ft = host_FrameTime;
    Actor* self = Mover(r);
    const f32 g = (r->flags & AF_LOWGRAVITY) ? a_lowgravity.value : a_gravity.value;
    const bool player = r->flags & AF_PLAYER;
    f32 gv = 0;
    const bool gravity = (r->clipMask & CLIP_GRAVITY) && !(player && (r->flags & AF_NOCLIP));
    if (gravity) {
        // Gravity changes the displacement now, but the velocity loses gv only after the outcome
        // is known. With g = 800 and ft = 0.05, gv is 40 and this frame's drop grows by 2.
        gv = g * ft;
        r->delta[2] -= gv * ft;
    }
    f32 down = 0, up = 0;
    if (r->delta[2] <= 0)
        down = r->delta[2];
    else
        up = r->delta[2];
    // The sweep works on a purely horizontal delta, so the vertical part is zeroed there. The
    // ledge test later still needs to know whether the move was heading down.
    const f32 dz0 = r->delta[2];
    r->delta[2] = 0;
    const f32 x0 = r->pos[0], y0 = r->pos[1], z0 = r->pos[2];
    const f32 dx = r->delta[0], dy = r->delta[1];
    const bool horizontal = dx * dx + dy * dy > 0.001f;
    f32 step = horizontal && (r->clipMask & CLIP_STEPUP) ? r->stepHeight : 0;
    const f32 step0 = step;
    bool retried = false, stepped = false;
    f32 snap = 0;

    // Runs at most twice. The second round repeats the move without the step, and clearing the
    // events first stops the abandoned round from reporting its contacts.
    for (;;) {
        PH_ResetActorPoolFaces();
        PH_ClearCollisionEvents();
        const f32 rise = up + step;
        if (rise > 0.001f) {
            SetProbeBox(r, r->radius, 0, rise + r->height);
            PH_ProbeCeiling(r, rise);
            const PH_ContactRecord& c = r->ceiling;
            if (c.hit) {
                if (c.kind != PHK_ACTOR) PH_HazardCheck(r, c.face);
                if (c.dist < 0) {
                    up = 0;
                    step = 0;
                } else if (c.dist < rise) {
                    // A low ceiling takes away step height first and upward motion only after
                    // that. With up = 2 and step = 18, a ceiling at 12 leaves a step of 10; one at
                    // 1 leaves up = 1, no step, and an event for the bumped face.
                    if (c.dist >= up) {
                        step = c.dist - up;
                    } else {
                        PushArch(c.face, c.plane);
                        up = c.dist;
                        step = 0;
                    }
                }
            }
            r->pos[2] += up + step;
        }
        if (horizontal) PH_SlideMove(r);

        f32 probeRadius = r->radius;
        if (player) {
            snap = 0;
            r->flags2 &= ~AF2_AIRBORNE;
        } else {
            // The extra depth does not make the box land farther down, since landing is tested
            // against 1 - fall. It lets the ledge test see a floor up to a step height lower.
            snap = r->stepHeight;
            // A probe this narrow looks only under the middle of the box, so an AF_NOLEDGE actor
            // notices a ledge before its whole base has passed the edge.
            if (r->flags & AF_NOLEDGE) probeRadius = 1.0f;
        }
        // The drop has to give back the step climbed earlier. With down = -2 and step = 18, fall
        // is -20, and ground less than 21 units below counts as reached.
        const f32 fall = down - step;
        const f32 reach = snap + 1 - fall;
        SetProbeBox(r, probeRadius, reach, r->height);
        const f32 keepRadius = r->radius;
        r->radius = probeRadius;
        PH_ProbeFloor(r, reach);
        r->radius = keepRadius;

        if (r->ground.hit && r->ground.dist < 1 - fall) {
            if (r->ground.dist < 0) r->ground.dist = 0;
            if (!Walkable(r->ground)) {
                // The step may have lifted the box onto a slope it cannot stand on. The move then
                // starts again from the old place with no step. The saved delta must be restored
                // because PH_SlideMove changed it, and retried prevents a third round.
                if (!retried && step0 > 0.001f && up < 0.001f) {
                    step = 0;
                    r->delta[0] = dx;
                    r->delta[1] = dy;
                    r->delta[2] = 0;
                    r->pos[0] = x0;
                    r->pos[1] = y0;
                    r->pos[2] = z0;
                    PH_FreeContacts(r);
                    retried = true;
                    continue;
                }
                // Too steep to stand on: slide down it with what is left of the step.
                r->pos[2] -= r->ground.dist;
                // What remains of the descent goes into step, with down set to zero, so the shared
                // formula fall = down - step still holds afterwards. With step = 0, down = -2 and
                // ground at 1, b is 2.
                const f32 b = step - down + 1 - r->ground.dist;
                step = b;
                down = 0;
                const f32 n[3] = {r->ground.plane.normal[0], r->ground.plane.normal[1], r->ground.plane.normal[2]};
                PH_SlopeSlide(r, n);
                r->pos[2] += 1;
                const f32 reach2 = b + snap + 1;
                // Land may return before the common gravity step at the end, so the velocity is
                // updated here. Setting stepped keeps it from being subtracted twice.
                r->vel[2] -= gv;
                SetProbeBox(r, r->radius, reach2, r->height);
                ClearContact(r->ground);
                stepped = true;
                PH_ProbeFloor(r, reach2);
            }
        }
        break;
    }

    // Computed again because the slope slide rewrites both down and step.
    const f32 fall = down - step;
    if (r->ground.hit && r->ground.dist < 1 - fall) {
        Land(r, self);
        return 1;
    }
    // With no ground found, the distance becomes the full probed depth. That exceeds snap + step -
    // down by one, so the ledge test treats a missing floor as too far down.
    if (!r->ground.hit) r->ground.dist = snap + 1 - fall;
    if (player && (r->vel[2] < -100000.0f || -down - step < r->ground.dist)) r->flags2 |= AF2_AIRBORNE;

    bool wentBack = false;
    // The floor is too low when it lies more than a step height below the end of the drop. With
    // snap = 18, step = 0 and down = -2, that is beyond 20 units. The reported heading is the
    // direction of travel turned by half a circle.
    if ((r->flags & AF_NOLEDGE) && dz0 < 0 && r->ground.dist > snap + step - down) {
        const f32 floorZ = r->pos[2] - r->ground.dist;
        const f32 back = std::atan2(dy, dx) + M_PI_F;
        if (z0 <= floorZ + 0.1f) {
            PushUser(r->pos[0], r->pos[1], r->pos[2], back);
            return 0;
        }
        PH_FreeContacts(r);
        r->pos[0] = x0;
        r->pos[1] = y0;
        r->pos[2] = z0 + 1;
        ClearContact(r->ground);
        r->clipMask &= ~CLIP_ACTORS;
        // The probe starts at z0 + 1 and must reach one unit past the floor ahead. With z0 = 100
        // and floorZ = 60 it reaches 42 units, down to 59.
        const f32 reach3 = z0 + 2 - floorZ;
        SetProbeBox(r, r->radius, reach3, r->height);
        PH_ProbeFloor(r, reach3);
        // A floor under the old place above the one ahead: a ledge, and the box stays.
        if (r->ground.hit && z0 + 1 - r->ground.dist > floorZ) {
            PushUser(x0, y0, z0 + 1, back);
            return 0;
        }
        wentBack = true;
    }
    // No ground was reached, so the box is falling.
    r->flags &= ~AF_ONFLOOR;
    // Back at the old place the step was never climbed: the box falls from where it stood, within
    // the depth the re-probe found clear, not a step deeper through the floor.
    if (wentBack)
        r->pos[2] = z0 + down;
    else
        r->pos[2] += down - step;
    if (!stepped && gravity) r->vel[2] -= gv;
    return 1;
}

// The result matters for boxes only, where 0 means the move was refused. Traces, polyobjects and
// unknown types return 1.
i32 PH_Move(PH_MoveRecord* r) {
    switch (r->type) {
    case PHM_TRACE: PH_TracePoint(r); return 1;
    case PHM_BOX: return PH_MoveActorBox(r);
    case PHM_POLY: PH_MovePolyobject(r); return 1;
    default: return 1;
    }
}
