// Console display: visibility and sliding, the centre print and its yes/no prompt. Drawing the
// panel, the notify lines and the input line comes with the 2D layer.
#include <cstring>
#include "audio/sound.h"
#include "client/client.h"
#include "client/mnu_man.h"
#include "core/common.h"
#include "core/console.h"
#include "display/display.h"
#include "host/host.h"
#include "host/input.h"
#include "core/error.h"

static ConVar con_user[5], con_system[2], con_speed, con_color, con_promptcolor, con_promptrate, con_texture,
    con_bottomy, con_toplines, con_verbose;

static bool con_Open;
static f32 con_Height;
static i32 con_Columns;

static char con_CenterText[128];
static f32 con_CenterTime;
static bool con_PromptOpen;
static u8* con_PromptAnswer;
static void* con_CenterFont;   // the host's small font
static i32 con_Background;     // resource id of "console.sfd"

void CON_InitDisplay() {
    con_Open = true;
    con_Height = 0;
    con_Columns = 40;
    con_CenterText[0] = 0;
    con_CenterTime = 0;
    con_PromptOpen = false;
    con_PromptAnswer = nullptr;
    static const char* userNames[5] = {"user1", "user2", "user3", "user4", "user5"};
    for (i32 i = 0; i < 5; i++) CON_AddVariable(&con_user[i], userNames[i], (f32)(i + 1), 0);
    CON_AddVariable(&con_system[0], "system1", 1, 0);
    CON_AddVariable(&con_system[1], "system2", 2, 0);
    CON_AddVariable(&con_speed, "con_speed", 300, 0);
    CON_AddVariable(&con_color, "con_color", 18, 0);
    CON_ClampVariable(&con_color, 0, 255);
    CON_AddVariable(&con_promptcolor, "con_promptcolor", 28, 0);
    CON_ClampVariable(&con_promptcolor, 0, 255);
    CON_AddVariable(&con_promptrate, "con_promptrate", 0.2f, 0);
    CON_ClampVariable(&con_promptrate, 0.01f, 5);
    CON_AddVariable(&con_texture, "con_texture", 1, 0);
    CON_ClampVariable(&con_texture, 0, 100);
    CON_AddVariable(&con_bottomy, "con_bottomy", 200, 0);
    CON_AddVariable(&con_toplines, "con_toplines", 4, 0);
    con_toplines.value = 0;
    CON_AddVariable(&con_verbose, "verbose", 0, 0);
}

void CON_SetPictures(void* centreFont, i32 background) {
    con_CenterFont = centreFont;
    con_Background = background;
}

void CON_Show() {
    con_Open = true;
    if (con_Height < 0) con_Height = 0;
    con_bottomy.value = 200;
}

void CON_Hide() {
    con_Open = false;
    con_Out.firstNotify = con_Out.currentLine;
    con_Out.notifyOffset = -10;
}

void CON_HideNow() {
    CON_Hide();
    con_bottomy.value = 0;
}

bool CON_IsVisible() { return con_Height > 0; }

bool CON_PromptOpen() { return con_PromptOpen; }

void CON_SetColumns(i32, i32) { con_Columns = vid_ScreenWidth / 8 - 1; }

void CON_RunFrame() {
    f32 step = con_speed.value * host_FrameTime;
    if (con_Open) {
        if (con_bottomy.value < 8) con_bottomy.value = 8;
        if (con_bottomy.value > 200) con_bottomy.value = 200;
        if (con_Height < con_bottomy.value) con_Height += step;
        if (con_Height > con_bottomy.value) {
            con_Height -= step;
            if (con_Height < con_bottomy.value) con_Height = con_bottomy.value;
        }
    } else if (con_Height > 0) {
        con_Height -= step;
    }
    if (con_Out.notifyOffset > -10) {
        if (con_Out.notifyHold > 0) {
            con_Out.notifyHold -= host_FrameTime;
        } else {
            con_Out.notifyOffset -= 20 * host_FrameTime;
            if (con_Out.notifyOffset <= -10) {
                con_Out.firstNotify++;
                if (con_Out.firstNotify < con_Out.currentLine) {
                    con_Out.notifyOffset += 10;
                    con_Out.notifyHold = 1.75f;
                }
            }
        }
        if (con_Out.currentLine - con_Out.firstNotify > (i32)con_toplines.value)
            con_Out.firstNotify = con_Out.currentLine - (i32)con_toplines.value + 1;
    }
}

void CON_Draw() {}

bool CON_KeyEvent(i32 key) {
    if (con_PromptOpen) {
        if (key == 'y') {
            *con_PromptAnswer = 1;
        } else if (strlen(con_CenterText) >= 2) {
            *con_PromptAnswer = 0;
            SND_Start(-1, mnu_SndToggle, nullptr);
        } else {
            *con_PromptAnswer = 1;
        }
        con_CenterTime = 0;
        con_PromptOpen = false;
        return true;
    }
    if (mnu_Current && !cl_Active) return false;
    if ((key == '`' || key == '~') && key_ShiftDown) {
        if (con_Open) {
            CON_Hide();
        } else {
            con_Open = true;
            if (con_Height < 0) con_Height = 0;
            if (!cl_Active) con_bottomy.value = 200;
        }
        return true;
    }
    return false;
}

void CON_CenterPrint(const char* text, u8 prompt, u8* answer) {
    COM_StrCopy(con_CenterText, text, sizeof(con_CenterText));
    con_CenterTime = 2.0f;
    if (prompt && answer) {
        con_PromptOpen = true;
        con_PromptAnswer = answer;
        con_CenterTime = 0;
        SND_Start(-1, mnu_SndSelect, nullptr);
    } else {
        con_PromptOpen = false;
    }
}

void CON_DrawCenterPrint() {
    if (con_CenterTime > 0 || con_PromptOpen) con_CenterTime -= host_FrameTime;
}

void CON_CancelPrompt() {
    con_CenterTime = 0;
    if (con_PromptOpen) {
        con_PromptOpen = false;
        *con_PromptAnswer = 0;
    }
}
