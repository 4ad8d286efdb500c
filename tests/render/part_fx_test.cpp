// The particle effects: the first particle of every recipe from a reset random index, the emitters
// they start, the frame's rounding, refusals and guards, and the server's visibility test.
#include <cfloat>
#include <cstring>
#include <functional>
#include "game/game.h"
#include "render/dr_draw.h"
#include "tests/render/part_frame.h"

namespace {

using parttest::Draw;
using parttest::FDraw;
using parttest::ParticleTest;

// O, V and C are the origin, vector and colour scheme passed to the effects by the recipe test, so
// a bare 100, 10 or 3 in the expectations usually stands for a component of these.
const f32 O[3] = {100, 200, 300};
const f32 V[3] = {10, 20, 30};
constexpr u32 C = 3;

f32 Cos(f32 a) { return (f32)std::cos((f64)a); }
f32 Sin(f32 a) { return (f32)std::sin((f64)a); }
// The division is on whole numbers and truncates toward zero before the cast: a draw of 100 with d
// = 20 gives -28 / 20 = -1, not -1.4. Expectations that multiply by a fraction keep the fractional
// part, so the two forms are not interchangeable.
f32 J(i32 k, i32 d) { return (f32)((Draw(k) - 128) / d); }
// The upper bits of the draw pick the entry in row C: a draw of 200 gives 200 >> 4 = 12.
u8 Scheme(i32 k) { return rv_ParticleColors[C][Draw(k) >> 4]; }

// A 3 x 2 picture with its hot spot at (1, 1) and four coloured pixels, the first 7 at (1, 0).
struct FakePicture {
    // FramePicture hands out just the header's address, so the texels have to stay directly behind
    // it. A texel of 0 spawns nothing, which is why the picture effects expect 4 particles from 6
    // texels.
    Pic header{3, 2, 1, 1};
    u8 texels[6] = {0, 7, 9, 11, 0, 13};
};
FakePicture fakePicture;
// The picture effects take their value as the frame number. The recipes pass 4; the refusal test
// passes 5 to get the null.
const Pic* FramePicture(i32 frame) { return frame == 4 ? &fakePicture.header : nullptr; }
// Where the first pixel of the fake picture lies, laid flat at O turned by a.
void FirstPlace(f32 a, f32* out) {
    // The pixel lies in the hot spot's column, one row from it, so it ends up one unit from O in
    // the direction a. With a = 0, b is -pi/2 and the place is (101, 200, 300).
    f32 b = a - 1.5707964f;
    out[0] = O[0] - Sin(b);
    out[1] = O[1] + Cos(b);
    out[2] = O[2];
}

// What is expected of record 0 of the pool, plus the number of particles the whole effect leaves
// active. The zero defaults are expectations too: a recipe that leaves out velocity or gravity
// demands 0 there.
struct First {
    i32 count = 0;
    i32 type = 0;
    f32 origin[3] = {0, 0, 0};
    f32 velocity[3] = {0, 0, 0};
    // Unless a recipe says otherwise the particle carries the scheme number itself, not a colour
    // looked up in the scheme.
    u32 colour = C;
    f32 life = 0;
    f32 gravity = 0;
};

// The value is the effect's last argument and its meaning depends on the effect: a life, an angle,
// a count, a frame or a radius. An effect can be listed twice to cover two values.
struct Recipe {
    i32 effect;
    f32 value;
    std::function<void(First&)> expect;
};

void Set(f32* v, f32 x, f32 y, f32 z) {
    v[0] = x;
    v[1] = y;
    v[2] = z;
}

// Particles in groups, each group's size drawn first and then per particle a fixed number of draws.
i32 Groups(i32 groups, i32 base, i32 mask, i32 drawsEach) {
    // k is the number of the next draw. With Groups(6, 20, 15, 6) and a first draw of 5, the first
    // group has 25 particles and the second group's size is draw 1 + 25 * 6 = 151, so a wrong
    // drawsEach spoils the sizes of the later groups.
    i32 k = 0, total = 0;
    for (i32 g = 0; g < groups; g++) {
        i32 n = base + (Draw(k++) & mask);
        total += n;
        k += n * drawsEach;
    }
    return total;
}

// The draw numbers fix the order in which an effect uses up random numbers: a random count takes
// Draw(0) and pushes the position to Draw(1) and on, a fixed count leaves Draw(0) to the particle.
// Swapping two draws in an effect therefore fails here even if the result looks alike. The factor
// 2400 is the world's gravity that the pool multiplies in; a positive product pulls down, a
// negative one lifts.
const Recipe kRecipes[] = {
    {PE_SINGLE, 2, [](First& e) {
         e.count = 1, e.type = 0, e.life = 2;
         Set(e.origin, 100, 200, 300);
         Set(e.velocity, 10, 20, 30);
     }},
    {PE_SPARK, 0.5f, [](First& e) {
         // The value 0.5 is an angle in radians whose cosine and sine weight two separate draws.
         // The vertical draw has 64 taken off instead of 128, which tilts the sparks upward.
         e.count = 1, e.type = 1, e.life = 0.75f, e.gravity = 0.3f * 2400;
         Set(e.origin, 100 + J(0, 20), 200 + J(1, 20), 300 + J(2, 40));
         Set(e.velocity, (f32)(Draw(3) - 128) * Cos(0.5f) * 0.25f, (f32)(Draw(4) - 128) * Sin(0.5f) * 0.25f,
             (f32)(Draw(5) - 64) * 0.5f);
     }},
    {PE_SPARK_FIXED, 0.5f, [](First& e) {
         // Same draws and motion as PE_SPARK; the particle type is what differs.
         e.count = 1, e.type = 0, e.life = 0.75f, e.gravity = 0.3f * 2400;
         Set(e.origin, 100 + J(0, 20), 200 + J(1, 20), 300 + J(2, 40));
         Set(e.velocity, (f32)(Draw(3) - 128) * Cos(0.5f) * 0.25f, (f32)(Draw(4) - 128) * Sin(0.5f) * 0.25f,
             (f32)(Draw(5) - 64) * 0.5f);
     }},
    {PE_SPARK_BURST, 0.5f, [](First& e) {
         // The colour is looked up with draw 7, after the count, three position draws and three
         // velocity draws. The vertical speed is halved in whole numbers here: a draw of 67 gives
         // 3 / 2 = 1, where the single spark would get 1.5.
         e.count = 8 + (Draw(0) & 7), e.type = 3, e.life = 0.75f, e.gravity = 0.3f * 2400, e.colour = Scheme(7);
         Set(e.origin, 100 + J(1, 20), 200 + J(2, 20), 300 + J(3, 40));
         Set(e.velocity, 10 + (f32)(Draw(4) - 128) * Cos(0.5f) * 0.25f, 20 + (f32)(Draw(5) - 128) * Sin(0.5f) * 0.25f,
             30 + (f32)((Draw(6) - 64) / 2));
     }},
    {PE_DEBRIS, 0, [](First& e) {
         // The velocity is V unchanged and uses no draws, so the colour comes from draw 4, right
         // after the position.
         e.count = 20 + (Draw(0) & 7), e.type = 4, e.life = 0.5f, e.gravity = 0.3f * 2400, e.colour = Scheme(4);
         Set(e.origin, 100 + J(1, 20), 200 + J(2, 20), 300 + J(3, 25));
         Set(e.velocity, 10, 20, 30);
     }},
    {PE_PUFF, 0, [](First& e) {
         // With the value 0 the puff moves at 50 along +x.
         e.count = 2 + (Draw(0) & 3), e.type = 5, e.life = 1.5f, e.gravity = -0.04f * 2400;
         Set(e.origin, 100 + J(1, 30), 200 + J(2, 30), 300 + J(3, 40));
         Set(e.velocity, 50, 0, 0);
     }},
    {PE_PUFF, -9999, [](First& e) {
         // The value -9999 means no direction: the draws stay the same but the puff starts at
         // rest, so the velocity keeps its default of 0.
         e.count = 2 + (Draw(0) & 3), e.type = 5, e.life = 1.5f, e.gravity = -0.04f * 2400;
         Set(e.origin, 100 + J(1, 30), 200 + J(2, 30), 300 + J(3, 40));
     }},
    {PE_PUFF_SHORT, 0, [](First& e) {
         e.count = 2 + (Draw(0) & 3), e.type = 6, e.life = 0.5f, e.gravity = -0.04f * 2400;
         Set(e.origin, 100 + J(1, 30), 200 + J(2, 30), 300 + J(3, 40));
         Set(e.velocity, 10, 20, 30);
     }},
    {PE_EXPLOSION, 3, [](First& e) {
         // This entry and the next differ in value and life alone: 3 gives a life of 1, and -1
         // gives a life of 0 instead of a negative one.
         e.count = 45 + (Draw(0) & 15), e.type = 7, e.life = 1, e.gravity = 0.08f * 2400;
         Set(e.origin, 100 + J(1, 20), 200 + J(2, 20), 300 + J(3, 40));
         Set(e.velocity, (f32)(Draw(4) - 128) * 2.5f, (f32)(Draw(5) - 128) * 2.5f, (f32)(Draw(6) - 64) * 2.5f);
     }},
    {PE_EXPLOSION, -1, [](First& e) {
         e.count = 45 + (Draw(0) & 15), e.type = 7, e.life = 0, e.gravity = 0.08f * 2400;
         Set(e.origin, 100 + J(1, 20), 200 + J(2, 20), 300 + J(3, 40));
         Set(e.velocity, (f32)(Draw(4) - 128) * 2.5f, (f32)(Draw(5) - 128) * 2.5f, (f32)(Draw(6) - 64) * 2.5f);
     }},
    {PE_BURST, 0, [](First& e) {
         e.count = 60 + (Draw(0) & 31), e.type = 8, e.life = 1, e.gravity = 0.08f * 2400;
         Set(e.origin, 100 + J(1, 20), 200 + J(2, 20), 300 + J(3, 40));
         Set(e.velocity, (f32)(Draw(4) - 128) * 0.25f, (f32)(Draw(5) - 128) * 0.25f, (f32)(Draw(6) - 64) * 0.5f);
     }},
    {PE_RISER, 0, [](First& e) {
         e.count = 2 + (Draw(0) & 3), e.type = 12, e.life = 1.5f, e.gravity = -0.04f * 2400;
         Set(e.origin, 100 + J(1, 30), 200 + J(2, 30), 300 + J(3, 40));
         Set(e.velocity, 10, 20, 30);
     }},
    {PE_SPRAY, 2.6f, [](First& e) {
         // The count is the value 2.6 rounded to 3 in the default rounding mode;
         // CountsFromTheValueFollowTheFramesRounding covers the other mode. No draw goes into it,
         // so the velocity starts at Draw(0).
         e.count = 3, e.type = 14, e.life = 0.5f, e.gravity = 0.2f * 2400;
         Set(e.origin, 100, 200, 300);
         Set(e.velocity, 10 + 0.5f * (f32)(Draw(0) - 128), 20 + 0.5f * (f32)(Draw(1) - 128),
             30 + 0.5f * (f32)(Draw(2) - 128));
     }},
    {PE_NONE, 5, [](First& e) { e.count = 0; }},
    {PE_SPRINKLE, 2, [](First& e) {
         e.count = 2, e.type = 16, e.life = 5, e.gravity = 0.08f * 2400;
         Set(e.origin, 100 + J(0, 20), 200 + J(1, 20), 300 + J(2, 40));
         Set(e.velocity, 10 + (f32)((Draw(3) - 128) / 2), 20 + (f32)((Draw(4) - 128) / 2), 30 + (f32)((Draw(5) - 64) / 2));
     }},
    {PE_PICTURE_CLOUD, 4, [](First& e) {
         f32 p[3];
         // The angle 10 is V's x component.
         FirstPlace(10, p);
         e.count = 4, e.type = 0, e.life = 20, e.colour = 7;
         // The pixel starts anywhere in a 300 x 300 square centred on its place and 450 to 475
         // units above it. Dividing the way by the life of 20 brings it to its place just as it
         // dies.
         Set(e.origin, p[0] + 300 * (FDraw(0) - 0.5f), p[1] + 300 * (FDraw(1) - 0.5f), p[2] + 450 + 25 * FDraw(2));
         for (i32 k = 0; k < 3; k++) e.velocity[k] = (p[k] - e.origin[k]) / 20;
     }},
    {PE_PICTURE_SCATTER, 4, [](First& e) {
         // The pixel starts at its place in the picture and flies against the direction of the
         // angle at up to 500. One draw scales both axes, so the direction is the same for each
         // pixel; the second draw sets the life.
         FirstPlace(10, e.origin);
         e.count = 4, e.type = 0, e.life = FDraw(1) * 20, e.colour = 8;
         Set(e.velocity, FDraw(0) * -500 * Cos(10), FDraw(0) * -500 * Sin(10), 0);
     }},
    {PE_PICTURE_GATHER, 4, [](First& e) {
         f32 p[3];
         FirstPlace(10, p);
         e.count = 4, e.type = 0, e.life = 0.6f, e.colour = 8;
         // The reverse of the scatter: the pixel starts up to 800 units out along the angle and
         // flies back. The factor 1.6666666 is 1 / 0.6, so it covers the whole way in its life of
         // 0.6.
         f32 f = 800 * FDraw(0);
         Set(e.origin, p[0] + f * Cos(10), p[1] + f * Sin(10), p[2]);
         for (i32 k = 0; k < 3; k++) e.velocity[k] = (p[k] - e.origin[k]) * 1.6666666f;
     }},
    {PE_PICTURE_CONVERGE, 4, [](First& e) {
         // V is the point the pixels fly to, so it can't supply the angle; the 3 equals C.
         // Dividing the way by the life makes each pixel arrive at V as its life ends, however
         // short that was drawn.
         FirstPlace(3 * 0.024546094f, e.origin);
         e.count = 4, e.type = 0, e.life = 0.5f * FDraw(0), e.colour = 8;
         for (i32 k = 0; k < 3; k++) e.velocity[k] = (V[k] - e.origin[k]) * (1 / e.life);
     }},
    {PE_PICTURE_TRANSFER, 4, [](First& e) {
         FirstPlace(30, e.origin);
         // V's z component, 30, is the angle here. The velocity field holds a point instead of a
         // speed: the pixel's place shifted by V's x and y, 10 and 20. The drawn gravity may have
         // either sign.
         e.count = 4, e.type = 21, e.life = 1.5f, e.colour = 8, e.gravity = (f32)(Draw(0) - 128) * 0.000005f * 2400;
         Set(e.velocity, e.origin[0] + 10, e.origin[1] + 20, e.origin[2]);
     }},
    {PE_RING, 64, [](First& e) {
         e.count = 32, e.type = 22, e.life = 2.5f, e.gravity = 0.03f * 2400;
         // The value 64 is the ring's radius, so the first particle sits at x = 36.
         Set(e.origin, 100 - 64, 200, 300);   // the starting angle is a whole division: 0
         Set(e.velocity, 0, 0, 150);
     }},
    {PE_TRAIL, 2, [](First& e) {
         // The trail runs from O to V, a way of (-90, -180, -270) and about 336.75 long. Points 10
         // units apart at 0, 10, ..., 330 make 34, with 2 particles at each as the value asks. The
         // step of 10 units along the way doubles as the base velocity.
         f32 len = std::sqrt(90.0f * 90 + 180.0f * 180 + 270.0f * 270);
         f32 step[3] = {-900 / len, -1800 / len, -2700 / len};
         e.count = 2 * 34, e.type = 15, e.life = 0.5f, e.gravity = -0.1f * 2400;
         Set(e.origin, 100, 200, 300);
         for (i32 k = 0; k < 3; k++) e.velocity[k] = step[k] + 0.5f * (f32)(Draw(k) - 128);
     }},
    {PE_SMOKE_RISER, 0, [](First& e) {
         e.count = 2 + (Draw(0) & 3), e.type = 24, e.life = 1.5f, e.gravity = -0.04f * 2400;
         Set(e.origin, 100 + J(1, 30), 200 + J(2, 30), 300 + J(3, 40));
         Set(e.velocity, 10, 20, 30);
     }},
    {PE_SMOKE_TRAIL, 0, [](First& e) {
         // Five groups of 15 to 30 particles with three draws per particle; k has to skip those
         // draws to find the next group's size.
         i32 k = 0, total = 0;
         for (i32 g = 0; g < 5; g++) {
             i32 n = 15 + (Draw(k++) & 15);
             total += n;
             k += 3 * n;
         }
         e.count = total, e.type = 5, e.life = 1.5f, e.gravity = -0.04f * 2400;
         // The centre is O + 2 * V. The spread is doubled before the whole division, which
         // matters: a draw of 143 gives 15 * 2 / 20 = 1, while 15 / 20 * 2 would give 0.
         Set(e.origin, 120 + (f32)((Draw(1) - 128) * 2 / 20), 240 + (f32)((Draw(2) - 128) * 2 / 20),
             360 + (f32)((Draw(3) - 128) * 2 / 30));
         Set(e.velocity, 20, 0, 0);
     }},
    {PE_SPRAY_HEAVY, 2, [](First& e) {
         e.count = 2, e.type = 26, e.life = 0.75f, e.gravity = 2400;
         Set(e.origin, 100, 200, 300);
         for (i32 k = 0; k < 3; k++) e.velocity[k] = V[k] + 0.02f * (f32)(Draw(k) - 128);
     }},
    {PE_MARKER, 2, [](First& e) {
         e.count = 1, e.type = 27, e.life = 2;
         Set(e.origin, 100, 200, 300);
         Set(e.velocity, 10, 20, 30);
     }},
    {PE_SPRAY_FLOAT, 2, [](First& e) {
         e.count = 2, e.type = 28, e.life = 1.5f;
         Set(e.origin, 100, 200, 300);
         for (i32 k = 0; k < 3; k++) e.velocity[k] = V[k] + 0.01f * (f32)(Draw(k) - 128);
     }},
    {PE_PICTURE_RISE, 4, [](First& e) {
         f32 p[3];
         FirstPlace(10, p);
         e.count = 4, e.type = 0, e.life = 20, e.colour = 7;
         // The pixel starts 25 to 100 units below its place and climbs there over its life of 20.
         Set(e.origin, p[0], p[1], p[2] - 25 - 75 * FDraw(0));
         for (i32 k = 0; k < 3; k++) e.velocity[k] = (p[k] - e.origin[k]) / 20;
     }},
    {PE_VORTEX, 50, [](First& e) {
         // The distance is a share of the value 50, and the second draw is used directly as an
         // angle in radians.
         f32 d = (f32)Draw(0) * 50 / 255;
         f32 angle = (f32)Draw(1);
         e.count = 50, e.type = 31, e.life = 1, e.gravity = 0;   // the twist is a whole division: 0
         Set(e.origin, 100 + d * Cos(angle), 200 + d * Sin(angle), 300);
         // For this type the velocity field is the point the particle homes in on, which is V, and
         // not a speed.
         Set(e.velocity, 10, 20, 30);
     }},
    {PE_SWARM, 2, [](First& e) {
         e.count = 20, e.type = 32, e.life = 2, e.gravity = 10;   // V.y particles within V.x
         Set(e.origin, 100, 200, 300);
         // The velocity field holds the centre the swarm wanders about, which is O, while V
         // supplies the radius and the count.
         Set(e.velocity, 100, 200, 300);
     }},
    {PE_DIAGONAL, 0, [](First& e) {
         e.count = Groups(6, 20, 15, 6), e.type = 34, e.life = 3, e.gravity = 0.08f * 2400;
         // The first group is centred 10 units below O in x and y. Those two offsets keep their
         // fraction, the vertical one is a whole division.
         Set(e.origin, 90 + 0.1f * (f32)(Draw(1) - 128), 190 + 0.1f * (f32)(Draw(2) - 128), 300 + J(3, 20));
         Set(e.velocity, (f32)(Draw(4) - 128) * 0.25f, (f32)(Draw(5) - 128) * 0.25f, (f32)(Draw(6) - 64));
     }},
    {PE_CURTAIN, 0, [](First& e) {
         e.count = Groups(25, 20, 15, 6), e.type = 35, e.life = 1, e.gravity = 0.08f * 2400;
         // The first group is centred at y = 200 - 25. Here x and z use whole division and y does
         // not.
         Set(e.origin, 100 + J(1, 10), 175 + 0.1f * (f32)(Draw(2) - 128), 300 + J(3, 20));
         Set(e.velocity, (f32)(Draw(4) - 128) * 0.25f, (f32)(Draw(5) - 128) * 0.25f, (f32)(Draw(6) - 64));
     }},
    {PE_DRIFT, 0, [](First& e) {
         e.count = 90, e.type = 36, e.life = 1, e.gravity = 0.08f * 2400;
         Set(e.origin, 100 + (f32)((Draw(0) - 8) / 40), 200 + (f32)((Draw(1) - 8) / 40), 300 + J(2, 10));
         Set(e.velocity, (f32)((Draw(3) - 32) / 10), (f32)((Draw(4) - 32) / 10), (f32)(Draw(5) - 64));
     }},
    {PE_PICTURE_SPARKLE, 4, [](First& e) {
         FirstPlace(10, e.origin);
         e.count = 4, e.type = 37, e.life = 20, e.colour = 8;
     }},
    {PE_CLUSTER, 0, [](First& e) {
         e.count = 5, e.type = 38, e.life = 1, e.gravity = 0.08f * 2400;
         Set(e.origin, 100 + J(0, 10), 200 + J(1, 10), 300 + J(2, 20));
         Set(e.velocity, (f32)(Draw(3) - 128) * 0.25f, (f32)(Draw(4) - 128) * 0.25f, (f32)(Draw(5) - 64));
     }},
    {PE_BEAM, 8, [](First& e) {
         // The beam runs from O to V along d. U is d with x and y swapped, one of them negated,
         // and z kept; W is the cross product of d and U. The two span the rings around the beam.
         f32 D[3] = {-90, -180, -270};
         f32 L = std::sqrt(90.0f * 90 + 180.0f * 180 + 270.0f * 270);
         f32 d[3] = {D[0] / L, D[1] / L, D[2] / L};
         f32 U[3] = {d[1], -d[0], d[2]};
         f32 W[3] = {d[1] * U[2] - d[2] * U[1], d[2] * U[0] - d[0] * U[2], d[0] * U[1] - d[1] * U[0]};
         // The ring radius follows a parabola: the value 8 at the middle ring, m = 0, and about
         // 0.036 at either end. The length of 336.75 gives 337 rings with 5 particles each, 1685
         // in all.
         f32 rho = 8 - 4 * 8 / (L * L) * 168 * 168;   // rings m = -168, ..., 168
         f32 q = 6.28f * FDraw(0);
         e.count = 5 * 337, e.type = 42, e.life = 0, e.gravity = 0.03f * 2400;
         for (i32 k = 0; k < 3; k++) {
             f32 off = rho * (Cos(q) * U[k] + Sin(q) * W[k]);
             e.origin[k] = O[k] + off;
             // A particle drifts along the beam at just under 100 and is drawn back toward the
             // axis at four times its offset per second.
             e.velocity[k] = d[k] * (L / 337) * 100 - 4 * off;
         }
     }},
    {PE_SPLASH, 0, [](First& e) {
         // One draw sets the speed and the next a small angle about +x: a draw of 168 gives 40 *
         // 0.00125 = 0.05 radians.
         f32 s = 100 + (f32)Draw(0), q = 0.00125f * (f32)(Draw(1) - 128);
         e.count = 10, e.type = 43, e.life = 0.5f, e.gravity = 0.2f * 2400;
         Set(e.origin, 100, 200, 300);
         Set(e.velocity, 10 + s * Cos(q), 20 + s * Sin(q), 30 + 0.5f * (f32)(Draw(2) - 128));
     }},
    {PE_IMPLODE, 3, [](First& e) {
         i32 k = 0;
         f32 d[3];
         // Offsets outside a sphere of radius 128 are thrown away and three new draws taken: (100,
         // 100, 0) has the squared length 20000, above 16384. The number of draws used is
         // therefore not fixed.
         do {
             for (i32 a = 0; a < 3; a++) d[a] = (f32)(Draw(k++) - 128);
         } while (d[0] * d[0] + d[1] * d[1] + d[2] * d[2] > 16384);
         e.count = 3, e.type = 44, e.life = 0.2f;
         // At -4 * d over a life of 0.2 the particle covers four fifths of the way to O.
         for (i32 a = 0; a < 3; a++) e.origin[a] = O[a] + d[a], e.velocity[a] = -4 * d[a];
     }},
    {PE_SHOCKWAVE, 1, [](First& e) {
         // The first ring has n particles with three draws each, so the draw that sizes the second
         // batch is number 1 + 3 * n. That size is rounded up: a draw of 50 gives 30 + 2.5, hence
         // 33. The angle q is a random part of one slot of the ring, and h shifts the particle
         // along its radius.
         i32 n = 64 + (Draw(0) >> 3);
         f32 q = ((f32)Draw(1) / 255.0f) * (6.2831855f / (f32)n);
         f32 h = (f32)(Draw(2) - 128) / 30.0f;
         e.count = n + (i32)std::ceil(30 + (f32)Draw(1 + 3 * n) / 20.0f), e.type = 45, e.life = 1;
         Set(e.origin, 100 + h * Cos(q), 200 + h * Sin(q), 300 + (f32)(Draw(3) - 128) / 20.0f);
         Set(e.velocity, 10 + 500 * Cos(q), 20 + 500 * Sin(q), 30);
     }},
};

// Puts the fake picture behind the global lookup for the duration of a test. TearDown has to put
// the real lookup back, or later tests in the same program would still see the fake frame.
class EffectTest : public ParticleTest {
protected:
    void SetUp() override {
        ParticleTest::SetUp();
        rv_EffectPicture = FramePicture;
    }
    void TearDown() override {
        rv_EffectPicture = SEQ_FramePicture;
        ParticleTest::TearDown();
    }
};

TEST_F(EffectTest, TheFirstParticleOfEveryRecipe) {
    for (const Recipe& r : kRecipes) {
        SCOPED_TRACE(testing::Message() << "effect " << r.effect << " value " << r.value);
        First e;
        // The expectation is worked out before the random index is reset, so the effect itself
        // begins at draw 0. The pool is emptied per recipe so that the first particle lands in
        // record 0.
        r.expect(e);
        RV_InitParticles();
        M_SetRandomIndex(0);
        RV_SpawnParticleEffect(O, r.effect, (i32)C, V, r.value);
        // An ASSERT, because with a wrong count the comparisons below would say little; it also
        // ends the loop, so later recipes go unchecked after a failure here.
        ASSERT_EQ(rv_NumActiveParticles, e.count);
        if (!e.count) continue;
        const Particle& p = rv_Particles[0];
        EXPECT_EQ(p.type, e.type);
        EXPECT_EQ(p.colour, e.colour);
        EXPECT_NEAR(p.life, e.life, 1e-5f);
        EXPECT_NEAR(p.gravity, e.gravity, 1e-4f);
        for (i32 k = 0; k < 3; k++) {
            EXPECT_NEAR(p.origin[k], e.origin[k], 2e-3f) << "origin " << k;
            // The tolerance grows with the speed: 0.002 for a particle at rest, about 1 for one
            // moving at 500.
            EXPECT_NEAR(p.velocity[k], e.velocity[k], 2e-3f * (1 + std::fabs(e.velocity[k]))) << "velocity " << k;
        }
    }
}

// These effects put nothing in the pool themselves; they fill a thinker slot that emits when the
// particles are updated. PE_RISER_EMITTER takes its life from the value, here 6, and FLT_MAX
// stands for an emitter that does not run out.
TEST_F(EffectTest, EmitterEffectsStartTheirThinker) {
    struct Case {
        i32 effect;
        f32 life;
    } cases[] = {{PE_FOUNTAIN, 3},        {PE_SMOKER, FLT_MAX},       {PE_RISER_EMITTER, 6},
                 {PE_SMOKE_EMITTER, 7},   {PE_SQUARE_EMITTER, 5},     {PE_SPRAY_EMITTER, 7},
                 {PE_SWIRL_EMITTER, FLT_MAX}, {PE_SWIRL_EMITTER2, FLT_MAX}, {PE_COLUMN_EMITTER, 2},
                 {PE_COLUMN_BURST_EMITTER, 2}};
    for (const Case& c : cases) {
        RV_InitParticles();
        // The colour 259 is cut to its low byte, 259 - 256 = 3, which is checked below.
        RV_SpawnParticleEffect(O, c.effect, 259, V, 6);
        EXPECT_EQ(rv_NumActiveParticles, 0) << c.effect;
        const ParticleThinker& t = rv_ParticleThinkers[0];
        EXPECT_EQ(t.type, c.effect);
        EXPECT_FLOAT_EQ(t.life, c.life) << c.effect;
        EXPECT_EQ(t.colour, 3u);
        EXPECT_FLOAT_EQ(t.param, 6);
        EXPECT_FLOAT_EQ(t.vector[1], 20);
        EXPECT_FLOAT_EQ(t.origin[2], 300);
    }
}

// The same value 2.6 gives 3 particles in the default mode and 2 after SYS_SetFPUSingle, where the
// fraction is dropped. The default mode is put back before the result is checked so that it can't
// leak into other tests.
TEST_F(EffectTest, CountsFromTheValueFollowTheFramesRounding) {
    RV_SpawnParticleEffect(O, PE_SPRAY, 1, V, 2.6f);
    EXPECT_EQ(rv_NumActiveParticles, 3);
    RV_InitParticles();
    SYS_SetFPUSingle();
    RV_SpawnParticleEffect(O, PE_SPRAY, 1, V, 2.6f);
    SYS_SetFPUDefault();
    EXPECT_EQ(rv_NumActiveParticles, 2);
}

// The vector and the value are chosen to reach zero lengths, zero lives, missing frames and counts
// beyond the pool. Effect 300 shows that the low byte is taken before the range check: it runs as
// 44, the implosion, with 2 particles. Effect 47 is refused.
TEST_F(EffectTest, RefusalsAndGuards) {
    struct Case {
        const char* what;
        i32 effect;
        f32 vector[3];
        f32 value;
        i32 count;
    } cases[] = {
        {"number above 46", 47, {10, 20, 30}, 5, 0},
        {"low byte of 300 is 44", 300, {0, 0, 0}, 2, 2},
        {"trail to its own origin", PE_TRAIL, {100, 200, 300}, 3, 0},
        {"trail of 25 units", PE_TRAIL, {125, 200, 300}, 3, 9},
        {"beam of no length", PE_BEAM, {100, 200, 300}, 8, 0},
        {"a frame outside the table", PE_PICTURE_SCATTER, {0, 0, 0}, 5, 0},
        {"picture with a life of 0", PE_PICTURE_CLOUD, {0, 0, 0}, 4, 4},
        {"spray of a huge count", PE_SPRAY, {0, 0, 0}, 1e9f, RV_MAXPARTICLES},
        {"negative count", PE_SPRAY_HEAVY, {0, 0, 0}, -5, 0},
        {"swarm of a huge count", PE_SWARM, {40, 1e9f, 0}, 2, RV_MAXPARTICLES},
        {"implosion of NaN", PE_IMPLODE, {0, 0, 0}, std::nanf(""), 0},
    };
    for (const Case& c : cases) {
        RV_InitParticles();
        RV_SpawnParticleEffect(O, c.effect, 1, c.vector, c.value);
        EXPECT_EQ(rv_NumActiveParticles, c.count) << c.what;
        // Walks the active list to its end at -1. A zero life or length must not leave an infinite
        // or NaN velocity in the pool, as a division by it would.
        for (i32 i = rv_ActiveParticles; i >= 0; i = rv_Particles[i].next)
            for (i32 k = 0; k < 3; k++) ASSERT_TRUE(std::isfinite(rv_Particles[i].velocity[k])) << c.what;
    }
    // The trail of 25 units: three points 10 units apart.
    RV_InitParticles();
    const f32 to[3] = {125, 200, 300};
    // With a value of 1 there is one particle per point, so records 0, 1 and 2 are the points
    // themselves.
    RV_SpawnParticleEffect(O, PE_TRAIL, 1, to, 1);
    EXPECT_FLOAT_EQ(rv_Particles[0].origin[0], 100);
    EXPECT_FLOAT_EQ(rv_Particles[1].origin[0], 110);
    EXPECT_FLOAT_EQ(rv_Particles[2].origin[0], 120);
}

// Once the pool is full, a spawn overwrites the newest record, so of the 3000 particles the first
// 2043 keep their records and the remaining 957 pass through the last one. The effect must leave
// the same records, links and random index as the plain loop does.
TEST_F(EffectTest, ATrailOverflowingThePoolEndsAsSpawningEveryParticleWould) {
    // 100 points of 30 particles: 3000 into a pool of 2048 holding 5 already.
    const f32 to[3] = {100 + 995, 200, 300};
    // Both runs need an identical start: the same five older particles and the same random index.
    auto prefill = [] {
        RV_InitParticles();
        for (i32 i = 0; i < 5; i++) RV_SpawnParticle(PE_SINGLE, O, nullptr, 1, 1, 0);
        M_SetRandomIndex(17);
    };
    prefill();
    RV_SpawnParticleEffect(O, PE_TRAIL, 2, to, 30);
    std::vector<Particle> fast(rv_Particles, rv_Particles + RV_MAXPARTICLES);
    // Saved now, because the second run uses the same globals.
    i32 fastIndex = M_GetRandomIndex(), fastHead = rv_ActiveParticles;
    prefill();
    for (i32 i = 0; i < 100; i++)
        for (i32 j = 0; j < 30; j++) {
            f32 p[3] = {O[0] + (f32)i * 10, O[1], O[2]};
            f32 vel[3];
            // Three draws per particle in x, y, z order. Skipped particles still have to advance
            // the index, which the comparison below checks.
            for (i32 k = 0; k < 3; k++) vel[k] = (k == 0 ? 10.0f : 0.0f) + 0.5f * (f32)(M_Random() - 128);
            RV_SpawnParticle(PE_NONE, p, vel, 2, 0.5f, -0.1f);
        }
    EXPECT_EQ(M_GetRandomIndex(), fastIndex);
    EXPECT_EQ(rv_ActiveParticles, fastHead);
    EXPECT_EQ(memcmp(fast.data(), rv_Particles, sizeof(Particle) * RV_MAXPARTICLES), 0);
    // The newest record ends up holding the last point, 99 steps of 10 from the origin.
    EXPECT_FLOAT_EQ(rv_Particles[fastHead].origin[0], 100 + 990);
}

TEST_F(EffectTest, AConvergingPixelDrawnWithZeroLifeGetsAFiniteVelocity) {
    i32 zero = -1;
    // Finds the first draw that is 0. Setting the index there makes it the effect's next draw,
    // hence a life of 0.5 * 0 = 0, for which 1 / life has no finite value.
    for (i32 k = 0; k < 256 && zero < 0; k++)
        if (Draw(k) == 0) zero = k;
    if (zero < 0) GTEST_SKIP() << "the random table holds no 0";
    M_SetRandomIndex(zero);
    RV_SpawnParticleEffect(O, PE_PICTURE_CONVERGE, 0, V, 4);
    EXPECT_EQ(rv_Particles[0].life, 0);
    for (i32 k = 0; k < 3; k++) EXPECT_TRUE(std::isfinite(rv_Particles[0].velocity[k]));
}

TEST_F(EffectTest, ArgumentKinds) {
    for (i32 t = 0; t < 60; t++) {
        // The loop runs past 46, the last effect number, so unknown numbers are required to give 2
        // as well.
        i32 expect = (t == 1 || t == 2 || t == 5 || t == 7 || t == 8) ? 0 : (t == 0 || t == 14 || t == 16) ? 1 : 2;
        EXPECT_EQ(RV_ParticleEffectArgKind(t), expect) << t;
    }
}

// A player looking along +x from the origin: all five planes face +x, at distance 0.
PlayerSlot Looker(f32 lowest) {
    PlayerSlot p{};
    p.farZ = lowest;
    for (ViewPlane& v : p.view) v = {{1, 0, 0}, 0, {0, 0}};
    return p;
}

// The cases bracket each limit. A spark 7 behind is seen and one 10 behind is not. At height 0 its
// top is at 4, which a lowest height of 4 hides and 3.9 shows, so the comparison is strict. The
// fountain is reported visible whatever the planes and height say.
TEST_F(EffectTest, Visibility) {
    struct Case {
        const char* what;
        i32 effect;
        f32 origin[3];
        f32 lowest;
        i32 visible;
    } cases[] = {
        {"smoke emitter 300 behind", PE_SMOKE_EMITTER, {-300, 0, 0}, -1000, 1},
        {"spark 10 behind", PE_SPARK, {-10, 0, 0}, -1000, 0},
        {"spark 7 behind", PE_SPARK, {-7, 0, 0}, -1000, 1},
        {"top at the lowest visible height", PE_SPARK, {10, 0, 0}, 4, 0},
        {"top above it", PE_SPARK, {10, 0, 0}, 3.9f, 1},
        {"fountain far behind", PE_FOUNTAIN, {-1e6f, 0, 0}, 1e9f, 1},
        {"number above 46, 2 behind", 99, {-2, 0, 0}, -1000, 0},
        {"sprinkle reaches by its height", PE_SPRINKLE, {-90, 0, 0}, -1000, 1},
    };
    for (const Case& c : cases) {
        PlayerSlot p = Looker(c.lowest);
        EXPECT_EQ(RV_ParticleEffectVisible(c.effect, &p, c.origin, V, 0), c.visible) << c.what;
    }
}

}  // namespace
