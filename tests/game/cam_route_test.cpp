// The sample game's camera on a walk through its three levels: into every corner and along every
// wall run the levels' own faces give, turning about at each, at the eye's steps and aims the keys
// give, HOME and END bringing it back after each. At every frame the eye is held to what it shows:
// never in solid space or behind a face from the warden, no face nearer than the view's near plane
// draws (that part of the screen would show what lies behind it), a clear line to the warden's head,
// middle and sides, and his head and middle inside the frame.
#include <gtest/gtest.h>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>
#include "core/console.h"
#include "core/mathlib.h"
#include "game/game.h"
#include "game/physics.h"
#include "host/input.h"
#include "render/rv_raster.h"
#include "render/rv_setup.h"
#include "script/pc.h"
#include "support/cinder_test.h"
#include "support/server_world.h"
#include "world/world.h"

namespace cinder {
namespace {

struct V3 {
    f32 x = 0, y = 0, z = 0;
};
V3 operator+(V3 a, V3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
V3 operator-(V3 a, V3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
V3 operator*(V3 a, f32 k) { return {a.x * k, a.y * k, a.z * k}; }
f32 Dot(V3 a, V3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
V3 Of(const f32* p) { return {p[0], p[1], p[2]}; }
std::string Str(V3 v) {
    char s[64];
    snprintf(s, sizeof s, "<%.0f,%.0f,%.0f>", v.x, v.y, v.z);
    return s;
}

std::string MapSource(const char* name) {
    std::ifstream in(std::string(CINDER_SOURCE_DIR) + "/data/maps/" + name + ".map");
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// What stops a box and hides what lies behind it: every face but passable ones (liquid surfaces
// apart, or alone with liquids set), the polyobjects' (doors, lifts) as they stand now.
std::vector<const MapFace*> SolidFaces(bool liquids = false) {
    std::vector<const MapFace*> out;
    auto add = [&](const MapFace& f) {
        if (!f.plane || f.numVerts < 3 || (f.flags & (FF_NOCLIP | FF_HIDDEN))) return;
        if (((f.flags & FF_LIQUID) != 0) == liquids) out.push_back(&f);
    };
    for (i32 i = 0; i < rv_NumWorldFaces; i++) add(rv_Faces[i]);
    for (i32 p = 0; p < rv_NumPolyobjs; p++)
        if (!rv_Polyobjs[p].disabled)
            for (i32 i = 0; i < rv_Polyobjs[p].numFaces; i++) add(rv_Polyobjs[p].firstFace[i]);
    return out;
}

V3 FrontNormal(const MapFace& f) {
    const f32 s = (f.flags & FF_REVERSED) ? -1.0f : 1.0f;
    return Of(f.plane->normal) * s;
}
f32 PlaneDist(const MapFace& f, V3 p) { return Dot(Of(f.plane->normal), p) - f.plane->dist; }

// Whether q, on the face's plane, lies inside its polygon (crossings in the plane's widest projection).
bool InPolygon(const MapFace& f, V3 q) {
    const V3 n = Of(f.plane->normal);
    const f32 ax = fabsf(n.x), ay = fabsf(n.y), az = fabsf(n.z);
    const i32 u = ax >= ay && ax >= az ? 1 : 0, v = ax >= ay && ax >= az ? 2 : (ay >= az ? 2 : 1);
    const f32 qp[3] = {q.x, q.y, q.z};
    bool in = false;
    for (i32 i = 0, j = f.numVerts - 1; i < f.numVerts; j = i++) {
        const f32 *a = f.verts[i], *b = f.verts[j];
        if ((a[v] > qp[v]) != (b[v] > qp[v]) && qp[u] < (b[u] - a[u]) * (qp[v] - a[v]) / (b[v] - a[v]) + a[u]) in = !in;
    }
    return in;
}

// The nearest face the segment from a to b passes through (its fraction in t), or null.
const MapFace* FirstCrossed(const std::vector<const MapFace*>& faces, V3 a, V3 b, f32* t = nullptr) {
    const MapFace* best = nullptr;
    f32 bestT = 2;
    const V3 lo{std::min(a.x, b.x), std::min(a.y, b.y), std::min(a.z, b.z)};
    const V3 hi{std::max(a.x, b.x), std::max(a.y, b.y), std::max(a.z, b.z)};
    for (const MapFace* f : faces) {
        if (f->maxs[0] < lo.x - 1 || f->mins[0] > hi.x + 1 || f->maxs[1] < lo.y - 1 || f->mins[1] > hi.y + 1 ||
            f->maxs[2] < lo.z - 1 || f->mins[2] > hi.z + 1)
            continue;
        const f32 da = PlaneDist(*f, a), db = PlaneDist(*f, b);
        if ((da >= 0 && db >= 0) || (da <= 0 && db <= 0)) continue;
        const f32 s = da / (da - db);
        // Two rooms' walls back to back: of the pair the one facing a counts.
        const bool nearer = s < bestT - 1e-5f || (s < bestT + 1e-5f && Dot(FrontNormal(*f), b - a) < 0);
        if (nearer && InPolygon(*f, a + (b - a) * s)) best = f, bestT = std::min(s, bestT);
    }
    if (t) *t = bestT;
    return best;
}

// Open space is closed in on every side by faces seen from their fronts (or a liquid's surface);
// the void outside the rooms and the inside of a pillar are not. Each side is looked at along two
// rays a little askew of the axis, so that one running along an edge of the map's grid (and missing
// the face it grazes) does not decide.
bool InOpenSpace(const std::vector<const MapFace*>& faces, const std::vector<const MapFace*>& liquids, V3 p) {
    const V3 axes[6] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    const V3 skews[2] = {{0.0131f, 0.0071f, 0.0093f}, {-0.0083f, -0.0117f, -0.0059f}};
    for (const V3& axis : axes) {
        bool closed = false;
        for (const V3& skew : skews) {
            const V3 d = axis + skew;
            f32 t, wet;
            const MapFace* f = FirstCrossed(faces, p, p + d * 8192, &t);
            if ((FirstCrossed(liquids, p, p + d * 8192, &wet) && wet < t) || (f && Dot(FrontNormal(*f), d) < 0)) closed = true;
        }
        if (!closed) return false;
    }
    return true;
}

// The view the renderer would set up from the camera's place and angles at 640 x 480.
struct View {
    V3 eye, right, up, ahead;
    f32 tanX, tanY, nearZ;
    MapPlane planes[5];
};
View ViewOf(const Actor* cam) {
    const f32 keep[4] = {rv_fov, rv_XScale, rv_YScale, rv_ProjScaleMax};
    rv_fov = 1.5f;
    rv_XScale = 640 / rv_fov;
    rv_YScale = rv_XScale;
    rv_ProjScaleMax = rv_XScale;
    View v;
    v.eye = Of(cam->POS);
    RV_SetupViewForPoint(cam->POS, cam->ORI2, cam->ORI1, cam->ORI0, v.planes);
    rv_fov = keep[0], rv_XScale = keep[1], rv_YScale = keep[2], rv_ProjScaleMax = keep[3];
    const V3 n0 = Of(v.planes[0].normal), n1 = Of(v.planes[1].normal), n2 = Of(v.planes[2].normal),
             n3 = Of(v.planes[3].normal);
    v.ahead = Of(v.planes[4].normal);
    const f32 sa = sqrtf(std::max(0.0f, 1 - Dot(n0, v.ahead) * Dot(n0, v.ahead)));
    const f32 sb = sqrtf(std::max(0.0f, 1 - Dot(n2, v.ahead) * Dot(n2, v.ahead)));
    v.right = (n0 - n1) * (0.5f / sa);
    v.up = (n2 - n3) * (0.5f / sb);
    v.tanX = Dot(n0, v.ahead) / sa;
    v.tanY = Dot(n2, v.ahead) / sb;
    v.nearZ = v.planes[4].dist - Dot(v.ahead, v.eye);
    return v;
}

// Where p falls on the screen, -1 .. 1 across and up; false when it lies before the near plane.
bool Project(const View& v, V3 p, f32* sx, f32* sy) {
    const V3 r = p - v.eye;
    const f32 z = Dot(r, v.ahead);
    if (z <= v.nearZ) return false;
    *sx = Dot(r, v.right) / (z * v.tanX);
    *sy = Dot(r, v.up) / (z * v.tanY);
    return true;
}

// The share of the screen a face covers before the near plane: the part the renderer clips away,
// where what lies behind the face shows.
f32 NearShare(const View& v, const MapFace& f) {
    if (PlaneDist(f, v.eye) * ((f.flags & FF_REVERSED) ? -1.0f : 1.0f) <= 0) return 0;   // seen from behind: not drawn
    std::vector<V3> poly, next;
    for (i32 i = 0; i < f.numVerts; i++) poly.push_back(Of(f.verts[i]));
    auto clip = [&](V3 n, f32 d) {   // keeps n . p >= d
        next.clear();
        for (size_t i = 0; i < poly.size(); i++) {
            const V3 a = poly[i], b = poly[(i + 1) % poly.size()];
            const f32 da = Dot(n, a) - d, db = Dot(n, b) - d;
            if (da >= 0) next.push_back(a);
            if ((da >= 0) != (db >= 0)) next.push_back(a + (b - a) * (da / (da - db)));
        }
        poly.swap(next);
    };
    for (i32 i = 0; i < 4 && !poly.empty(); i++) clip(Of(v.planes[i].normal), v.planes[i].dist);
    if (!poly.empty()) clip(v.ahead * -1, -v.planes[4].dist);
    if (poly.size() < 3) return 0;
    f32 area = 0;
    std::vector<f32> xs, ys;
    for (const V3& p : poly) {
        const V3 r = p - v.eye;
        const f32 z = Dot(r, v.ahead);
        if (z < 0.01f) return 1;   // the face runs through the eye
        xs.push_back(Dot(r, v.right) / (z * v.tanX));
        ys.push_back(Dot(r, v.up) / (z * v.tanY));
    }
    for (size_t i = 0; i < xs.size(); i++) {
        const size_t j = (i + 1) % xs.size();
        area += xs[i] * ys[j] - xs[j] * ys[i];
    }
    return fabsf(area) * 0.5f / 4;
}

// A standing place of the route: against a wall (at a corner where the wall ends), facing it.
struct Spot {
    V3 pos;
    f32 yaw;        // facing the wall
    f32 alongYaw;   // along the wall, toward its far end
};

// A stretch of upright wall standing on a floor: the faces of one plane whose feet meet, as the map
// compiler cut them, joined again.
struct WallRun {
    V3 normal, along;   // its front, level; along it
    f32 dist, z, lo, hi;
};

std::vector<WallRun> WallRuns(const std::vector<const MapFace*>& faces) {
    std::vector<WallRun> pieces;
    for (const MapFace* f : faces) {
        const V3 n = FrontNormal(*f);
        if (fabsf(n.z) > 0.01f) continue;
        const f32 len = sqrtf(n.x * n.x + n.y * n.y);
        WallRun r;
        r.normal = {n.x / len, n.y / len, 0};
        r.along = {-r.normal.y, r.normal.x, 0};
        r.z = f->mins[2];
        r.lo = 1e9f, r.hi = -1e9f;
        for (i32 i = 0; i < f->numVerts; i++) {
            const V3 p = Of(f->verts[i]);
            if (p.z > r.z + 0.5f) continue;
            r.lo = std::min(r.lo, Dot(p, r.along));
            r.hi = std::max(r.hi, Dot(p, r.along));
            r.dist = Dot(p, r.normal);
        }
        if (r.hi > r.lo) pieces.push_back(r);
    }
    auto same = [](const WallRun& a, const WallRun& b) {
        return Dot(a.normal, b.normal) > 0.9999f && fabsf(a.dist - b.dist) < 0.5f && fabsf(a.z - b.z) < 0.5f;
    };
    std::sort(pieces.begin(), pieces.end(), [](const WallRun& a, const WallRun& b) { return a.lo < b.lo; });
    std::vector<WallRun> runs;
    for (const WallRun& p : pieces) {
        bool joined = false;
        for (WallRun& r : runs)
            if (same(r, p) && p.lo <= r.hi + 1 && p.hi >= r.lo - 1) {
                r.lo = std::min(r.lo, p.lo), r.hi = std::max(r.hi, p.hi);
                joined = true;
                break;
            }
        if (!joined) runs.push_back(p);
    }
    return runs;
}

// Places at the foot of every wall run the warden can stand against: at both ends (a corner, or the
// edge of a pillar, a doorway, a step or an anvil) and every 128 units between.
std::vector<Spot> WallSpots(const std::vector<const MapFace*>& faces, f32 rad) {
    std::vector<Spot> out;
    for (const WallRun& r : WallRuns(faces)) {
        const f32 w = r.hi - r.lo;
        if (w < 8) continue;
        const f32 inset = std::min(rad + 2, w * 0.5f);
        std::vector<f32> at = {inset};
        for (f32 u = 128; u < w - inset - 32; u += 128) at.push_back(u);
        if (w - inset > inset + 1) at.push_back(w - inset);
        for (const f32 u : at) {
            Spot s;
            s.pos = r.along * (r.lo + u) + r.normal * (r.dist + rad + 2);
            s.pos.z = r.z + 1;
            // Only a wall standing on a floor: the warden stands against it there.
            f32 t;
            const MapFace* floor = FirstCrossed(faces, s.pos, s.pos - V3{0, 0, 64}, &t);
            if (!floor || FrontNormal(*floor).z < 0.7f || 64 * t > 2) continue;
            // Under a lift the slab comes down on him: the places beside it are the route's.
            bool under = false;
            for (i32 k = 0; k < rv_NumPolyobjs; k++) {
                const Polyobj& o = rv_Polyobjs[k];
                if (!o.disabled && s.pos.x > o.mins[0] && s.pos.x < o.maxs[0] && s.pos.y > o.mins[1] && s.pos.y < o.maxs[1])
                    under = true;
            }
            if (under) continue;
            s.yaw = atan2f(-r.normal.y, -r.normal.x);
            s.alongYaw = u < w * 0.5f ? atan2f(r.along.y, r.along.x) : atan2f(-r.along.y, -r.along.x);
            out.push_back(s);
        }
    }
    return out;
}

// Places found in play beyond the walls' own: west of the forge's anvil facing the trough, where
// the anvil's top hid half of him.
struct Found {
    const char* level;
    Spot spot;
};
const Found kFound[] = {{"forge", {{700, -132, 1}, 0.0f, 1.5707964f}}, {"forge", {{716, -130, 1}, -0.3f, 1.2707964f}}};

struct Fault {
    i32 count = 0;
    std::vector<std::string> seen;
    void Add(const std::string& what) {
        if (count++ < 8) seen.push_back(what);
    }
    std::string Text() const {
        std::string s = std::to_string(count) + " frames";
        for (const std::string& w : seen) s += "\n  " + w;
        return s;
    }
};

class CameraRouteTest : public ::testing::TestWithParam<const char*> {
protected:
    void Load(const char* level) {
        world.frameTime = 1.0f / 60;
        world.Start();
        running = true;
        // The keys' speeds: walking and turning as a player's command brings them.
        if (!CON_FindVariable("in_ForwardSpeed")) IN_InitPlayerCommand();
        CON_SetVariableValue("rule_monsters", 0);
        ASSERT_TRUE(world.LoadSampleScripts()) << ConsoleText();
        ASSERT_TRUE(world.LoadLevel(MapSource(level).c_str())) << ConsoleText();
        // The level's way out and the Crown would end the walk.
        for (i32 i = 0; i < MAX_ACTORS; i++) {
            Actor* a = A_GetActor(i);
            if (!(a->FLAGS & AF_INUSE) || a->worldActor < 0 || a->worldActor >= rv_NumWorldActors) continue;
            const WorldActor* w = &rv_WorldActors[a->worldActor];
            if (KV_HasKeyValue(w, "actortype", "levelexit") || KV_HasKeyValue(w, "item", "crown")) A_RemoveActor(i);
        }
        me = world.AddPlayer();
        ASSERT_NE(me, nullptr);
        ASSERT_NE(me->camera, nullptr);
        me->actor->FLAGS2 |= AF2_GODMODE;
        faults = pc_FaultCount;
        name = level;
    }
    void TearDown() override {
        if (!running) return;
        EXPECT_EQ(pc_FaultCount, faults) << "script faults: " << ConsoleText();
        world.Stop();
        running = false;
    }

    // One frame of held keys, as the command a client builds from them would bring.
    void Frame(u32 buttons) {
        IN_ApplyCommand(me, buttons, 0, 0, 0, 0, 0);
        world.Step();
        Check();
    }
    // Stands the warden there; false where he cannot stand (in the void, inside something, falling).
    bool Stand(V3 at, f32 yaw) {
        Actor* p = me->actor;
        A_UnlinkActor(p);
        p->POS[0] = at.x, p->POS[1] = at.y, p->POS[2] = at.z;
        p->VEL[0] = p->VEL[1] = p->VEL[2] = 0;
        p->ORI0 = yaw;
        p->ORI1 = 0;
        A_LinkActor(p);
        PH_MoveRecord rec{};
        PH_SetupMoveRecord(p, &rec);
        rec.delta[0] = rec.delta[1] = rec.delta[2] = 0;
        rec.clipMask = CLIP_WORLD | CLIP_POLYOBJS;
        if (PH_TestPosition(&rec)) return false;
        if (!InOpenSpace(faces, liquids, at + V3{0, 0, 28})) return false;
        for (i32 i = 0; i < 20; i++) {
            IN_ApplyCommand(me, 0, 0, 0, 0, 0, 0);
            world.Step();
        }
        const V3 now = Of(p->POS);
        // Standing, or wading in the pool or the lava where the floor is under a liquid.
        return fabsf(now.x - at.x) < 8 && fabsf(now.y - at.y) < 8 && fabsf(now.z - at.z) < 24;
    }

    void Check() {
        frames++;
        const Actor *cam = me->camera, *p = me->actor;
        const View v = ViewOf(cam);
        const V3 feet = Of(p->POS), top = feet + V3{0, 0, p->HEIGHT - 2}, middle = feet + V3{0, 0, p->HEIGHT * 0.6f};
        // A lift come down on him (through him): nothing an eye could do sees him there.
        if (!InOpenSpace(faces, liquids, feet + V3{0, 0, p->HEIGHT * 0.5f}) ||
            FirstCrossed(faces, feet + V3{0, 0, 1}, feet + V3{0, 0, p->HEIGHT - 1})) {
            embedded++;
            return;
        }
        // A lift come down close over his head leaves no room to frame him from: the eye must still
        // stand in the open and see him.
        bool pressed = false;
        for (i32 k = 0; k < rv_NumPolyobjs; k++) {
            const Polyobj& o = rv_Polyobjs[k];
            if (!o.disabled && o.mins[0] < feet.x + p->RAD && o.maxs[0] > feet.x - p->RAD && o.mins[1] < feet.y + p->RAD &&
                o.maxs[1] > feet.y - p->RAD && o.mins[2] > feet.z + p->HEIGHT - 1 && o.mins[2] < feet.z + p->HEIGHT + 32)
                pressed = true;
        }
        if (pressed) underLift++;
        char where[200];
        snprintf(where, sizeof where, "%s %s: eye %s, warden %s yaw %.2f", name.c_str(), phase.c_str(),
                 Str(v.eye).c_str(), Str(feet).c_str(), p->ORI0);
        if (const MapFace* f = FirstCrossed(faces, middle, v.eye))
            behind.Add(std::string(where) + " behind the face at " + Str(Of(f->verts[0])));
        else if (!InOpenSpace(faces, liquids, v.eye))
            inside.Add(where);
        // His head, his middle and either side of it across the view: a block beside the eye's way
        // (an anvil's top) must not cut half of him away.
        const V3 side = v.right * (p->RAD * 0.8f);
        for (const V3& q : {top, middle, middle + side, middle - side})
            if (FirstCrossed(faces, v.eye, q)) {
                hidden.Add(where);
                break;
            }
        f32 share = 0;
        for (const MapFace* f : faces) {
            if (f->maxs[0] < v.eye.x - 30 || f->mins[0] > v.eye.x + 30 || f->maxs[1] < v.eye.y - 30 ||
                f->mins[1] > v.eye.y + 30 || f->maxs[2] < v.eye.z - 30 || f->mins[2] > v.eye.z + 30)
                continue;
            share += NearShare(v, *f);
        }
        // A sliver under half a percent of the screen (the edge of a trim between the eye's probes)
        // is let be; more is a wall the view looks into.
        if (share > 0.005f && !pressed) nearFace.Add(std::string(where) + " share " + std::to_string(share));
        // An eye well over his head (pulled in by a wall or a corner, looking down) sees all of him,
        // down to his feet: it showed his head alone at the frame's foot.
        const bool over = v.eye.z > top.z + 16;
        for (const V3& q : {top, middle, over ? feet + V3{0, 0, 2} : middle}) {
            f32 sx, sy;
            if (pressed) break;
            if (!Project(v, q, &sx, &sy) || fabsf(sx) > 0.9f || fabsf(sy) > 0.9f) {
                outOfFrame.Add(std::string(where) + (Project(v, q, &sx, &sy) ? " at " + std::to_string(sx) + "," + std::to_string(sy) : " before the near plane"));
                break;
            }
        }
    }

    // The route: every spot in turn, reached from a step out, walked into, turned about at, then
    // walked along the wall. The spots take turns at the eye's steps and the aims the keys give: the
    // default, three steps up (PGUP), two down (INS), aiming up (PGDN) and down (DEL), and crouched
    // (c held); after each, HOME and END bring the camera and the aim back.
    void Walk() {
        faces = SolidFaces();
        liquids = SolidFaces(true);
        std::vector<Spot> spots = WallSpots(faces, me->actor->RAD);
        for (const Found& f : kFound)
            if (name == f.level) spots.push_back(f.spot);
        struct Way {
            const char* name;
            u32 press, hold;
            i32 presses;
        } const ways[] = {{"", 0, 0, 0},
                          {" raised", UC_RAISECAMERA, 0, 3},
                          {" lowered", UC_LOWERCAMERA, 0, 2},
                          {" aiming up", UC_AIMUP, 0, 1},
                          {" aiming down", UC_AIMDOWN, 0, 1},
                          {" crouched", 0, UC_DOWN, 0}};
        i32 stood = 0, turned = 0;
        for (size_t i = 0; i < spots.size(); i++) {
            const Spot& s = spots[i];
            const Way& way = ways[i % std::size(ways)];
            const V3 outward{-cosf(s.yaw), -sinf(s.yaw), 0};
            char tag[128];
            snprintf(tag, sizeof tag, "spot %zu %s%s", i, Str(s.pos).c_str(), way.name);
            if (!Stand(s.pos + outward * 40, s.yaw) && !Stand(s.pos, s.yaw)) continue;
            stood++;
            phase = std::string(tag) + " walking in";
            for (i32 k = 0; k < way.presses; k++) Frame(way.press | way.hold);
            for (i32 f = 0; f < 36; f++) Frame(UC_FORWARD | way.hold);
            phase = std::string(tag) + " turning";
            const f32 from = me->actor->ORI0;
            for (i32 f = 0; f < 136; f++) Frame(UC_TURNLEFT | way.hold);
            if (me->actor->ORI0 - from > 6) turned++;
            phase = std::string(tag) + " along";
            // Turned along the wall the way the keys turn him, then walking.
            f32 left = AngleNormalize(s.alongYaw - me->actor->ORI0);
            if (left < 0) left += 6.2831853f;
            const u32 turn = left < 3.1415927f ? UC_TURNLEFT : UC_TURNRIGHT;
            for (i32 f = 0; f < 72 && fabsf(AngleNormalize(s.alongYaw - me->actor->ORI0)) > 0.05f; f++) Frame(turn | way.hold);
            for (i32 f = 0; f < 40; f++) Frame(UC_FORWARD | way.hold);
            phase = std::string(tag) + " back to the middle";
            Frame(UC_MIDCAMERA | UC_AIMCENTER);
            Frame(0);
            EXPECT_EQ(me->actor->ORI1, 0.0f) << tag << ": END centres the aim";
            EXPECT_EQ(((const i32*)me->camera)[10], 0) << tag << ": HOME brings the eye back to its middle step";
        }
        printf("%s: %zu spots, %d stood, %d frames, %d with the warden inside something, %d under a lift\n", name.c_str(),
               spots.size(), stood, frames, embedded, underLift);
        EXPECT_GT(stood, (i32)spots.size() * 3 / 4) << "most of the route stands";
        EXPECT_EQ(turned, stood) << "at every spot he turned about";
        // Nothing thinks in the camera: its sweeps must not leave messages to pile up in the pool.
        EXPECT_EQ(me->camera->msgHead, 0) << "messages left with the camera";
    }
    void Report() {
        EXPECT_EQ(behind.count, 0) << "the eye behind a face from the warden: " << behind.Text();
        EXPECT_EQ(inside.count, 0) << "the eye in solid space: " << inside.Text();
        EXPECT_EQ(hidden.count, 0) << "the warden hidden from the eye: " << hidden.Text();
        EXPECT_EQ(nearFace.count, 0) << "a face before the near plane: " << nearFace.Text();
        EXPECT_EQ(outOfFrame.count, 0) << "the warden out of the frame: " << outOfFrame.Text();
    }

    ServerWorld world;
    PlayerSlot* me = nullptr;
    i32 faults = 0;
    bool running = false;
    std::string name, phase;
    std::vector<const MapFace*> faces, liquids;
    Fault behind, inside, hidden, nearFace, outOfFrame;
    i32 frames = 0, embedded = 0, underLift = 0;
};

TEST_P(CameraRouteTest, EveryWallAndCornerKeepsTheWardenInView) {
    Load(GetParam());
    ASSERT_FALSE(HasFatalFailure());
    Walk();
    Report();
}

// The Warden's Hall, the Old Forge and the Ember Vents.
INSTANTIATE_TEST_SUITE_P(Levels, CameraRouteTest, ::testing::Values("demo", "forge", "vents"));

}  // namespace
}  // namespace cinder
