// The front end's menus: static menu records whose items carry their behaviour as data (a command to
// run, a variable to toggle, slide, edit or count, a submenu, a callback), the menu stack, key handling
// by item type and drawing; the starting, saving and network callbacks; key configuration, video
// modes, credits and the help pages.
#pragma once
#include "core/types.h"

struct Overlay;
struct Menu;
typedef void (*MenuCallback)(Menu* menu);

enum MenuFlags : u32 {
    MF_CENTRED = 0x04,
    MF_SCROLL = 0x08,   // fixed row height, window from top
    MF_LOGO = 0x20,
    MF_SMALL = 0x40,
    MF_NOWRAP = 0x80,
};

enum MenuItemType : i32 {
    MIT_ACTION = 0,
    MIT_TOGGLE = 1,
    MIT_SLIDER = 2,
    MIT_TEXT = 3,
    MIT_CHOICE = 4,
    MIT_BINDING = 5,
    MIT_NUMBER = 6,
};

enum MenuItemFlags : u32 {
    MIF_DISABLED = 0x01,
    MIF_BARRUNTIME = 0x02,   // the value bar shows runtime1 instead of a variable
    MIF_STEPUP = 0x04,       // set while a choice callback runs for a step up
    MIF_STEPDOWN = 0x08,
    MIF_BAR = 0x10,
    MIF_CLEARLABEL = 0x20,   // the label is cleared when editing starts
};

constexpr i32 MNU_MAXITEMS = 35;
constexpr i32 MNU_TEXTSIZE = 100;

struct MenuItem {
    i32 labelId;    // text table 1; 0: the label is set by code
    i32 type;       // MenuItemType
    u32 flags;      // MenuItemFlags
    i32 runtime1;   // a choice's index; a video mode item's mode flags
    i32 runtime2;   // the minimum of a slider, choice or number
    i32 max;        // of a slider, choice or number; a text field's length
    char label[MNU_TEXTSIZE];
    Menu* submenu;
    char command[MNU_TEXTSIZE];   // the command, the variable, or a binding's keys
    MenuCallback callback;
};

struct Menu {
    i32 title;   // text table 1
    i32 count;
    i32 current;
    Overlay* overlay;
    Menu* previous;
    MenuCallback onOpen;
    u32 flags;   // MenuFlags
    i32 top;
    MenuItem items[MNU_MAXITEMS];
};

// A host map table row: the game modes it offers (bit 0x80: the row holds a map) and its name.
struct MenuMapEntry {
    i32 modes;
    char name[28];
};
constexpr i32 MNU_MAXMAPS = 50;
constexpr i32 MNU_MAPUSED = 0x80;

// What the network menus chose.
struct MenuHostMode {
    i32 protocol;
    i32 session;
    i32 team;
    i32 map;
    i32 dedicated;
};

extern Menu mnu_Main, mnu_Skill, mnu_Save, mnu_Load, mnu_Protocol, mnu_HostJoin, mnu_GameType, mnu_Host, mnu_Join,
    mnu_Sessions, mnu_Options, mnu_Controls, mnu_KeyConfig, mnu_Sound, mnu_Video, mnu_VideoModes, mnu_Credits;
extern Menu* mnu_Current;
extern char mnu_EditBuffer[56];
extern u8 mnu_Editing, mnu_NumberEntry;
extern u8 mnu_HelpActive;
extern u8 mnu_BindWait;
extern i32 mnu_SndSelect, mnu_SndToggle;
extern i32 mnu_CreditsSpeed;
extern MenuMapEntry mnu_Maps[MNU_MAXMAPS];
extern MenuHostMode mnu_HostMode;
extern void* mnu_MenuFont;   // the fonts and pictures of the menus, loaded at start-up
extern void* mnu_GrayFont;
extern i32 mnu_MenuFontId, mnu_GrayFontId;

// ---- The menu system ----
void MNU_Init();
bool MNU_CommandLineStartsGame();
void MNU_InitMenu(Menu* menu);
void MNU_Open(Menu* menu);
i32 MNU_KeyEvent(i32 key);
void MNU_StartMenu_f(i32 argc, char** argv);
void MNU_KillMenu_f(i32 argc, char** argv);
void MNU_RecenterAll(i32 width, i32 height);
void MNU_Draw(i32 x, i32 y, Overlay* ovl);
void MNU_ItemValueText(char* buffer, Menu* menu, MenuItem* item);   // buffer of MNU_TEXTSIZE * 2 + 64
void MNU_DrawSlider(i32 x, i32 y, i32 w, i32 h, f32 min, f32 max, f32 value);
void MNU_DrawBackground(i32 x, i32 y, Overlay* ovl);
void MNU_PlaySound(i32 sound);
// Every console line the menus run; tests watch the lines and the sounds through these.
void MNU_Stuff(const char* line);
extern void (*mnu_StuffHook)(const char* line);
extern void (*mnu_SoundHook)(i32 sound);
// The title as a menu draws it; the key configuration draws its underline shadow unblended.
void MNU_DrawMenuTitle(const Menu* m, i32 x, i32 y, bool blendShadow);
extern i32 mnu_SndSlider, mnu_SndUpDown, mnu_SndClick;

// ---- Starting, saving and network games, host options ----
void MNU_MainMenuOpen(Menu* menu);
void MNU_SkillMenuOpen(Menu* menu);
void MNU_StartSingle(Menu* menu);
void MNU_SaveMenuOpen(Menu* menu);
void MNU_SaveGameDesc(Menu* menu);
void MNU_LoadMenuOpen(Menu* menu);
void MNU_ProtocolMenuOpen(Menu* menu);
void MNU_SelectProtocol(Menu* menu);
void MNU_NetMenuOpen(Menu* menu);
void MNU_SetListen(Menu* menu);
void MNU_SetDedicated(Menu* menu);
void MNU_SessionMenuOpen(Menu* menu);
void MNU_SelectSession(Menu* menu);
void MNU_HostMenuOpen(Menu* menu);
void MNU_UpdateHostItems(i32 mode);
void MNU_HostGame(Menu* menu);
void MNU_JoinGame(Menu* menu);
void MNU_CommitText(Menu* menu);
void MNU_CommitNumber(Menu* menu);
void MNU_MapChoice(Menu* menu);
void MNU_SkillChoice(Menu* menu);
void MNU_HandicapChoice(Menu* menu);
void MNU_TeamChoice(Menu* menu);
void MNU_ViewSizeChoice(Menu* menu);
void MNU_InitChoices();
// The travel map's title of a level, "" when no row names it.
const char* MNU_TravelTitle(const char* map);
// Strips '"' and ';' so typed text pasted into a console line stays one quoted argument.
void MNU_StripCommandText(char* text);

// ---- Key configuration, video modes, credits and help ----
constexpr i32 MNU_NUMACTIONS = 29;
extern const char mnu_Actions[MNU_NUMACTIONS][50];
extern const i32 mnu_DefaultKeys[MNU_NUMACTIONS];
void MNU_KeyConfigOpen(Menu* menu);
void MNU_BindItemKey(Menu* menu);
void MNU_BindKey(i32 key);   // the awaited key of a binding item
void MNU_BindButton(i32 device, i32 button);
void MNU_ResetBindings(Menu* menu);
void MNU_DefaultBindings();
void MNU_DrawKeyConfig(i32 x, i32 y, Overlay* ovl);
void MNU_VideoModesOpen(Menu* menu);
void MNU_DrawCredits(i32 x, i32 y, Overlay* ovl);
void MNU_InitHelp();
i32 MNU_HelpKeyEvent(i32 key);
i32 MNU_HelpPage();
