/*
 * Draws views of a level for tests, either into a frame buffer the harness owns or through the
 * display layer. Start comes first, then SetScreen or StartDisplay to give the renderer its rows,
 * then LoadLevel and Place, and then any number of frames. The renderer works on globals, some of
 * which point into this object's vectors, so Stop has to run before the harness goes away. Fresh
 * frames first rewind the animated state through ResetClock, which relies on the light intensities
 * LoadLevel saved.
 */
#include "support/view_harness.h"
#include <unistd.h>
#include <algorithm>
#include <cstring>
#include <fstream>
#include "core/common.h"
#include "core/console.h"
#include "core/res.h"
#include "core/zone.h"
#include "display/display.h"
#include "game/game.h"
#include "host/host.h"
#include "render/render.h"
#include "render/rv_raster.h"
#include "net/net.h"
#include "platform/plat_display.h"
#include "render/rv_setup.h"
#include "render/rv_surf.h"
#include "support/cinder_test.h"
#include "world/world.h"

namespace cinder {

void StartSurfaceCache() {
    static bool started = false;
    if (started) return;
    started = true;
    constexpr i32 size = 524288;
    u8* block = (u8*)MM_Malloc(size, "surface cache");
    i32 bytes = size;
    // MM_InitZone is passed no size, so the block's size is written into its first four bytes
    // beforehand.
    memcpy(block, &bytes, 4);
    MM_InitZone(block);
    rv_CacheZone = (MemZone*)block;
}

bool ViewHarness::Start(const std::string& gameDir) {
    StartCore(16);
    StartSurfaceCache();
    if (chdir(gameDir.c_str()) != 0) return false;
    RES_Init();
    static bool initialised = false;
    // The tables locked by an earlier start went with its resources.
    if (initialised) RV_LoadColourTables();
    else RV_Init();
    initialised = true;
    RV_InitLiquids();
    InitClampTextures();
    // The frame measures heights for the console player: slot 0, the local client's node.
    P_ClearAll();
    net_ClientNode = 1;
    P_AddSlot(1, 1, 0);
    void* data = nullptr;
    i32 id = RES_LockGameData("morvane.pal", &data);
    // 256 colours of three bytes each. If the resource is missing or short the palette stays black
    // and Start still succeeds.
    palette.assign(768, 0);
    if (data && RES_GetSize(id) >= 768) memcpy(palette.data(), data, 768);
    return true;
}

void ViewHarness::SetScreen(i32 w, i32 h) {
    width = w;
    height = h;
    frame.assign((size_t)w * (size_t)h, 0);
    rows.resize((size_t)h);
    // Assigning the frame may move its storage, so every row pointer is rebuilt. At a width of
    // 320, row 2 starts at byte 640.
    for (i32 y = 0; y < h; y++) rows[(size_t)y] = frame.data() + (size_t)y * (size_t)w;
    vid_ScreenWidth = w;
    vid_ScreenHeight = h;
    vid_ScreenOffset = rows.data();
    // Size equal to target with zero speed keeps the view window from changing size between
    // frames.
    rv_ViewSize = rv_ViewSizeTarget = 1.0f;
    rv_ViewSizeSpeed = 0;
    RV_SetupViewport();
    RV_UpdateRenderOffsets();
}

bool ViewHarness::LoadLevel(const char* name) {
    // The previous level is released first, so a failed load leaves none in place.
    RES_FreeLevel();
    RV_ClearWorld();
    if (!RV_LoadMap(name)) return false;
    BuildFaceCellGrid();
    dimmers.clear();
    for (i32 i = 0; i < rv_NumDimmers; i++) dimmers.push_back(rv_Dimmers[i].intensity);
    return true;
}

void ViewHarness::Place(const ViewPose& pose) {
    memcpy(rv_ViewOrigin, pose.origin, sizeof(rv_ViewOrigin));
    rv_ViewYaw = pose.yaw;
    rv_ViewPitch = pose.pitch;
    rv_ViewRoll = pose.roll;
}

void ViewHarness::ResetClock() {
    rv_LiquidTime = 0;
    M_SetRandomIndex(0);
    for (i32 i = 0; i < rv_NumDimmers && i < (i32)dimmers.size(); i++) rv_Dimmers[i].intensity = dimmers[(size_t)i];
    for (LightStyle& s : rv_LightStyles) s.intensity = s.timer = 0;
    RV_InitLightStyles();
    // Surfaces cached under the earlier lighting would otherwise be reused in the next frame.
    for (i32 i = 0; i < rv_NumFaces; i++) RV_InvalidateSurface(&rv_Faces[i]);
}

void ViewHarness::Render(bool fresh) {
    if (fresh) ResetClock();
    // The client clears what the world may leave uncovered; the harness always does.
    std::fill(frame.begin(), frame.end(), (u8)0);
    // A new view window's depth buffer holds whatever its block held before.
    if (fresh && rv_ZBuffer) memset(rv_ZBuffer, 0, (size_t)rv_ViewWidth * (size_t)rv_ViewHeight * 2);
    // A fixed step rather than measured time, so frames do not depend on the machine's speed.
    host_FrameTime = 1.0f / 72;
    RV_ClearFrameCounters();
    RV_RenderView();
}

std::vector<u8> ViewHarness::PCX() const {
    // Run-length coding can at worst double a byte, and the header and palette take 897 bytes
    // more; 320 by 200 reserves 129000.
    std::vector<u8> out((size_t)width * (size_t)height * 2 + 1000);
    u32 n = M_EncodePCX(out.data(), width, height, rows.data(), palette.data());
    out.resize(n);
    return out;
}

bool ViewHarness::WritePCX(const std::string& path) const {
    std::vector<u8> bytes = PCX();
    std::ofstream f(path, std::ios::binary);
    f.write((const char*)bytes.data(), (std::streamsize)bytes.size());
    return (bool)f;
}

bool ViewHarness::SetMode(i32 mode) {
    char line[32];
    snprintf(line, sizeof(line), "vid_setmode %d", mode);
    CON_ExecuteCommand(line, 0);
    // The mode is compared only after the frame's queued commands have run. If it was not set,
    // width and height keep their old values.
    CON_RunFrameCommands();
    if (disp_CurrentMode != mode) return false;
    width = vid_ScreenWidth;
    height = vid_ScreenHeight;
    return true;
}

bool ViewHarness::StartDisplay(i32 mode) {
    // The system's row table replaces the harness's, which is not the zone's to free.
    if (vid_ScreenOffset == rows.data()) vid_ScreenOffset = nullptr;
    PLAT_DDTestReset();
    DISP_Init();
    VID_Init();
    // Set before the mode is tried, so StopDisplay still shuts everything down when the mode is
    // refused.
    displayUp = true;
    return SetMode(mode);
}

void ViewHarness::StopDisplay() {
    if (!displayUp) return;
    VID_Shutdown();
    DISP_Shutdown();
    PLAT_DDTestReset();
    displayUp = false;
}

// Unlike Render, this leaves the harness's own frame alone, and it clears the depth buffer only
// when Direct3D is not active.
void ViewHarness::RenderPresented(bool fresh) {
    if (fresh) ResetClock();
    if (fresh && !vid_D3DActive && rv_ZBuffer) memset(rv_ZBuffer, 0, (size_t)rv_ViewWidth * (size_t)rv_ViewHeight * 2);
    host_FrameTime = 1.0f / 72;
    RV_ClearFrameCounters();
    // As the host's frame does: the rows of a software frame are known once it is begun.
    DISP_BeginFrame();
    RV_UpdateRenderOffsets();
    RV_RenderView();
    DISP_EndFrame();
    i32 w = 0, h = 0;
    const u32* f = PLAT_DisplayLastFrame(&w, &h);
    // The pixels are copied out; with no presented frame the result is empty rather than the
    // previous picture.
    if (f) presented.assign(f, f + (size_t)w * (size_t)h);
    else presented.clear();
}

void ViewHarness::Stop() {
    StopDisplay();
    RES_FreeLevel();
    RV_ClearWorld();
    // The row table may be this object's own, so the global must not keep pointing at it.
    vid_ScreenOffset = nullptr;
    vid_ScreenWidth = vid_ScreenHeight = 0;
    rv_NumLiquids = 0;
    rv_NumClamps = 0;
    P_ClearAll();
    net_ClientNode = 0;
    RestoreWorkingDir();
}

}  // namespace cinder
