// The UPDATE stream: records of changed actor fields placed into the client's actor copies, snapped
// or smoothed. A record naming an actor, frame, polyobject or texture the client lacks is skipped.
#include <cmath>
#include <cstring>
#include "client/client.h"
#include "core/console.h"
#include "core/log_limit.h"
#include "core/mathlib.h"
#include "game/game.h"
#include "host/sys.h"
#include "net/msg_cat.h"
#include "net/net.h"
#include "render/render.h"
#include "world/world.h"

static bool CL_TextureKnown(i32 resId) {
    for (i32 i = 0; i < rv_NumTextures; i++)
        if (rv_Textures[i].resId == resId) return true;
    return false;
}

// Why a record cannot be taken, or null.
static const char* CL_RecordFault(const UpdateRecord& r, u32 newFlags) {
    if (r.actor >= (u32)MAX_ACTORS) return "actor index";
    const bool poly = (newFlags & AF_POLYOBJ) != 0;
    // An effect's state may be a palette colour: the effects and the renderer check it where they take
    // it as a frame.
    const bool effect = (newFlags & AF_EFFECT) != 0;
    if (r.mask & UB_STATE) {
        if (poly ? (r.state < 0 || r.state >= rv_NumPolyobjs) : (!effect && (r.state < 0 || r.state >= seq_NumFrames)))
            return poly ? "polyobject" : "frame";
    }
    if (poly && (r.mask & UB_SCALE)) {
        if (!std::isfinite(r.hScale) || !std::isfinite(r.vScale) || fabsf(r.hScale) > 1e6f || fabsf(r.vScale) > 1e6f)
            return "texture";
        const i32 h = M_ClampedInt(r.hScale, INT32_MIN, INT32_MAX), v = M_ClampedInt(r.vScale, INT32_MIN, INT32_MAX);
        if (r.hScale != 0 && r.vScale != 0 && !(r.hScale == 1.0f && r.vScale == 1.0f) &&
            (!CL_TextureKnown(h) || !CL_TextureKnown(v)))
            return "texture";
        if (r.hScale != 0 && r.vScale == 0 && !CL_TextureKnown(h)) return "texture";
    }
    return nullptr;
}

static void CL_ApplyRecord(const UpdateRecord& r) {
    ClientActor& c = cl_Actors[r.actor];
    ClientActorExtra& e = cl_ActorExtras[r.actor];
    const u32 old = c.flags;
    bool snap = !(old & AF_INUSE) || (old & AF_CHANGED) ||
                ((old & AF_INVISIBLE) && (!(old & AF_CAMERA) || (old & AF_EFFECT)));
    if (r.mask & UB_FLAGS) {
        c.flags = r.flags;
        if ((old & AF_NC) && !(c.flags & AF_NC)) snap = true;
    }
    f32 p[3] = {c.origin[0], c.origin[1], c.origin[2]};
    if (r.mask & UB_ORIGIN)
        for (i32 k = 0; k < 3; k++) p[k] = (f32)r.origin[k];
    if (c.flags & AF_CHANGED) snap = true;
    if (r.mask & UB_VELXY) {
        c.velocity[0] = (f32)r.velocity[0];
        c.velocity[1] = (f32)r.velocity[1];
    }
    if (r.mask & UB_VELZ) c.velocity[2] = (f32)r.velocity[2];
    if (r.mask & UB_ANGLE2) e.targetAngles[2] = r.angles[2];
    if (r.mask & UB_ANGLE1) e.targetAngles[1] = r.angles[1];
    if (r.mask & UB_ANGLE0) e.targetAngles[0] = r.angles[0];
    if (r.mask & UB_STATE) c.state = r.state;
    if (r.mask & UB_SIZE) {
        c.radius = r.radius;
        c.height = r.height;
    }
    if (r.mask & UB_RHEIGHT) c.renderHeight = r.renderHeight;
    if (r.mask & UB_SCALE) {
        c.hscale = r.hScale;
        c.vscale = r.vScale;
        if (c.flags & AF_POLYOBJ) {
            // A one-shot texture change of the polyobject, not a size.
            Polyobj* poly = RV_GetPolyFromClientActor(&c);
            if (c.hscale != 0 && c.vscale != 0 && !(c.hscale == 1.0f && c.vscale == 1.0f))
                RV_PolyChangeTexture(poly, M_ClampedInt(c.hscale, INT32_MIN, INT32_MAX),
                                     M_ClampedInt(c.vscale, INT32_MIN, INT32_MAX));
            else if (c.hscale != 0 && c.vscale == 0)
                RV_PolyChangeAllTextures(poly, M_ClampedInt(c.hscale, INT32_MIN, INT32_MAX));
            c.hscale = c.vscale = 0;
        }
    }
    if (r.mask & UB_SPRITETYPE) c.spriteType = (i8)r.spriteType;
    if (r.mask & UB_TRANS) c.spriteTranslation = (i8)r.translation;
    if (r.mask & UB_LIGHTRAD) c.lightRadius = r.lightRadius;
    if (r.mask & UB_LIGHTINT) c.lightIntensity = (u32)r.lightIntensity;
    for (i32 k = 0; k < 5; k++)
        if (r.mask & (UB_FX0 << k)) c.fx[k] = r.fx[k];
    if (r.mask & (UB_ORIGIN | UB_PLACE)) {
        if (snap) {
            memcpy(c.origin, p, sizeof(p));
            memcpy(c.angles, e.targetAngles, sizeof(c.angles));
            memcpy(e.prevOrigin, p, sizeof(p));
            memset(e.traceOrigin, 0, sizeof(e.traceOrigin));
            e.floorFace = nullptr;
            memset(e.smoothError, 0, sizeof(e.smoothError));
        } else {
            CL_SmoothToPosition((i32)r.actor, p);
        }
        const i32 show = M_ClampedInt(cl_showupdates.value, INT32_MIN, INT32_MAX);
        if (show == 1 || show == 3) {
            const f32 at[3] = {c.origin[0], c.origin[1], c.origin[2] + c.height + 10};
            RV_SpawnParticleEffect(at, 27, 138, nullptr, 1.0f);
        }
    }
    c.stateTime = 0;
    e.resetWord = 0;
}

// Motion travels in both streams, so a record may arrive after a newer one (an unreliable one
// overtakes, a reliable one waits for a resend or its predecessors). Later records carry only what
// changed since, so a late record's fields stay the latest the server sent unless a newer record
// set them again: per actor and motion field, the update tick that last set it (0 none).
constexpr u32 cl_MotionFields[] = {UB_ORIGIN | UB_PLACE, UB_VELXY, UB_VELZ, UB_ANGLE0, UB_ANGLE1, UB_ANGLE2, UB_STATE};
constexpr i32 CL_MOTIONFIELDS = (i32)(sizeof(cl_MotionFields) / sizeof(cl_MotionFields[0]));
static u32 cl_MotionTicks[MAX_ACTORS][CL_MOTIONFIELDS];

void CL_ResetUpdateOrder() { memset(cl_MotionTicks, 0, sizeof(cl_MotionTicks)); }

// Clears the motion fields of the record that a newer record has set already.
static void CL_DropOvertakenMotion(UpdateRecord* r, u32 tick) {
    u32* last = cl_MotionTicks[r->actor];
    for (i32 f = 0; f < CL_MOTIONFIELDS; f++) {
        if (!(r->mask & cl_MotionFields[f])) continue;
        if (last[f] && (i32)(tick - last[f]) < 0) r->mask &= ~cl_MotionFields[f];
        else last[f] = tick;
    }
}

// The tick after the records, 0 for a stream without one; the buffer is left as it was.
static u32 CL_StreamTick(MsgBuffer* buf, i32 n) {
    const i32 cursor = buf->cursor, size = buf->size;
    UpdateRecord r;
    for (i32 k = 0; k < n && !buf->readFailed; k++) MSG_ReadUpdateRecord(buf, &r);
    const u32 tick = !buf->readFailed && buf->size >= 4 ? MSG_RL(buf) : 0;
    buf->cursor = cursor;
    buf->size = size;
    buf->readFailed = 0;
    return tick;
}

void CL_ParseActorUpdates(i32, u32 node, MsgBuffer* buf) {
    const i32 n = (i16)MSG_RS(buf);
    const u32 tick = CL_StreamTick(buf, n);
    for (i32 k = 0; k < n; k++) {
        UpdateRecord r;
        const bool read = MSG_ReadUpdateRecord(buf, &r);
        if (buf->readFailed) {
            LOG_LIMITED(SYS_Printf, "CL: UPDATE from node %u ends inside record %d of %d\n", node, k, n);
            MSG_Clear(buf);
            return;
        }
        const u32 flags = (r.mask & UB_FLAGS) ? r.flags : (read ? cl_Actors[r.actor].flags : 0);
        if (const char* why = read ? CL_RecordFault(r, flags) : "actor index") {
            LOG_LIMITED(SYS_Printf, "CL: UPDATE record for actor %u skipped: bad %s\n", r.actor, why);
            continue;
        }
        if (tick && (r.mask & UB_MOTION)) {
            CL_DropOvertakenMotion(&r, tick);
            if (!r.mask) continue;
        }
        CL_ApplyRecord(r);
    }
    if (tick && buf->size >= 4) MSG_RL(buf);
}
