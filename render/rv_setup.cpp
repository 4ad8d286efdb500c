// Renderer set-up: the colour tables, liquid.txt and clamp.txt, the texture state of the face being
// drawn, the view window and the renderer's console commands and variables.
#include "render/rv_setup.h"
#include "render/rv_raster.h"
#include <strings.h>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>
#include "client/cl_stat.h"
#include "core/common.h"
#include "core/log_limit.h"
#include "core/mathlib.h"
#include "core/res.h"
#include "core/sc_script.h"
#include "core/zone.h"
#include "display/display.h"
#include "host/sys.h"
#include "render/render.h"
#include "world/world.h"

// Loads the colour tables, reads the liquid and clamp scripts into tables, sizes the view window's
// buffers and registers the renderer's console commands. RV_Init runs the loads in that order and
// then resets the settings the commands change. While drawing, RV_AnimateLiquid refreshes a
// liquid's pixels, and RV_SetTextureSize and RV_GetTexturePixels give the size and texels of the
// current texture at the shared rv_MipLevel. RV_SetupViewport replaces the row buffers, so in
// software mode RV_UpdateRenderOffsets must follow it before the row pointers are used.
u8 rv_Initialized = 0;
u8* rv_ColorMap = nullptr;
// Until the renderer's start-up loads the colour tables every blend gives index 0: 2D drawing may
// run before it (tools, the fuzz targets) and must not read through a null table.
static u8 rv_NoTransTable[65536];
u8* rv_TransTable = rv_NoTransTable;
u8* rv_TranslationTables[10] = {};
void* rv_FlareSprite = nullptr;

// Entry i of each of these arrays belongs to liquid i, valid below rv_NumLiquids.
// rv_LiquidFrameIds differs in holding RV_MAXLIQUIDFRAMES slots per liquid.
i32 rv_NumLiquids = 0;
i32* rv_LiquidResIds = nullptr;
i32* rv_LiquidSpeeds = nullptr;
i32* rv_LiquidFrameCounts = nullptr;
i32* rv_LiquidAmps = nullptr;
i32* rv_LiquidScrollU = nullptr;
i32* rv_LiquidScrollV = nullptr;
i32* rv_LiquidLastFrame = nullptr;
// For a warped liquid this is a zone block the table owns; for an animated one it points into the
// current frame's resource and must not be freed.
u8** rv_LiquidPixels = nullptr;
i32* rv_LiquidFrameIds = nullptr;
LiquidInfo* rv_Liquids = nullptr;
i32 rv_SineTable[128];
f32 rv_LiquidTime = 0;
i32 rv_FrameCount = 0;

i32 rv_NumClamps = 0;
i32* rv_ClampResIds = nullptr;
i32* rv_ClampFlags = nullptr;

i32 rv_MipLevel = 0, rv_TextureWidth = 0, rv_TextureHeight = 0;

f32 rv_ViewSize = 1.0f, rv_ViewSizeTarget = 1.0f, rv_ViewSizeSpeed = 0;
u8 rv_ListsHidden = 0;
i32 rv_ViewWidth = 0, rv_ViewHeight = 0;
f32 rv_XScale, rv_YScale, rv_XCenter, rv_YCenter, rv_XScaleInv, rv_YScaleInv, rv_ProjScaleMax;
u8** rv_RenderOffset = nullptr;
u16* rv_ZBuffer = nullptr;
u16** rv_ZBufferOffset = nullptr;
u8* rv_SpanList = nullptr;
f64 rv_ZScale = 85951758336.0, rv_ZBias = -2685992.25;
f32 rv_RenderDist = 992.0f, rv_FadeDist = 742.0f, rv_FadeScale = 0.256f;
i32 rv_AmbientLight = 32;
f32 rv_fov = 1.5f;
u8 rv_ColorSnapshot = 0, rv_ColorSnapshotHold = 0;

ConVar rv_mipdist, rv_mipdistwall, rv_backfacecull, rv_lightcolor, rv_polymax, rv_viewoffsetx, rv_viewoffsety,
    rv_viewoffsetz, rv_flatshade, rv_flatshadepolyobj, rv_showpolystats, rv_enginetest, rv_rendertorches;

// ---- Colour tables ----------------------------------------------------------------------------

// A table shorter than its format keeps what it has; the rest of each row maps every colour to
// itself, so that a short file darkens or blends less rather than reading past its end.
static u8* LockTable(const char* name, i32 bytes) {
    void* data = nullptr;
    ResId id = RES_LockGameData(name, &data);
    i32 size = RES_GetSize(id);
    // A long enough table is used in place from the resource; the zone copy below is made only for
    // a short one.
    if (size >= bytes) return (u8*)RES_GetData(id);
    CON_Printf("RV_Init:  %s is too short (%d of %d bytes)\n", name, size, bytes);
    u8* table = (u8*)MM_Malloc((u32)bytes, name);
    // The cast wraps every 256 entries: with a 1000-byte file, entry 1000 keeps the value 232, its
    // column in a row of 256 colours.
    for (i32 i = 0; i < bytes; i++) table[i] = (u8)i;
    memcpy(table, RES_GetData(id), (size_t)(size > 0 ? size : 0));
    return table;
}

void RV_LoadColourTables() {
    rv_ColorMap = LockTable("colormap.lmp", 16384);
    rv_TransTable = LockTable("transtbl.lmp", 65536);
    RES_LockGameData("sprites\\lflare.sfd", &rv_FlareSprite);
    // The slot is stated for each file because the list is not in slot order; code that picks a
    // translation by number depends on these slots.
    struct {
        i32 slot;
        const char* name;
    } static const tables[9] = {{1, "tables\\red1.tbl"},    {2, "tables\\slime.tbl"},   {4, "tables\\black1.tbl"},
                                {3, "tables\\char.tbl"},    {8, "tables\\goldtst.tbl"}, {6, "tables\\bluetst.tbl"},
                                {5, "tables\\red2brn.tbl"}, {7, "tables\\water.tbl"},   {9, "tables\\redtint.tbl"}};
    // Slot 0 has no table, so an index of 0 must be handled before the pointer is read.
    rv_TranslationTables[0] = nullptr;
    for (const auto& t : tables) rv_TranslationTables[t.slot] = LockTable(t.name, 256);
}

// ---- Liquids ----------------------------------------------------------------------------------
// Liquid textures are pinned for the run: the frame drawn is read from them every frame.

struct LiquidEntry {
    char name[SC_MAXTOKEN + 1];
    // An animated name gives frame count and speed first, a warped one amplitude and speed; scroll
    // U, scroll V and the hazard kind follow for both.
    i32 numbers[5];
};

// Whether a liquid name holds exactly one integer conversion (%d or %i) and no other '%'; a name
// with none is a warped liquid. Anything else is refused.
static bool NameKind(const char* name, bool* animated) {
    i32 conversions = 0;
    for (const char* p = name; *p; p++) {
        if (*p != '%') continue;
        // A '%' that ends the name meets the terminator here and is refused too. On this return
        // *animated stays unset, so the result must be tested before it is read.
        if (p[1] != 'd' && p[1] != 'i') return false;
        conversions++;
        p++;
    }
    *animated = conversions == 1;
    return conversions <= 1;
}

// The name with its one conversion replaced by n.
static void FormatFrame(const char* name, i32 n, char* out, size_t size) {
    // Needs a name NameKind has accepted as animated, or p would be null. The name is passed as an
    // argument and not as the format: "lava%dx" with n 3 becomes textures\lava3x.tex.
    const char* p = strchr(name, '%');
    snprintf(out, size, "textures\\%.*s%d%s.tex", (int)(p - name), name, n, p + 2);
}

// A texture's width and height, 0 when its data is no texture (a bad default).
static const u8* TextureData(i32 id, i32* w, i32* h) {
    const u8* data = (const u8*)RES_GetData(id);
    *w = *h = 0;
    // A nonzero result rejects the data. Otherwise the first four bytes are width and height, low
    // byte first: bytes 64 and 0 give 64, bytes 0 and 1 give 256.
    if (RES_CheckFormat("X.TEX", data, RES_GetSize(id))) return nullptr;
    *w = (i16)(data[0] | data[1] << 8);
    *h = (i16)(data[2] | data[3] << 8);
    // The pointer still includes the header; callers add TEX_HEADERSIZE or a mip level's offset to
    // reach the texels.
    return data;
}

static bool ReadLiquidEntries(std::vector<LiquidEntry>* out) {
    if (!SC_Open("text\\liquid.txt", 1)) {
        CON_Printf("Unable to open liquid.txt\n");
        return false;
    }
    while (SC_GetString()) {
        LiquidEntry e;
        COM_StrCopy(e.name, sc_String, sizeof(e.name));
        bool ok = true;
        // Once a number fails, the && stops further tokens from being read. The reader is then no
        // longer at the start of an entry, which is why the loop ends there instead of going on;
        // the entries before it are kept.
        for (i32& n : e.numbers) ok = ok && SC_GetString() && SC_ParseNumber(sc_String, &n);
        if (!ok) {
            CON_Printf("liquid.txt:  entry %s is not a name and five integers; the rest is ignored\n", e.name);
            break;
        }
        out->push_back(e);
    }
    SC_Close();
    return true;
}

// Gives a zeroed block of at least one element, so the table pointers are valid even when
// liquid.txt holds no entries. Unused frame slots therefore read as 0.
template <typename T>
static T* LiquidArray(i32 count, const char* name) {
    u32 bytes = (u32)(sizeof(T) * (size_t)(count ? count : 1));
    T* p = (T*)MM_Malloc(bytes, name);
    memset(p, 0, bytes);
    return p;
}

// Gives back an earlier table's blocks (a second start-up in one process).
static void FreeLiquids() {
    // A frame count of 0 marks a warp, whose pixels the table owns. This must run before the
    // arrays are freed, since it reads them.
    for (i32 i = 0; i < rv_NumLiquids; i++)
        if (rv_LiquidFrameCounts[i] == 0 && rv_LiquidPixels[i]) MM_Free(rv_LiquidPixels[i]);
    void* arrays[] = {rv_LiquidResIds, rv_LiquidSpeeds, rv_LiquidFrameCounts, rv_LiquidAmps, rv_LiquidScrollU,
                      rv_LiquidScrollV, rv_LiquidLastFrame, rv_LiquidPixels, rv_LiquidFrameIds, rv_Liquids};
    for (void* a : arrays)
        if (a) MM_Free(a);
    // Clearing the pointers and the count leaves an empty table if liquid.txt then cannot be
    // opened, and keeps a later call from freeing the blocks twice.
    rv_LiquidResIds = rv_LiquidSpeeds = rv_LiquidFrameCounts = rv_LiquidAmps = nullptr;
    rv_LiquidScrollU = rv_LiquidScrollV = rv_LiquidLastFrame = rv_LiquidFrameIds = nullptr;
    rv_LiquidPixels = nullptr;
    rv_Liquids = nullptr;
    rv_NumLiquids = 0;
}

// The liquids take at most half of the zone's room (free and purgeable) as they load; the other half
// stays for the rest of the start-up (fonts, menus, the status bar) and the levels. Every block that
// fits on its own could otherwise leave the next start-up step nothing.
static u64 liquidBudget = 0;

// Whether the zone can give a block of bytes now within the liquids' share, so that a file's entry
// that cannot fit is refused rather than ending the start-up in the allocator.
static bool ZoneHasRoom(u64 bytes) {
    // MM_Stats is called for the figures it refreshes, as mm_StatLargestRun is read straight
    // after. The 64 bytes added to a request are the same that TakeFromBudget deducts.
    MM_Stats();
    return bytes + 64 <= (u64)(i64)mm_StatLargestRun && bytes + 64 <= liquidBudget;
}

// Stops at 0, since the unsigned subtraction would wrap to a huge budget: with 100 left, a block
// of 50 needs 114 and leaves 0.
static void TakeFromBudget(u64 bytes) { liquidBudget = bytes + 64 < liquidBudget ? liquidBudget - bytes - 64 : 0; }

// The bytes of the table's blocks for count liquids: each block within one largest free run.
static u64 LiquidTableBytes(u64 count) {
    // Seven i32 arrays, the frame ids, the pixel pointers and the LiquidInfo array make up the ten
    // blocks that RV_InitLiquids allocates. An array added there must be counted here and in the
    // 10 * 64 below.
    constexpr u64 perLiquid = sizeof(i32) * (7 + RV_MAXLIQUIDFRAMES) + sizeof(u8*) + sizeof(LiquidInfo);
    return (count ? count : 1) * perLiquid + 10 * 64;
}

void RV_InitLiquids() {
    FreeLiquids();
    std::vector<LiquidEntry> entries;
    if (!ReadLiquidEntries(&entries)) return;
    liquidBudget = (u64)MM_Stats() / 2;
    if (!ZoneHasRoom(LiquidTableBytes(entries.size()))) {
        // Halves until the table fits, so 1000 entries become 500, then 250; this can keep fewer
        // than would just fit. At 0 the loop ends and the table stays empty.
        size_t keep = entries.size();
        while (keep > 0 && !ZoneHasRoom(LiquidTableBytes(keep))) keep /= 2;
        CON_Printf("liquid.txt:  no room for %zu liquids; the first %zu are used\n", entries.size(), keep);
        entries.resize(keep);
    }
    i32 count = (i32)entries.size();
    i32 noRoom = 0;
    LogSite refused{};   // a file of thousands of bad entries names a few
    // The table's share is deducted before any warp asks for room, so the warp buffers compete
    // only for what remains of the budget.
    TakeFromBudget(LiquidTableBytes((u64)count));
    rv_LiquidResIds = LiquidArray<i32>(count, "liquidresids");
    rv_LiquidSpeeds = LiquidArray<i32>(count, "liquidspeeds");
    rv_LiquidFrameCounts = LiquidArray<i32>(count, "liquidframes");
    rv_LiquidAmps = LiquidArray<i32>(count, "liquidamps");
    rv_LiquidScrollU = LiquidArray<i32>(count, "liquidscrollu");
    rv_LiquidScrollV = LiquidArray<i32>(count, "liquidscrollv");
    rv_LiquidLastFrame = LiquidArray<i32>(count, "liquidframes");
    rv_LiquidPixels = LiquidArray<u8*>(count, "liquidtex");
    rv_LiquidFrameIds = LiquidArray<i32>(count * RV_MAXLIQUIDFRAMES, "liquidresids");
    rv_Liquids = LiquidArray<LiquidInfo>(count, "liquidtexinfo");
    for (const LiquidEntry& e : entries) {
        bool animated;
        if (strchr(e.name, '.')) {
            LOG_Limited(&refused, CON_Printf, "liquid.txt:  %s: a texture name holds no '.'; skipped\n", e.name);
            continue;
        }
        // The texture's resource name, frame numbers up to two digits included, must fit a name entry.
        if (strlen(e.name) + sizeof("textures\\.tex") + 2 > (size_t)RES_NAMESIZE) {
            LOG_Limited(&refused, CON_Printf, "liquid.txt:  %.64s...: the name is too long; skipped\n", e.name);
            continue;
        }
        if (!NameKind(e.name, &animated)) {
            LOG_Limited(&refused, CON_Printf,
                        "liquid.txt:  %s: a name may hold one %%d or %%i and no other '%%'; skipped\n", e.name);
            continue;
        }
        // The entry is written to the next free slot, and the count moves on only at the end of
        // the loop. A refused entry thus leaves its slot to the next one, and liquid numbers
        // follow the accepted entries, not the lines of the file.
        i32 i = rv_NumLiquids;
        char res[SC_MAXTOKEN + 32];
        i32 w, h;
        if (animated) {
            // Frames are numbered from 1 in the names but from 0 in the id slots, so slot k holds
            // frame k + 1.
            FormatFrame(e.name, 1, res, sizeof(res));
            i32 first = RES_LockGame(res);
            if (!TextureData(first, &w, &h)) {
                LOG_Limited(&refused, CON_Printf, "liquid.txt:  %s has no texture; skipped\n", e.name);
                continue;
            }
            i32 frames = e.numbers[0];
            if (frames > RV_MAXLIQUIDFRAMES) {
                LOG_Limited(&refused, CON_Printf, "liquid.txt:  %s has %d frames; the first %d are used\n", e.name,
                            frames, RV_MAXLIQUIDFRAMES);
                frames = RV_MAXLIQUIDFRAMES;
            }
            if (frames < 0)
                LOG_Limited(&refused, CON_Printf, "liquid.txt:  %s has %d frames; one is used\n", e.name, frames);
            // A count of 0 also becomes 1, without a message; RV_AnimateLiquid takes a remainder
            // by this count, and a stored 0 would mark the liquid as a warp.
            if (frames < 1) frames = 1;
            // The software drawers read every frame at the first one's size: a frame of another size
            // (a missing one whose default differs included) would be read past its end or askew.
            i32* ids = rv_LiquidFrameIds + i * RV_MAXLIQUIDFRAMES;
            ids[0] = first;
            i32 bad = 0, fw = w, fh = h;
            for (i32 k = 1; k < frames && !bad; k++) {
                FormatFrame(e.name, k + 1, res, sizeof(res));
                ids[k] = RES_LockGame(res);
                if (!TextureData(ids[k], &fw, &fh) || fw != w || fh != h) bad = k + 1;
            }
            if (bad) {
                LOG_Limited(&refused, CON_Printf,
                            "liquid.txt:  %s: frame %d is %d x %d, not %d x %d as frame 1; skipped\n", e.name, bad, fw,
                            fh, w, h);
                // The slot will be reused by the next accepted entry, so the ids already written
                // are wiped.
                memset(ids, 0, sizeof(i32) * RV_MAXLIQUIDFRAMES);
                continue;
            }
            rv_LiquidResIds[i] = first;
            rv_LiquidFrameCounts[i] = frames;
            // RV_AnimateLiquid takes 1.0 / speed for animated liquids, so a speed of 0 is replaced
            // by 10 frames per unit of rv_LiquidTime.
            rv_LiquidSpeeds[i] = e.numbers[1] ? e.numbers[1] : 10;
            rv_LiquidAmps[i] = 0;
            // Stays null until RV_AnimateLiquid first picks a frame, and RV_GetTexturePixels
            // returns null until then.
            rv_LiquidPixels[i] = nullptr;
            rv_Liquids[i].tScale = 1.0f / (f32)h;
            rv_Liquids[i].sScale = 1.0f / (f32)w;
        } else {
            snprintf(res, sizeof(res), "textures\\%s.tex", e.name);
            i32 id = RES_LockGame(res);
            if (!TextureData(id, &w, &h)) {
                LOG_Limited(&refused, CON_Printf, "liquid.txt:  %s has no texture; skipped\n", e.name);
                continue;
            }
            // The warp is drawn into a buffer of one byte per texel, so a 64 x 64 texture asks for
            // 4096 bytes.
            if (!ZoneHasRoom((u64)w * (u64)h)) {
                // The first is named; the rest are counted, for a file of thousands.
                if (!noRoom++) CON_Printf("liquid.txt:  no room for the warp of %s (%d x %d); skipped\n", e.name, w, h);
                continue;
            }
            rv_LiquidResIds[i] = id;
            rv_LiquidPixels[i] = (u8*)MM_Malloc((u32)w * (u32)h, "Liquid");
            TakeFromBudget((u64)w * (u64)h);
            rv_LiquidAmps[i] = e.numbers[0];
            rv_LiquidSpeeds[i] = e.numbers[1];
            // The 0 is the mark of a warped liquid: RV_AnimateLiquid and FreeLiquids both choose
            // their path by it.
            rv_LiquidFrameCounts[i] = 0;
            rv_Liquids[i].tScale = 2.0f / (f32)h;
            rv_Liquids[i].sScale = 2.0f / (f32)w;
        }
        // For a warp these are texels per unit of rv_LiquidTime, added to the source column and
        // row.
        rv_LiquidScrollU[i] = e.numbers[2];
        rv_LiquidScrollV[i] = e.numbers[3];
        // Hazard kinds are 1..7 (three bits of the face flags); 0 is none.
        rv_Liquids[i].hazard = e.numbers[4] >= 0 && e.numbers[4] <= 7 ? e.numbers[4] : 0;
        if (rv_Liquids[i].hazard != e.numbers[4])
            LOG_Limited(&refused, CON_Printf, "liquid.txt:  %s: hazard %d is not 0..7; none\n", e.name, e.numbers[4]);
        rv_NumLiquids++;
    }
    // The first warp without room was named when it was met, so with three refused this line
    // reports two more.
    if (noRoom > 1) CON_Printf("liquid.txt:  %d more warps had no room; skipped\n", noRoom - 1);
    LOG_LimitFlush(&refused, CON_Printf, "liquid.txt");
    // The 128 entries hold two full waves of 64 steps in 16.16 fixed point; entry 16, a quarter
    // wave, is 65536, or 1.0.
    for (i32 j = 0; j < 128; j++) rv_SineTable[j] = (i32)FloatToInt(sin(j * 2 * M_PI / 64) * 65536);
}

void RV_AnimateLiquid(i32 i) {
    // Several faces can share a liquid, so the work is done once per rv_FrameCount and later calls
    // in the frame return here.
    if (i < 0 || i >= rv_NumLiquids || rv_LiquidLastFrame[i] == rv_FrameCount) return;
    rv_LiquidLastFrame[i] = rv_FrameCount;
    i32 frames = rv_LiquidFrameCounts[i];
    if (frames == 0) {
        i32 w, h;
        const u8* data = TextureData(rv_LiquidResIds[i], &w, &h);
        if (!data) return;
        const u8* src = data + TEX_HEADERSIZE;
        i64 phase = FloatToInt((f64)rv_LiquidSpeeds[i] * rv_LiquidTime);
        i64 su = FloatToInt((f64)rv_LiquidScrollU[i] * rv_LiquidTime);
        i64 sv = FloatToInt((f64)rv_LiquidScrollV[i] * rv_LiquidTime);
        i64 a = rv_LiquidAmps[i];
        u8* out = rv_LiquidPixels[i];
        // Rows shift by a wave along x and columns by a wave along y. With amplitude 4 and a table
        // index of 16 the row moves by 4, so y 10 reads source row 14 before scrolling.
        for (i32 y = 0; y < h; y++)
            for (i32 x = 0; x < w; x++) {
                i64 row = ((rv_SineTable[(phase + x) & 127] * a + (i64)y * 65536) >> 16) + sv;
                i64 col = ((rv_SineTable[(phase + y) & 127] * a + (i64)x * 65536) >> 16) + su;
                // The masks wrap the coordinates as a repeating texture only where width and
                // height are powers of two: at height 64, row 66 reads row 2 and row -1 reads row
                // 63.
                out[y * w + x] = src[(row & (h - 1)) * w + (col & (w - 1))];
            }
        // Maps 128 steps onto frame numbers 0 to 7: step 40 gives 40 * 8 / 128 = 2, and step 127
        // gives 7.
        i64 f = (FloatToInt((f64)rv_LiquidSpeeds[i] * rv_LiquidTime * 2) & 127) * 8 / 128;
        rv_Liquids[i].frame = f >= 0 && f <= 7 ? (i32)f : 0;
        return;
    }
    // Speed is in frames per time unit: at speed 10 and time 2.5 with 4 frames, 25 % 4 picks frame
    // 1.
    i64 frame = FloatToInt(rv_LiquidTime / (1.0 / rv_LiquidSpeeds[i])) % frames;
    // A negative speed leaves a negative remainder, which would index before the liquid's slots:
    // -1 of 4 becomes 3.
    if (frame < 0) frame += frames;
    i32 id = rv_LiquidFrameIds[i * RV_MAXLIQUIDFRAMES + frame];
    i32 w, h;
    const u8* data = TextureData(id, &w, &h);
    rv_LiquidPixels[i] = data ? (u8*)data + TEX_HEADERSIZE : nullptr;
    rv_Liquids[i].frame = (i32)frame;
}

// ---- Clamped textures -------------------------------------------------------------------------

void InitClampTextures() {
    // The old tables are freed and the count cleared first, so the function can run again and a
    // missing clamp.txt leaves no clamps.
    if (rv_ClampResIds) MM_Free(rv_ClampResIds);
    if (rv_ClampFlags) MM_Free(rv_ClampFlags);
    rv_ClampResIds = rv_ClampFlags = nullptr;
    rv_NumClamps = 0;
    if (!SC_Open("clamp.txt", 1)) {
        CON_Printf("Unable to open clamp.txt\n");
        return;
    }
    std::vector<std::pair<i32, i32>> clamps;
    LogSite refused{};
    while (SC_GetString()) {
        char res[SC_MAXTOKEN + 32];
        snprintf(res, sizeof(res), "textures\\%s.tex", sc_String);
        // The name is judged now because the next SC_GetString replaces sc_String with the clamp
        // type.
        bool badName = strchr(sc_String, '.') != nullptr || strlen(res) >= (size_t)RES_NAMESIZE;
        // The type is read even for a bad name, so that skipping takes the whole pair and the next
        // name is not mistaken for a type. A name at the end of the file without a type is
        // dropped.
        if (!SC_GetString()) break;
        if (badName) {
            LOG_Limited(&refused, CON_Printf,
                        "clamp.txt:  %.96s: a texture name holds no '.' and fits %d characters; skipped\n", res,
                        RES_NAMESIZE - 1);
            continue;
        }
        // Bit 0 clamps U and bit 1 clamps V, so UV is 3; upper and lower case are the same. The 0
        // at the end marks an unknown type, refused below.
        i32 flags = strcasecmp(sc_String, "U") == 0 ? 1 : strcasecmp(sc_String, "V") == 0 ? 2
                  : strcasecmp(sc_String, "UV") == 0 ? 3 : 0;
        if (!flags) {
            LOG_Limited(&refused, CON_Printf, "InitClampTextures:  Invalid clamp type [%s] on %s\n", sc_String, res);
            continue;
        }
        clamps.push_back({RES_GetId(res), flags});
    }
    SC_Close();
    LOG_LimitFlush(&refused, CON_Printf, "clamp.txt");
    i32 n = (i32)clamps.size();
    rv_ClampResIds = (i32*)MM_Malloc((u32)(n ? n : 1) * 4, "clampresids");
    rv_ClampFlags = (i32*)MM_Malloc((u32)(n ? n : 1) * 4, "clampflags");
    for (i32 i = 0; i < n; i++) {
        rv_ClampResIds[i] = clamps[(size_t)i].first;
        rv_ClampFlags[i] = clamps[(size_t)i].second;
    }
    // The count is set once both arrays are filled, so it covers only complete pairs.
    rv_NumClamps = n;
}

// ---- Textures ---------------------------------------------------------------------------------

u8* RV_GetTexturePixels(i32 index, u8 liquid) {
    // Liquids ignore the mip level here: their pointer is whatever RV_AnimateLiquid last set, so
    // that call has to come first in the frame.
    if (liquid) return index >= 0 && index < rv_NumLiquids ? rv_LiquidPixels[index] : nullptr;
    i32 w, h;
    u8* data = index >= 0 && index < rv_NumTextures ? (u8*)TextureData(rv_Textures[index].resId, &w, &h) : nullptr;
    if (!data) return nullptr;
    // After the four size bytes comes one 32-bit offset per mip level, low byte first and counted
    // from the start of the data. Level 2 reads bytes 12 to 15. rv_MipLevel must already be set to
    // a level the texture has.
    u32 offset = (u32)(data[4 + 4 * rv_MipLevel] | data[5 + 4 * rv_MipLevel] << 8 | data[6 + 4 * rv_MipLevel] << 16 |
                       (u32)data[7 + 4 * rv_MipLevel] << 24);
    return data + offset;
}

void RV_SetTextureSize(i32 index, u8 liquid) {
    i32 w = 0, h = 0;
    if (liquid) {
        // Liquid pixels exist at full size only, so the shared mip level is forced to 0 and stays
        // so until it is set for another face.
        rv_MipLevel = 0;
        if (index >= 0 && index < rv_NumLiquids) TextureData(rv_LiquidResIds[index], &w, &h);
    } else if (index >= 0 && index < rv_NumTextures) {
        TextureData(rv_Textures[index].resId, &w, &h);
    }
    // Each level halves the size: 64 at level 2 is 16. A bad index or data that is no texture
    // gives 0 by 0.
    rv_TextureWidth = w >> rv_MipLevel;
    rv_TextureHeight = h >> rv_MipLevel;
}

// ---- The view window --------------------------------------------------------------------------

void RV_SetupViewport() {
    rv_ViewWidth = FloatToInt32((f32)vid_ScreenWidth * rv_ViewSize);
    rv_ViewHeight = FloatToInt32((f32)vid_ScreenHeight * rv_ViewSize);
    if (rv_ViewWidth < 0) rv_ViewWidth = 0;
    if (rv_ViewHeight < 0) rv_ViewHeight = 0;
    // On a full 640 x 480 view with rv_fov 1.5 this is 426.67. The aspect of 0.75 times 1.3333
    // makes rv_YScale the same, while a 1280 x 800 screen gets a vertical scale of 0.8333 times
    // the horizontal.
    rv_XScale = (f32)rv_ViewWidth / rv_fov;
    f32 aspect = vid_ScreenWidth > 0 ? (f32)vid_ScreenHeight / (f32)vid_ScreenWidth : 0.75f;
    rv_YScale = rv_XScale * aspect * 1.3333334f;
    // The half pixel puts the centre between pixel centres: 640 columns run from 0 to 639 and give
    // 319.5.
    rv_XCenter = (f32)rv_ViewWidth * 0.5f - 0.5f;
    rv_YCenter = (f32)rv_ViewHeight * 0.5f - 0.5f;
    rv_XScaleInv = rv_XScale != 0 ? 1.0f / rv_XScale : 0;
    rv_YScaleInv = rv_YScale != 0 ? 1.0f / rv_YScale : 0;
    rv_ProjScaleMax = rv_XScale > rv_YScale ? rv_XScale : rv_YScale;
    // At least one row is allocated, so a view of zero height still gets valid blocks.
    u32 rows = (u32)(rv_ViewHeight ? rv_ViewHeight : 1);
    if (rv_SpanList) MM_Free(rv_SpanList);
    // Eight bytes a row are the two i32 edges, left and right, that RV_EdgeList reads.
    rv_SpanList = (u8*)MM_Malloc(rows * 8, "SpanList");
    RV_AllocSpanLists();
    if (rv_RenderOffset) MM_Free(rv_RenderOffset);
    if (rv_ZBuffer) MM_Free(rv_ZBuffer);
    if (rv_ZBufferOffset) MM_Free(rv_ZBufferOffset);
    // Cleared before the Direct3D return below, which would otherwise leave pointers to freed
    // blocks.
    rv_RenderOffset = nullptr;
    rv_ZBuffer = nullptr;
    rv_ZBufferOffset = nullptr;
    if (vid_D3DActive) return;
    rv_RenderOffset = (u8**)MM_Malloc(rows * sizeof(u8*), "rv_RenderOffset");
    // Row pointers are null until RV_UpdateRenderOffsets fills them from the current screen rows.
    memset(rv_RenderOffset, 0, rows * sizeof(u8*));
    rv_ZBuffer = (u16*)MM_Malloc((u32)(rv_ViewWidth ? rv_ViewWidth : 1) * rows * 2, "zbuffer");
    rv_ZBufferOffset = (u16**)MM_Malloc(rows * sizeof(u16*), "rv_ZBufferOffset");
    for (i32 y = 0; y < rv_ViewHeight; y++) rv_ZBufferOffset[y] = rv_ZBuffer + (size_t)y * (size_t)rv_ViewWidth;
}

void RV_UpdateRenderOffsets() {
    if (vid_D3DActive || !rv_RenderOffset || !vid_ScreenOffset) return;
    // Centres the view: 512 x 384 on a 640 x 480 screen starts at column 64, row 48. These
    // pointers go stale when the screen rows move or the view is resized, and must then be set
    // again.
    i32 top = (vid_ScreenHeight - rv_ViewHeight) / 2, left = (vid_ScreenWidth - rv_ViewWidth) / 2;
    for (i32 y = 0; y < rv_ViewHeight && y + top < vid_ScreenHeight; y++)
        rv_RenderOffset[y] = vid_ScreenOffset[y + top] ? vid_ScreenOffset[y + top] + left : nullptr;
}

void RV_ClearScreen() {
    if (vid_D3DActive || !vid_ScreenOffset) return;
    u8 colour = (u8)FloatToInt32(rv_backcolor.value);   // the low byte, NaN and the far values giving 0
    for (i32 y = 0; y < vid_ScreenHeight; y++)
        if (vid_ScreenOffset[y]) memset(vid_ScreenOffset[y], colour, (size_t)vid_ScreenWidth);
}

bool RV_ViewIsReduced() { return rv_ViewSize < 1.0f; }

// ---- Console commands -------------------------------------------------------------------------

// A decimal integer argument: optional sign and digits; anything after them is ignored.
static i32 ArgInt(const char* text) {
    errno = 0;
    // long can be wider than 32 bits, so the value is limited before the cast: 99999999999 becomes
    // 2147483647. Text without digits gives 0.
    long v = strtol(text, nullptr, 10);
    if (v > 0x7fffffffL) v = 0x7fffffffL;
    if (v < -0x7fffffffL - 1) v = -0x7fffffffL - 1;
    return (i32)v;
}

static void FlushCacheCmd(i32, char**) { RV_FlushSurfaceCache(); }

static void EngineCmd(i32 argc, char** argv) {
    if (argc < 3) return;
    i32 first = ArgInt(argv[1]), last = ArgInt(argv[2]);
    if (first > last) return;
    if (first < 0) first = 0;
    // With no map loaded last becomes -1 and the loop does nothing.
    if (last > rv_NumFaces - 1) last = rv_NumFaces - 1;
    for (i32 i = first; i <= last; i++) rv_Faces[i].flags |= FF_HIGHLIGHT;
}

static void SizeDownCmd(i32, char**) {
    // When the lists were hidden by an earlier step up, the first step down only brings them back
    // and leaves the view size alone.
    if (rv_ListsHidden) {
        SB_SetListsVisible(1);
        rv_ListsHidden = 0;
        return;
    }
    rv_ViewSizeTarget -= 0.1f;
    if (rv_ViewSizeTarget < 0.5f) rv_ViewSizeTarget = 0.5f;
    rv_ViewSizeSpeed = -0.8f;
}

static void SizeUpCmd(i32, char**) {
    rv_ViewSizeTarget += 0.1f;
    // The slack of 0.01 lets rounding in repeated 0.1 steps reach full size without counting as a
    // step past it. A further step, 1.0 to 1.1, is cut back to 1.0 and hides the lists.
    if (rv_ViewSizeTarget > 1.01f) {
        rv_ViewSizeTarget = 1.0f;
        if (!rv_ListsHidden) {
            SB_SetListsVisible(0);
            rv_ListsHidden = 1;
        }
    }
    rv_ViewSizeSpeed = 0.8f;
}

static void PrintFaceDataCmd(i32 argc, char** argv) {
    if (argc < 2) {
        CON_Printf("USAGE:  rv_printfacedata <face number>\n");
        return;
    }
    i32 n = ArgInt(argv[1]);
    if (n < 0 || n >= rv_NumFaces) {
        if (rv_NumFaces > 0) CON_Printf("rv_printfacedata:  face %d is not in 0 .. %d\n", n, rv_NumFaces - 1);
        else CON_Printf("rv_printfacedata:  no map is loaded\n");
        return;
    }
    MapFace* f = &rv_Faces[n];
    CON_Printf("Face #%d:\n    light size (%d, %d)\n", n, f->lightWidth, f->lightHeight);
    CON_Printf("   plane:  (%.2f, %.2f, %.2f) d = %.2f)\n", f->plane->normal[0], f->plane->normal[1],
               f->plane->normal[2], f->plane->dist);
    // Printing also marks the face with the highlight flag, so the command changes the map's face
    // data.
    f->flags |= FF_HIGHLIGHT;
}

static void AmbientLightCmd(i32 argc, char** argv) {
    if (argc < 2) {
        CON_Printf("rv_ambientlight = %d\n", rv_AmbientLight);
        return;
    }
    i32 v = ArgInt(argv[1]);
    rv_AmbientLight = v < 0 ? 0 : v > 255 ? 255 : v;
    // Each face's surface is invalidated so that none keeps the old ambient light.
    for (i32 i = 0; i < rv_NumFaces; i++) RV_InvalidateSurface(&rv_Faces[i]);
}

static void LimitFade() {
    // Keeps the fade start below the render distance, so the divisor is above 0. The defaults give
    // 64 / (992 - 742) = 0.256; a render distance of 500 pulls a fade start of 742 down to 499,
    // and raising it again does not restore the 742.
    if (rv_FadeDist >= rv_RenderDist) rv_FadeDist = rv_RenderDist - 1;
    rv_FadeScale = 64.0f / (rv_RenderDist - rv_FadeDist);
}

static void FadeDistCmd(i32 argc, char** argv) {
    if (argc < 2) {
        CON_Printf("rv_FadeDist = %.1f\n", rv_FadeDist);
        return;
    }
    rv_FadeDist = (f32)ArgInt(argv[1]);
    LimitFade();
}

static void RenderDistCmd(i32 argc, char** argv) {
    if (argc < 2) {
        CON_Printf("rv_RenderDist = %.1f\n", rv_RenderDist);
        return;
    }
    rv_RenderDist = (f32)ArgInt(argv[1]);
    LimitFade();
}

static void FovCmd(i32 argc, char** argv) {
    if (argc < 2) {
        CON_Printf("rv_fov = %.2f\n", rv_fov);
        return;
    }
    f32 v = RV_ParseDecimal(argv[1]);
    // Written as a negated test so that NaN, for which every comparison is false, is refused along
    // with 0 and negative values.
    if (!(v > 0) || !std::isfinite(v)) {
        CON_Printf("rv_fov:  the factor must be above 0\n");
        return;
    }
    rv_fov = v;
    // The projection scales depend on rv_fov and are computed only there. The call also replaces
    // the row pointer table with a cleared one, hence the refill in software mode.
    RV_SetupViewport();
    if (!vid_D3DActive) RV_UpdateRenderOffsets();
}

static void ClearMarks() {
    for (i32 i = 0; i < rv_NumFaces; i++) rv_Faces[i].markColor = 0;
}

static void SnapshotCmd(i32, char**) {
    rv_ColorSnapshot = !rv_ColorSnapshot;
    if (rv_ColorSnapshot) {
        CON_Printf("ColorRenderSnapshot Active.\n");
        // This mode clears the face marks when it starts; colorrendersnapshot2 clears them when it
        // ends, so its marks last while it is on.
        ClearMarks();
    } else {
        CON_Printf("ColorRenderSnapshot Deactive.\n");
    }
}

static void Snapshot2Cmd(i32, char**) {
    rv_ColorSnapshotHold = !rv_ColorSnapshotHold;
    if (rv_ColorSnapshotHold) {
        CON_Printf("ColorRenderSnapshot2 Active.\n");
    } else {
        CON_Printf("ColorRenderSnapshot2 Deactive.\n");
        ClearMarks();
    }
    // Either way the second command turns the first mode off.
    rv_ColorSnapshot = 0;
}

void RV_Init() {
    rv_Initialized = 1;
    M_InitTrigTables();
    RV_LoadColourTables();
    RV_InitLiquids();
    InitClampTextures();
    // These repeat the initial values of the globals, so a second start-up in one process does not
    // inherit what the console commands changed.
    rv_RenderDist = 992.0f;
    rv_FadeDist = 742.0f;
    rv_FadeScale = 0.256f;
    rv_ViewSize = rv_ViewSizeTarget = 1.0f;
    rv_ListsHidden = 0;
    rv_ZScale = 85951758336.0;
    rv_ZBias = -2685992.25;

    CON_AddCommand("flushcache", FlushCacheCmd, CMD_FRAME);
    CON_AddCommand("rv_enginecmd", EngineCmd, CMD_FRAME);
    CON_AddCommand("sizedown", SizeDownCmd, CMD_FRAME);
    CON_AddCommand("sizeup", SizeUpCmd, CMD_FRAME);
    CON_AddCommand("rv_printfacedata", PrintFaceDataCmd, CMD_NOW);
    CON_AddCommand("rv_ambientlight", AmbientLightCmd, CMD_FRAME);
    rv_AmbientLight = 32;
    vid_ColorMask = 0xFFFFFFFF;
    CON_AddCommand("rv_fadedist", FadeDistCmd, CMD_FRAME);
    CON_AddCommand("rv_renderdist", RenderDistCmd, CMD_FRAME);
    CON_AddCommand("rv_fov", FovCmd, CMD_FRAME);
    rv_fov = 1.5f;
    CON_AddVariable(&rv_mipdist, "rv_mipdist", 320, 0);
    CON_AddVariable(&rv_mipdistwall, "rv_mipdistwall", 160, 0);
    CON_AddVariable(&rv_backcolor, "rv_backcolor", 0, 0);
    CON_ClampVariable(&rv_backcolor, 0, 255);
    CON_AddVariable(&rv_backfacecull, "rv_backfacecull", 1, 0);
    CON_AddVariable(&rv_lightcolor, "rv_lightcolor", 0, 0);
    CON_ClampVariable(&rv_lightcolor, 0, 255);
    CON_AddVariable(&rv_polymax, "rv_polymax", 2048, 0);
    CON_AddVariable(&rv_viewoffsetx, "rv_viewoffsetx", 0, 0);
    CON_AddVariable(&rv_viewoffsety, "rv_viewoffsety", 0, 0);
    CON_AddVariable(&rv_viewoffsetz, "rv_viewoffsetz", 0, 0);
    CON_AddVariable(&rv_flatshade, "rv_flatshade", 0, 0);
    CON_AddVariable(&rv_flatshadepolyobj, "rv_flatshadepolyobj", 0, 0);
    CON_AddVariable(&rv_showpolystats, "rv_showpolystats", 0, 0);
    CON_AddVariable(&rv_enginetest, "rv_enginetest", 0, 0);
    CON_AddVariable(&rv_rendertorches, "rv_rendertorches", 1, 0);
    CON_AddCommand("colorrendersnapshot", SnapshotCmd, CMD_FRAME);
    CON_AddCommand("colorrendersnapshot2", Snapshot2Cmd, CMD_FRAME);
}
