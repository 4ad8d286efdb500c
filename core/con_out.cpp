// Console output: the scroll-back ring and the echo file conout.txt.
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include "core/common.h"
#include "core/console.h"
#include "core/zone.h"
#include "core/error.h"
#include "platform/platform.h"

// Keeps printed text in a ring of fixed-width character lines, and copies it to a file when
// -conecho is given. CON_Print stores characters at currentLine and column, moving on to a freshly
// cleared slot at a line feed or a full line, and CON_Line reads a slot back. CON_Init allocates
// the ring and has to come before the other calls; until then CON_Print drops its text.
ConsoleOutput con_Out;
static i32 con_EchoFile = -1;   // conout.txt with -conecho

// The mask acts as a modulo because CON_LINES is a power of two: index 256 lands on slot 0 again
// and index -1 on slot 255.
static char* LineSlot(i32 index) { return con_Out.lines + (index & (CON_LINES - 1)) * CON_LINEWIDTH; }

// A full slot has no terminator, so the text is copied out and ended here. The next call
// overwrites the static buffer.
const char* CON_Line(i32 index) {
    static char text[CON_LINEWIDTH + 1];
    memcpy(text, LineSlot(index), CON_LINEWIDTH);
    text[CON_LINEWIDTH] = 0;
    return text;
}

void CON_ClearCmd(i32, char**) {
    memset(con_Out.lines, 0, CON_LINES * CON_LINEWIDTH);
    con_Out.currentLine = con_Out.column = 0;
    con_Out.bottomLine = con_Out.firstNotify = 0;
}

void CON_Init() {
    con_Out.lines = (char*)MM_Malloc(CON_LINES * CON_LINEWIDTH, "conoutput");
    memset(con_Out.lines, 0, CON_LINES * CON_LINEWIDTH);
    con_Out.currentLine = con_Out.column = 0;
    con_Out.bottomLine = con_Out.firstNotify = 0;
    con_Out.notifyOffset = -10;
    con_Out.notifyHold = 0;
    CON_InitExec();
    CON_AddCommand("help", CON_HelpCmd, 0);
    CON_AddCommand("clear", CON_ClearCmd, 0);
    CON_AddCommand("exec", CON_ExecCmd, 0);
    CON_AddCommand("aliaslist", CON_AliasListCmd, 0);
    CON_AddCommand("alias", CON_AliasCmd, 0);
    CON_AddCommand("echo", CON_EchoCmd, 0);
    CON_AddCommand("if", CON_IfCmd, 0);
    CON_AddCommand("loop", CON_LoopCmd, 0);
    CON_InitDisplay();
    if (COM_CheckParm("-conecho")) {
        con_EchoFile = PLAT_OpenWrite("conout.txt");
        // A pipe or a directory of that name is the player's: left as it is, and the game goes on.
        if (con_EchoFile == PFILE_NOTREGULAR || con_EchoFile == PFILE_DIRECTORY) {
            con_EchoFile = -1;
            SYS_Printf("CON_Init: conout.txt is not a regular file: the console is not echoed.\n");
        } else if (con_EchoFile < 0) {
            SYS_Error("CON_Init:  Unable to open console echo file.\n");
        }
    }
}

void CON_Shutdown() {
    if (con_EchoFile >= 0) PLAT_Close(con_EchoFile);
    // Later prints then skip the file, and a second shutdown does not close it again.
    con_EchoFile = -1;
}

void CON_Print(const char* text) {
    if (!con_Out.lines) return;
    for (const u8* p = (const u8*)text; *p; p++) {
        // Checked before storing, so 128 characters followed by a line feed start one new line,
        // not two.
        if (con_Out.column >= CON_LINEWIDTH || *p == '\n') {
            con_Out.currentLine++;
            con_Out.column = 0;
            con_Out.bottomLine = con_Out.currentLine;
            con_Out.notifyOffset = 0;
            con_Out.notifyHold = 1.75f;
            // The slot may still hold the text of 256 lines ago, whose tail would show behind a
            // shorter line.
            memset(LineSlot(con_Out.currentLine), 0, CON_LINEWIDTH);
        }
        if (*p >= 32 && *p <= 127) LineSlot(con_Out.currentLine)[con_Out.column++] = (char)*p;
    }
    // The file gets the text as passed in, without the ring's wrapping or character filter.
    if (con_EchoFile >= 0) PLAT_Write(con_EchoFile, text, (i32)strlen(text));
}

void CON_Printf(const char* fmt, ...) {
    char text[256];
    va_list ap;
    va_start(ap, fmt);
    COM_VFormatLine(text, sizeof(text), fmt, ap);
    va_end(ap);
    CON_Print(text);
}
