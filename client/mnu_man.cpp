// Menus. The menu screens come with the front end.
#include "client/mnu_man.h"
#include "core/console.h"

void* mnu_Current = nullptr;
u8 mnu_HelpActive = 0;
u8 mnu_BindWait = 0;
i32 mnu_SndSelect = 0, mnu_SndToggle = 0;
MenuMapEntry mnu_Maps[50];

static void MNU_KillMenuCmd(i32, char**) { mnu_Current = nullptr; }

void MNU_Init() { CON_AddCommand("killmenu", MNU_KillMenuCmd, 0); }
i32 MNU_KeyEvent(i32) { return 0; }
i32 MNU_HelpKeyEvent(i32) { return 0; }
void MNU_BindButton(i32, i32) { mnu_BindWait = 0; }
void MNU_RecenterAll(i32, i32) {}
