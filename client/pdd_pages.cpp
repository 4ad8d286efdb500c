// The PDD: opening and closing it, its side panels, the info pages, the links, notes and talk pages,
// and the word-wrapped text box.
#include <cmath>
#include <cstdio>
#include <cstring>
#include "client/cl_stat.h"
#include "client/client.h"
#include "client/ovl_man.h"
#include "client/sb_local.h"
#include "core/sc_script.h"
#include "game/game.h"
#include "host/host.h"
#include "host/input.h"
#include "render/dr_draw.h"
#include "server/server.h"

// Slides the PDD's overlay pieces in and out and paints its eight pages through the draw callback
// of the middle piece. PDD_SetPage stores the page number and installs the matching drawer, which
// OVL_Draw then calls with the current position, so the contents travel with the sliding panel.
// The weapon, armor, item and enemy pages find a row in the tables below and hand it to ShowRow,
// which keeps the animation state in that row. The drawers also write to shared state: they
// correct selections and clear the new-link flag.
PddFileList pdd_MapFiles, pdd_LinkFiles;
i32 pdd_LinkSelection = 0, pdd_LinkTop = 0;
u8 pdd_LinkOpened = 0;
i32 pdd_ArmorSelection = 0, pdd_EnemySelection = 0;

static constexpr i32 W = 188, WH = 63, T = 89, TH = 126;
// The id is a single bit, so it serves both as the key FindRow compares and as the mask bit
// KnownPage tests. The zeroed animation fields are filled by ShowRow on first use. With glyphs 6
// wide, a box of width 188 holds lines of 31 characters, and one of 89 holds 14.
#define ROW(bit, text, w, h) {1u << (bit), 0, 0, (text), 10, 0, (w), (h)}
#define RW(bit, text) ROW(bit, text, W, WH)
#define RT(bit, text) ROW(bit, text, T, TH)

// Text numbers do not follow the bits: bit 1 uses text 8. The row counts of these tables are
// repeated as plain numbers in the page functions below and must change with them.
PddInfoRow pdd_WeaponInfo[13] = {
    RW(0, 1), RW(1, 8), RW(2, 2), RW(3, 3), RW(4, 5), RW(5, 9), RW(6, 6),
    RW(7, 4), RW(8, 7), RW(9, 10), RW(10, 11), RW(11, 12), RW(14, 13),
};
PddInfoRow pdd_ArmorInfo[6] = {RT(0, 2), RT(1, 3), RT(2, 4), RT(3, 5), RT(4, 6), RW(5, 7)};
// Bits 20 to 22 have no row, so such an item shows the "No Data" line. Several rows share a text,
// such as 15 for bits 3, 6, 14 and 17.
PddInfoRow pdd_ItemInfo[29] = {
    RW(0, 1),   RT(1, 2),   RW(2, 3),   RT(3, 15),  RW(4, 5),   RT(5, 6),   RT(6, 15),  RW(7, 8),
    RW(8, 9),   RW(9, 10),  RW(10, 11), RT(11, 12), RW(12, 13), RT(13, 14), RT(14, 15), RT(15, 16),
    RW(16, 26), RT(17, 15), RW(18, 26), RW(19, 26), RW(23, 17), RW(24, 18), RT(25, 19), RT(26, 20),
    RT(27, 21), RW(28, 22), RT(29, 23), RT(30, 24), RT(31, 25),
};
// KnownPage searches in table order, not bit order: bit 7 stands between bits 24 and 25.
PddInfoRow pdd_EnemyInfo[23] = {
    RT(0, 1),   RT(1, 2),   RT(2, 3),   RW(3, 4),   RT(4, 5),   RT(5, 6),   RW(6, 7),   RT(8, 8),
    RT(9, 9),   RT(10, 10), RT(12, 11), RT(13, 12), RT(14, 13), RT(16, 14), RT(17, 15), RT(18, 16),
    RW(20, 17), RT(21, 18), RT(22, 19), RT(24, 20), RW(7, 23),  RT(25, 21), RT(26, 22),
};

static Overlay* O() { return sb_Overlays; }
static constexpr u32 kCentred = FONT_CENTRED | FONT_VIRTUAL;

// ---- Opening and pages --------------------------------------------------------------------------

void PDD_Open() {
    // The release and the slide happen on the change from closed to open; the input steps at the
    // end run on every call.
    if (!sb_PddOpen) {
        IN_ReleaseAll();
        static const i32 kPieces[] = {SBO_PDDMID, SBO_PDDLEFT, SBO_PDDRIGHT, SBO_WEAPONPDD, SBO_ITEMPDD};
        for (i32 i : kPieces) OVL_MoveTo(&O()[i], O()[i].targetX, 0);
        sb_PddOpen = 1;
    }
    IN_StatButtonDown();
    in_Enabled = 0;
}

void PDD_Close() {
    in_Enabled = 1;
    if (sb_PddOpen) {
        // Each piece ends just above the screen: at height 120 it goes to y -120, where its bottom
        // edge is 0 and OVL_Draw skips it. The weapon and item pieces use the height of their side
        // panel, so each pair ends on the same row.
        i32 leftY = -O()[SBO_PDDLEFT].h, rightY = -O()[SBO_PDDRIGHT].h;
        OVL_MoveTo(&O()[SBO_PDDLEFT], O()[SBO_PDDLEFT].targetX, leftY);
        OVL_MoveTo(&O()[SBO_WEAPONPDD], O()[SBO_WEAPONPDD].targetX, leftY);
        OVL_MoveTo(&O()[SBO_PDDMID], O()[SBO_PDDMID].targetX, -O()[SBO_PDDMID].h);
        OVL_MoveTo(&O()[SBO_PDDRIGHT], O()[SBO_PDDRIGHT].targetX, rightY);
        OVL_MoveTo(&O()[SBO_ITEMPDD], O()[SBO_ITEMPDD].targetX, rightY);
        sb_PddOpen = 0;
    }
    IN_StatButtonUp();
}

void SB_TogglePdd_f(i32, char**) {
    if (!sb_PddOpen) PDD_Open();
    else PDD_Close();
}

// The index is the page number. The left panel labels pages 0 to 3 and the right one 4 to 7, so a
// new order here needs the same order in the PDD texts.
static const OverlayDrawFn kPageDrawers[8] = {
    PDD_DrawWeaponPage, PDD_DrawArmorPage, PDD_DrawItemPage,  PDD_DrawEnemyPage,
    PDD_DrawMapPage,    PDD_DrawLinksPage, PDD_DrawNotesPage, PDD_DrawChatPage,
};

// A page outside the eight is ignored: it comes from the server.
void PDD_SetPage(i32 page) {
    if (page < 0 || page > 7) return;
    sb_PddPage = page;
    OVL_SetCallback(&O()[SBO_PDDMID], kPageDrawers[page]);
    if (sb_PddOpen) SB_PlaySound(sb_SndFunct);
}

void PDD_OpenPage(i32 page) {
    if (page < 0 || page > 7) return;
    // The page is set before opening, so PDD_SetPage plays its sound only if the PDD was already
    // open.
    PDD_SetPage(page);
    PDD_Open();
}

// ---- Side panels ----------------------------------------------------------------------------------

void PDD_DrawLeftPanel(i32 x, i32 y, Overlay*) {
    if (!SB_LevelRuns()) return;
    static const i32 kX[4] = {15, 16, 16, 16};
    for (i32 i = 0; i < 4; i++) {
        bool current = sb_PddPage == i;
        SB_DrawText(current ? sb_Res.fontGreen : sb_Res.fontDull, SB_Text(TXT_PDD, i + 1), x + kX[i], y + 52 + 20 * i,
                    6, FONT_VIRTUAL);
        if (current) SB_DrawFrame(sb_Res.pieces, 3, x + 63, y + 52 + 20 * i);
    }
}

void PDD_DrawRightPanel(i32 x, i32 y, Overlay*) {
    if (!SB_LevelRuns()) return;
    for (i32 i = 0; i < 4; i++) {
        bool current = sb_PddPage == i + 4;
        SB_DrawText(current ? sb_Res.fontGreen : sb_Res.fontDull, SB_Text(TXT_PDD, i + 5), x + 14, y + 52 + 20 * i, 6,
                    FONT_VIRTUAL);
        if (current) SB_DrawFrame(sb_Res.pieces, 4, x - 2, y + 52 + 20 * i);
    }
}

// ---- Info pages ------------------------------------------------------------------------------------

static void Centred(const char* text, i32 x, i32 y, const Overlay* mid) {
    SB_DrawText(sb_Res.fontRed, text, x + mid->w / 2, y + mid->h / 2, 6, kCentred);
}

// The row's animation plays one frame step per draw; an index the sequences lack shows no picture.
static void ShowRow(PddInfoRow& row, const char* service, i32 table, i32 x, i32 y) {
    i32 first = -1;
    if (SB_IconPicture(service, (i32)row.id, &first)) {
        // A frame outside this sequence, such as the initial 0 of a row not yet shown, restarts
        // the animation at its first frame.
        if (!SEQ_FrameReachable(row.shownFrame, first)) {
            row.shownFrame = first;
            row.nextFrameTime = host_RealTime + SEQ_FrameDuration(first);
        }
        // The next deadline counts from now and not from the missed one, so after a long pause the
        // animation goes on by one step instead of racing to catch up.
        if (host_RealTime > row.nextFrameTime) {
            i32 next = SEQ_NextFrame(row.shownFrame);
            // A negative answer means no following frame: the last one stays and its timer is
            // renewed.
            if (next >= 0) row.shownFrame = next;
            row.nextFrameTime = host_RealTime + SEQ_FrameDuration(row.shownFrame);
        }
        if (const Pic* pic = SEQ_FramePicture(row.shownFrame)) {
            i32 resource, spriteFrame;
            SEQ_FrameSprite(row.shownFrame, &resource, &spriteFrame);
            DR_DrawPic(pic, (u32)resource, (u32)spriteFrame, x, y);
        }
    }
    PDD_DrawTextBox(x + row.boxX, y + row.boxY, row.boxW, row.boxH, SB_Text(table, row.textId));
}

// Compares the whole id, so a value with two bits set finds no row.
static PddInfoRow* FindRow(PddInfoRow* rows, i32 n, i32 id) {
    for (i32 i = 0; i < n; i++)
        if (rows[i].id == (u32)id) return &rows[i];
    return nullptr;
}

static void InventoryPage(i32 x, i32 y, Overlay* mid, bool weapons) {
    if (!SB_LevelRuns()) return;
    const StatusInfo& s = *cl_Status;
    i32 count = SB_ListCount(weapons ? s.weaponCount : s.itemCount), cur = weapons ? s.weaponCurrent : s.itemCurrent;
    PddInfoRow* row = nullptr;
    // The index is checked against the list before use; an empty list or no current entry leaves
    // row null and brings up the message.
    if (cur >= 0 && cur < count) {
        i32 id = weapons ? s.weapons[cur].id : s.items[cur].id;
        row = weapons ? FindRow(pdd_WeaponInfo, 13, id) : FindRow(pdd_ItemInfo, 29, id);
    }
    if (!row) Centred(weapons ? "No Weapon Information" : "No Data Available For Item", x, y, mid);
    else if (weapons) ShowRow(*row, "TranslateWeaponToPDDAnim", TXT_PDDWEAP, x, y);
    else ShowRow(*row, "TranslateItemToPDDAnim", TXT_PDDITEM, x, y);
}

void PDD_DrawWeaponPage(i32 x, i32 y, Overlay* ovl) { InventoryPage(x, y, ovl, true); }
void PDD_DrawItemPage(i32 x, i32 y, Overlay* ovl) { InventoryPage(x, y, ovl, false); }

static void KnownPage(i32 x, i32 y, Overlay* mid, PddInfoRow* rows, i32 n, u32 mask, i32* selection,
                      const char* service, i32 table, const char* none) {
    *selection = SB_Mod(*selection, n);
    // Moves an unknown selection forward to the next known row and stores it for the caller. In
    // the armor table with mask 0x09 and selection 1, rows 1 and 2 are unknown, so row 3 is
    // chosen. A mask of 0 leaves the selection alone.
    if (!(rows[*selection].id & mask) && mask) {
        for (i32 k = 1; k <= n; k++) {
            i32 i = (*selection + k) % n;
            if (rows[i].id & mask) {
                *selection = i;
                break;
            }
        }
    }
    if (rows[*selection].id & mask) ShowRow(rows[*selection], service, table, x, y);
    else Centred(none, x, y, mid);
}

void PDD_DrawArmorPage(i32 x, i32 y, Overlay* ovl) {
    if (!SB_LevelRuns()) return;
    KnownPage(x, y, ovl, pdd_ArmorInfo, 6, cl_Status->pddArmorMask, &pdd_ArmorSelection, "TranslateArmorToPDDAnim",
              TXT_PDDARMOR, "No Armor Information");
}

void PDD_DrawEnemyPage(i32 x, i32 y, Overlay* ovl) {
    if (!SB_LevelRuns()) return;
    KnownPage(x, y, ovl, pdd_EnemyInfo, 23, cl_Status->pddEnemyMask, &pdd_EnemySelection, "TranslateEnemyToPDDAnim",
              TXT_PDDENEMY, "No Enemy Information");
}

// ---- Text box -------------------------------------------------------------------------------------

// Words wrap at spaces, tabs and newlines; a word longer than a line fills lines of its own. The line
// is built in a fixed buffer: the text itself is never copied.
void PDD_DrawTextBox(i32 x, i32 y, i32 width, i32 height, const char* text) {
    constexpr i32 kMaxLine = 255;
    i32 L = width / 6;
    if (L < 1 || !text) return;   // a box narrower than a glyph would never fill a line
    // A word of exactly L characters plus its trailing space takes L + 1 places, and draw adds the
    // terminating zero; the cap keeps that within the buffer.
    if (L > kMaxLine - 1) L = kMaxLine - 1;
    char line[kMaxLine + 2];
    i32 length = 0, top = y;
    bool full = false;
    auto draw = [&]() {
        line[length] = 0;
        SB_DrawText(sb_Res.fontRed, line, x, y, 6, FONT_VIRTUAL);
        y += 6;
        length = 0;
        // Stops once another line would reach the bottom edge: a height of 63 gives 10 lines, and
        // 126 gives 20. The first line is drawn whatever the height.
        if (y + 6 >= top + height) full = true;
    };
    const char* p = text;
    while (!full) {
        while (*p == ' ' || *p == '\t' || *p == '\n') p++;
        if (!*p) break;
        const char* word = p;
        while (*p && *p != ' ' && *p != '\t' && *p != '\n') p++;
        i32 n = (i32)(p - word);
        // A long word first fills the rest of the current line. With L 14 and 4 places used, a
        // word of 20 puts 10 characters there, and the other 10 start the next line.
        while (n > L && !full) {
            i32 room = L - length > 0 ? L - length : 0;
            memcpy(line + length, word, (size_t)room);
            length += room;
            word += room;
            n -= room;
            draw();
        }
        if (full) break;
        // Strictly less, to keep a place for the space that follows: with L 14 and 9 used, a word
        // of 4 fits but one of 5 wraps.
        if (length + n < L) {
            memcpy(line + length, word, (size_t)n);
            length += n;
        } else {
            if (length) draw();
            if (full) break;
            memcpy(line, word, (size_t)n);
            length = n;
        }
        line[length++] = ' ';
    }
    // The last line is still in the buffer when the text runs out.
    if (!full && length) draw();
}

// ---- Links, notes and talk ---------------------------------------------------------------------------

void PDD_DrawLinksPage(i32 x, i32 y, Overlay* ovl) {
    if (!SB_LevelRuns()) return;
    PddFileList& links = pdd_LinkFiles;
    i32 n = (i32)(links.count > PDD_MAXFILES ? PDD_MAXFILES : links.count);
    bool unvisited = false;
    for (i32 i = 0; i < n; i++) unvisited |= !links.visited[i];
    // Clears the low byte, where PDD_Download sets bit 0 for a new link, once no listed link is
    // unvisited; the higher bits stay.
    if (!unvisited) cl_Status->newLinkFlag &= ~0xFF;
    i32 s = pdd_LinkSelection, t = pdd_LinkTop;
    if (!pdd_LinkOpened) {
        if (n == 0) {
            Centred("No Link Information", x, y, ovl);
            return;
        }
        // A window of 19 rows: with top 5 and 30 links it shows links 5 to 23.
        i32 end = t + 19 < n ? t + 19 : n;
        char text[160];
        for (i32 i = t < 0 ? 0 : t; i < end; i++) {
            i32 k = i - t;
            if (i == s) DR_FillRect(x + 10, y + 5 + 6 * k, x + 187, y + 11 + 6 * k, 16);
            // A star marks an unvisited link. The title is the text 100 above the file number and
            // the body is the number itself: link 7 has title 107 and body 7.
            snprintf(text, sizeof(text), links.visited[i] ? " %s" : "*%s",
                     SB_Text(TXT_PDDLINK, (i32)(links.file[i] + 100u)));   // any id from the server: no overflow
            SB_DrawText(sb_Res.fontRed, text, x + 10, y + 5 + 6 * k, 6, FONT_VIRTUAL);
        }
    } else if (s >= 0 && s < n && links.file[s] != 0) {
        PDD_DrawTextBox(x + 10, y + 5, 177, 115, SB_Text(TXT_PDDLINK, (i32)links.file[s]));
    }
}

void PDD_DrawNotesPage(i32 x, i32 y, Overlay*) {
    if (!SB_LevelRuns() || !sb_NoteLog) return;
    i32 v = sb_NoteView;
    for (i32 k = 0; k < 19; k++) {
        i32 i = v + k;
        // Rows of the view that fall outside the log stay blank.
        if (i < 0 || i >= SB_NOTELINES) continue;
        const NoteLine& line = sb_NoteLog[i];
        SB_DrawText(sb_Res.fontRed, line.text, x + 12, y + 12 + 6 * k, 6, FontColour(line.colour) | 0x22);
    }
    DR_FillRect(x + 5, y + 10, x + 10, y + 120, 21);
    // The scroll mark moves 105 pixels over 50 lines: view 25 puts it 52 down, and view 50 brings
    // its lower edge to the end of the track.
    i32 p = v * 105 / 50;
    DR_FillRect(x + 6, y + 10 + p, x + 9, y + 15 + p, 15);
}

void PDD_DrawChatPage(i32 x, i32 y, Overlay* ovl) {
    if (!SB_LevelRuns()) return;
    if (sv_Info.gameMode == 0) {
        Centred("Chat Not Available", x, y, ovl);
        return;
    }
    if (!sb_TalkLog) return;
    char text[SB_TALKWIDTH + 1];
    // The log is a ring, so both the input line and the rows shown are taken modulo its length
    // before they are compared or used as an index.
    u32 input = sb_TalkHead % SB_TALKLINES;
    bool cursor = fmod(host_RealTime, 1.0) > 0.5;
    for (i32 k = 0; k < 19; k++) {
        u32 i = (u32)(sb_TalkView + k) % SB_TALKLINES;
        // A log line has a fixed width and may fill it without a zero, hence the copy with one
        // extra byte.
        memcpy(text, sb_TalkLog + (size_t)i * SB_TALKWIDTH, SB_TALKWIDTH);
        text[SB_TALKWIDTH] = 0;
        SB_DrawText(sb_Res.fontRed, text, x + 5, y + 10 + 6 * k, 6, FONT_VIRTUAL);
        if (i == input && cursor) SB_DrawText(sb_Res.fontRed, "_", x + 5 + 6 * sb_TalkCursor, y + 10 + 6 * k, 6, FONT_VIRTUAL);
    }
}
