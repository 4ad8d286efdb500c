// Sound, music, text and console primitives. Sound, music and screen text go to the clients
// through the server's senders; nothing plays on the server.
#include <cstdio>
#include <cstring>
#include "core/console.h"
#include "core/error.h"
#include "render/dr_draw.h"
#include "script/pc_args.h"
#include "script/pc_prims.h"
#include "server/server.h"

constexpr i32 PC_TEXTMAX = 255;

// The text of the arguments from first on: numbers in decimal with a blank after each, strings as
// they are; what would pass 255 characters is dropped.
static void ComposeText(const PC_Args& a, i32 first, char out[PC_TEXTMAX + 1]) {
    i32 n = 0;
    out[0] = 0;
    for (i32 i = first; i < a.argc && n < PC_TEXTMAX; i++) {
        char number[48];
        const char* piece = number;
        switch (a.Tag(i)) {
        case PCV_INT:
        case PCV_CODE:
        case PCV_ACTOR: snprintf(number, sizeof(number), "%d ", (i32)a.Word(i)); break;
        case PCV_FLOAT: {
            PC_ValueText(a.Word(i), PCV_FLOAT, number, sizeof(number) - 1);
            strcat(number, " ");
            break;
        }
        case PCV_STRING: piece = PC_GetString((i32)a.Word(i)); break;
        default: continue;
        }
        size_t len = strlen(piece);
        if (len > (size_t)(PC_TEXTMAX - n)) len = (size_t)(PC_TEXTMAX - n);
        memcpy(out + n, piece, len);
        n += (i32)len;
        out[n] = 0;
    }
}

// The actor argument's index, -1 when it names no actor of the pool.
static i32 ActorIndex(const PC_Args& a, i32 i) { return a.E(i) ? a.I(i) : -1; }

void PCP_PlaySound(i32 argc, u32* argv, u32* tags) {
    const PC_Args a{argc, argv, tags};
    if (const Actor* who = a.E(0)) SV_StartSound(who->POS, a.I(1), ActorIndex(a, 0));
}

// The negated id makes the clients restart the actor's copies of the sound.
void PCP_ForceSound(i32 argc, u32* argv, u32* tags) {
    const PC_Args a{argc, argv, tags};
    if (const Actor* who = a.E(0)) SV_StartSound(who->POS, -a.I(1), ActorIndex(a, 0));
}

void PCP_PlaySoundPlayer(i32 argc, u32* argv, u32* tags) {
    const PC_Args a{argc, argv, tags};
    if (const Actor* who = a.E(0)) SV_StartSoundTo(who->POS, a.I(1), ActorIndex(a, 0), a.E(2));
}

void PCP_StopSound(i32 argc, u32* argv, u32* tags) {
    const PC_Args a{argc, argv, tags};
    if (a.E(0)) SV_StopSound(a.I(1), ActorIndex(a, 0));
}

void PCP_PlayMusic(i32 argc, u32* argv, u32* tags) { SV_SendMusic(PC_Args{argc, argv, tags}.I(0)); }

void PCP_DPrint(i32 argc, u32* argv, u32* tags) {
    const PC_Args a{argc, argv, tags};
    char text[PC_TEXTMAX + 1];
    ComposeText(a, 1, text);
    DR_DebugMsg(a.I(0), "%s", text);
}

void PCP_PcPrint(i32 argc, u32* argv, u32* tags) {
    char text[PC_TEXTMAX + 1];
    ComposeText(PC_Args{argc, argv, tags}, 0, text);
    CON_Print(text);
}

void PCP_SysPrint(i32 argc, u32* argv, u32* tags) {
    char text[PC_TEXTMAX + 1];
    ComposeText(PC_Args{argc, argv, tags}, 0, text);
    SYS_Printf("%s", text);
}

// Runs as typed, without echo; the debug log keeps what scripts ran.
void PCP_StuffCmd(i32 argc, u32* argv, u32* tags) {
    char text[PC_TEXTMAX + 1];
    ComposeText(PC_Args{argc, argv, tags}, 0, text);
    SYS_Printf("stuffCmd: %s\n", text);
    CON_StuffCmd(text, 0);
}

enum : i32 { TEXT_LOGGED = 1, TEXT_INFO = 3 };

static void TextToAll(i32 argc, u32* argv, u32* tags, i32 kind) {
    const PC_Args a{argc, argv, tags};
    char text[PC_TEXTMAX + 1];
    ComposeText(a, 2, text);
    SV_Text(-1, a.F(0), a.I(1), kind, text);
}

// Only the player whose actor this is sees it; an actor that is no player's sends nothing.
static void TextToPlayer(i32 argc, u32* argv, u32* tags, i32 kind) {
    const PC_Args a{argc, argv, tags};
    const i32 slot = P_SlotOfActor(a.E(0));
    if (slot >= MAX_PLAYERS) return;
    char text[PC_TEXTMAX + 1];
    ComposeText(a, 3, text);
    SV_Text(slot, a.F(1), a.I(2), kind, text);
}

void PCP_GamePrint(i32 argc, u32* argv, u32* tags) { TextToAll(argc, argv, tags, TEXT_LOGGED); }
void PCP_InfoPrint(i32 argc, u32* argv, u32* tags) { TextToAll(argc, argv, tags, TEXT_INFO); }
void PCP_GamePrintPlayer(i32 argc, u32* argv, u32* tags) { TextToPlayer(argc, argv, tags, TEXT_LOGGED); }
void PCP_InfoPrintPlayer(i32 argc, u32* argv, u32* tags) { TextToPlayer(argc, argv, tags, TEXT_INFO); }
