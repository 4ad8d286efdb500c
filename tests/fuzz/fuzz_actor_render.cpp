// Fuzzes the actor pass: the input is a client actor record as an update leaves it (every field the
// network sets), the picture its frame shows, the eye, a floor face below it or none, and whether the
// frame is drawn in software or through Direct3D. The actor is rendered, its queue drawn, and the
// frame and depth buffer must stay the only memory written.
#include "fuzz_support.h"
#include <cstring>
#include <vector>
#include "client/client.h"
#include "core/bytes.h"
#include "display/display.h"
#include "game/game.h"
#include "platform/platform.h"
#include "render/dr_draw.h"
#include "render/render.h"
#include "render/rv_frame.h"
#include "render/rv_raster.h"
#include "render/rv_setup.h"
#include "render/rv_sprite.h"
#include "world/world.h"

namespace {

constexpr i32 W = 64, H = 48, MAXSIDE = 80;

u8 g_Frame[W * H];
u16 g_Depth[W * H];
u8* g_Rows[H];
u16* g_ZRows[H];
i32 g_Edges[2 * H];
u8 g_Colormap[64 * 256], g_Trans[65536], g_Tint[256];
std::vector<u8> g_Pic(sizeof(Pic) + MAXSIDE * MAXSIDE);
bool g_HasPic = true;
ClientActor g_Actors[MAX_ACTORS];
ClientActorExtra g_Extras[MAX_ACTORS];
MapFace g_Floor;
MapTexSystem g_FloorAxes;
u8 g_LightMap[2 * 4 + 16];

const Pic* FuzzPicture(i32) { return g_HasPic ? (const Pic*)g_Pic.data() : nullptr; }
bool Setup() { return SetupRenderSprite(); }
bool Render(i32 kind) { return RenderSprite(kind); }
void Polyobj(ClientActor* a) { RV_DrawPolyobj(a); }
const RvSpriteStage kStage = {FuzzPicture, Setup, Render, Polyobj};

u8 HWFind(i32, i32) { return 0; }
u32 HWCache(i32, i32, i32, i32, const u8*) { return 1; }
void HWDraw(const VidTLVertex*, i32) {}
const RvSpriteVideo kVideo = {HWFind, HWCache, HWDraw, HWDraw};

void StartOnce() {
    static bool started = false;
    if (started) return;
    started = true;
    FuzzStartCore("fuzz_actor_render");
    for (i32 y = 0; y < H; y++) g_Rows[y] = g_Frame + y * W, g_ZRows[y] = g_Depth + y * W;
    for (i32 i = 0; i < 64 * 256; i++) g_Colormap[i] = (u8)(i * 7);
    for (i32 i = 0; i < 65536; i++) g_Trans[i] = (u8)(i ^ (i >> 8));
    for (i32 i = 0; i < 256; i++) g_Tint[i] = (u8)(255 - i);
    rv_ColorMap = g_Colormap;
    rv_TransTable = g_Trans;
    for (i32 t = 1; t < 10; t++) rv_TranslationTables[t] = g_Tint;
    rv_RenderOffset = g_Rows;
    rv_ZBufferOffset = g_ZRows;
    rv_SpanList = (u8*)g_Edges;
    rv_ViewWidth = W, rv_ViewHeight = H;
    rv_fov = 1.5f;
    rv_XScale = rv_YScale = rv_ProjScaleMax = W / 1.5f;
    rv_XCenter = W * 0.5f - 0.5f, rv_YCenter = H * 0.5f - 0.5f;
    rv_XScaleInv = rv_YScaleInv = 1 / rv_XScale;
    RV_AllocSpanLists();
    cl_Actors = g_Actors;
    cl_ActorExtras = g_Extras;
    rv_SpriteStage = &kStage;
    rv_SpriteVideo = &kVideo;
    // A floor face with a 4 x 2 light map, one cell per 16 units from the origin.
    u8 raw[8] = {10, 200, 255, 30, 0, 90, 140, 70};
    RV_EncodeLightMap(raw, 4, 2, g_LightMap);
    g_FloorAxes = MapTexSystem{{1, 0, 0}, {0, 1, 0}, 0};
    g_Floor.lightMap = g_LightMap;
    g_Floor.lightWidth = 4, g_Floor.lightHeight = 2;
    g_Floor.texSystem = &g_FloorAxes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    StartOnce();
    ByteReader r = BR_Reader(data, (u32)size);
    ClientActor a = {};
    BR_Bytes(&r, &a, sizeof(a));
    u32 lightBits = BR_U32(&r), floorDist = BR_U32(&r);
    f32 eye[3] = {BR_F32(&r), BR_F32(&r), BR_F32(&r)};
    f32 yaw = BR_F32(&r), pitch = BR_F32(&r);
    i16 w = BR_I16(&r), h = BR_I16(&r), hx = BR_I16(&r), hy = BR_I16(&r);
    u8 mode = BR_U8(&r);
    if (!r.ok) return 0;
    Pic pic = {(i16)(w % MAXSIDE), (i16)(h % MAXSIDE), hx, hy};
    g_HasPic = !(mode & 1);
    memcpy(g_Pic.data(), &pic, sizeof(pic));
    for (size_t i = sizeof(Pic); i < g_Pic.size(); i++) g_Pic[i] = (u8)(i * 13 + mode);

    i32 slot = (mode >> 1) & 7;   // a client actor, or (7) a client effect's record outside the table
    ClientActor effect = a;
    ClientActorExtra effectExtra = {};
    ClientActor* actor = slot < 7 ? &g_Actors[slot] : &effect;
    ClientActorExtra* extra = slot < 7 ? &g_Extras[slot] : &effectExtra;
    if (slot < 7) *actor = a, *extra = ClientActorExtra{};
    extra->lightBits = lightBits;
    if (mode & 0x10) {
        extra->floorFace = &g_Floor;
        memcpy(&extra->floorDist, &floorDist, 4);
        g_Floor.flags = (mode & 0x20) ? FF_LIQUID : (mode & 0x40) ? FF_FULLBRIGHT : 0;
    }
    for (i32 k = 0; k < 3; k++) rv_ViewOrigin[k] = eye[k];
    rv_ViewYaw = yaw, rv_ViewPitch = pitch, rv_ViewRoll = 0;
    RV_SetupView();
    RV_ClearSpanBuffer();
    vid_D3DActive = (mode & 0x80) ? 1 : 0;
    rv_NumSprites = 0;
    if (!vid_D3DActive) PLAT_FPUTruncate();
    RV_RenderActor(actor, extra);
    RV_DrawSprites();
    PLAT_FPUNearest();
    vid_D3DActive = 0;
    rv_NumSprites = 0;
    return 0;
}
