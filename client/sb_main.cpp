// The status bar: start-up, the level's set-up and tear-down, the panel layout, the corner panels
// and the two inventory lists.
#include <cmath>
#include <cstdio>
#include <cstring>
#include "audio/sound.h"
#include "client/cl_stat.h"
#include "client/client.h"
#include "client/ovl_man.h"
#include "client/sb_local.h"
#include "core/common.h"
#include "core/console.h"
#include "core/mathlib.h"
#include "core/sc_script.h"
#include "core/zone.h"
#include "display/display.h"
#include "game/game.h"
#include "host/host.h"
#include "host/input.h"
#include "render/dr_draw.h"
#include "script/pc.h"
#include "server/server.h"

// Owns the status bar's overlays and the state behind them. SB_Init registers the console commands
// and looks up resources and sounds; SB_StartLevel then clears the level's state, allocates the
// logs and builds the overlays from kPanels, and SB_EndLevel takes down the panels and frees the
// logs. The open flags decide where SB_LayoutPanels puts the panels, and MoveList later sends the
// lists to the same places. The draw callbacks read cl_Status afresh on each call and get their
// icons by running a script service through SB_IconPicture.
Overlay sb_Overlays[SBO_COUNT];
u8 sb_PddOpen = 0;
i32 sb_PddPage = 0;
u32 sb_WeaponListOpen = 0, sb_ItemListOpen = 0;
// Top entries of the two list windows, kept between draws because SB_ListTop moves a window from
// where it last stood.
i32 sb_WeaponTop = 0, sb_ItemTop = 0;
u8 sb_ScreenSaver = 0;
ConVar sb_speed;
// A negative id means not looked up yet: SB_Anim answers null for it and the drawing helpers then
// draw nothing. The values follow the order of the struct's fields.
SbResources sb_Res = {-1, -1, -1, -1, -1, -1, -1, -1, {-1, -1, -1, -1}, -1};
// Allocated just when no local server runs; owned by KeepServiceActors and FreeServiceActors.
Actor* sb_ServiceActors = nullptr;
// Zero is silent in SB_PlaySound, so the sounds are harmless until SB_Init has set them.
i32 sb_SndToggle = 0, sb_SndCycle = 0, sb_SndTalk = 0, sb_SndListOpen = 0, sb_SndListClose = 0, sb_SndFunct = 0;

// The nine panels: every overlay but the messages.
static constexpr i32 kFirstPanel = SBO_PDDMID;

// What AddOverlay needs to set up one overlay. A null picture gives a fixed height of 40, and a
// clipW of 0 leaves the clip size unset. The speed holds until SB_SpeedChanged replaces it.
struct PanelSpec {
    u32 depth;
    const char* picture;
    i32 width;   // 0: the picture's
    i32 clipW, clipH;
    f32 speed;
    u32 flags;
    OverlayDrawFn draw;
};
// Indexed by the SBO_ number, so the rows must stay in the order of that enumeration, with the
// messages outside the range that starts at kFirstPanel.
static const PanelSpec kPanels[SBO_COUNT] = {
    {99, nullptr, 191, 0, 0, 100, 0, SB_DrawMessages},
    {100, "statbar\\pddmid.sfd", 198, 204, 135, 400, 0, PDD_DrawWeaponPage},
    {101, "statbar\\pddleft.sfd", 64, 64, 132, 200, 0, PDD_DrawLeftPanel},
    {102, "statbar\\pddright.sfd", 58, 60, 123, 200, 0, PDD_DrawRightPanel},
    {103, "statbar\\weapcur.sfd", 0, 64, 38, 200, 0, SB_DrawWeaponPanel},
    {104, "statbar\\itemcur.sfd", 60, 58, 38, 200, 0, SB_DrawItemPanel},
    {105, "statbar\\weaplist.sfd", 0, 66, 113, 250, OVL_LINEAR, SB_DrawWeaponList},
    {106, "statbar\\weapcur.sfd", 0, 64, 36, 250, 0, SB_DrawWeaponPanel},
    {107, "statbar\\itemlist.sfd", 60, 60, 123, 250, OVL_LINEAR, SB_DrawItemList},
    {108, "statbar\\itemcur.sfd", 60, 58, 35, 250, 0, SB_DrawItemPanel},
};

static Overlay& Ovl(i32 which) { return sb_Overlays[which]; }

// ---- Shared helpers --------------------------------------------------------------------------------

const Anim* SB_Anim(ResId id) { return id < 0 ? nullptr : (const Anim*)RES_GetData(id); }

void SB_DrawFrame(ResId id, i32 frame, i32 x, i32 y) {
    const Anim* a = SB_Anim(id);
    if (a) DR_DrawPic(DR_PIC(a, frame), (u32)id, (u32)frame, x, y);
}

void SB_DrawText(ResId font, const char* text, i32 x, i32 y, i32 spacing, u32 flags) {
    const Anim* a = SB_Anim(font);
    if (a) DR_DrawFont(a, (u32)font, text, x, y, spacing, flags, 0, 0);
}

// The draw callbacks dereference cl_Status straight after this test, so both conditions are
// needed.
bool SB_LevelRuns() { return cl_Active && cl_Status; }

const char* SB_Text(i32 table, i32 id) { return TXT_GetString(table, id); }

// Keeps loops and index tests inside the fixed arrays of the status record: -3 gives 0, and
// anything above STATUS_MAXLIST gives STATUS_MAXLIST.
i32 SB_ListCount(i32 count) { return count < 0 ? 0 : count > STATUS_MAXLIST ? STATUS_MAXLIST : count; }

// The service's answer is checked against the sequences: an animation they lack draws nothing.
// The services run in actor 0: the local server's, else (a guest of a remote host, a demo) that of
// the records this client keeps for them, the scripts being those of its own pack. Between a local
// server's levels there is no actor 0, and no icon.
const Pic* SB_IconPicture(const char* service, i32 id, i32* frame) {
    if (sv_Active ? !a_ActorPool : !sb_ServiceActors) return nullptr;
    // The global carries the id into the service and the answer back out, so it must be set right
    // before the call and read right after it.
    pc_AMsg.value = (f32)id;
    if (sv_Active) PC_RunService(0, service);
    else PC_RunServiceInPool(sb_ServiceActors, 0, service);
    f32 v = pc_AMsg.value;
    // Written as a negated range test so that NaN, for which both comparisons are false, is turned
    // away too.
    if (!(v > -1e9f && v < 1e9f)) return nullptr;
    i32 anim = M_ClampedInt(v, INT32_MIN, INT32_MAX);
    if (!SEQ_ValidAnim(anim)) return nullptr;
    *frame = SEQ_AnimFirstFrame(anim);
    return SEQ_FramePicture(*frame);
}

void SB_DrawIcon(const char* service, i32 id, i32 x, i32 y) {
    // The frame is filled in just when a picture is returned, hence the early return before it is
    // used.
    i32 frame = -1;
    const Pic* pic = SB_IconPicture(service, id, &frame);
    if (!pic) return;
    i32 resource, spriteFrame;
    SEQ_FrameSprite(frame, &resource, &spriteFrame);
    DR_DrawPic(pic, (u32)resource, (u32)spriteFrame, x, y);
}

void SB_PlaySound(i32 sound) {
    if (sound > 0) SND_Start(-1, sound, nullptr);
}

// ---- Start-up ---------------------------------------------------------------------------------------

static ResId LoadId(const char* name) {
    // RES_GetId is given a local, writable copy rather than the string literal.
    char path[RES_NAMESIZE];
    COM_StrCopy(path, name, sizeof(path));
    return RES_GetId(path);
}

// Has to run before the first level draws, since the resource ids stay at -1 and the sounds at 0
// until then.
void SB_Init() {
    CON_AddCommand("pdd_listfiles", PDD_ListFiles_f, CMD_NOW);
    CON_AddCommand("pdd_download", PDD_Download_f, CMD_NOW);
    CON_AddCommand("sb_toggle1", SB_Toggle1_f, CMD_NOW);
    CON_AddCommand("sb_toggle2", SB_Toggle2_f, CMD_NOW);
    CON_AddCommand("sb_togglepdd", SB_TogglePdd_f, CMD_NOW);
    CON_AddCommand("sb_screensave", SB_ScreenSave_f, CMD_NOW);
    CON_AddCommand("talktoggle", SB_TalkToggle_f, CMD_NOW);
    // The variable is registered before its range and callback are attached. From then on a change
    // passes through SB_SpeedChanged.
    CON_AddVariable(&sb_speed, "sb_speed", 100, CVAR_NOSAVE);
    CON_ClampVariable(&sb_speed, 1, 500);
    CON_SetVariableCallback(&sb_speed, SB_SpeedChanged);
    sb_Res.fontRed = LoadId("fonts\\pdfntred.sfd");
    sb_Res.fontGreen = LoadId("fonts\\pdfntgrn.sfd");
    sb_Res.fontDull = LoadId("fonts\\pdfntdul.sfd");
    sb_Res.fontHealth = LoadId("fonts\\hlthfnt.sfd");
    sb_Res.fontItem = LoadId("fonts\\itemfnt.sfd");
    sb_Res.fontWeapon = LoadId("fonts\\wepnfnt.sfd");
    sb_Res.fontWeaponList = LoadId("fonts\\wepnfnt2.sfd");
    sb_Res.pieces = LoadId("statbar\\pieces.sfd");
    sb_Res.armour[0] = LoadId("statbar\\iconimpc.sfd");
    sb_Res.armour[1] = LoadId("statbar\\iconexp.sfd");
    sb_Res.armour[2] = LoadId("statbar\\iconheat.sfd");
    sb_Res.armour[3] = LoadId("statbar\\iconenrg.sfd");
    sb_Res.mapDot = LoadId("statbar\\samapdot.sfd");
    sb_SndToggle = SEQ_SoundIndex("PDDToggl");
    sb_SndCycle = SEQ_SoundIndex("PDDCycle");
    sb_SndTalk = SEQ_SoundIndex("PDDTalk");
    sb_SndListOpen = SEQ_SoundIndex("Statoggl");
    sb_SndListClose = SEQ_SoundIndex("StatSlct");
    sb_SndFunct = SEQ_SoundIndex("PDDFunct");
}

void SB_ClearStatus(StatusInfo* s) {
    memset(s, 0, sizeof(*s));
    // Zero would be a valid index, the first entry, so "nothing selected" has to be -1. HasCurrent
    // and the list drawing test for negative values.
    s->itemCurrent = s->weaponCurrent = -1;
    s->assassinTarget = -1;
    s->pddEnemyMask = s->pddArmorMask = 0;
}

static void ResetLogs() {
    // Frees a log left from a level that was started without SB_EndLevel, so starting twice in a
    // row does not leak.
    if (sb_NoteLog) MM_Free(sb_NoteLog);
    sb_NoteLog = (NoteLine*)MM_Malloc(sizeof(NoteLine) * SB_NOTELINES, "notebuffer");
    for (i32 i = 0; i < SB_NOTELINES; i++) {
        sb_NoteLog[i].colour = 255;
        memset(sb_NoteLog[i].text, 0, sizeof(sb_NoteLog[i].text));
    }
    // Heads, views and cursor go back to zero together with the buffers; an old position would
    // point into the middle of an empty log.
    sb_NoteHead = sb_NoteView = 0;
    if (sb_TalkLog) MM_Free(sb_TalkLog);
    sb_TalkLog = (char*)MM_Malloc(SB_TALKLINES * SB_TALKWIDTH, "talkbuffer");
    memset(sb_TalkLog, 0, SB_TALKLINES * SB_TALKWIDTH);
    sb_TalkHead = 0;
    sb_TalkCursor = sb_TalkView = 0;
}

static void AddOverlay(i32 which, i32 x, i32 y) {
    const PanelSpec& p = kPanels[which];
    Overlay* o = &Ovl(which);
    // An overlay already listed keeps its place, speed, flags and callback. This is how the
    // messages overlay, which SB_EndLevel leaves listed, carries over to the next level.
    if (OVL_IsListed(o)) return;
    OVL_Add(o, x, y, p.picture, p.depth);
    // The size settings follow OVL_Add because they override what it takes from the picture. The
    // messages overlay has no picture, so its height must be given.
    if (p.width) OVL_SetWidth(o, p.width);
    if (!p.picture) OVL_SetHeight(o, 40);
    if (p.clipW) OVL_SetClipSize(o, p.clipW, p.clipH);
    OVL_SetSpeed(o, p.speed, p.speed);
    OVL_SetFlags(o, OVL_VIRTUAL | p.flags);
    OVL_SetCallback(o, p.draw);
}

// A client without a local server keeps actor records of its own for the icon services: as many as
// the server's pool, since a script may name any actor; none of them in use.
static void KeepServiceActors() {
    // Also returns when the records exist, so a second start reuses them.
    if (sv_Active || sb_ServiceActors) return;
    sb_ServiceActors = (Actor*)MM_Malloc(MAX_ACTORS * sizeof(Actor), "sb_svcactors");
    memset(sb_ServiceActors, 0, MAX_ACTORS * sizeof(Actor));
}

static void FreeServiceActors() {
    if (sb_ServiceActors) MM_Free(sb_ServiceActors);
    sb_ServiceActors = nullptr;
}

// Works whether or not SB_EndLevel ran before. The open flags are cleared ahead of
// SB_LayoutPanels, which reads them and so places the journal above the screen and the lists drawn
// in.
void SB_StartLevel() {
    memset(sb_Messages, 0, sizeof(sb_Messages));
    KeepServiceActors();
    sb_WeaponListOpen = sb_ItemListOpen = 0;
    sb_PddOpen = 0;
    ResetLogs();
    // The map list begins with one entry, already current, while the link list begins empty.
    // LinksKey copes with a count of zero.
    pdd_MapFiles.count = 1;
    pdd_MapFiles.current = 0;
    pdd_MapFiles.file[0] = 0;
    pdd_LinkFiles.count = pdd_LinkFiles.current = 0;
    pdd_LinkOpened = 0;
    pdd_LinkSelection = pdd_LinkTop = 0;
    sb_TalkMode = 0;
    sb_TalkInput[0] = 0;
    // The status record may not exist yet, which the draw callbacks allow for as well.
    if (cl_Status) SB_ClearStatus(cl_Status);
    AddOverlay(SBO_MESSAGES, 65, 0);
    for (i32 i = kFirstPanel; i < SBO_COUNT; i++) AddOverlay(i, 0, 0);
    SB_LayoutPanels(320, 200);
    sb_PddPage = 0;
    // AddOverlay leaves a listed overlay's callback alone, so the callback is set here to match
    // page 0 in any case.
    OVL_SetCallback(&Ovl(SBO_PDDMID), PDD_DrawWeaponPage);
    in_Enabled = 1;
    IN_StatButtonUp();
}

// The journal closes with the level, so that no key reaches the logs it frees. The messages overlay
// stays listed, but the level's lines go with it: none would be drawn over the menus that follow.
void SB_EndLevel() {
    PDD_Close();
    // Taking the panels off the list lets the next SB_StartLevel add them again with the settings
    // from kPanels.
    for (i32 i = kFirstPanel; i < SBO_COUNT; i++) OVL_Remove(&Ovl(i));
    memset(sb_Messages, 0, sizeof(sb_Messages));
    sb_TalkMode = 0;
    sb_TalkInput[0] = 0;
    if (sb_NoteLog) MM_Free(sb_NoteLog);
    if (sb_TalkLog) MM_Free(sb_TalkLog);
    // Null is what SB_AddNote, SB_AddTalk and ChatKey test for; without this they would write into
    // freed memory between levels.
    sb_NoteLog = nullptr;
    sb_TalkLog = nullptr;
    FreeServiceActors();
}

// Neither function stores or reads anything; both just answer 1.
i32 SB_SaveStatus(void*) { return 1; }
i32 SB_LoadStatus(void*) { return 1; }

// ---- Layout ---------------------------------------------------------------------------------------

void SB_LayoutPanels(i32, i32) {
    Overlay &wp = Ovl(SBO_WEAPONPANEL), &wl = Ovl(SBO_WEAPONLIST), &ip = Ovl(SBO_ITEMPANEL),
            &il = Ovl(SBO_ITEMLIST), &mid = Ovl(SBO_PDDMID), &left = Ovl(SBO_PDDLEFT), &right = Ovl(SBO_PDDRIGHT);
    OVL_SetPos(&wp, 0, 0);
    // An open list hangs below its panel. A closed one has its bottom edge level with the panel's:
    // with a panel 38 high and a list 113 high, y is 38 - 113 = -75. MoveList uses the same sums,
    // so the two must be changed together.
    OVL_SetPos(&wl, 0, sb_WeaponListOpen ? wp.h : wp.h - wl.h);
    OVL_SetPos(&ip, 320 - ip.w, 0);
    OVL_SetPos(&il, 320 - il.w, sb_ItemListOpen ? ip.h : ip.h - il.h);
    // Pages 0 to 3 stand against the left panel, pages 4 to 7 against the right one. With the
    // widths in kPanels both come to 64, as 320 - 58 - 198 = 64.
    i32 midX = sb_PddPage < 4 ? left.w : 320 - right.w - mid.w;
    // When closed, the journal's parts sit exactly their own height above the top edge.
    OVL_SetPos(&mid, midX, sb_PddOpen ? 0 : -mid.h);
    i32 leftY = sb_PddOpen ? 0 : -left.h, rightY = sb_PddOpen ? 0 : -right.h;
    OVL_SetPos(&left, 0, leftY);
    // The journal's copies of the corner panels take the side panels' y, not one from their own
    // height, so they line up with them open or closed.
    OVL_SetPos(&Ovl(SBO_WEAPONPDD), 0, leftY);
    OVL_SetPos(&right, 320 - right.w, rightY);
    OVL_SetPos(&Ovl(SBO_ITEMPDD), 320 - Ovl(SBO_ITEMPDD).w, rightY);
}

// Touches just the four corner overlays and leaves the journal's alone. It shares OVL_HIDDEN with
// SB_SetPanelsHidden, so whichever of the two ran last decides.
void SB_SetListsVisible(u8 show) {
    static const i32 kCorner[] = {SBO_WEAPONPANEL, SBO_ITEMPANEL, SBO_WEAPONLIST, SBO_ITEMLIST};
    for (i32 i : kCorner) {
        if (show) OVL_ClearFlags(&Ovl(i), OVL_HIDDEN);
        else OVL_SetFlags(&Ovl(i), OVL_HIDDEN);
    }
}

void SB_SetPanelsHidden(u8 hide) {
    for (i32 i = kFirstPanel; i < SBO_COUNT; i++) {
        if (hide) OVL_SetFlags(&Ovl(i), OVL_HIDDEN);
        else OVL_ClearFlags(&Ovl(i), OVL_HIDDEN);
    }
}

void SB_SpeedChanged(ConVar* var) {
    // One value goes to all nine panels, replacing their separate speeds from kPanels. The
    // messages overlay keeps its own.
    for (i32 i = kFirstPanel; i < SBO_COUNT; i++) OVL_SetSpeed(&Ovl(i), var->value, var->value);
}

void SB_ScreenSave_f(i32, char**) {
    if (!sb_ScreenSaver) {
        for (i32 i = kFirstPanel; i < SBO_COUNT; i++) OVL_SetFlags(&Ovl(i), OVL_BOUNCE);
        sb_ScreenSaver = 1;
    } else {
        // The flag is cleared before the layout, so the panels are no longer bouncing when they
        // are put back. The layout uses the open flags, so an open journal or list returns to its
        // open place.
        for (i32 i = kFirstPanel; i < SBO_COUNT; i++) OVL_ClearFlags(&Ovl(i), OVL_BOUNCE);
        SB_LayoutPanels(vid_ScreenWidth, vid_ScreenHeight);
        sb_ScreenSaver = 0;
    }
}

// ---- The lists ---------------------------------------------------------------------------------------

static void MoveList(i32 list, i32 panel, bool open) {
    Overlay& l = Ovl(list);
    // Takes targetX rather than a current position, so a list still on its way keeps the column it
    // was heading for; only y changes.
    OVL_MoveTo(&l, l.targetX, open ? Ovl(panel).h : Ovl(panel).h - l.h);
}

void SB_OpenWeaponList() {
    // The flag changes at once, while the overlay is merely given a new target. Keys and layout go
    // by the flag.
    sb_WeaponListOpen = 1;
    MoveList(SBO_WEAPONLIST, SBO_WEAPONPANEL, true);
}
void SB_CloseWeaponList() {
    sb_WeaponListOpen = 0;
    MoveList(SBO_WEAPONLIST, SBO_WEAPONPANEL, false);
}
void SB_OpenItemList() {
    sb_ItemListOpen = 1;
    MoveList(SBO_ITEMLIST, SBO_ITEMPANEL, true);
}
void SB_CloseItemList() {
    sb_ItemListOpen = 0;
    MoveList(SBO_ITEMLIST, SBO_ITEMPANEL, false);
}
// The console toggles handle the two lists independently, so both can be open at once; SB_KeyEvent
// then serves the weapon list first. No sound is played here.
void SB_Toggle1_f(i32, char**) {
    if (sb_WeaponListOpen) SB_CloseWeaponList();
    else SB_OpenWeaponList();
}
void SB_Toggle2_f(i32, char**) {
    if (sb_ItemListOpen) SB_CloseItemList();
    else SB_OpenItemList();
}

// The window follows the current entry; what the loops of one step at a time reach, at once.
i32 SB_ListTop(i32 top, i32 current) {
    // Keeps one entry before and one after the current one inside the window. Current 0 gives top
    // -1, so the first row stays empty, and the list drawing must skip negative indices.
    if (current - 1 < top) top = current - 1;
    // With top 0 and current far below the window, current 7 gives top 9 - SB_LISTROWS, which puts
    // entry 7 on the row before the last.
    if (current + 1 >= top + SB_LISTROWS) top = current + 2 - SB_LISTROWS;
    return top;
}

// ---- Corner panels ---------------------------------------------------------------------------------

static constexpr u32 kDigits = FONT_DIGITS | FONT_VIRTUAL;
static constexpr i32 kBarColour = 140, kRowColour = 233;

// The count is clamped as well, so a true answer means the index lies within the status array.
static bool HasCurrent(i32 count, i32 current) { return current >= 0 && current < SB_ListCount(count); }

void SB_DrawWeaponPanel(i32 x, i32 y, Overlay*) {
    if (!SB_LevelRuns()) return;
    const StatusInfo& s = *cl_Status;
    char text[16];
    // The low byte of the flag turns the mark on, and it shows during the second half of each
    // second.
    if ((s.newLinkFlag & 0xFF) && fmod(host_RealTime, 1.0) > 0.5) SB_DrawFrame(sb_Res.pieces, 0, x + 61, y + 2);
    if (HasCurrent(s.weaponCount, s.weaponCurrent)) {
        const StatusEntry& e = s.weapons[s.weaponCurrent];
        SB_DrawIcon("TranslateWeaponToInvAnim", e.id, x + 30, y + 8);
        snprintf(text, sizeof(text), "%03d", e.value);
        SB_DrawText(sb_Res.fontWeapon, text, x + 35, y + 17, 7, kDigits);
    }
    // Scales health so that 999 fills the 51 pixels; 100 rounds to 5. Values outside are clamped
    // for the bar, while the number below prints health as it is.
    i32 length = (i32)lroundf((f32)s.health * 0.051051050f);
    length = length < 0 ? 0 : length > 51 ? 51 : length;
    if (length) DR_FillRect(x + 6, y + 30, x + 6 + length, y + 32, kBarColour);
    snprintf(text, sizeof(text), "%03d", s.health);
    SB_DrawText(sb_Res.fontHealth, text, x + 6, y + 22, 7, kDigits);
}

void SB_DrawItemPanel(i32 x, i32 y, Overlay*) {
    if (!SB_LevelRuns()) return;
    const StatusInfo& s = *cl_Status;
    char text[16];
    if (HasCurrent(s.itemCount, s.itemCurrent)) {
        const StatusEntry& e = s.items[s.itemCurrent];
        SB_DrawIcon("TranslateItemToInvAnim", e.id, x + 43, y + 9);
        snprintf(text, sizeof(text), "%02d", e.value);
        SB_DrawText(sb_Res.fontItem, text, x + 7, y + 4, 8, kDigits);
    }
    static const i32 kBarX[4] = {6, 19, 32, 45}, kIconX[4] = {5, 18, 31, 44};
    for (i32 i = 0; i < 4; i++) {
        // One pixel stands for 200 points, full at 2000. A value of 50 rounds to no bar at all,
        // yet its icon is still drawn below because that test is for more than zero.
        i32 length = (i32)lroundf((f32)s.armor[i] * 0.005f);
        length = length < 0 ? 0 : length > 10 ? 10 : length;
        if (length) DR_FillRect(x + kBarX[i], y + 33, x + kBarX[i] + length, y + 34, kBarColour);
    }
    for (i32 i = 0; i < 4; i++)
        if (s.armor[i] > 0) SB_DrawFrame(sb_Res.armour[i], 0, x + kIconX[i], y + 22);
}

void SB_DrawWeaponList(i32 x, i32 y, Overlay*) {
    if (!SB_LevelRuns()) return;
    const StatusInfo& s = *cl_Status;
    if (s.weaponCurrent < 0) return;
    i32 count = SB_ListCount(s.weaponCount);
    // The new top is stored, so the window moves just when the current entry nears its edge.
    sb_WeaponTop = SB_ListTop(sb_WeaponTop, s.weaponCurrent);
    char text[16];
    for (i32 r = 0; r < SB_LISTROWS; r++) {
        i32 i = sb_WeaponTop + r;
        // The top can be -1 and the list can be shorter than the window; such rows stay blank.
        if (i < 0 || i >= count) continue;
        // The highlight is filled first so that the icon and the number are drawn over it.
        if (i == s.weaponCurrent) DR_FillRect(x, y + 18 * r, x + 60, y + 18 * r + 17, kRowColour);
        SB_DrawIcon("TranslateWeaponToInvAnim", s.weapons[i].id, x + 30, y + 8 + 18 * r);
        snprintf(text, sizeof(text), "%03d", s.weapons[i].value);
        SB_DrawText(sb_Res.fontWeaponList, text, x + 48, y + 11 + 18 * r, 4, kDigits);
    }
}

void SB_DrawItemList(i32 x, i32 y, Overlay*) {
    if (!SB_LevelRuns()) return;
    const StatusInfo& s = *cl_Status;
    if (s.itemCurrent < 0) return;
    i32 count = SB_ListCount(s.itemCount);
    sb_ItemTop = SB_ListTop(sb_ItemTop, s.itemCurrent);
    // Frame 1 of the pieces marks entries hidden above the window, frame 2 below marks entries
    // past its last row.
    if (sb_ItemTop > 0) SB_DrawFrame(sb_Res.pieces, 1, x + 13, y);
    if (sb_ItemTop + SB_LISTROWS < count) SB_DrawFrame(sb_Res.pieces, 2, x + 13, y + 116);
    char text[16];
    for (i32 r = 0; r < SB_LISTROWS; r++) {
        i32 i = sb_ItemTop + r;
        if (i < 0 || i >= count) continue;
        if (i == s.itemCurrent) DR_FillRect(x + 28, y + 20 * r, x + 65, y + 20 * r + 19, kRowColour);
        SB_DrawIcon("TranslateItemToInvAnim", s.items[i].id, x + 43, y + 9 + 20 * r);
        snprintf(text, sizeof(text), "%02d", s.items[i].value);
        SB_DrawText(sb_Res.fontItem, text, x + 9, y + 4 + 20 * r, 8, kDigits);
    }
}
