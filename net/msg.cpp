// Message buffers: fixed-capacity byte buffers with little-endian writers.
#include "net/net.h"
#include <cstring>
#include "core/zone.h"

MsgBuffer msg_State;
static MsgBuffer msg_Reliable, msg_Unreliable;

static void MSG_Alloc(MsgBuffer* buf, i32 size) {
    buf->base = (u8*)MM_Malloc(size, "COMBUFFER");
    buf->maxSize = size;
    buf->cursor = buf->size = 0;
}

void MSG_InitBuffers() {
    MSG_Alloc(&msg_State, 1024);
    MSG_Alloc(&msg_Reliable, 1024);
    MSG_Alloc(&msg_Unreliable, 1024);
}

void MSG_Init() {}

MsgBuffer* MSG_Clear(MsgBuffer* buf) {
    buf->cursor = buf->size = 0;
    return buf;
}

void MSG_WC(MsgBuffer* buf, i32 c) {
    if (!buf->base || buf->size + 1 > buf->maxSize) return;
    buf->base[buf->size++] = (u8)c;
}

void MSG_WL(MsgBuffer* buf, u32 v) {
    if (!buf->base || buf->size + 4 > buf->maxSize) return;
    for (i32 i = 0; i < 4; i++) buf->base[buf->size++] = (u8)(v >> (8 * i));
}
