// The flat video-driver interface: the one mode list and the one driver, and the cache of the 2D and
// sprite textures by key. Almost everything does nothing while there is no driver.
#include <cstdio>
#include <cstdlib>
#include <map>
#include <utility>
#include "core/console.h"
#include "display/display.h"
#include "display/vid_driver.h"
#include "game/game.h"
#include "host/host.h"
#include "host/sys.h"

// Holds the mode list and the driver in file-level pointers and passes each flat call on to them
// after a null test. VD_CreateModeList has to run before VD_SetMode, which deletes the old driver
// with its textures, builds the new one and records the screen size. A software driver hands out
// locked frame memory between VD_BeginFrame and VD_EndFrame, while a Direct3D driver gets
// polygons. Cached textures are looked up first, created on a miss, and then drawn through
// VD_CurrentTexture.
constexpr i32 MIN_TEXTURE_MEMORY = 500000;
// Bits 23 .. 28 of key 2 hold the translation; bits 29 and 30 belong to the wide halves of pictures.
constexpr u32 TRANSLATION_MASK = 0x3F;
// The mask shifted by 23 covers 0x1F800000, so translation 3 becomes 0x01800000.
constexpr i32 TRANSLATION_SHIFT = 23;

static VidModeList* vd_ModeList;
static VidDriver* vd_Driver;
// The same object as vd_Driver, seen through its base class and not owned separately. It is set
// only at the end of VD_SetMode, so texture and drawing calls do nothing while a driver is still
// being tried.
VidDriverBase* vd_Slots;
i32 vd_ScreenWidth, vd_ScreenHeight;
// Set by the last successful lookup or by caching, and read by VD_DrawTexPoly and
// VD_DrawTexPolyBlend.
u32 VD_CurrentTexture;
static u8 vd_FrameWasOpen;
static std::map<std::pair<u32, u32>, u32> vd_TextureMap;

const VidModeList* VD_ModeList() { return vd_ModeList; }
VidDriver* VD_Driver() { return vd_Driver; }

static bool Direct3D() { return vd_Driver && vd_Driver->IsDirect3D(); }

// Emptying the map frees every texture it holds.
static void ClearTextureMap() {
    // The handles belong to the driver, so they can only be freed while it exists; zero handles
    // are skipped.
    if (vd_Slots)
        for (auto& e : vd_TextureMap)
            if (e.second) vd_Slots->FreeTexture(e.second);
    vd_TextureMap.clear();
}

static void DeleteDriver() {
    // This comes before the delete, because it frees the handles through vd_Slots.
    ClearTextureMap();
    delete vd_Driver;
    vd_Driver = nullptr;
    vd_Slots = nullptr;
}

void VD_CreateModeList(i32, i32 windowed, i32) {
    delete vd_ModeList;
    // In field order: 8-bit software, no 16-bit software, no 8-bit Direct3D, 16-bit Direct3D,
    // software windows, Direct3D windows on request, large modes, no emulated devices.
    VidModeSettings s = {1, 0, 0, 1, 1, (u8)(windowed != 0), 1, 0};
    vd_ModeList = new VidModeList(s);
    // A 24-bit or 32-bit desktop ends the program here. A depth of 0, left when the desktop mode
    // could not be read, passes.
    if (vd_ModeList->desktopBitsPerPixel > 16) {
        SYS_PMessage("Please set your display color depth to 16-bit or less.\n");
        HOST_Shutdown();
        exit(1);
    }
}

i32 VD_ModeCount() { return vd_ModeList ? vd_ModeList->ModeCount() : 0; }

void VD_DescribeMode(i32 mode, char* text, size_t textSize, i32* flags) {
    if (vd_ModeList) {
        vd_ModeList->DescribeMode(mode, text, textSize, flags);
        return;
    }
    if (text && textSize) text[0] = 0;
    if (flags) *flags = 0;
}

void VD_ModeSize(i32 mode, i32* width, i32* height) {
    *width = *height = 0;
    if (vd_ModeList) vd_ModeList->ModeSize(mode, width, height);
}

// A result of -1 means that there is no list or no fitting mode.
i32 VD_DefaultMode(i32 windowed) { return vd_ModeList ? vd_ModeList->DefaultMode(windowed != 0) : -1; }
i32 VD_DefaultWindowedMode() { return vd_ModeList ? vd_ModeList->DefaultWindowedMode() : -1; }

static i32 FailureOf(const VidDriver* d) { return d->failed ? d->failCode : 0; }

// Returns 1 for a Direct3D driver and 0 for a software one, or 0 when there is no list. The mode
// is passed by pointer because a fallback writes the mode really used into it.
u8 VD_SetMode(i32* mode, const u8* paletteA, const u8* paletteB) {
    if (!vd_ModeList) return 0;
    if (vd_Driver) DeleteDriver();
    vd_Driver = new VidDriver(*vd_ModeList, *mode, 1, paletteA, paletteB);
    bool fallBack = false;
    if (i32 code = FailureOf(vd_Driver)) {
        VID_ModeFailed(code);
        fallBack = true;
    } else if (vd_Driver->IsDirect3D() && vd_Driver->freeTextureMemory < MIN_TEXTURE_MEMORY) {
        VID_D3DModeFailed();
        fallBack = true;
    }
    if (fallBack) {
        // One retry with the default full-screen mode, after the first driver is gone. This covers
        // both a failed driver and a Direct3D one with too little texture memory.
        DeleteDriver();
        *mode = vd_ModeList->DefaultMode(0);
        if (*mode < 0) VID_DefaultModeFailed("", 0);
        vd_Driver = new VidDriver(*vd_ModeList, *mode, 1, paletteA, paletteB);
        if (i32 code = FailureOf(vd_Driver)) {
            // The failure code was copied into a local first, so it outlives the driver that
            // reported it.
            DeleteDriver();
            char text[DISP_MODETEXTSIZE];
            vd_ModeList->DescribeMode(*mode, text, sizeof(text), nullptr);
            VID_DefaultModeFailed(text, code);
        }
    }
    vd_Slots = vd_Driver;
    vd_ScreenWidth = vd_Driver->screenWidth;
    vd_ScreenHeight = vd_Driver->screenHeight;
    if (vd_Driver->IsDirect3D()) {
        vd_Driver->SetBackgroundColor(0, 0, 0);
        return 1;
    }
    // Only the software path needs a frame surface; VD_BeginFrame later locks it.
    vd_Driver->CreateFrameSurface(1, vd_ScreenWidth, vd_ScreenHeight);
    return 0;
}

u8 VD_IsWindowed() { return vd_Driver ? !vd_Driver->fullScreen : 1; }

void VD_SetCooperativeLevel() {
    if (vd_Driver) vd_Driver->SetCooperativeLevel();
}

void VD_SetPalette(const u8* rgb768) {
    if (vd_Slots) vd_Slots->SetPalette(rgb768);
}

void VD_Shutdown() {
    if (vd_Driver) DeleteDriver();
    delete vd_ModeList;
    vd_ModeList = nullptr;
    vd_ScreenWidth = vd_ScreenHeight = 0;
}

// ---- Frames --------------------------------------------------------------------------------------

u8* VD_BeginFrame(i32* pitch) {
    *pitch = 0;
    // Null comes back both without a driver and with Direct3D, so it means "no pixels to write",
    // not an error.
    if (!vd_Driver) return nullptr;
    vd_Driver->BeginScene(1);
    if (vd_Driver->IsDirect3D()) return nullptr;
    return vd_Driver->LockFrame(0, pitch);
}

void VD_EndFrame() {
    if (!vd_Driver) return;
    // Undoes VD_BeginFrame in reverse: the lock is given up before the scene ends.
    if (!vd_Driver->IsDirect3D()) vd_Driver->UnlockFrame(0);
    vd_Driver->EndScene(vd_Driver->IsDirect3D() ? 0 : 1);
}

void VD_SuspendFrame() {
    if (!vd_Driver) return;
    // Remembers whether a frame was open, so that VD_ResumeFrame reopens one only if this call
    // closed it. The movie is closed in either case.
    vd_FrameWasOpen = vd_Driver->inFrame;
    if (vd_FrameWasOpen) {
        if (!vd_Driver->IsDirect3D()) vd_Driver->UnlockFrame(0);
        vd_Driver->CloseScene();
    }
    vd_Driver->CloseMovie();
}

void VD_ResumeFrame() {
    // The flag is not cleared here, so each resume must follow its own VD_SuspendFrame.
    if (!vd_Driver || !vd_FrameWasOpen) return;
    vd_Driver->BeginScene(1);
    i32 pitch;
    if (!vd_Driver->IsDirect3D()) vd_Driver->LockFrame(0, &pitch);
}

void VD_ClearScreen() {
    if (vd_Driver) vd_Driver->ClearBuffers();
}

// ---- Textures and drawing ------------------------------------------------------------------------

u32 VD_CreateTexture(const u8* pixels, i32 width, i32 height, i32, i32) {
    if (!Direct3D() || !vd_Slots) return 0;
    // The handle goes to the caller and is not entered in vd_TextureMap, so VD_FindTexture cannot
    // find it.
    return vd_Slots->CreateTexture(width, height, 1, pixels, 0, 0, 0);
}

void VidTextureRef::Create(i32 width, i32 height, const u8* pixels) {
    // Overwrites the handle, so a reference that already holds a texture must go through Free
    // first.
    handle = vd_Slots ? vd_Slots->CreateTexture(width, height, 1, pixels, 0, 1, 1) : 0;
}

void VidTextureRef::Free() {
    if (handle && vd_Slots) vd_Slots->FreeTexture(handle);
    handle = 0;
}

void VD_FlushTextures() {
    if (!Direct3D() || !vd_Slots) return;
    // The map is emptied first, while its handles are still valid in the driver.
    ClearTextureMap();
    vd_Slots->ReleaseTextureCache();
    vd_Slots->FlushTextures();
}

void VD_PrecacheTextures() {
    if (!vd_Slots) return;
    // One count for each index passed to CountTextureUse, 95 in all. The loop bound must match the
    // array length, and the counts must be in before the cache is allocated.
    static const i32 COUNTS[15] = {0, 0, 38, 0, 9, 17, 0, 0, 17, 13, 0, 0, 0, 0, 1};
    vd_Slots->ResetTextureStats();
    for (i32 c = 0; c < 15; c++) vd_Slots->CountTextureUse(c, 1, COUNTS[c]);
    vd_Slots->AllocateTextureCache();
}

u8 VD_FindTexture(u32 key1, u32 key2) {
    auto it = vd_TextureMap.find({key1, key2});
    // A miss leaves VD_CurrentTexture as it was, so the caller must cache the texture before
    // drawing with it.
    if (it == vd_TextureMap.end()) return 0;
    VD_CurrentTexture = it->second;
    return 1;
}

static u32 CacheTexture(u32 key1, u32 key2, i32 width, i32 height, const u8* pixels) {
    // A new key is inserted with handle 0, which is how it is told apart from a key being
    // replaced.
    u32& handle = vd_TextureMap[{key1, key2}];
    // A key cached again replaces its texture; the old one would never be freed otherwise.
    if (handle && vd_Slots) vd_Slots->FreeTexture(handle);
    handle = vd_Slots ? vd_Slots->CreateTexture(width, height, 1, pixels, 0, 1, 1) : 0;
    VD_CurrentTexture = handle;
    return handle;
}

void VD_CacheTexture(u32 key1, u32 key2, i32 width, i32 height, const u8* pixels) {
    CacheTexture(key1, key2, width, height, pixels);
}

u32 VD_FrameKey2(i32 spriteFrame, i32 translation) {
    // Frame 5 with translation 2 gives 0x01000005. Translation 64 is masked to 0, and frame
    // numbers must stay below bit 23 or they would run into the translation.
    return (u32)spriteFrame | ((u32)translation & TRANSLATION_MASK) << TRANSLATION_SHIFT;
}

static std::pair<u32, u32> FrameKey(i32 animFrame, i32 translation) {
    i32 resource = 0, frame = 0;
    // The key uses the sprite resource and its frame, so animation frames that show the same
    // sprite share one texture.
    SEQ_FrameSprite(animFrame, &resource, &frame);
    return {(u32)resource, VD_FrameKey2(frame, translation)};
}

u8 VD_FindFrameTexture(i32 animFrame, i32 translation) {
    auto key = FrameKey(animFrame, translation);
    return VD_FindTexture(key.first, key.second);
}

u32 VD_CacheFrameTexture(i32 animFrame, i32 translation, i32 width, i32 height, const u8* pixels) {
    auto key = FrameKey(animFrame, translation);
    return CacheTexture(key.first, key.second, width, height, pixels);
}

void VD_DrawPoly(u32 texture, const VidTLVertex* vertices, i32 count, u8 blended, u8 alphaTested) {
    // Blending wins over alpha testing when both are asked for.
    if (vd_Slots) vd_Slots->DrawPolygon(vertices, count, blended ? 2 : alphaTested ? 1 : 0, (i32)texture);
}

void VD_DrawTexPoly(const VidTLVertex* vertices, i32 count) {
    if (vd_Slots) vd_Slots->DrawPolygon(vertices, count, 1, (i32)VD_CurrentTexture);
}

void VD_DrawTexPolyBlend(const VidTLVertex* vertices, i32 count) {
    if (vd_Slots) vd_Slots->DrawPolygon(vertices, count, 2, (i32)VD_CurrentTexture);
}

void VD_DrawFlatPoly(const VidTLVertex* vertices, i32 count, u8 blended) {
    if (vd_Slots) vd_Slots->DrawPolygon(vertices, count, blended ? 2 : 0, 0);
}

// ---- Movies --------------------------------------------------------------------------------------

u8 VD_PlayVideo(const char* fileName) {
    if (vd_Driver && fileName && vd_Driver->OpenMovie(fileName)) {
        vd_Driver->StartMovie();
        return 1;
    }
    CON_Printf("Could not play video %s\n", fileName ? fileName : "");
    return 0;
}

void VD_StopVideo() {
    if (vd_Driver) vd_Driver->CloseMovie();
}

// Also true when no movie was ever opened, so a loop waiting for the end cannot hang on a missing
// one.
u8 VD_VideoDone() { return !vd_Driver || !vd_Driver->movie || !vd_Driver->movie->playing; }

void VD_DebugPrint(const char* text) { SYS_Printf("%s\n", text ? text : ""); }
