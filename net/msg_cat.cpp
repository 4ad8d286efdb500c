// The message catalogue: layouts of the fixed messages and the writers and readers of the rest.
#include <cstring>
#include "net/msg_cat.h"

// Turns game messages into bytes and back, on top of the MSG_ writers and readers. Fixed layouts
// are strings of letters that one writer and one reader both walk; the other messages have paired
// functions in which the order of the statements is the wire format, so both halves must change
// together. MSG_WriteFields and MSG_WriteMove put the flags and type bytes in front themselves,
// while the other writers add only the body. Errors are sticky in the buffer: a refused write sets
// overflowed, and after a short read the remaining values come back as zeros until readFailed is
// tested at the end.
const MsgLayout msg_Layouts[] = {
    {MSG_PNAME, "PNAME", "llz", 1},           {MSG_HNAME, "HNAME", "z", 1},
    {MSG_KICK, "KICK", "z", 1},               {MSG_WELCOME, "WELCOME", nullptr, 1},
    {MSG_PAUSE, "PAUSE", "l", 1},             {MSG_INFO, "INFO", "zl", 0},
    {MSG_LITERAL, "LITERAL", "z", 0},         {MSG_PARTICLE, "PARTICLE", nullptr, 0},
    {MSG_STATINFO, "STATINFO", nullptr, 1},   {MSG_STARTSOUND, "STARTSOUND", "llfff", 0},
    {MSG_STOPSOUND, "STOPSOUND", "ll", 0},    {MSG_MUSIC, "MUSIC", "l", 1},
    {MSG_STATDOWN, "STATDOWN", "ll", 1},      {MSG_SCORE, "SCORE", "lh", 1},
    {MSG_UPDATE, "UPDATE", nullptr, 0},       {MSG_TEXT, "TEXT", "fblz", 0},
    {MSG_TRANSITION, "TRANSITION", "", 1},    {MSG_NEWLEVEL, "NEWLEVEL", "lllz", 1},
    {MSG_PLAYERINFO, "PLAYERINFO", nullptr, 1}, {MSG_MULTITRANSITION, "MULTITRANSITION", nullptr, 1},
    {MSG_SHOWSCORES, "SHOWSCORES", "b", 1},   {MSG_PDDOPEN, "PDDOPEN", "l", 1},
    {MSG_MOVE, "MOVE", nullptr, 0},           {MSG_REMOTE, "REMOTE", "z", 1},
    {MSG_JOINREQ, "JOINREQ", "llllz", 1},     {MSG_INFOREQ, "INFOREQ", "", 1},
    {MSG_LEAVEREQ, "LEAVEREQ", "", 1},        {MSG_PAUSEREQ, "PAUSEREQ", "", 1},
    {MSG_MESSAGE, "MESSAGE", "z", 1},         {MSG_IMPULSE, "IMPULSE", "l", 1},
    {MSG_TEAMUPDATE, "TEAMUPDATE", "bbz", 1}, {MSG_TRANS_RESPONSE, "TRANS_RESPONSE", "ll", 1},
    {MSG_BANDWIDTH, "BANDWIDTH", "f", 1},     {MSG_LEFT, "LEFT", "", 0},
};
const i32 msg_LayoutCount = sizeof(msg_Layouts) / sizeof(msg_Layouts[0]);

// A type with a layout of its own still gets an entry here, with null fields, so callers test both
// the pointer and its fields.
const MsgLayout* MSG_Layout(i32 type) {
    for (const MsgLayout& l : msg_Layouts)
        if (l.type == type) return &l;
    return nullptr;
}

// Takes one value per layout letter and uses only the member that letter names. TEXT, "fblz",
// takes v[0].f, v[1].i, v[2].i and v[3].s; with the string "Hi" it fills 2 + 4 + 1 + 4 + 3 = 14
// bytes.
bool MSG_WriteFields(MsgBuffer* buf, u8 flags, u8 type, const MsgField* v) {
    const MsgLayout* l = MSG_Layout(type);
    // Null and empty layouts differ: WELCOME is refused before a byte is written, while TRANSITION
    // passes and consists of its two header bytes alone.
    if (!l || !l->fields) return false;
    MSG_WC(buf, flags);
    MSG_WC(buf, type);
    for (const char* f = l->fields; *f; f++, v++) {
        switch (*f) {
        case 'b': MSG_WC(buf, v->i); break;
        case 'h': MSG_WS(buf, v->i); break;
        case 'l': MSG_WL(buf, (u32)v->i); break;
        case 'f': MSG_WF(buf, v->f); break;
        // MSG_WSTR runs strlen on its argument, so a null string goes out as an empty one, a
        // single zero byte.
        case 'z': MSG_WSTR(buf, v->s ? v->s : ""); break;
        }
    }
    // Also false when the buffer had overflowed before this call. Fields that did fit stay in the
    // buffer until MSG_Clear.
    return !buf->overflowed;
}

// On false, the values read before the data ran out are kept and the later ones are zero or "". A
// string is valid only while the buffer's bytes stay unchanged.
bool MSG_ReadFields(MsgBuffer* buf, u8 type, MsgField* v) {
    const MsgLayout* l = MSG_Layout(type);
    if (!l || !l->fields) return false;
    for (const char* f = l->fields; *f; f++, v++) {
        *v = MsgField{0, 0, ""};
        switch (*f) {
        case 'b': v->i = MSG_RC(buf); break;
        // MSG_RS returns the bits unsigned, so the cast restores the sign: -2 is read as 65534 and
        // becomes -2 again.
        case 'h': v->i = (i16)MSG_RS(buf); break;
        case 'l': v->i = (i32)MSG_RL(buf); break;
        case 'f': v->f = MSG_RF(buf); break;
        case 'z': v->s = MSG_RSTR(buf); break;
        }
    }
    return !buf->readFailed;
}

// ---- MOVE ----

void MSG_WriteMove(MsgBuffer* buf, const MoveMsg* m) {
    // A zero value costs no bytes. With only an angle of 90 and a mouseX of 5, flags is 0x84 and
    // the message takes 11 fixed bytes plus 8, 19 in all.
    u8 flags = (m->playerAngle != 0 ? MOVE_ANGLE : 0) | (m->mouseX ? MOVE_MOUSEX : 0) |
               (m->mouseY ? MOVE_MOUSEY : 0) | (m->joyX ? MOVE_JOYX : 0) | (m->joyY ? MOVE_JOYY : 0);
    MSG_WC(buf, flags);
    MSG_WC(buf, MSG_MOVE);
    MSG_WL(buf, m->buttons);
    // The reader discards this byte, but it holds a place on the wire; without it farZ would be
    // read one byte off.
    MSG_WC(buf, 0);
    MSG_WF(buf, m->farZ);
    // The angle goes first although its bit is the highest; the reader follows the same order.
    if (flags & MOVE_ANGLE) MSG_WF(buf, m->playerAngle);
    if (flags & MOVE_MOUSEX) MSG_WL(buf, (u32)m->mouseX);
    if (flags & MOVE_MOUSEY) MSG_WL(buf, (u32)m->mouseY);
    if (flags & MOVE_JOYX) MSG_WL(buf, (u32)m->joyX);
    if (flags & MOVE_JOYY) MSG_WL(buf, (u32)m->joyY);
}

// The caller passes the flags byte that stood before the type, since it alone tells which optional
// values follow.
bool MSG_ReadMove(MsgBuffer* buf, u8 flags, MoveMsg* m) {
    *m = MoveMsg{};
    m->buttons = MSG_RL(buf);
    MSG_RC(buf);
    m->farZ = MSG_RF(buf);
    if (flags & MOVE_ANGLE) m->playerAngle = MSG_RF(buf);
    if (flags & MOVE_MOUSEX) m->mouseX = (i32)MSG_RL(buf);
    if (flags & MOVE_MOUSEY) m->mouseY = (i32)MSG_RL(buf);
    if (flags & MOVE_JOYX) m->joyX = (i32)MSG_RL(buf);
    if (flags & MOVE_JOYY) m->joyY = (i32)MSG_RL(buf);
    return !buf->readFailed;
}

// ---- UPDATE ----

void MSG_WriteUpdateRecord(MsgBuffer* buf, const UpdateRecord* r) {
    // The mask goes first because it tells the reader which fields follow. UB_ORIGIN with UB_STATE
    // gives 0x102 and a record of 4 + 4 + 6 + 2 = 16 bytes.
    u32 m = r->mask;
    MSG_WL(buf, m);
    MSG_WL(buf, r->actor);
    if (m & UB_FLAGS) MSG_WL(buf, r->flags);
    if (m & UB_ORIGIN)
        for (i16 v : r->origin) MSG_WS(buf, v);
    if (m & UB_VELXY) MSG_WS(buf, r->velocity[0]), MSG_WS(buf, r->velocity[1]);
    if (m & UB_VELZ) MSG_WS(buf, r->velocity[2]);
    if (m & UB_ANGLE2) MSG_WF(buf, r->angles[2]);
    if (m & UB_ANGLE1) MSG_WF(buf, r->angles[1]);
    if (m & UB_ANGLE0) MSG_WF(buf, r->angles[0]);
    if (m & UB_STATE) MSG_WS(buf, r->state);
    if (m & UB_SIZE) MSG_WF(buf, r->radius), MSG_WF(buf, r->height);
    if (m & UB_RHEIGHT) MSG_WF(buf, r->renderHeight);
    if (m & UB_SCALE) MSG_WF(buf, r->hScale), MSG_WF(buf, r->vScale);
    if (m & UB_SPRITETYPE) MSG_WC(buf, r->spriteType);
    // From here the fields leave bit order: UB_TRANS is 0x200000 but travels before UB_LIGHTRAD,
    // 0x4000.
    if (m & UB_TRANS) MSG_WC(buf, r->translation);
    if (m & UB_LIGHTRAD) MSG_WL(buf, (u32)r->lightRadius);
    if (m & UB_LIGHTINT) MSG_WL(buf, (u32)r->lightIntensity);
    // Relies on the five UB_FX bits being adjacent: a shift of 4 turns 0x10000 into 0x100000,
    // UB_FX4.
    for (i32 i = 0; i < 5; i++)
        if (m & (UB_FX0 << i)) MSG_WF(buf, r->fx[i]);
    if (m & UB_SKIP) MSG_WL(buf, 0);
}

// Fields whose bit is clear are left zero, so only the mask tells an absent value from a zero that
// was sent.
bool MSG_ReadUpdateRecord(MsgBuffer* buf, UpdateRecord* r) {
    *r = UpdateRecord{};
    u32 m = r->mask = MSG_RL(buf);
    r->actor = MSG_RL(buf);
    if (m & UB_FLAGS) r->flags = MSG_RL(buf);
    if (m & UB_ORIGIN)
        for (i16& v : r->origin) v = (i16)MSG_RS(buf);
    // The comma operator fixes the order of the two reads, so element 0 takes the first two bytes.
    if (m & UB_VELXY) r->velocity[0] = (i16)MSG_RS(buf), r->velocity[1] = (i16)MSG_RS(buf);
    if (m & UB_VELZ) r->velocity[2] = (i16)MSG_RS(buf);
    if (m & UB_ANGLE2) r->angles[2] = MSG_RF(buf);
    if (m & UB_ANGLE1) r->angles[1] = MSG_RF(buf);
    if (m & UB_ANGLE0) r->angles[0] = MSG_RF(buf);
    if (m & UB_STATE) r->state = (i16)MSG_RS(buf);
    if (m & UB_SIZE) r->radius = MSG_RF(buf), r->height = MSG_RF(buf);
    if (m & UB_RHEIGHT) r->renderHeight = MSG_RF(buf);
    if (m & UB_SCALE) r->hScale = MSG_RF(buf), r->vScale = MSG_RF(buf);
    if (m & UB_SPRITETYPE) r->spriteType = (u8)MSG_RC(buf);
    if (m & UB_TRANS) r->translation = (u8)MSG_RC(buf);
    if (m & UB_LIGHTRAD) r->lightRadius = (i32)MSG_RL(buf);
    if (m & UB_LIGHTINT) r->lightIntensity = (i32)MSG_RL(buf);
    for (i32 i = 0; i < 5; i++)
        if (m & (UB_FX0 << i)) r->fx[i] = MSG_RF(buf);
    // Steps over the four zero bytes the writer puts here, so that a following read starts in the
    // right place.
    if (m & UB_SKIP) MSG_RL(buf);
    // The index is unsigned, so one comparison bounds it. The test comes last, when the record's
    // fields have been consumed and r is already filled in.
    return !buf->readFailed && r->actor < 512;
}

// ---- STATINFO ----

static void WriteStatList(MsgBuffer* buf, const StatList* l) {
    // The clamped count is both sent and used for the loop, so they agree: a count of 30 sends 25
    // and the first 25 entries.
    u8 n = l->count > STAT_MAX_LIST ? STAT_MAX_LIST : l->count;
    MSG_WC(buf, n);
    MSG_WC(buf, l->current);
    for (i32 i = 0; i < n; i++) MSG_WL(buf, (u32)l->id[i]), MSG_WS(buf, l->value[i]);
}

// False means only that the count is too large; short data yields zeros here and is caught by the
// caller's readFailed test.
static bool ReadStatList(MsgBuffer* buf, StatList* l) {
    l->count = (u8)MSG_RC(buf);
    l->current = (u8)MSG_RC(buf);
    // The count byte can reach 255 but the arrays hold 25, so this must come before the loop. A
    // refused list keeps its bad count and must not be used.
    if (l->count > STAT_MAX_LIST) return false;
    for (i32 i = 0; i < l->count; i++) l->id[i] = (i32)MSG_RL(buf), l->value[i] = (i16)MSG_RS(buf);
    return true;
}

void MSG_WriteStatInfo(MsgBuffer* buf, const StatInfoMsg* s) {
    u32 m = s->mask;
    MSG_WL(buf, m);
    if (m & SIB_HEALTH) MSG_WS(buf, s->health);
    if (m & SIB_ARMOUR)
        for (i16 a : s->armour) MSG_WS(buf, a);
    if (m & SIB_STATUS) MSG_WL(buf, s->statusFlags);
    if (m & SIB_MATCHTIME) MSG_WL(buf, (u32)s->matchSeconds);
    // Seven is the limit: the shifts run from 0x100 to 0x4000, and the next bit is SIB_ASSASSIN.
    for (i32 i = 0; i < 7; i++)
        if (m & (SIB_SPARE0 << i)) MSG_WL(buf, (u32)s->spare[i]);
    if (m & SIB_ASSASSIN) MSG_WS(buf, s->assassinTarget);
    if (m & SIB_ITEMS) WriteStatList(buf, &s->items);
    if (m & SIB_WEAPONS) WriteStatList(buf, &s->weapons);
    if (m & SIB_ENEMYMASK) MSG_WL(buf, s->enemyMask);
    if (m & SIB_ARMOURMASK) MSG_WL(buf, s->armourMask);
}

bool MSG_ReadStatInfo(MsgBuffer* buf, StatInfoMsg* s) {
    *s = StatInfoMsg{};
    u32 m = s->mask = MSG_RL(buf);
    if (m & SIB_HEALTH) s->health = (i16)MSG_RS(buf);
    if (m & SIB_ARMOUR)
        for (i16& a : s->armour) a = (i16)MSG_RS(buf);
    if (m & SIB_STATUS) s->statusFlags = MSG_RL(buf);
    if (m & SIB_MATCHTIME) s->matchSeconds = (i32)MSG_RL(buf);
    for (i32 i = 0; i < 7; i++)
        if (m & (SIB_SPARE0 << i)) s->spare[i] = (i32)MSG_RL(buf);
    if (m & SIB_ASSASSIN) s->assassinTarget = (i16)MSG_RS(buf);
    // A refused list leaves its entries unread, so going on would take them for later fields.
    // readFailed stays clear in this case; only the return value reports it.
    if ((m & SIB_ITEMS) && !ReadStatList(buf, &s->items)) return false;
    if ((m & SIB_WEAPONS) && !ReadStatList(buf, &s->weapons)) return false;
    if (m & SIB_ENEMYMASK) s->enemyMask = MSG_RL(buf);
    if (m & SIB_ARMOURMASK) s->armourMask = MSG_RL(buf);
    return !buf->readFailed;
}

// ---- WELCOME and PLAYERINFO ----

static void CopyName(char* dst, size_t size, const char* src) {
    // Needs a size of at least 1. A 30-character name going into 24 bytes is cut to 23 and the
    // terminator.
    size_t n = strnlen(src, size - 1);
    memcpy(dst, src, n);
    dst[n] = 0;
}

void MSG_WritePlayerEntry(MsgBuffer* buf, const PlayerEntry* p) {
    MSG_WL(buf, (u32)p->node);
    MSG_WL(buf, (u32)p->score);
    MSG_WL(buf, (u32)p->team);
    MSG_WL(buf, (u32)p->actor);
    MSG_WSTR(buf, p->name);
}

bool MSG_ReadPlayerEntry(MsgBuffer* buf, PlayerEntry* p) {
    p->node = (i32)MSG_RL(buf);
    p->score = (i32)MSG_RL(buf);
    p->team = (i32)MSG_RL(buf);
    p->actor = (i32)MSG_RL(buf);
    // The string points into the buffer, so it is copied out. MSG_RSTR consumes all of it even
    // when the copy is cut, which keeps the next entry aligned.
    CopyName(p->name, sizeof(p->name), MSG_RSTR(buf));
    return !buf->readFailed;
}

// The reader accepts 0 to 16 entries, so n must stay in that range for the message to be taken.
void MSG_WriteWelcome(MsgBuffer* buf, i32 joined, i32 n, const PlayerEntry* players) {
    MSG_WL(buf, (u32)joined);
    MSG_WL(buf, (u32)n);
    for (i32 i = 0; i < n; i++) MSG_WritePlayerEntry(buf, &players[i]);
}

bool MSG_ReadWelcome(MsgBuffer* buf, i32* joined, i32* n, PlayerEntry players[16]) {
    *joined = (i32)MSG_RL(buf);
    *n = (i32)MSG_RL(buf);
    // The count is signed, so both ends are tested before the loop writes into the 16 entries.
    if (*n < 0 || *n > 16) return false;
    for (i32 i = 0; i < *n; i++)
        if (!MSG_ReadPlayerEntry(buf, &players[i])) return false;
    return !buf->readFailed;
}

void MSG_WritePlayerInfo(MsgBuffer* buf, i32 n, const PlayerEntry* players, const TeamEntry teams[4]) {
    MSG_WC(buf, n);
    for (i32 i = 0; i < n; i++) MSG_WritePlayerEntry(buf, &players[i]);
    MSG_WC(buf, 4);
    for (i32 t = 0; t < 4; t++) MSG_WC(buf, teams[t].colour), MSG_WSTR(buf, teams[t].name);
}

bool MSG_ReadPlayerInfo(MsgBuffer* buf, i32* n, PlayerEntry players[16], TeamEntry teams[4]) {
    *n = MSG_RC(buf);
    if (*n > 16) return false;
    for (i32 i = 0; i < *n; i++)
        if (!MSG_ReadPlayerEntry(buf, &players[i])) return false;
    // The team count must match exactly. A buffer that has run out reads as 0 and is refused here
    // too.
    if (MSG_RC(buf) != 4) return false;
    for (i32 t = 0; t < 4; t++) {
        teams[t].colour = (u8)MSG_RC(buf);
        CopyName(teams[t].name, sizeof(teams[t].name), MSG_RSTR(buf));
    }
    return !buf->readFailed;
}

// ---- PARTICLE and MULTITRANSITION ----

void MSG_WriteParticle(MsgBuffer* buf, const ParticleMsg* p, i32 argKind) {
    // argKind is not sent, so the reader has to derive the same kind from the effect; a different
    // one would misread what follows the 12-byte head.
    MSG_WC(buf, p->effect);
    MSG_WC(buf, p->scheme);
    for (i16 v : p->origin) MSG_WS(buf, v);
    MSG_WF(buf, p->param);
    if (argKind == 1)
        for (i16 v : p->ivec) MSG_WS(buf, v);
    if (argKind == 2)
        for (f32 v : p->fvec) MSG_WF(buf, v);
}

bool MSG_ReadParticleHead(MsgBuffer* buf, ParticleMsg* p) {
    *p = ParticleMsg{};
    p->effect = (u8)MSG_RC(buf);
    p->scheme = (u8)MSG_RC(buf);
    for (i16& v : p->origin) v = (i16)MSG_RS(buf);
    p->param = MSG_RF(buf);
    // Bounds the effect before the caller picks an argument kind by it.
    return !buf->readFailed && p->effect <= 46 && p->scheme <= 11;
}

// Call it after MSG_ReadParticleHead on the same message, since the head reader clears the whole
// struct. Kinds other than 1 and 2 read nothing.
bool MSG_ReadParticleArgs(MsgBuffer* buf, ParticleMsg* p, i32 argKind) {
    if (argKind == 1)
        for (i16& v : p->ivec) v = (i16)MSG_RS(buf);
    if (argKind == 2)
        for (f32& v : p->fvec) v = MSG_RF(buf);
    return !buf->readFailed;
}

void MSG_WriteMultiTransition(MsgBuffer* buf, const MultiTransitionMsg* m) {
    MSG_WL(buf, (u32)m->node);
    MSG_WC(buf, m->count);
    MSG_WBUF(buf, m->rows, m->count);
}

bool MSG_ReadMultiTransition(MsgBuffer* buf, MultiTransitionMsg* m) {
    m->node = (i32)MSG_RL(buf);
    m->count = (u8)MSG_RC(buf);
    // Tested before MSG_RB because that returns the buffer's base on failure, and the copy would
    // then take unrelated bytes. The two assignments leave the same state as a failed read.
    if (buf->size < m->count) {
        buf->readFailed = 1;
        buf->size = 0;
        return false;
    }
    // A count byte cannot exceed the 255 rows. Rows past the count keep their old contents, as
    // this reader does not clear m.
    memcpy(m->rows, MSG_RB(buf, m->count), m->count);
    return !buf->readFailed;
}
