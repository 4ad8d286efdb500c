// The status bar: the corner panels and lists, the PDD and its pages, the on-screen messages and
// the talk line, the note and talk logs, downloads, the travel map and the level-load progress.
#pragma once
#include "core/types.h"
#include "server/server.h"

struct Actor;
struct Overlay;
struct StatusInfo;
struct ConVar;

// ---- Logs and messages ----------------------------------------------------------------------------
constexpr i32 SB_NOTELINES = 50;
constexpr i32 SB_NOTETEXT = 30;     // characters a note keeps
constexpr i32 SB_TALKLINES = 50;
constexpr i32 SB_TALKWIDTH = 31;    // a full talk line has no terminator
constexpr i32 SB_MESSAGELINES = 5;
constexpr i32 SB_MESSAGETEXT = 23;
constexpr i32 SB_TALKINPUT = 40;    // the HUD talk input; sent when it reaches SB_TALKSEND
constexpr i32 SB_TALKSEND = 33;
constexpr i32 SB_LISTROWS = 6;      // rows the corner lists show

// colour 255 marks an empty line.
struct NoteLine {
    u8 colour;
    char text[SB_NOTETEXT + 1];
};
static_assert(sizeof(NoteLine) == 32, "the note log is 50 lines of 32 bytes");

// A line whose time left is 0 or below is free.
struct ScreenMessage {
    u8 colour;
    u8 input;   // reserved for the HUD talk input
    f32 timeLeft;
    f32 totalTime;
    char text[SB_MESSAGETEXT + 1];
};

extern NoteLine* sb_NoteLog;   // "notebuffer"; null outside a level
extern i32 sb_NoteHead, sb_NoteView;
extern char* sb_TalkLog;       // "talkbuffer", 50 x 31; null outside a level
extern u32 sb_TalkHead;        // counts up; its line (mod 50) is the chat page's input line
extern i32 sb_TalkView, sb_TalkCursor;
extern ScreenMessage sb_Messages[SB_MESSAGELINES];
extern char sb_TalkInput[SB_TALKINPUT + 1];
extern u32 sb_TalkMode;

// ---- The bar and the PDD ----------------------------------------------------------------------------
enum SbOverlay : i32 {
    SBO_MESSAGES, SBO_PDDMID, SBO_PDDLEFT, SBO_PDDRIGHT, SBO_WEAPONPDD, SBO_ITEMPDD,
    SBO_WEAPONLIST, SBO_WEAPONPANEL, SBO_ITEMLIST, SBO_ITEMPANEL, SBO_COUNT
};
extern Overlay sb_Overlays[SBO_COUNT];
extern u8 sb_PddOpen;
extern i32 sb_PddPage;
extern u32 sb_WeaponListOpen, sb_ItemListOpen;
extern i32 sb_WeaponTop, sb_ItemTop;   // first list row's entry; kept across levels
extern u8 sb_ScreenSaver;
extern ConVar sb_speed;
// Actor records a client without a local server runs the icon services in; null otherwise.
extern Actor* sb_ServiceActors;

// Pieces of the journal: info rows, download lists, the travel map.
// id is one bit; the box is where the description wraps, relative to the page.
struct PddInfoRow {
    u32 id;
    i32 shownFrame;
    f32 nextFrameTime;
    i32 textId;
    i32 boxX, boxY, boxW, boxH;
};
constexpr i32 PDD_MAXFILES = 200;
struct PddFileList {
    u32 count;
    u32 current;
    u32 file[PDD_MAXFILES];
    u32 visited[PDD_MAXFILES];
    u32 picture[PDD_MAXFILES];   // a map picture's resource id, valid with loaded
    u32 loaded[PDD_MAXFILES];
};
constexpr i32 PDD_NUMMAPPICTURES = 24;
struct PddMapPicture {
    i32 travelRow;
    char sprite[52];
};
extern PddFileList pdd_MapFiles, pdd_LinkFiles;
extern i32 pdd_LinkSelection, pdd_LinkTop;
extern u8 pdd_LinkOpened;
extern i32 pdd_ArmorSelection, pdd_EnemySelection;   // rows of the armour and enemy tables
extern PddInfoRow pdd_WeaponInfo[13], pdd_ArmorInfo[6], pdd_ItemInfo[29], pdd_EnemyInfo[23];
extern const PddMapPicture pdd_MapPictures[PDD_NUMMAPPICTURES];

// The travel map is the server's (server/server.h).
constexpr i32 SB_TRAVELROWS = SV_TRAVELROWS;

// The travel the load progress screen draws: from one row to another, while active.
struct SbTravelLine {
    u8 active;
    i32 fromRow, toRow;
};
extern SbTravelLine sb_TravelLine;

// ---- Start-up and levels ------------------------------------------------------------------------------
void SB_Init();
void SB_StartLevel();
void SB_EndLevel();
// A fresh status: all zero, no current item or weapon, no assassin target.
void SB_ClearStatus(StatusInfo* status);
void SB_LayoutPanels(i32 width, i32 height);
void SB_SetListsVisible(u8 visible);
void SB_SetPanelsHidden(u8 hide);
void SB_SpeedChanged(ConVar* var);
void SB_OpenWeaponList();
void SB_CloseWeaponList();
void SB_OpenItemList();
void SB_CloseItemList();
i32 SB_SaveStatus(void* file);
i32 SB_LoadStatus(void* file);
void SB_PlaySound(i32 sound);
extern i32 sb_SndToggle, sb_SndCycle, sb_SndTalk, sb_SndListOpen, sb_SndListClose, sb_SndFunct;

// Console commands.
void SB_Toggle1_f(i32 argc, char** argv);
void SB_Toggle2_f(i32 argc, char** argv);
void SB_TogglePdd_f(i32 argc, char** argv);
void SB_ScreenSave_f(i32 argc, char** argv);
void SB_TalkToggle_f(i32 argc, char** argv);
void PDD_ListFiles_f(i32 argc, char** argv);
void PDD_Download_f(i32 argc, char** argv);

// Draw callbacks.
void SB_DrawWeaponPanel(i32 x, i32 y, Overlay* ovl);
void SB_DrawItemPanel(i32 x, i32 y, Overlay* ovl);
void SB_DrawWeaponList(i32 x, i32 y, Overlay* ovl);
void SB_DrawItemList(i32 x, i32 y, Overlay* ovl);
void SB_DrawMessages(i32 x, i32 y, Overlay* ovl);
void PDD_DrawLeftPanel(i32 x, i32 y, Overlay* ovl);
void PDD_DrawRightPanel(i32 x, i32 y, Overlay* ovl);
void PDD_DrawWeaponPage(i32 x, i32 y, Overlay* ovl);
void PDD_DrawArmorPage(i32 x, i32 y, Overlay* ovl);
void PDD_DrawItemPage(i32 x, i32 y, Overlay* ovl);
void PDD_DrawEnemyPage(i32 x, i32 y, Overlay* ovl);
void PDD_DrawMapPage(i32 x, i32 y, Overlay* ovl);
void PDD_DrawLinksPage(i32 x, i32 y, Overlay* ovl);
void PDD_DrawNotesPage(i32 x, i32 y, Overlay* ovl);
void PDD_DrawChatPage(i32 x, i32 y, Overlay* ovl);

// The list window around the current entry: one row above and one below it stay in view.
i32 SB_ListTop(i32 top, i32 current);
// The drawn picture of an inventory entry's icon, or null when the service gives no animation.
struct Pic;
const Pic* SB_IconPicture(const char* service, i32 id, i32* frame);

// ---- Keys, logs and messages --------------------------------------------------------------------------
i32 SB_TravelKeyEvent(i32 key);
i32 SB_KeyEvent(i32 key);
void SB_AddNote(u8 colour, const char* text);
void SB_ShowLatestNotes();
void SB_AddTalk(u8 colour, const char* text);
void SB_AddMessage(f32 seconds, i8 colour, const char* text);
i32 SB_FreeMessageLine();
// A message line's letter spacing and blend flag for its time left.
void SB_MessageStyle(const ScreenMessage* line, i32* spacing, u32* blend);

// ---- PDD pages, downloads, travel ---------------------------------------------------------------------
void PDD_Open();
void PDD_Close();
void PDD_SetPage(i32 page);
void PDD_OpenPage(i32 page);
void PDD_Download(i32 kind, i32 file);
void PDD_SelectMapNode(i32 direction);
void PDD_DrawTextBox(i32 x, i32 y, i32 width, i32 height, const char* text);
// The current level's travel row: 3 on "demo", else the row naming the map; -1 for none.
i32 PDD_CurrentLevelRow();
constexpr i32 PDD_NUMPAGES = 8;
// The travel map's rows: every row loses its visible and current flags, the listed rows (0..29)
// become visible and the last of them current.
void SB_MarkTravelRows(const u8* rows, i32 n);
void SB_BeginTravel();
void SB_DrawTravelProgress(f32 fraction);
// The travel the progress screen draws is forgotten.
void SB_ClearTravelProgress();
// The map a travel-map row leads to; null for a row the travel map does not hold.
const char* SB_TravelRowMap(i32 row);
