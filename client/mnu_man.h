// Menus and the help pages.
#pragma once
#include "core/types.h"

struct MenuMapEntry {
    i32 modes;
    char name[28];
};

extern void* mnu_Current;
extern u8 mnu_HelpActive;
extern u8 mnu_BindWait;
extern i32 mnu_SndSelect, mnu_SndToggle;
extern MenuMapEntry mnu_Maps[50];

void MNU_Init();
i32 MNU_KeyEvent(i32 key);
i32 MNU_HelpKeyEvent(i32 key);
void MNU_BindButton(i32 device, i32 button);
void MNU_RecenterAll(i32 width, i32 height);
void MNU_DefaultBindings();
