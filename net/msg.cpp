// Message buffers: fixed-capacity byte buffers with little-endian writers and bounded readers.
#include <cstdio>
#include <cstring>
#include "core/bytes.h"
#include "core/console.h"
#include "core/error.h"
#include "core/log_limit.h"
#include "core/zone.h"
#include "net/net.h"

MsgBuffer msg_General, msg_State, msg_ReliableUpdate;

void MSG_Alloc(MsgBuffer* buf, u32 capacity) {
    if (buf->base) MM_Free(buf->base);
    buf->base = (u8*)MM_Malloc(capacity, "COMBUFFER");
    buf->maxSize = (i32)capacity;
    buf->cursor = buf->size = 0;
    buf->overflowed = buf->readFailed = 0;
}

void MSG_InitBuffers() {
    MSG_Alloc(&msg_ReliableUpdate, 1024);
    MSG_Alloc(&msg_State, 1024);
    MSG_Alloc(&msg_General, 1024);
}

static void MSG_SendSoundCmd(i32, char**) {}

void MSG_Init() { CON_AddCommand("sendsound", MSG_SendSoundCmd, 0); }

MsgBuffer* MSG_Clear(MsgBuffer* buf) {
    buf->cursor = buf->size = 0;
    buf->overflowed = buf->readFailed = 0;
    return buf;
}

void MSG_BeginRead(MsgBuffer* buf) {
    buf->cursor = 0;
    buf->readFailed = 0;
}

void MSG_Compact(MsgBuffer* buf) {
    if (buf->cursor && buf->size) memmove(buf->base, buf->base + buf->cursor, buf->size);
    buf->cursor = 0;
}

i32 MSG_Room(const MsgBuffer* buf) { return buf->base ? buf->maxSize - buf->cursor - buf->size : 0; }

// Once one write has been refused the buffer refuses the rest, so a message never goes out with
// its later fields shifted into the place of a dropped one. Each writer and reader has its own
// limit on its line, so that one flooding kind hides no other.
static u8* MSG_Reserve(MsgBuffer* buf, i32 n, const char* who, LogSite* limit) {
    if (buf->overflowed || n < 0 || n > MSG_Room(buf)) {
        buf->overflowed = 1;
        LOG_Limited(limit, SYS_Printf, "%s: Buffer Overflow\n", who);
        return nullptr;
    }
    u8* p = buf->base + buf->cursor + buf->size;
    buf->size += n;
    return p;
}

static void PutU32(u8* p, u32 v) {
    for (i32 i = 0; i < 4; i++) p[i] = (u8)(v >> (8 * i));
}

void MSG_WC(MsgBuffer* buf, i32 c) {
    static LogSite limit{};
    if (u8* p = MSG_Reserve(buf, 1, "MSG_WC", &limit)) p[0] = (u8)c;
}

void MSG_WS(MsgBuffer* buf, i32 v) {
    static LogSite limit{};
    if (u8* p = MSG_Reserve(buf, 2, "MSG_WS", &limit)) {
        p[0] = (u8)v;
        p[1] = (u8)(v >> 8);
    }
}

void MSG_WL(MsgBuffer* buf, u32 v) {
    static LogSite limit{};
    if (u8* p = MSG_Reserve(buf, 4, "MSG_WL", &limit)) PutU32(p, v);
}

void MSG_WF(MsgBuffer* buf, f32 f) {
    static LogSite limit{};
    u32 bits;
    memcpy(&bits, &f, 4);
    if (u8* p = MSG_Reserve(buf, 4, "MSG_WF", &limit)) PutU32(p, bits);
}

void MSG_WSTR(MsgBuffer* buf, const char* text) {
    static LogSite limit{};
    i32 n = (i32)strlen(text) + 1;
    if (u8* p = MSG_Reserve(buf, n, "MSG_WSTR", &limit)) memcpy(p, text, n);
}

void MSG_WBUF(MsgBuffer* buf, const void* bytes, u32 n) {
    static LogSite limit{};
    i32 size = n > 0x7FFFFFFFu ? -1 : (i32)n;   // a block no buffer could hold is refused like any other
    if (u8* p = MSG_Reserve(buf, size, "MSG_WBUF", &limit)) {
        if (n) memcpy(p, bytes, n);
    }
}

// A failed read empties the buffer, so every later read of the same message fails too.
static void MSG_ReadFailed(MsgBuffer* buf, const char* who, LogSite* limit) {
    LOG_Limited(limit, CON_Printf, "%s: Read past buffer\n", who);
    buf->size = 0;
    buf->readFailed = 1;
}

static ByteReader MSG_Reader(const MsgBuffer* buf) {
    return BR_Reader(buf->base ? buf->base + buf->cursor : nullptr, buf->base ? (u32)buf->size : 0);
}

static void MSG_Advance(MsgBuffer* buf, const ByteReader& r) {
    buf->cursor += (i32)r.pos;
    buf->size -= (i32)r.pos;
}

// One fixed-size value through the bounded reader; a short buffer fails the whole message.
template <typename T, T (*Read)(ByteReader*)>
static T MSG_ReadValue(MsgBuffer* buf, const char* who) {
    static LogSite limit{};   // one for each reader
    ByteReader r = MSG_Reader(buf);
    T v = Read(&r);
    if (!r.ok) return MSG_ReadFailed(buf, who, &limit), T(0);
    MSG_Advance(buf, r);
    return v;
}

i32 MSG_RC(MsgBuffer* buf) { return MSG_ReadValue<u8, BR_U8>(buf, "MSG_RC"); }
i32 MSG_RS(MsgBuffer* buf) { return MSG_ReadValue<u16, BR_U16>(buf, "MSG_RS"); }
u32 MSG_RL(MsgBuffer* buf) { return MSG_ReadValue<u32, BR_U32>(buf, "MSG_RL"); }
f32 MSG_RF(MsgBuffer* buf) { return MSG_ReadValue<f32, BR_F32>(buf, "MSG_RF"); }

const char* MSG_RSTR(MsgBuffer* buf) {
    static LogSite limit{};
    ByteReader r = MSG_Reader(buf);
    const u8* start = r.base;
    const void* nul = start ? memchr(start, 0, r.size) : nullptr;
    if (!nul) return MSG_ReadFailed(buf, "MSG_RS", &limit), "";
    BR_Skip(&r, (u32)((const u8*)nul - start) + 1);
    MSG_Advance(buf, r);
    return (const char*)start;
}

const u8* MSG_RB(MsgBuffer* buf, u32 n) {
    static LogSite debugLimit{}, limit{};
    ByteReader r = MSG_Reader(buf);
    const u8* p = BR_Ptr(&r, n);
    if (!p) {
        LOG_Limited(&debugLimit, SYS_Printf, "MSG_RB: Read past buffer\n");
        MSG_ReadFailed(buf, "MSG_RB", &limit);
        return buf->base;
    }
    MSG_Advance(buf, r);
    return p;
}

static void MSG_Dump(const u8* p, i32 n, bool chars) {
    char line[8];
    for (i32 i = 0; i < n; i++) {
        if (chars && p[i] >= 33 && p[i] <= 121) snprintf(line, sizeof(line), " %c ", p[i]);
        else snprintf(line, sizeof(line), " %02X", p[i]);
        SYS_Printf("%s", line);
    }
    SYS_Printf("\n");
}

void MSG_DumpHex(MsgBuffer* buf) { MSG_Dump(buf->base, buf->size, false); }
void MSG_DumpBytes(MsgBuffer* buf) { MSG_Dump(buf->base, buf->size, true); }
void MSG_DumpUnread(MsgBuffer* buf) { MSG_Dump(buf->base + buf->cursor, buf->size, true); }

i32 ClampInt(i32 value, i32 lo, i32 hi) { return value < lo ? lo : value > hi ? hi : value; }
