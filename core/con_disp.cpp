// Console display and line editing: the sliding panel over the scroll-back, the input line with its
// history, name completion and history search, the notify lines, and the centre print with its
// yes/no prompt.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <strings.h>
#include "audio/sound.h"
#include "client/client.h"
#include "client/mnu_man.h"
#include "core/common.h"
#include "core/console.h"
#include "core/error.h"
#include "core/mathlib.h"
#include "core/res.h"
#include "display/display.h"
#include "host/host.h"
#include "host/input.h"
#include "render/dr_draw.h"

// Runs the drop-down console as a small state machine. Keys reach CON_KeyEvent, which serves an
// open yes/no prompt first, then the toggle key, then the line editor; a finished line goes on to
// CON_StuffCmd. CON_RunFrame moves the panel and ages the notify lines by host_FrameTime, and
// CON_Draw and CON_DrawCenterPrint paint the result. The scroll-back text itself lives in con_Out,
// whose line numbers are shared here for scrolling and notify lines. CON_InitDisplay has to run
// first, since it puts the prompt into the input lines and registers the variables.
static ConVar con_user[5], con_system[2], con_speed, con_color, con_promptcolor, con_promptrate, con_texture,
    con_bottomy, con_toplines, con_verbose;

// The direction the panel is heading, not whether it shows: after CON_Hide this is false while
// con_Height is still sliding down to 0.
static bool con_Open;
// Height in 200ths of the screen, so 200 covers it all and 100 on a 480-line screen gives 240
// pixels.
static f32 con_Height;
static i32 con_Columns;

static char con_CenterText[128];
static f32 con_CenterTime;
static bool con_PromptOpen;
// Borrowed from the caller of CON_CenterPrint and written when a key answers or CON_CancelPrompt
// runs, so the byte has to stay alive that long.
static u8* con_PromptAnswer;
static const Anim* con_Font;   // the host's small font: the console's glyphs and the centre print
static i32 con_FontId = -1;    // its resource id, the glyphs' texture key
static i32 con_Background = -1;   // resource id of "console.sfd"

// Input lines: a ring of 32, each starting with the prompt '>'; the current index counts up without
// limit. The cursor is the column after the text (1 on an empty line).
constexpr i32 CON_INPUTLINES = 32;
constexpr i32 CON_INPUTWIDTH = 256;
constexpr i32 CON_HISTORY = CON_INPUTLINES - 1;   // the current line takes the last slot
constexpr i32 CON_CURSORGLYPH = 96;
static char con_Input[CON_INPUTLINES][CON_INPUTWIDTH];
static i32 con_InputLine;
static i32 con_Cursor;
// An unmasked line index like con_InputLine; the two are equal when no history line is being
// shown.
static i32 con_HistoryPos;
// Holds what the user typed before the first TAB of a run. The line itself is overwritten by each
// completion, so later TABs could not recover the prefix from it.
static char con_CompletePrefix[CON_INPUTWIDTH];
static char con_SearchPrefix[CON_INPUTWIDTH];
static bool con_LastWasTab, con_LastWasF8;

void CON_InitDisplay() {
    con_Open = true;
    con_Height = 0;
    con_Columns = 40;
    con_CenterText[0] = 0;
    con_CenterTime = 0;
    con_PromptOpen = false;
    con_PromptAnswer = nullptr;
    for (i32 i = 0; i < CON_INPUTLINES; i++) COM_StrCopy(con_Input[i], ">", CON_INPUTWIDTH);
    con_InputLine = 0;
    con_Cursor = 1;
    con_HistoryPos = 0;
    con_CompletePrefix[0] = con_SearchPrefix[0] = 0;
    con_LastWasTab = con_LastWasF8 = false;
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
    // Replaces the 4 registered just above: DrawNotifyLines draws nothing at 0 or less, so notify
    // lines stay off until the variable is made positive.
    con_toplines.value = 0;
    CON_AddVariable(&con_verbose, "verbose", 0, 0);
}

// The font is kept as a pointer, not copied, so it must outlive its use here. Until one is set
// CON_Draw returns at once; a negative background id means no picture.
void CON_SetPictures(void* centreFont, i32 fontId, i32 background) {
    con_Font = (const Anim*)centreFont;
    con_FontId = fontId;
    con_Background = background;
}

void CON_Show() {
    con_Open = true;
    if (con_Height < 0) con_Height = 0;
    con_bottomy.value = 200;
}

// Only turns the panel round; CON_RunFrame slides it shut. Moving firstNotify up to the current
// line drops the pending notify lines, so old text does not reappear once the panel is gone.
void CON_Hide() {
    con_Open = false;
    con_Out.firstNotify = con_Out.currentLine;
    con_Out.notifyOffset = -10;
}

// Also zeroes the target height. The next opening by key during play then starts from 0, which
// CON_RunFrame raises to its minimum of 8, while CON_Show asks for 200 again.
void CON_HideNow() {
    CON_Hide();
    con_bottomy.value = 0;
}

bool CON_IsVisible() { return con_Height > 0; }

bool CON_PromptOpen() { return con_PromptOpen; }

// One column of 8 pixels is left as margin: a 640-pixel screen gives 79 columns. Both arguments
// are ignored.
void CON_SetColumns(i32, i32) { con_Columns = vid_ScreenWidth / 8 - 1; }

void CON_RunFrame() {
    f32 step = con_speed.value * host_FrameTime;
    if (con_Open) {
        if (con_bottomy.value < 8) con_bottomy.value = 8;
        if (con_bottomy.value > 200) con_bottomy.value = 200;
        // The rise may overshoot, and the next test pulls it back to the exact target. With target
        // 200, height 195 and step 15 it goes to 210, back to 195, and is then set to 200. The
        // same test lowers the panel gradually when the target shrinks.
        if (con_Height < con_bottomy.value) con_Height += step;
        if (con_Height > con_bottomy.value) {
            con_Height -= step;
            if (con_Height < con_bottomy.value) con_Height = con_bottomy.value;
        }
    } else if (con_Height > 0) {
        // The last step can leave the height below 0, which is why the code that opens the panel
        // first resets a negative height.
        con_Height -= step;
    }
    // An offset of -10 or less means idle. Otherwise the top line first waits out its hold, then
    // slides up at 20 pixels a second, so from 0 it takes half a second to leave.
    if (con_Out.notifyOffset > -10) {
        if (con_Out.notifyHold > 0) {
            con_Out.notifyHold -= host_FrameTime;
        } else {
            con_Out.notifyOffset -= 20 * host_FrameTime;
            if (con_Out.notifyOffset <= -10) {
                // The top line is gone. If others remain, the offset moves back by 10 for the next
                // one, which gets its own hold of 1.75 seconds; if not, the offset stays at or
                // below -10 and the notify display rests.
                con_Out.firstNotify++;
                if (con_Out.firstNotify < con_Out.currentLine) {
                    con_Out.notifyOffset += 10;
                    con_Out.notifyHold = 1.75f;
                }
            }
        }
        // More lines than the ring holds would have the notify pass walk billions of them.
        const i32 top = M_ClampedInt(con_toplines.value, 0, CON_LINES);
        if (con_Out.currentLine - con_Out.firstNotify > top) con_Out.firstNotify = con_Out.currentLine - top + 1;
    }
}

// ---- Drawing ------------------------------------------------------------------------------------

// Glyph by glyph in one colour, 8 pixels a column from a one-column margin.
static void DrawText(const char* text, i32 count, i32 y, i32 colour) {
    for (i32 i = 0; i < count && text[i]; i++) {
        i32 c = (u8)text[i];
        // An unprintable character is skipped but keeps its column, because x comes from i. Glyphs
        // start at the blank, so 'A' (65) is picture 33.
        if (c < 32 || c > 126) continue;
        DR_DrawPicLit(DR_PIC(con_Font, c - 32), (u32)con_FontId, (u32)(c - 32), colour, 8 + 8 * i, y);
    }
}

// Bounded by both the screen and the stored line, so DrawText never reads past a line's width.
static i32 LineChars() { return con_Columns < CON_LINEWIDTH ? con_Columns : CON_LINEWIDTH; }

static void DrawNotifyLines() {
    if (!(con_Out.notifyOffset > -10) || con_toplines.value <= 0) return;
    i32 y = FloatToInt32(con_Out.notifyOffset);
    for (i32 i = con_Out.firstNotify; i < con_Out.currentLine; i++, y += 8)
        DrawText(CON_Line(i), LineChars(), y, M_ClampedInt(con_color.value, 0, 255));
}

void CON_Draw() {
    if (!con_Font) return;
    if (!con_Open && con_Height <= 0) {
        DrawNotifyLines();
        return;
    }
    // The factor 0.005 is 1/200, turning the panel's units into screen pixels.
    i32 h = FloatToInt32(vid_ScreenHeight * 0.005f * con_Height);
    // Setting con_texture to 0 removes the picture only while the client is active; otherwise it
    // is drawn whenever there is one.
    if ((con_texture.value != 0 || !cl_Active) && con_Background >= 0) {
        const Pic* back = DR_PIC(RES_GetData(con_Background), 0);
        // The picture slides down with the panel: its top is at -150 for a height of 50 and
        // reaches 0 at 200.
        DR_DrawPic(back, (u32)con_Background, 0, 0, FloatToInt32(con_Height - 200));
    }
    // The scroll-back upward from the bottom line shown, until the ring wraps onto the current line.
    if (con_Out.bottomLine > 0) {
        // The input line takes the row at h - 8, so the scroll-back starts one row above it.
        // bottomLine is one past the last line shown.
        i32 y = h - 16;
        for (i32 i = con_Out.bottomLine - 1; i >= 0 && y >= -8; i--, y -= 8) {
            if ((i & (CON_LINES - 1)) == (con_Out.currentLine & (CON_LINES - 1))) break;
            DrawText(CON_Line(i), LineChars(), y, M_ClampedInt(con_color.value, 0, 255));
        }
    }
    // The input line scrolls so that the cursor stays visible; a screen under two columns has none.
    if (con_Columns < 1) return;
    // With 79 columns and the cursor at 100, drawing starts at character 22 and the cursor lands
    // in column 78, the last one.
    i32 first = con_Cursor > con_Columns - 1 ? con_Cursor - con_Columns + 1 : 0;
    i32 colour = M_ClampedInt(con_promptcolor.value, 0, 255);
    DrawText(con_Input[con_InputLine & (CON_INPUTLINES - 1)] + first, con_Columns, h - 8, colour);
    // The cursor is on for one con_promptrate and off for the next, 0.2 seconds each by default. A
    // rate of 0 would make fmod give NaN and the cursor would never show.
    if (std::fmod(host_RealTime, 2 * con_promptrate.value) < con_promptrate.value)
        DR_DrawPicLit(DR_PIC(con_Font, CON_CURSORGLYPH), (u32)con_FontId, CON_CURSORGLYPH, colour,
                      8 + 8 * (con_Cursor - first), h - 8);
}

// ---- Line editing -------------------------------------------------------------------------------

static char* InputSlot(i32 index) { return con_Input[index & (CON_INPUTLINES - 1)]; }
static char* CurrentInput() { return InputSlot(con_InputLine); }
// The text includes the leading '>' and points into the ring, so it changes with further editing.
const char* CON_InputText() { return CurrentInput(); }

static void ClearInput() {
    COM_StrCopy(CurrentInput(), ">", CON_INPUTWIDTH);
    con_Cursor = 1;
}

// The line must come from another buffer or another slot, since COM_StrCopy uses memcpy, which
// does not allow overlap. The history limits keep the current slot out of reach.
static void CopyToInput(const char* line) {
    COM_StrCopy(CurrentInput(), line, CON_INPUTWIDTH);
    con_Cursor = (i32)strlen(CurrentInput());
    // Every line keeps its prompt and room for the cursor.
    if (con_Cursor < 1) ClearInput();
    // Cuts at 254 characters, the same limit typing has, so the terminator still lies inside the
    // 256-byte slot.
    if (con_Cursor > 254) CurrentInput()[con_Cursor = 254] = 0;
}

// Moving past the newest line gives an empty input line. Text typed before browsing is not kept,
// because history is copied over the current slot.
static void ShowHistory() {
    if (con_HistoryPos >= con_InputLine) {
        con_HistoryPos = con_InputLine;
        ClearInput();
    } else {
        CopyToInput(InputSlot(con_HistoryPos));
    }
}

static bool StartsWith(const char* text, const char* prefix) { return strncasecmp(text, prefix, strlen(prefix)) == 0; }

// The first name after `after` in the order commands, variables (or variables, commands when `after`
// is a variable), wrapping round to it; names are matched against the completion prefix.
static const char* NextCompletion(const char* text) {
    const char* prefix = con_CompletePrefix;
    // A name already typed out in full is passed over, so TAB moves on to another name with that
    // prefix.
    auto matches = [&](const char* name) { return StartsWith(name, prefix) && strcasecmp(name, text) != 0; };
    char current[CON_INPUTWIDTH];
    COM_StrCopy(current, text, sizeof(current));
    size_t n = strlen(current);
    // After a completion the line reads "map " and the cut gives "map", which finds the place to
    // go on from. If the cut text is no known name, the search starts at the head of the commands.
    if (n) current[n - 1] = 0;   // the blank completion appended
    ConCommand* cmdAt = nullptr;
    ConVar* varAt = nullptr;
    for (ConCommand* c = con_CmdList; c && !cmdAt; c = c->next)
        if (strcasecmp(c->name, current) == 0) cmdAt = c;
    if (!cmdAt)
        for (ConVar* v = con_VarList; v && !varAt; v = v->next)
            if (strcasecmp(v->name, current) == 0) varAt = v;
    if (cmdAt) {
        for (ConCommand* c = cmdAt->next; c; c = c->next)
            if (matches(c->name)) return c->name;
        for (ConVar* v = con_VarList; v; v = v->next)
            if (matches(v->name)) return v->name;
        // The wrap stops before the starting name, so a sole match gives null and Complete leaves
        // the line as it is.
        for (ConCommand* c = con_CmdList; c && c != cmdAt; c = c->next)
            if (matches(c->name)) return c->name;
        return nullptr;
    }
    if (varAt) {
        for (ConVar* v = varAt->next; v; v = v->next)
            if (matches(v->name)) return v->name;
        for (ConCommand* c = con_CmdList; c; c = c->next)
            if (matches(c->name)) return c->name;
        for (ConVar* v = con_VarList; v && v != varAt; v = v->next)
            if (matches(v->name)) return v->name;
        return nullptr;
    }
    for (ConCommand* c = con_CmdList; c; c = c->next)
        if (matches(c->name)) return c->name;
    for (ConVar* v = con_VarList; v; v = v->next)
        if (matches(v->name)) return v->name;
    return nullptr;
}

static void Complete() {
    const char* text = CurrentInput() + 1;
    if (!text[0]) return;
    // Taken only on the first TAB of a run: "ma" stays the prefix while the line changes to one
    // completed name after another.
    if (!con_LastWasTab) COM_StrCopy(con_CompletePrefix, text, sizeof(con_CompletePrefix));
    const char* name = NextCompletion(text);
    if (!name) return;
    char line[CON_INPUTWIDTH];
    // The blank lets an argument be typed straight away, and NextCompletion counts on it when it
    // cuts the last character.
    snprintf(line, sizeof(line), ">%s ", name);
    CopyToInput(line);
}

// Backward through at most the history the ring holds; a repeated search goes on before the previous
// match and wraps round to the newest line.
static void SearchHistory() {
    const char* current = CurrentInput();
    // The prefix keeps its '>', as history lines do, so the two compare directly; an empty line
    // matches every line in the history.
    if (!con_LastWasF8) COM_StrCopy(con_SearchPrefix, current, sizeof(con_SearchPrefix));
    i32 oldest = con_InputLine - CON_HISTORY > 0 ? con_InputLine - CON_HISTORY : 0;
    i32 start = con_InputLine - 1;
    if (con_LastWasF8) {
        // The previous match is found again by its text, from the newest line back, because its
        // index is not stored. If it is not found, the search starts at the newest line.
        for (i32 i = con_InputLine - 1; i >= oldest; i--)
            if (strcasecmp(InputSlot(i), current) == 0) {
                start = i - 1;
                break;
            }
    }
    i32 found = -1;
    for (i32 i = start; i >= oldest && found < 0; i--)
        if (StartsWith(InputSlot(i), con_SearchPrefix)) found = i;
    // The wrapped part covers only the lines newer than the start, so no line is tested twice.
    for (i32 i = con_InputLine - 1; i > start && i >= oldest && found < 0; i--)
        if (StartsWith(InputSlot(i), con_SearchPrefix)) found = i;
    if (found >= 0) CopyToInput(InputSlot(found));
}

static void Enter() {
    char* line = CurrentInput();
    // A line with nothing but the prompt is neither run nor added to the history.
    if (!line[1]) return;
    CON_Printf("%s\n", line);
    char command[CON_INPUTWIDTH];
    COM_StrCopy(command, line + 1, sizeof(command));
    // Advancing the index is what stores the line as history. ClearInput then works on the next
    // slot, which holds the oldest line once the ring is full.
    con_InputLine++;
    con_HistoryPos = con_InputLine;
    ClearInput();
    CON_StuffCmd(command, 0);
}

// Keeps the view within the lines the ring still holds. Early on the lower limit is negative, and
// CON_Draw shows no scroll-back for a bottom line of 0 or less.
static void ScrollTo(i32 line) {
    i32 oldest = con_Out.currentLine - (CON_LINES - 1);
    if (line < oldest) line = oldest;
    if (line > con_Out.currentLine) line = con_Out.currentLine;
    con_Out.bottomLine = line;
}

// The keys of an open console; false when it does not take the key.
static bool EditKey(i32 key) {
    char* line = CurrentInput();
    switch (key) {
    case K_TAB:
        // On an empty line TAB does nothing, not even start a cycle with a stale prefix.
        if (!line[1]) {
            con_LastWasTab = con_LastWasF8 = false;
            return true;
        }
        Complete();
        break;
    case K_ENTER: Enter(); break;
    case K_ESCAPE: return false;
    case K_BACKSPACE:
    case K_LEFTARROW:
        // Editing happens only at the end of the line, so both keys delete the last character and
        // Shift clears the line. The prompt in column 0 is never removed.
        if (key_ShiftDown) ClearInput();
        else if (con_Cursor > 1) line[--con_Cursor] = 0;
        break;
    case K_UPARROW: {
        i32 oldest = con_InputLine - CON_HISTORY > 0 ? con_InputLine - CON_HISTORY : 0;
        con_HistoryPos = con_HistoryPos - 1 < oldest ? oldest : con_HistoryPos - 1;
        ShowHistory();
        break;
    }
    case K_DOWNARROW:
        con_HistoryPos++;
        ShowHistory();
        break;
    case K_RIGHTARROW:
        if (line[con_Cursor]) line[++con_Cursor] = 0;
        break;
    case K_F8: SearchHistory(); break;
    // Puts the oldest text at the top of the panel: a height of 200 holds 25 rows, one of them the
    // input line, so the bottom line becomes 24. ScrollTo raises it if those lines have left the
    // ring.
    case K_HOME: ScrollTo(M_ClampedInt(con_bottomy.value / 8, -CON_LINES, CON_LINES) - 1); break;
    case K_PGUP: ScrollTo(con_Out.bottomLine - 1); break;
    case K_END: ScrollTo(con_Out.currentLine); break;
    case K_PGDN: ScrollTo(con_Out.bottomLine + 1); break;
    default:
        if (key >= 32 && key <= 126) {
            // Typing leaves the previous-key flags alone: TAB, a character, TAB completes the first prefix.
            if (con_Cursor < 254) {
                line[con_Cursor++] = (char)key;
                line[con_Cursor] = 0;
            }
            return true;
        }
        con_LastWasTab = con_LastWasF8 = false;
        return false;
    }
    // Records whether this key continues a TAB or F8 run; any other editing key that gets here
    // ends both.
    con_LastWasTab = key == K_TAB;
    con_LastWasF8 = key == K_F8;
    return true;
}

// Returns true when the key was used up. The order matters: an open prompt takes whatever key
// comes, even the toggle key, and a menu without an active client gets its keys before the console
// sees them.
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
            // Without an active client the console opens to full height; during play it keeps the
            // height last set.
            if (!cl_Active) con_bottomy.value = 200;
        }
        return true;
    }
    if (!con_Open) return false;
    return EditKey(key);
}

const char* CON_CenterText() { return con_CenterText; }

// Text beyond 127 characters is cut. It becomes a question only with both a nonzero prompt and an
// answer pointer; otherwise it is a message shown for two seconds.
void CON_CenterPrint(const char* text, u8 prompt, u8* answer) {
    COM_StrCopy(con_CenterText, text, sizeof(con_CenterText));
    con_CenterTime = 2.0f;
    if (prompt && answer) {
        con_PromptOpen = true;
        con_PromptAnswer = answer;
        // A question has no time limit: con_PromptOpen alone keeps it on screen until a key, a
        // cancel or another centre print ends it.
        con_CenterTime = 0;
        SND_Start(-1, mnu_SndSelect, nullptr);
    } else {
        con_PromptOpen = false;
    }
}

void CON_DrawCenterPrint() {
    if (!(con_CenterTime > 0) && !con_PromptOpen) return;
    if (strlen(con_CenterText) >= 2 && con_Font) {
        u32 key = (u32)con_FontId;
        // Half the text width plus a margin of 10: a text 100 wide gives 60, so the box runs from
        // 100 to 220 around the centre at 160.
        i32 w = DR_FontStringWidth(con_Font, key, con_CenterText, 1, FONT_PROPORTIONAL, 0) / 2 + 10;
        DR_FadeRect(160 - w, 60, 160 + w, 107, 1);
        u32 flags = FONT_CENTRED | FONT_VIRTUAL | FONT_PROPORTIONAL | FONT_ONECOLOUR | FontColour(255);
        // The fade-out of a message that is not a question.
        if (!con_PromptOpen && con_CenterTime < 0.04f) flags |= FONT_T100;
        else if (!con_PromptOpen && con_CenterTime < 0.08f) flags |= FONT_T150;
        DR_DrawFont(con_Font, key, con_CenterText, 160, 80, 1, flags, 0, 0);
    }
    // Time is counted here rather than in CON_RunFrame, so a message ages only when this is
    // called.
    con_CenterTime -= host_FrameTime;
}

// Removes a message as well as a question. A pending question counts as refused, its answer byte
// set to 0.
void CON_CancelPrompt() {
    con_CenterTime = 0;
    if (con_PromptOpen) {
        con_PromptOpen = false;
        *con_PromptAnswer = 0;
    }
}
