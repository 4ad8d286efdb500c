// The PDD's map page and travel map, downloads of maps and links, and the progress screen drawn
// while the next level loads.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include "client/cl_stat.h"
#include "client/client.h"
#include "client/ovl_man.h"
#include "client/sb_local.h"
#include "core/common.h"
#include "core/console.h"
#include "core/log_limit.h"
#include "core/mathlib.h"
#include "display/display.h"
#include "host/host.h"
#include "host/sys.h"
#include "render/dr_draw.h"
#include "server/server.h"

// Draws the travel map and the loading screen and keeps the lists of map and link files.
// PDD_Download appends a file or makes a known one current, and PDD_DrawMapPage shows the current
// map and fetches its picture on first use. SB_MarkTravelRows sets which destinations can be seen,
// PDD_SelectMapNode moves the choice among them, and both leave their result in the flags of
// sv_TravelMap, which the map page reads. During a load, SB_DrawTravelProgress paints whole frames
// of its own, spaced by a shared time.
SbTravelLine sb_TravelLine = {0, 0, 0};
static f64 sb_NextTravelDraw = 0;

// Picture 0 is the whole Vale; the halls share one plan until each has its own.
#define HALL "statbar\\maps\\hall.sfd"
// Indexed by the file number in pdd_MapFiles. The number in a row is the travel map row that
// supplies the title: file 3 takes the title of row 9.
const PddMapPicture pdd_MapPictures[PDD_NUMMAPPICTURES] = {
    {0, "statbar\\maps\\vale.sfd"}, {2, HALL}, {2, HALL}, {9, HALL},   {9, HALL},   {11, HALL}, {11, HALL}, {15, HALL},
    {19, HALL}, {3, HALL},  {16, HALL}, {13, HALL}, {13, HALL}, {10, HALL}, {14, HALL}, {8, HALL},
    {7, HALL},  {12, HALL}, {5, HALL},  {5, HALL},  {5, HALL},  {4, HALL},  {4, HALL},  {6, HALL},
};
#undef HALL

static constexpr u32 kCentredSolid = FontColour(255) | 0x23;

i32 PDD_CurrentLevelRow() {
    // This map name gets row 3 without a search. Other names are compared regardless of case, and
    // an unlisted one gives -1.
    if (!strcasecmp(sv_Info.mapName, "demo")) return 3;
    for (i32 i = 0; i < SB_TRAVELROWS; i++)
        if (!strcasecmp(sv_TravelMap[i].level, sv_Info.mapName)) return i;
    return -1;
}

const char* SB_TravelRowMap(i32 row) {
    if (row < 0 || row >= SB_TRAVELROWS || !sv_TravelMap[row].level[0]) return nullptr;
    return sv_TravelMap[row].level;
}

static const char* Title(i32 row) { return row >= 0 && row < SB_TRAVELROWS ? sv_TravelMap[row].title : ""; }

// ---- The map page --------------------------------------------------------------------------------

static void Dot(i32 frame, i32 x, i32 y) { SB_DrawFrame(sb_Res.mapDot, frame, x, y); }
// Switches between frames 3 and 0 every quarter of a second.
static i32 BlinkFrame() { return fmod(host_RealTime, 0.5) <= 0.25 ? 3 : 0; }

void PDD_DrawMapPage(i32 x, i32 y, Overlay* mid) {
    if (!SB_LevelRuns()) return;
    PddFileList& maps = pdd_MapFiles;
    u32 e = maps.current;
    // The entry is checked against both the count and the array size, and the file number against
    // the picture table, before either is used as an index.
    if (e >= maps.count || e >= (u32)PDD_MAXFILES) return;
    u32 f = maps.file[e];
    if (f >= (u32)PDD_NUMMAPPICTURES) return;
    // The picture id is looked up once per entry; PDD_Download clears the mark when it adds one.
    if (!maps.loaded[e]) {
        char path[RES_NAMESIZE];
        COM_StrCopy(path, pdd_MapPictures[f].sprite, sizeof(path));
        maps.picture[e] = (u32)RES_GetId(path);
        maps.loaded[e] = 1;
    }
    i32 row = PDD_CurrentLevelRow();
    if (row < 0) {
        SB_DrawText(sb_Res.fontRed, "No Map Available", x + mid->w / 2, y + mid->h / 2, 6, FONT_CENTRED | FONT_VIRTUAL);
        return;
    }
    const TravelMapNode& here = sv_TravelMap[row];
    SB_DrawFrame((ResId)maps.picture[e], fmod(host_RealTime, 2.0) > 1.0 ? 1 : 0, x, y);
    // Outside level state 3 the page is a plain map, with the blinking position on the first list
    // entry. In state 3 it offers destinations: a fixed dot for this level, dots for the visible
    // nodes, and a dashed line to the chosen one.
    if (sv_Info.levelState != 3) {
        SB_DrawText(sb_Res.fontRed, Title(pdd_MapPictures[f].travelRow), x + 7, y + 3, 6, FONT_VIRTUAL);
        if (e == 0) {
            Dot(BlinkFrame(), x + here.x, y + here.y);
            SB_DrawText(sb_Res.fontRed, here.title, x + mid->w / 2, y + mid->h - 21, 6, kCentredSolid);
        }
        return;
    }
    Dot(4, x + here.x, y + here.y);
    for (const TravelMapNode& node : sv_TravelMap) {
        if (!node.visible) continue;
        if (node.current) {
            Dot(BlinkFrame(), x + node.x, y + node.y);
            // The phase grows with time, so the dashes run along the line.
            DR_DashedLine((f32)(x + node.x), (f32)(y + node.y), (f32)(x + here.x), (f32)(y + here.y), 140, 0, 3, 3,
                          host_RealTime * 20);
            SB_DrawText(sb_Res.fontRed, node.title, x + mid->w / 2, y + mid->h - 21, 6, kCentredSolid);
        } else {
            Dot(3, x + node.x, y + node.y);
        }
    }
    const Anim* font = (const Anim*)host_SciFont;
    if (!font) return;
    DR_DrawFont(font, (u32)host_SciFontId, "ARROWS to select", 160, 170, 8, FONT_CENTRED | FONT_VIRTUAL, 0, 0);
    DR_DrawFont(font, (u32)host_SciFontId, "ENTER to travel", 160, 180, 8, FONT_CENTRED | FONT_VIRTUAL, 0, 0);
    DR_DrawFont(font, (u32)host_SciFontId, "TILDA to cancel", 160, 190, 8, FONT_CENTRED | FONT_VIRTUAL, 0, 0);
}

void PDD_SelectMapNode(i32 direction) {
    i32 start = -1;
    for (i32 i = 0; i < SB_TRAVELROWS && start < 0; i++)
        if (sv_TravelMap[i].visible && sv_TravelMap[i].current) start = i;
    // With no visible current node, row 0 is made the starting point, so the search below has a
    // position to measure from.
    if (start < 0) {
        CON_Printf("no map, setting one\n");
        start = 0;
        sv_TravelMap[0].visible = sv_TravelMap[0].current = 1;
    }
    i32 best = -1;
    i64 bestDist = 0;
    for (i32 i = 0; i < SB_TRAVELROWS; i++) {
        const TravelMapNode& n = sv_TravelMap[i];
        if (!n.visible || n.current) continue;
        // Wide integers keep the squared distance from overflowing.
        i64 dx = (i64)n.x - sv_TravelMap[start].x, dy = (i64)n.y - sv_TravelMap[start].y;
        // Directions 0 to 3 are left, right, up and down, and a node need only lie on that side.
        // From (50,50) going right, (80,50) at squared distance 900 beats (60,90) at 1700. Equal
        // distances keep the lower row, and another direction value fits no node.
        bool fits = direction == 0 ? dx < 0 : direction == 1 ? dx >= 1 : direction == 2 ? dy < 0 : direction == 3 && dy >= 1;
        i64 d = dx * dx + dy * dy;
        if (fits && (best < 0 || d < bestDist)) {
            best = i;
            bestDist = d;
        }
    }
    // Clearing the whole table first leaves exactly one current node; without a match the choice
    // stays where it was.
    for (TravelMapNode& n : sv_TravelMap) n.current = 0;
    sv_TravelMap[best >= 0 ? best : start].current = 1;
}

// Rows outside the table are skipped: they come from the server.
void SB_MarkTravelRows(const u8* rows, i32 n) {
    for (TravelMapNode& node : sv_TravelMap) node.visible = node.current = 0;
    i32 last = -1;
    for (i32 i = 0; i < n; i++) {
        if (rows[i] >= SB_TRAVELROWS) continue;
        sv_TravelMap[rows[i]].visible = 1;
        last = rows[i];
    }
    // The last row accepted becomes the choice: rows 2 and then 5, both in the table, are visible
    // and 5 is current. An empty list leaves no node visible.
    if (last >= 0) sv_TravelMap[last].current = 1;
}

// ---- Downloads ------------------------------------------------------------------------------------

void PDD_Download(i32 kind, i32 file) {
    PddFileList* list = nullptr;
    if (kind == 4) {
        PDD_Open();
        sb_PddPage = 4;
        OVL_SetCallback(&sb_Overlays[SBO_PDDMID], PDD_DrawMapPage);
        SB_PlaySound(sb_SndFunct);
        list = &pdd_MapFiles;
    } else if (kind == 5) {
        // Stays set until PDD_DrawLinksPage finds no unvisited link.
        if (cl_Status) cl_Status->newLinkFlag |= 1;
        list = &pdd_LinkFiles;
    } else if (kind == 8) {
        PDD_Open();
    }
    // Only kinds 4 and 5 have a list; kind 8 just opens the PDD, and other kinds do nothing.
    if (!list) return;
    u32 n = list->count < (u32)PDD_MAXFILES ? list->count : (u32)PDD_MAXFILES;
    for (u32 i = 0; i < n; i++)
        if (list->file[i] == (u32)file) {
            // A file already listed becomes current and keeps its visited and loaded marks, so it
            // takes no second place.
            list->current = i;
            return;
        }
    // A full list drops the new file and leaves the current entry unchanged.
    if (n >= (u32)PDD_MAXFILES) {
        LOG_LIMITED(CON_Printf, "Max pdd files exceeded: %d\n", PDD_MAXFILES);
        return;
    }
    list->file[n] = (u32)file;
    list->visited[n] = list->loaded[n] = 0;
    list->current = n;
    list->count = n + 1;
}

void PDD_Download_f(i32 argc, char** argv) {
    if (argc < 3) {
        CON_Printf("Usage: PDD_DOWNLOAD <func> <file>\n");
        return;
    }
    PDD_Download(atoi(argv[1]), atoi(argv[2]));
}

void PDD_ListFiles_f(i32, char**) {
    for (u32 i = 0; i < pdd_LinkFiles.count && i < (u32)PDD_MAXFILES; i++)
        CON_Printf("[%d] %d\n", (i32)i, (i32)pdd_LinkFiles.file[i]);
}

// ---- Travel progress ----------------------------------------------------------------------------

void SB_ClearTravelProgress() { sb_TravelLine = {0, 0, 0}; }

// Sets the deadline to now, so the first progress frame is not held back.
void SB_BeginTravel() { sb_NextTravelDraw = SYS_FloatTime(); }

// Drawn only for a client level on a display that is up: a load without either shows nothing.
void SB_DrawTravelProgress(f32 fraction) {
    if (!cl_Active || !disp_Up) return;
    f64 now = SYS_FloatTime();
    if (now < sb_NextTravelDraw) return;
    // At most one frame per 0.05 s, however often the loader reports progress.
    sb_NextTravelDraw = now + 0.05;
    DISP_BeginFrame();
    OVL_Draw();
    const SbTravelLine& t = sb_TravelLine;
    if (t.active && t.fromRow >= 0 && t.fromRow < SB_TRAVELROWS && t.toRow >= 0 && t.toRow < SB_TRAVELROWS) {
        const Overlay& mid = sb_Overlays[SBO_PDDMID];
        // Map positions are relative to the middle piece, so its place on the screen is added.
        f32 fx = (f32)(mid.x + sv_TravelMap[t.fromRow].x), fy = (f32)(mid.y + sv_TravelMap[t.fromRow].y);
        f32 tx = (f32)(mid.x + sv_TravelMap[t.toRow].x), ty = (f32)(mid.y + sv_TravelMap[t.toRow].y);
        DR_DashedLine(fx, fy, tx, ty, 140, 0, 3, 3, (f32)now * 20);
        // The solid part covers the dashed route up to the fraction: from x 100 to 180 at 0.25 it
        // ends at 120. The clamp bounds the result before it becomes an integer.
        DR_AutomapLine((i32)fx, (i32)fy, M_ClampedInt(fx + (tx - fx) * fraction, INT32_MIN, INT32_MAX),
                       M_ClampedInt(fy + (ty - fy) * fraction, INT32_MIN, INT32_MAX), 238);
    }
    // Painted after the overlays, to give the text below a plain ground.
    DR_FillRect(110, 175, 210, 200, 1);
    if (const Anim* font = (const Anim*)host_SciFont) {
        if (M_QuantizeIndex((f32)now, 0.2f, 2) == 1)
            DR_DrawFont(font, (u32)host_SciFontId, "Traveling...", 160, 177, 8, FontColour(254) | 0x23, 0, 0);
        char text[16];
        // A fraction that is not finite prints as 0%; 0.42 prints as 42%.
        snprintf(text, sizeof(text), "%.0f%%", std::isfinite(fraction) ? fraction * 100 : 0.0f);
        DR_DrawFont(font, (u32)host_SciFontId, text, 160, 187, 8, FontColour(255) | 0x23, 0, 0);
    }
    DISP_EndFrame();
}
