// Fuzzes the menus with key sequences: the first byte picks the menu to start from and the game mode,
// the rest are keys (with SHIFT toggled by byte 0xFF), each followed by a frame of overlay moves and a
// draw of the open menu into a 320 x 200 frame. No key may leave the stack or a selection outside
// its menu, or end the program.
#include "fuzz_support.h"
#include <sys/stat.h>
#include <unistd.h>
#include <cstring>
#include <string>
#include "client/mnu_man.h"
#include "client/ovl_man.h"
#include "core/bytes.h"
#include "core/res.h"
#include "display/display.h"
#include "game/game.h"
#include "host/host.h"
#include "host/input.h"
#include "net/net.h"
#include "server/server.h"

namespace {

u8 g_Frame[320 * 200];
u8* g_Rows[200];
std::string g_Home;

void NoLine(const char*) {}
void NoSound(i32) {}

void StartOnce() {
    static bool started = false;
    if (started) return;
    started = true;
    FuzzStartPictureGame("fuzz_menu", &g_Home);
    SV_Init();
    P_Init();
    IN_InitCommands();
    NET_RegisterCommands();
    for (i32 y = 0; y < 200; y++) g_Rows[y] = g_Frame + y * 320;
    vid_ScreenOffset = g_Rows;
    vid_ScreenWidth = 320, vid_ScreenHeight = 200;
    MNU_Init();
    mnu_StuffHook = NoLine;
    mnu_SoundHook = NoSound;
    if (chdir(g_Home.c_str()) != 0) abort();
}

Menu* const kMenus[] = {&mnu_Main,     &mnu_Skill,   &mnu_Save,     &mnu_Load,      &mnu_Protocol,   &mnu_HostJoin,
                        &mnu_GameType, &mnu_Host,    &mnu_Join,     &mnu_Sessions,  &mnu_Options,    &mnu_Controls,
                        &mnu_KeyConfig, &mnu_Sound,  &mnu_Video,    &mnu_VideoModes, &mnu_Credits};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
    StartOnce();
    if (size < 1) return 0;
    mnu_Current = nullptr;
    mnu_Editing = mnu_BindWait = mnu_NumberEntry = 0;
    key_ShiftDown = 0;
    sv_Active = (data[0] & 0x40) != 0;
    sv_Paused = 0;
    CON_FindVariable("rule_netgame")->value = (f32)(data[0] % 7);
    Menu* start = kMenus[(data[0] >> 3) % (sizeof(kMenus) / sizeof(kMenus[0]))];
    MNU_Open(start);
    host_FrameTime = 0.05f;
    for (size_t i = 1; i < size && i < 400; i++) {
        if (data[i] == 0xFF) {
            key_ShiftDown = !key_ShiftDown;
            continue;
        }
        MNU_KeyEvent(data[i]);
        MNU_HelpKeyEvent(data[i]);
        if (data[i] == 0xFE) MNU_BindButton(data[i] & 1, data[i] % 12);
        OVL_Update();
        OVL_Draw();
        if (Menu* m = mnu_Current) {
            FuzzExpect(m->count >= 0 && m->count <= MNU_MAXITEMS, "item count inside the record");
            FuzzExpect(m->count == 0 || (m->current >= 0 && m->current < m->count), "selection inside the menu");
            bool known = false;
            for (Menu* k : kMenus) known |= k == m;
            FuzzExpect(known, "the open menu is a menu");
        }
    }
    return 0;
}
