// The one bounded little-endian reader every file and datagram goes through, and the matching writer
// the tools use. A read that does not fit gives 0 and fails the reader for good, so a loader reads its
// fields plainly and checks `ok` once at its end; the first reason given is the one kept.
#pragma once
#include <cstring>
#include <vector>
#include "core/types.h"

struct ByteReader {
    const u8* base;
    u32 size;
    u32 pos;
    bool ok;
    const char* why;   // the first failure's reason, null while ok
};

inline ByteReader BR_Reader(const void* base, u32 size) {
    return ByteReader{(const u8*)base, base ? size : 0, 0, true, nullptr};
}
// Fails the reader with a reason; the first reason sticks. Always returns false.
inline bool BR_Fail(ByteReader* r, const char* why) {
    if (r->ok) r->why = why;
    r->ok = false;
    return false;
}
inline u32 BR_Left(const ByteReader* r) { return r->ok ? r->size - r->pos : 0; }
inline bool BR_Has(const ByteReader* r, u32 n) { return r->ok && n <= r->size - r->pos; }
inline bool BR_Need(ByteReader* r, u32 n) { return BR_Has(r, n) || BR_Fail(r, "short read"); }

inline u8 BR_U8(ByteReader* r) {
    if (!BR_Need(r, 1)) return 0;
    return r->base[r->pos++];
}
inline u16 BR_U16(ByteReader* r) {
    if (!BR_Need(r, 2)) return 0;
    const u8* p = r->base + r->pos;
    r->pos += 2;
    return (u16)(p[0] | p[1] << 8);
}
inline u32 BR_U32(ByteReader* r) {
    if (!BR_Need(r, 4)) return 0;
    const u8* p = r->base + r->pos;
    r->pos += 4;
    return (u32)p[0] | (u32)p[1] << 8 | (u32)p[2] << 16 | (u32)p[3] << 24;
}
inline i8 BR_I8(ByteReader* r) { return (i8)BR_U8(r); }
inline i16 BR_I16(ByteReader* r) { return (i16)BR_U16(r); }
inline i32 BR_I32(ByteReader* r) { return (i32)BR_U32(r); }
inline f32 BR_F32(ByteReader* r) {
    u32 bits = BR_U32(r);
    f32 f;
    memcpy(&f, &bits, 4);
    return f;
}
// A pointer to the next n bytes, advancing past them; null (and failed) when they are not all there.
inline const u8* BR_Ptr(ByteReader* r, u32 n) {
    if (!BR_Need(r, n)) return nullptr;
    const u8* p = r->base + r->pos;
    r->pos += n;
    return p;
}
inline bool BR_Bytes(ByteReader* r, void* dst, u32 n) {
    const u8* p = BR_Ptr(r, n);
    if (p && n) memcpy(dst, p, n);
    return p != nullptr;
}
inline bool BR_Skip(ByteReader* r, u32 n) { return BR_Ptr(r, n) != nullptr; }
inline bool BR_Seek(ByteReader* r, u32 pos) {
    if (!r->ok) return false;
    if (pos > r->size) return BR_Fail(r, "offset past the end");
    r->pos = pos;
    return true;
}
// A NUL-terminated name of at most dstSize - 1 characters, copied into dst (always terminated).
inline bool BR_Name(ByteReader* r, char* dst, u32 dstSize) {
    if (dstSize) dst[0] = 0;
    if (!r->ok) return false;
    const u8* p = r->base + r->pos;
    u32 avail = r->size - r->pos;
    const void* nul = memchr(p, 0, avail < dstSize ? avail : dstSize);
    if (!nul) return BR_Fail(r, avail < dstSize ? "name runs past the end" : "name too long");
    u32 len = (u32)((const u8*)nul - p);
    memcpy(dst, p, len + 1);
    r->pos += len + 1;
    return true;
}
// A fixed field of fieldLen bytes holding a NUL-terminated name that fits dst (always terminated).
inline bool BR_Field(ByteReader* r, char* dst, u32 dstSize, u32 fieldLen) {
    if (dstSize) dst[0] = 0;
    const u8* p = BR_Ptr(r, fieldLen);
    if (!p) return false;
    u32 limit = fieldLen < dstSize ? fieldLen : dstSize;
    const void* nul = memchr(p, 0, limit);
    if (!nul) return BR_Fail(r, "name field not terminated");
    memcpy(dst, p, (size_t)((const u8*)nul - p) + 1);
    return true;
}
// The next n bytes as a reader of their own (a chunk or section); the parent moves past them.
inline ByteReader BR_Sub(ByteReader* r, u32 n) {
    const u8* p = BR_Ptr(r, n);
    ByteReader sub = BR_Reader(p, n);
    if (!p) BR_Fail(&sub, r->why);
    return sub;
}
// A section named by offset and length from the reader's start; the parent's cursor stays.
inline ByteReader BR_Section(ByteReader* r, u32 offset, u32 n) {
    if (r->ok && (offset > r->size || n > r->size - offset)) BR_Fail(r, "section past the end");
    ByteReader sub = BR_Reader(r->ok ? r->base + offset : nullptr, r->ok ? n : 0);
    if (!r->ok) BR_Fail(&sub, r->why);
    return sub;
}

// The tools' writer: the same formats, little-endian, growing as needed.
struct ByteWriter {
    std::vector<u8> data;
};
inline void BW_U8(ByteWriter* w, u32 v) { w->data.push_back((u8)v); }
inline void BW_U16(ByteWriter* w, u32 v) {
    BW_U8(w, v);
    BW_U8(w, v >> 8);
}
inline void BW_U32(ByteWriter* w, u32 v) {
    BW_U16(w, v);
    BW_U16(w, v >> 16);
}
inline void BW_I32(ByteWriter* w, i32 v) { BW_U32(w, (u32)v); }
inline void BW_F32(ByteWriter* w, f32 f) {
    u32 bits;
    memcpy(&bits, &f, 4);
    BW_U32(w, bits);
}
inline void BW_Bytes(ByteWriter* w, const void* p, size_t n) {
    w->data.insert(w->data.end(), (const u8*)p, (const u8*)p + n);
}
inline void BW_Zeros(ByteWriter* w, size_t n) { w->data.insert(w->data.end(), n, 0); }
// A name and its NUL.
inline void BW_Name(ByteWriter* w, const char* s) { BW_Bytes(w, s, strlen(s) + 1); }
// A fixed field: the name, then NULs to fieldLen (the name is cut to leave room for one NUL).
inline void BW_Field(ByteWriter* w, const char* s, size_t fieldLen) {
    size_t n = strlen(s);
    if (n >= fieldLen) n = fieldLen ? fieldLen - 1 : 0;
    BW_Bytes(w, s, n);
    BW_Zeros(w, fieldLen - n);
}
inline u32 BW_Pos(const ByteWriter* w) { return (u32)w->data.size(); }
// Writes a u32 over bytes already written (a count or offset known only later).
inline void BW_PatchU32(ByteWriter* w, u32 at, u32 v) {
    for (int i = 0; i < 4; i++) w->data[at + i] = (u8)(v >> (8 * i));
}
