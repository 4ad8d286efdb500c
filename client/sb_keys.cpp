// The status bar's keys, the note and talk logs, the on-screen messages and the HUD talk line.
#include <cmath>
#include <cstdio>
#include <cstring>
#include "client/cl_stat.h"
#include "client/client.h"
#include "client/mnu_man.h"
#include "client/sb_local.h"
#include "core/console.h"
#include "core/mathlib.h"
#include "host/host.h"
#include "host/input.h"
#include "render/dr_draw.h"
#include "server/server.h"

// Turns key presses into journal, inventory list, chat and travel actions, and keeps the text
// those screens show. SB_KeyEvent settles the journal toggle and the corner lists first, then
// hands the key to the HUD talk line or to the open journal page. Notes and talk go into two ring
// buffers whose views ViewRule moves after new text arrives, while timed messages sit in
// sb_Messages and age in SB_DrawMessages. SB_TravelKeyEvent stands apart and acts on the server's
// level state. SB_StartLevel allocates the logs and SB_EndLevel frees them, so the entry points
// that use them test the pointers first.
NoteLine* sb_NoteLog = nullptr;
// The note head is the slot the next note will fill, kept below SB_NOTELINES; the view is the top
// line shown.
i32 sb_NoteHead = 0, sb_NoteView = 0;
char* sb_TalkLog = nullptr;
// Counts up without wrapping; TalkLine reduces it when a line is looked up. It names the player's
// own input line, so the newest received text is the line before it.
u32 sb_TalkHead = 0;
i32 sb_TalkView = 0, sb_TalkCursor = 0;
ScreenMessage sb_Messages[SB_MESSAGELINES];
char sb_TalkInput[SB_TALKINPUT + 1];
u32 sb_TalkMode = 0;

static constexpr i32 kGrave = 96, kTilde = 126;
// Numbers for IN_SendInventoryCmd. A weapon command is the matching item command plus ten.
static constexpr u32 kImpPrevItem = 10000, kImpNextItem = 10001, kImpDropItem = 10002, kImpPrevWeapon = 10010,
                     kImpNextWeapon = 10011, kImpDropWeapon = 10012;

static bool NetworkGame() { return sv_Info.gameMode != 0; }

// ---- Logs ------------------------------------------------------------------------------------------

// Keeps the newest lines at the bottom of the 19 shown. Once the note log wraps (the 51st note) the
// head stays at or below the view's last line, so the view stays on lines 31..49 and the newest
// notes are hidden until the player scrolls.
static i32 ViewRule(u32 head, i32 view) {
    return (i32)(head % 50) > (view + 18) % 50 ? (i32)((head + 32) % 50) : view;
}

void SB_ShowLatestNotes() { sb_NoteView = ViewRule((u32)sb_NoteHead, sb_NoteView); }

void SB_AddNote(u8 colour, const char* text) {
    if (!sb_NoteLog || !text) return;
    // Once the log has wrapped, this slot holds the oldest note, which is overwritten.
    NoteLine& line = sb_NoteLog[sb_NoteHead];
    line.colour = colour;
    // Clearing first leaves nothing of the overwritten note behind a shorter one. strncpy copies
    // at most SB_NOTETEXT characters and adds no terminator when it reaches that limit.
    memset(line.text, 0, sizeof(line.text));
    strncpy(line.text, text, SB_NOTETEXT);
    sb_NoteHead = (sb_NoteHead + 1) % SB_NOTELINES;
    SB_ShowLatestNotes();
}

// Lines are fixed blocks of SB_TALKWIDTH bytes. A full line has no terminating zero, so it must
// not be read as a C string without a copy.
static char* TalkLine(u32 index) { return sb_TalkLog + (size_t)(index % SB_TALKLINES) * SB_TALKWIDTH; }

// Received text goes in above the input line, which moves down with what was typed on it.
void SB_AddTalk(u8, const char* text) {
    if (!sb_TalkLog || !text) return;
    // Text longer than a line is split into pieces of SB_TALKWIDTH bytes, and an empty text adds
    // no line.
    size_t length = strlen(text);
    for (size_t at = 0; at < length; at += SB_TALKWIDTH) {
        size_t n = length - at < (size_t)SB_TALKWIDTH ? length - at : (size_t)SB_TALKWIDTH;
        // The input line is copied one down before its old place is cleared and filled. In the
        // other order the player's half-typed text would be lost. sb_TalkCursor stays valid
        // because it is a column, not an address.
        memcpy(TalkLine(sb_TalkHead + 1), TalkLine(sb_TalkHead), SB_TALKWIDTH);
        char* old = TalkLine(sb_TalkHead);
        sb_TalkHead++;
        memset(old, 0, SB_TALKWIDTH);
        memcpy(old, text + at, n);
    }
    sb_TalkView = ViewRule(sb_TalkHead, sb_TalkView);
}

// ---- Messages ----------------------------------------------------------------------------------------

static void ScrollMessages() {
    // The regions overlap, so this has to be memmove. The first line is dropped whatever time it
    // has left.
    memmove(&sb_Messages[0], &sb_Messages[1], sizeof(ScreenMessage) * (SB_MESSAGELINES - 1));
    memset(&sb_Messages[SB_MESSAGELINES - 1], 0, sizeof(ScreenMessage));
}

// Returns the first line whose time has run out, or makes room by scrolling. The line is not
// reserved and may still hold old text: the caller must set timeLeft before anyone asks again, or
// the same line is handed out twice.
i32 SB_FreeMessageLine() {
    for (i32 i = 0; i < SB_MESSAGELINES; i++)
        if (sb_Messages[i].timeLeft <= 0) return i;
    ScrollMessages();
    return SB_MESSAGELINES - 1;
}

void SB_AddMessage(f32 seconds, i8 colour, const char* text) {
    if (!text) return;
    ScreenMessage& m = sb_Messages[SB_FreeMessageLine()];
    m.timeLeft = m.totalTime = seconds;
    m.colour = (u8)colour;
    // The line may have served the talk prompt before; a flag left set would let SB_TalkToggle_f
    // take this message over.
    m.input = 0;
    memset(m.text, 0, sizeof(m.text));
    strncpy(m.text, text, SB_MESSAGETEXT);
    SB_PlaySound(sb_SndFunct);
}

// Letters fly together as a line appears and apart as it leaves.
void SB_MessageStyle(const ScreenMessage* m, i32* spacing, u32* blend) {
    // Spacing 8 is the resting state, kept while between 20% and 80% of the time is left.
    f32 t = m->timeLeft, T = m->totalTime, s = 8;
    *blend = 0;
    // With T = 10 and t = 9.5 the spacing is 8 - 8 * 1.5 / 2 = 2, growing to 8 when t reaches 8.
    // The leaving branch mirrors this: t = 1 gives 8 - 8 * 1 / 2 = 4. The blend flag changes
    // halfway through either stretch. A total time of zero can make the division non-finite, which
    // the last line turns into 8.
    if (t > 0.8f * T) {
        s = 8 - 8 * (t - 0.8f * T) / (0.2f * T);
        *blend = t > 0.9f * T ? FONT_T100 : FONT_T150;
    } else if (t < 0.2f * T) {
        s = 8 - 8 * (0.2f * T - t) / (0.2f * T);
        *blend = t < 0.1f * T ? FONT_T100 : FONT_T150;
    }
    *spacing = std::isfinite(s) ? M_ClampedInt(s, INT32_MIN, INT32_MAX) : 8;
}

void SB_DrawMessages(i32 x, i32 y, Overlay*) {
    // True for the second half of each second, which makes the underscore blink.
    bool cursor = fmod(host_RealTime, 1.0) > 0.5;
    const Anim* font = (const Anim*)host_SciFont;
    if (sb_TalkMode && strlen(sb_TalkInput) < (size_t)SB_TALKSEND && font) {
        // Room for a full input, the underscore and the terminator.
        char text[SB_TALKINPUT + 2];
        snprintf(text, sizeof(text), cursor ? "%s_" : "%s", sb_TalkInput);
        DR_DrawFont(font, (u32)host_SciFontId, text, 28, 50, 8, FontColour(255) | 0x62, 0, 0);
    }
    // The lines count the game's time, which stands still while it is paused: a player who pauses
    // to read a line still has it when the game goes on.
    const f32 elapsed = cl_Paused || sv_Paused ? 0.0f : host_FrameTime;
    // Time is taken off here, so lines age once per call of this draw function, even when a menu
    // then hides them.
    for (ScreenMessage& m : sb_Messages) m.timeLeft -= elapsed;
    // One pass moves a gap towards the end and keeps the live lines in order. Two expired lines
    // followed by C become expired, C, empty; the next call brings C to the front.
    for (i32 k = 0; k < SB_MESSAGELINES - 1; k++)
        if (sb_Messages[k].timeLeft <= 0) {
            sb_Messages[k] = sb_Messages[k + 1];
            sb_Messages[k + 1].timeLeft = sb_Messages[k + 1].totalTime = 0;
        }
    // A menu over the game hides the lines: they would stand under its title, and a menu that pauses
    // the game keeps them for when it closes.
    if (mnu_Current) return;
    // Counts drawn lines, not slots, so a gap the pass above has left takes up no room on screen.
    i32 j = 0;
    for (const ScreenMessage& m : sb_Messages) {
        if (m.timeLeft <= 0) continue;
        i32 spacing;
        u32 blend;
        SB_MessageStyle(&m, &spacing, &blend);
        if (font) DR_DrawFont(font, (u32)host_SciFontId, m.text, x + 5, y + 8 * j, spacing,
                              FontColour(m.colour) | 0x22 | blend, 0, 0);
        j++;
    }
}

// ---- HUD talk --------------------------------------------------------------------------------------

void SB_TalkToggle_f(i32, char**) {
    // Despite the name this does not switch talk mode off: a second call keeps it on and discards
    // what was typed.
    if (!cl_Active || !NetworkGame()) return;
    sb_TalkMode = 1;
    sb_TalkInput[0] = 0;
    // A line still flagged as input is taken over, even if its time has run out, so repeated calls
    // do not use up further message lines.
    i32 line = -1;
    for (i32 i = 0; i < SB_MESSAGELINES && line < 0; i++)
        if (sb_Messages[i].input) line = i;
    if (line < 0) line = SB_FreeMessageLine();
    ScreenMessage& m = sb_Messages[line];
    m.input = 1;
    m.timeLeft = m.totalTime = 100;
    m.colour = 255;
    // The typed text is not stored here; SB_DrawMessages draws it from sb_TalkInput at a fixed
    // place.
    m.text[0] = 0;
}

static void SendTalkInput() {
    if (sb_TalkInput[0]) CL_SendSay(sb_TalkInput);
    sb_TalkInput[0] = 0;
}

// Typed text goes to the server as the text of a MESSAGE, never as a console line.
static void TalkModeKey(i32 key) {
    size_t length = strlen(sb_TalkInput);
    // Both keys leave talk mode, but Escape drops the text unsent.
    if (key == K_ENTER || key == K_ESCAPE) {
        if (key == K_ENTER) SendTalkInput();
        sb_TalkInput[0] = 0;
        sb_TalkMode = 0;
    } else if (key == K_BACKSPACE) {
        // Typing appends at the end, so there is no cursor and removing the last character is
        // enough.
        if (length) sb_TalkInput[length - 1] = 0;
    } else if (key >= 32 && key <= 126 && length < (size_t)SB_TALKINPUT) {
        // The length test above keeps the terminator at index SB_TALKINPUT or below, the last byte
        // of the buffer.
        sb_TalkInput[length] = (char)key;
        sb_TalkInput[length + 1] = 0;
        // Reaching SB_TALKSEND characters sends the text without Enter. Talk mode stays on, so the
        // player can type straight on.
        if (length + 1 >= (size_t)SB_TALKSEND) SendTalkInput();
    }
}

// ---- Travel keys -----------------------------------------------------------------------------------

static i32 SelectedTravelRow() {
    for (i32 i = 0; i < SB_TRAVELROWS; i++)
        if (sv_TravelMap[i].visible && sv_TravelMap[i].current) return i;
    return -1;
}

i32 SB_TravelKeyEvent(i32 key) {
    if (!cl_Active) return 0;
    // In this state just the accept and decline keys are consumed; others return 0 for the caller
    // to handle.
    if (sv_Info.levelState == 2) {
        if (key == K_ENTER || key == K_SPACE || key == K_CTRL) {
            CL_SendTravel(1, 0);
            return 1;
        }
        if (key == K_ESCAPE) {
            CL_ShowScoreOverlay(0);
            CL_SendTravel(0, 0);
            return 1;
        }
        return 0;
    }
    // From here on the state is 3, and any key is consumed, including those that do nothing.
    if (sv_Info.levelState != 3) return 0;
    switch (key) {
    case K_LEFTARROW: PDD_SelectMapNode(0); break;
    case K_RIGHTARROW: PDD_SelectMapNode(1); break;
    case K_UPARROW: PDD_SelectMapNode(2); break;
    case K_DOWNARROW: PDD_SelectMapNode(3); break;
    case kGrave:
    case kTilde:
        CL_SendTravel(0, 0);
        PDD_Close();
        break;
    case K_ENTER: {
        // The journal stays down: the load's progress line is drawn on its map.
        i32 row = SelectedTravelRow();
        if (row < 0) break;
        // Cleared first so that, when the current level has no row, no line from an earlier choice
        // remains.
        sb_TravelLine.active = 0;
        i32 from = PDD_CurrentLevelRow();
        if (from >= 0) sb_TravelLine = {1, from, row};
        CL_SendTravel(1, row);
        break;
    }
    default: break;
    }
    return 1;
}

// ---- Journal keys ----------------------------------------------------------------------------------

// Steps a selection over an info table to the next row whose bit is known, wrapping; back to where it
// started when none is.
static i32 StepKnown(const PddInfoRow* rows, i32 count, u32 mask, i32 selection, i32 step) {
    // The modulo brings a stored selection into range before it indexes the table. The count must
    // not be zero.
    selection = SB_Mod(selection, count);
    // Starting at 1 skips the current row until last: n == count lands on it again. With 6 rows,
    // selection 0 and step -1, the order is 5, 4, 3, 2, 1, 0.
    for (i32 n = 1; n <= count; n++) {
        i32 i = SB_Mod(selection + step * n, count);
        if (rows[i].id & mask) return i;
    }
    return selection;
}

static i32 PageOfLetter(i32 key) {
    // Setting bit 0x20 maps upper case to lower. The results are the page numbers SB_KeyEvent
    // switches on.
    switch (key | 0x20) {
    case 'w': return 0;
    case 'a': return 1;
    case 'i': return 2;
    case 'e': return 3;
    case 'm': return 4;
    case 'l': return 5;
    case 'n': return 6;
    case 't': return 7;
    default: return -1;
    }
}

static void LinksKey(i32 key) {
    // s and t are references, so the changes below write straight to the selection and the top
    // row. The window shows rows t to t + 18.
    i32 n = (i32)pdd_LinkFiles.count, &s = pdd_LinkSelection, &t = pdd_LinkTop;
    switch (key) {
    case K_ENTER:
        if (pdd_LinkOpened) pdd_LinkOpened = 0;
        else if (s >= 0 && s < n) {
            pdd_LinkOpened = 1;
            pdd_LinkFiles.visited[s] = 1;
            pdd_LinkFiles.current = (u32)s;
        }
        break;
    case K_UPARROW:
        if (s > 0) s--;
        if (s < t) t = s;
        break;
    case K_DOWNARROW:
        if (s < n - 1) {
            s++;
            if (s > t + 18) t++;
        }
        break;
    case K_HOME: s = t = 0; break;
    case K_PGUP:
        if (s > 0) {
            // With the selection at 25 this goes to 6; anything below 20 goes to the first row.
            s = s < 20 ? 0 : s - 19;
            if (s < t) t = s;
        }
        break;
    case K_END:
        if (n > 0) {
            s = n - 1;
            // With 30 links the selection is 29 and the top 11, so rows 11..29 show. A list of 19
            // or fewer starts at 0.
            t = n - 19 > 0 ? n - 19 : 0;
        }
        break;
    case K_PGDN:
        if (s < n - 1) {
            s = s + 19 < n - 1 ? s + 19 : n - 1;
            if (s > t + 18) t = s - 18;
        }
        break;
    default: break;
    }
}

static void NotesKey(i32 key) {
    // There is no selection here, just the top line, kept within 0..49.
    i32& v = sb_NoteView;
    switch (key) {
    case K_UPARROW: if (v > 0) v--; break;
    case K_DOWNARROW: if (v < 49) v++; break;
    case K_HOME: v = 0; break;
    case K_PGUP: if (v > 0) v = v < 20 ? 0 : v - 19; break;
    case K_END: v = 31; break;
    case K_PGDN: if (v < 49) v = v + 19 < 49 ? v + 19 : 49; break;
    default: break;
    }
}

static void SendChatLine(bool sound) {
    char text[SB_TALKWIDTH + 1];
    // The copy supplies the terminator a full line lacks.
    memcpy(text, TalkLine(sb_TalkHead), SB_TALKWIDTH);
    text[SB_TALKWIDTH] = 0;
    CL_SendSay(text);
    // Cleared in place without moving the head; SB_AddTalk moves it when text arrives.
    memset(TalkLine(sb_TalkHead), 0, SB_TALKWIDTH);
    sb_TalkCursor = 0;
    if (sound) SB_PlaySound(sb_SndTalk);
}

// The chat page in a network game; true when the key is consumed.
static bool ChatKey(i32 key) {
    if (!sb_TalkLog) return false;
    char* line = TalkLine(sb_TalkHead);
    i32& v = sb_TalkView;
    switch (key) {
    case K_ENTER: SendChatLine(true); return true;
    case K_BACKSPACE:
        if (sb_TalkCursor > 0) line[--sb_TalkCursor] = 0;
        return true;
    case K_LEFTARROW:
        if (sb_TalkCursor > 0) sb_TalkCursor--;
        return true;
    case K_RIGHTARROW:
        if (sb_TalkCursor + 1 < SB_TALKWIDTH) sb_TalkCursor++;
        return true;
    // The view keys wrap around the ring: adding 49 is one line back, adding 31 is nineteen back.
    // From view 10, page up gives 41. They return false, so SB_KeyEvent reports them as not
    // consumed.
    case K_UPARROW: v = (v + 49) % 50; return false;
    case K_DOWNARROW: v = (v + 1) % 50; return false;
    // The line after the input line is the oldest one once the ring has filled.
    case K_HOME: v = (i32)((sb_TalkHead + 1) % 50); return false;
    case K_PGUP: v = (v + 31) % 50; return false;
    case K_PGDN: v = (v + 19) % 50; return false;
    case K_END: v = ViewRule(sb_TalkHead, v); return false;
    default: break;
    }
    if (key < 32 || key > 122) return false;
    if (sb_TalkCursor < 0 || sb_TalkCursor >= SB_TALKWIDTH) sb_TalkCursor = 0;
    line[sb_TalkCursor++] = (char)key;
    // A full line goes out at once and without the talk sound, which keeps the cursor inside the
    // line for the next key.
    if (sb_TalkCursor >= SB_TALKWIDTH) {
        SendChatLine(false);
        v = ViewRule(sb_TalkHead, v);
    }
    return true;
}

i32 SB_KeyEvent(i32 key) {
    if (demo_Playing) return 0;
    // Tested before talk mode and the pages, so this key toggles the journal and cannot be typed
    // into either chat. Open corner lists are closed first.
    if (key == kGrave && cl_Active) {
        if (sb_WeaponListOpen) SB_CloseWeaponList();
        if (sb_ItemListOpen) SB_CloseItemList();
        if (!sb_PddOpen) PDD_Open();
        else PDD_Close();
        SB_PlaySound(sb_SndToggle);
        return 1;
    }
    if (!sb_PddOpen && !sb_TalkMode) {
        if (key == K_ENTER) {
            if (sb_WeaponListOpen) SB_CloseWeaponList();
            else if (sb_ItemListOpen) SB_CloseItemList();
            else return 0;
            SB_PlaySound(sb_SndListClose);
            return 1;
        }
        // The first press opens a list, '[' for weapons and ']' for items. Once one is open, both
        // keys step through that list, the weapon list having precedence.
        if (key == '[' || key == ']') {
            bool prev = key == '[';
            if (sb_WeaponListOpen) IN_SendInventoryCmd(prev ? kImpPrevWeapon : kImpNextWeapon);
            else if (sb_ItemListOpen) IN_SendInventoryCmd(prev ? kImpPrevItem : kImpNextItem);
            else {
                if (prev) SB_OpenWeaponList();
                else SB_OpenItemList();
                SB_PlaySound(sb_SndListOpen);
            }
            return 1;
        }
        return 0;
    }
    if (!sb_PddOpen) {
        TalkModeKey(key);
        return 1;
    }
    // On the talk page of a network game letters are text, so they must not jump to other pages.
    // Tab still changes page there.
    bool chat = sb_PddPage == 7 && NetworkGame();
    if (key == K_TAB) {
        // Eight pages in a ring: from page 0, Shift+Tab gives SB_Mod(-1, 8) = 7.
        PDD_SetPage(SB_Mod(sb_PddPage + (key_ShiftDown ? -1 : 1), 8));
        return 1;
    }
    i32 letterPage = PageOfLetter(key);
    bool letter = (key >= 'a' && key <= 'z') || (key >= 'A' && key <= 'Z');
    if (letter && letterPage >= 0 && !chat) {
        PDD_SetPage(letterPage);
        return 1;
    }
    const StatusInfo* s = cl_Status;
    switch (sb_PddPage) {
    case 0:
        if (key == K_LEFTARROW || key == K_RIGHTARROW) {
            IN_SendInventoryCmd(key == K_LEFTARROW ? kImpPrevWeapon : kImpNextWeapon);
            SB_PlaySound(sb_SndCycle);
        } else if (key == K_DEL) {
            IN_SendInventoryCmd(kImpDropWeapon);
        }
        break;
    case 2:
        if (key == K_LEFTARROW || key == K_RIGHTARROW) {
            IN_SendInventoryCmd(key == K_LEFTARROW ? kImpPrevItem : kImpNextItem);
            SB_PlaySound(sb_SndCycle);
        } else if (key == K_DEL) {
            IN_SendInventoryCmd(kImpDropItem);
        }
        break;
    case 1:
    case 3:
        if ((key == K_LEFTARROW || key == K_RIGHTARROW) && s) {
            i32 step = key == K_LEFTARROW ? -1 : 1;
            if (sb_PddPage == 1) pdd_ArmorSelection = StepKnown(pdd_ArmorInfo, 6, s->pddArmorMask, pdd_ArmorSelection, step);
            else pdd_EnemySelection = StepKnown(pdd_EnemyInfo, 23, s->pddEnemyMask, pdd_EnemySelection, step);
            SB_PlaySound(sb_SndCycle);
        }
        break;
    case 4: {
        u32 n = pdd_MapFiles.count;
        if (!n) break;
        // Adding n before subtracting keeps the unsigned value from dropping below zero: with 5
        // maps, going back from 0 gives 4.
        if (key == K_LEFTARROW || key == K_UPARROW) pdd_MapFiles.current = (pdd_MapFiles.current + n - 1) % n;
        else if (key == K_RIGHTARROW || key == K_DOWNARROW) pdd_MapFiles.current = (pdd_MapFiles.current + 1) % n;
        break;
    }
    case 5: LinksKey(key); break;
    case 6: NotesKey(key); break;
    case 7:
        if (chat && ChatKey(key)) return 1;
        break;
    default: break;
    }
    // Page keys end here even when they had an effect, so the caller sees them as not consumed.
    return 0;
}
