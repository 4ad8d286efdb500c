// The status bar.
#include "client/cl_stat.h"
#include <cstring>
#include "client/client.h"

// Provides the status bar's calls with bodies that do nothing or return 0 or null; only
// SB_ClearStatus changes data.
void SB_Init() {}
void SB_LayoutPanels(i32, i32) {}
void SB_SetListsVisible(u8) {}
i32 SB_TravelKeyEvent(i32) { return 0; }
i32 SB_KeyEvent(i32) { return 0; }
void SB_AddMessage(f32, i8, const char*) {}
void SB_BeginTravel() {}
void SB_DrawTravelProgress(f32) {}
void SB_ClearStatus(StatusInfo* s) {
    memset(s, 0, sizeof(*s));
    // Set after the memset, because 0 would select the first list entry; -1 selects none.
    s->itemCurrent = s->weaponCurrent = -1;
    s->assassinTarget = -1;
}
const char* SB_TravelRowMap(i32) { return nullptr; }
void SB_StartLevel() {}
void SB_EndLevel() {}
void SB_AddNote(u8, const char*) {}
void SB_AddTalk(u8, const char*) {}
void PDD_Download(i32, i32) {}
void PDD_OpenPage(i32) {}
void SB_MarkTravelRows(const u8*, i32) {}
void SB_ClearTravelProgress() {}
