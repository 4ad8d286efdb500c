// Fuzzes the status bar in a client level: the input is a run of chunks [kind][length][bytes], each a
// STATINFO, TEXT, PDDOPEN, STATDOWN or MULTITRANSITION message from the server into the client's
// message handler, a run of key presses, a frame drawn with every overlay, a level change or a
// console command. No access may leave the records, no loop may hang, nothing may end the program;
// after every chunk the bar's indices stay inside their tables.
#include "fuzz_support.h"
#include <unistd.h>
#include <cstring>
#include <string>
#include <vector>
#include "client/cl_stat.h"
#include "client/client.h"
#include "client/ovl_man.h"
#include "core/bytes.h"
#include "core/res.h"
#include "display/display.h"
#include "host/host.h"
#include "host/input.h"
#include "net/msg_cat.h"
#include "net/net.h"
#include "render/render.h"
#include "server/server.h"
#include "game/game.h"

namespace {

constexpr u32 kServerNode = 7;
std::string g_home;
StatusInfo g_Status;
u8 g_Frame[320 * 200];
u8* g_Rows[200];

void StartOnce() {
    static bool started = false;
    if (started) return;
    started = true;
    FuzzStartPictureGame("fuzz_statbar", &g_home);
    SB_Init();
    MSG_Alloc(&net_ReceiveBuffer, 1024);
    // The console player on node 1: a MULTITRANSITION naming node 1 is its own travel.
    net_ClientNode = 1;
    P_ClearAll();
    P_AddSlot(1, 1, 0);
    cl_ServerNode = kServerNode;
    host_SciFontId = RES_LockGameData("fonts\\scifnt.sfd", &host_SciFont);
    for (i32 y = 0; y < 200; y++) g_Rows[y] = g_Frame + y * 320;
    vid_ScreenWidth = 320;
    vid_ScreenHeight = 200;
    vid_ScreenOffset = g_Rows;
    if (chdir(g_home.c_str()) != 0) abort();
}

// A message from the server through the client's own handler, as the network queue hands it on.
void Message(u8 type, const std::vector<u8>& bytes) {
    std::vector<u8> message(1, type);
    message.insert(message.end(), bytes.begin(), bytes.end());
    CL_HandleMessage(0, kServerNode, 0, message.data(), (u32)message.size());
}

void Keys(const std::vector<u8>& bytes) {
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
        u8 mode = bytes[i];
        key_ShiftDown = mode & 1;
        sv_Info.gameMode = (mode >> 1) & 1;
        if (mode & 4) sv_Info.levelState = (mode >> 3) & 3;
        i32 key = bytes[i + 1];
        if (!SB_TravelKeyEvent(key)) SB_KeyEvent(key);
    }
}

void Frame(const std::vector<u8>& bytes) {
    host_FrameTime = bytes.empty() ? 0.01f : 0.001f + bytes[0] * 0.0004f;
    host_RealTime += bytes.size() > 1 ? bytes[1] * 0.01f : 0.5f;
    memset(g_Frame, 0, sizeof(g_Frame));
    OVL_Update();
    OVL_Draw();
}

void Command(const std::vector<u8>& bytes) {
    static const char* const kLines[] = {"pdd_download", "pdd_listfiles", "sb_toggle1", "sb_toggle2", "sb_togglepdd",
                                         "sb_screensave", "talktoggle", "sb_speed"};
    if (bytes.empty()) return;
    if (bytes[0] == 255) {
        SB_EndLevel();
        SB_StartLevel();
        return;
    }
    std::string line = kLines[bytes[0] % 8];
    for (size_t i = 1; i < bytes.size() && i < 4; i++) line += " " + std::to_string((i8)bytes[i] * 3);
    CON_ExecuteCommand(line.c_str(), 0);
}

void CheckInvariants() {
    FuzzExpect(sb_PddPage >= 0 && sb_PddPage < 8, "page in 0..7");
    FuzzExpect(sb_NoteView >= 0 && sb_NoteView < 50 && sb_NoteHead >= 0 && sb_NoteHead < 50, "note indices");
    FuzzExpect(sb_TalkView >= 0 && sb_TalkView < 50, "talk view");
    FuzzExpect(sb_TalkCursor >= 0 && sb_TalkCursor < SB_TALKWIDTH, "talk cursor");
    FuzzExpect(strlen(sb_TalkInput) < (size_t)SB_TALKSEND, "talk input sent at 33");
    FuzzExpect(pdd_MapFiles.count >= 1 && pdd_MapFiles.count <= 200 && pdd_MapFiles.current < pdd_MapFiles.count,
               "map list");
    FuzzExpect(pdd_LinkFiles.count <= 200 && (pdd_LinkFiles.count == 0 || pdd_LinkFiles.current < pdd_LinkFiles.count),
               "link list");
    i32 n = (i32)pdd_LinkFiles.count;
    FuzzExpect(pdd_LinkSelection >= 0 && (n == 0 ? pdd_LinkSelection == 0 : pdd_LinkSelection < n), "link selection");
    FuzzExpect(pdd_ArmorSelection >= 0 && pdd_ArmorSelection < 6, "armour selection");
    FuzzExpect(pdd_EnemySelection >= 0 && pdd_EnemySelection < 23, "enemy selection");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    StartOnce();
    memset(&sv_Info, 0, sizeof(sv_Info));
    strcpy(sv_Info.mapName, "demo");
    for (TravelMapNode& node : sv_TravelMap) node.visible = node.current = 0;
    pdd_ArmorSelection = pdd_EnemySelection = 0;
    cl_Status = &g_Status;
    cl_Active = 1;
    host_RealTime = 0;
    SB_StartLevel();
    static const u8 kTypes[] = {MSG_STATINFO, MSG_TEXT, MSG_PDDOPEN, MSG_STATDOWN, MSG_MULTITRANSITION};
    size_t at = 0;
    for (i32 chunks = 0; at + 2 <= size && chunks < 64; chunks++) {
        u8 kind = data[at] % 8, length = data[at + 1];
        at += 2;
        size_t n = length < size - at ? length : size - at;
        std::vector<u8> bytes(data + at, data + at + n);
        at += n;
        if (kind < 5) Message(kTypes[kind], bytes);
        else if (kind == 5) Keys(bytes);
        else if (kind == 6) Frame(bytes);
        else Command(bytes);
        CheckInvariants();
    }
    SB_EndLevel();
    FuzzExpect(in_Enabled == 1, "the level's end gives the input back");
    cl_Active = 0;
    cl_Status = nullptr;
    return 0;
}
