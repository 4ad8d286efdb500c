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
// Level start and end of the status bar; its logs (note lines, talk text).
void SB_StartLevel();
void SB_EndLevel();
void SB_AddNote(u8 colour, const char* text);
void SB_AddTalk(u8 colour, const char* text);
// The PDD: a download (STATDOWN, the travel map) and opening a page.
void PDD_Download(i32 kind, i32 file);
void PDD_OpenPage(i32 page);
constexpr i32 PDD_NUMPAGES = 8;
constexpr i32 SB_TRAVELROWS = 30;
// The travel map's rows: every row loses its visible and current flags, the listed rows (0..29)
// become visible and the last of them current.
void SB_MarkTravelRows(const u8* rows, i32 n);
void SB_ClearTravelProgress();
// The map a travel-map row leads to; null for a row the travel map does not hold.
const char* SB_TravelRowMap(i32 row);
