// The status bar and the information screens.
#pragma once
#include "core/types.h"

void SB_Init();
void SB_LayoutPanels(i32 width, i32 height);
void SB_SetListsVisible(u8 visible);
i32 SB_TravelKeyEvent(i32 key);
i32 SB_KeyEvent(i32 key);
void SB_AddMessage(f32 seconds, i8 colour, const char* text);
void SB_BeginTravel();
void SB_DrawTravelProgress(f32 fraction);
struct StatusInfo;
// A fresh status: all zero, no current item or weapon, no assassin target.
void SB_ClearStatus(StatusInfo* status);
// The map a travel-map row leads to; null for a row the travel map does not hold.
const char* SB_TravelRowMap(i32 row);
