// The console: registry of commands and variables, the executor, configuration files and output.
#pragma once
#include "core/types.h"

typedef void (*ConCmdHandler)(i32 argc, char** argv);

enum ConCommandFlags : u8 { CMD_NOW = 0, CMD_FRAME = 1 };
enum ConVarFlags : u8 { CVAR_NOSAVE = 0, CVAR_SAVE = 1 };

struct ConCommand {
    const char* name;
    ConCmdHandler handler;
    ConCommand* next;
    u8 nameLength;
    u8 flags;
};

struct ConVar;
typedef void (*ConVarCallback)(ConVar* var);

struct ConVar {
    const char* name;
    char* text;        // string variables: value text in a "varstring" block; numeric: null
    ConVarCallback callback;
    ConVar* next;
    f32 value;
    f32 minValue, maxValue;
    u8 nameLength;
    u8 clamped;
    u8 flags;
};

extern ConCommand* con_CmdList;
extern ConVar* con_VarList;

// Registry.
void CON_AddCommand(const char* name, ConCmdHandler handler, u8 flags);
void CON_AddVariable(ConVar* var, const char* name, f32 def, u8 flags);
void CON_AddStringVariable(ConVar* var, const char* name, const char* def, u8 flags);
void CON_SetVariableCallback(ConVar* var, ConVarCallback cb);
void CON_ClampVariable(ConVar* var, f32 minValue, f32 maxValue);
f32 CON_GetVariableValue(const char* name);
void CON_SetVariableValue(const char* name, f32 value);
char* CON_GetVariableString(const char* name);
void CON_SetVariableString(const char* name, const char* text);
bool CON_NameExists(const char* name);
ConCommand* CON_FindCommand(const char* name);
ConVar* CON_FindVariable(const char* name);
void CON_MoveCommandToFront(ConCommand* cmd);
void CON_MoveVarToFront(ConVar* var);

// Execution and configuration files.
void CON_StuffCmd(const char* line, u8 echo);
void CON_ExecuteCommand(const char* command, u8 echo);
void CON_RunFrameCommands();
// Queues the command to run among the next frame commands with this one argument, never split or
// parsed: text from data can name a map but cannot add a command.
void CON_QueueFrameCall(const char* command, const char* argument);
void CON_ExecCommandLine();
void CON_SaveUserDefs();
void CON_ExecUserDefs();
void CON_InitExec();   // empties the frame-command ring and the alias table
// While a hold lives (a level start running its services), frame commands met by the executor wait
// for the next frame's command point even while the frame commands run: a service's "map" or
// "restart" cannot start a level inside the one being started.
struct ConFrameCommandHold {
    ConFrameCommandHold();
    ~ConFrameCommandHold();
    ConFrameCommandHold(const ConFrameCommandHold&) = delete;
    ConFrameCommandHold& operator=(const ConFrameCommandHold&) = delete;
};
bool CON_RunningFrameCommands();
// Called by a frame command that held the frame (a network search): the frame commands after it,
// also those its own line still holds, wait for the next frame's command point, in their order.
void CON_YieldFrame();
// Built-in command handlers, registered by CON_Init.
void CON_HelpCmd(i32 argc, char** argv);
void CON_ClearCmd(i32 argc, char** argv);
void CON_ExecCmd(i32 argc, char** argv);
void CON_AliasListCmd(i32 argc, char** argv);
void CON_AliasCmd(i32 argc, char** argv);
void CON_EchoCmd(i32 argc, char** argv);
void CON_IfCmd(i32 argc, char** argv);
void CON_LoopCmd(i32 argc, char** argv);

// Output.
struct ConsoleOutput {
    char* lines;        // 256 x 128 characters, "conoutput"
    i32 currentLine;    // counts up without limit; slot = index mod 256
    i32 column;
    i32 bottomLine;     // bottom line shown
    i32 firstNotify;
    f32 notifyOffset;   // -10: no notify lines
    f32 notifyHold;
};
constexpr i32 CON_LINES = 256;
constexpr i32 CON_LINEWIDTH = 128;
extern ConsoleOutput con_Out;

void CON_Init();
void CON_Shutdown();
void CON_Print(const char* text);
void CON_Printf(const char* fmt, ...) CINDER_PRINTF(1, 2);
const char* CON_Line(i32 index);   // text of a scroll-back line (ring slot of index)

// Console display and line editing.
bool CON_KeyEvent(i32 key);
void CON_Show();
void CON_Hide();
void CON_HideNow();
bool CON_IsVisible();
bool CON_PromptOpen();   // a yes/no prompt waits for its answer
void CON_SetColumns(i32 width, i32 height);
void CON_RunFrame();
void CON_Draw();
void CON_CenterPrint(const char* text, u8 prompt, u8* answer);
void CON_DrawCenterPrint();
const char* CON_CenterText();   // the centred message last shown
void CON_CancelPrompt();
const char* CON_InputText();   // the current input line, its prompt included
// The centre-print font with its resource id (its glyphs' texture key), the background picture's id.
void CON_SetPictures(void* centreFont, i32 fontId, i32 background);
void CON_InitDisplay();   // console display state and its variables, from CON_Init
