// The AVI writer of avigen and the movie tests: one 8-bit video stream (uncompressed or RLE8) and an
// optional PCM audio stream, chunks interleaved per frame, with or without an idx1 index.
#pragma once
#include <cstring>
#include <string>
#include <vector>
#include "core/bytes.h"

namespace aviwrite {

// Builds a complete AVI file in memory from a Movie and returns its bytes. Write lays down the
// header lists, then the movi list of sound and picture chunks, then the optional index, with Raw
// or Rle producing the payload of each picture chunk. A list is opened with a zero size that is
// filled in when it is closed, so inner lists must be closed before the ones around them. Each
// frame has to hold at least width x height palette indexes, because the encoders read it without
// looking at its size.
struct Movie {
    int width = 0, height = 0;
    unsigned rate = 15, scale = 1;
    bool rle = false;
    bool index = true;
    unsigned char palette[768] = {};
    std::vector<std::vector<unsigned char>> frames;   // top-down pictures of width x height
    // Audio: 8-bit mono PCM; none when empty and withAudio is false.
    bool withAudio = true;
    unsigned audioRate = 11025;
    unsigned audioInitialFrames = 0;
    unsigned avgBytesOverride = 0;   // tests: a byte rate other than the sample rate
    std::vector<unsigned char> audio;
};

// The first character lands in the low byte, so a little-endian write puts the four characters in
// reading order.
inline u32 FourCC(const char* s) { return (u32)(u8)s[0] | (u32)(u8)s[1] << 8 | (u32)(u8)s[2] << 16 | (u32)(u8)s[3] << 24; }

// One picture row by row from the bottom, as a frame chunk carries it.
inline std::vector<u8> Raw(const Movie& m, const std::vector<unsigned char>& pic) {
    // Rows are padded to a multiple of four bytes, as in a DIB: width 5 gives stride 8, the last
    // three bytes staying zero.
    int stride = (m.width + 3) & ~3;
    std::vector<u8> out((size_t)stride * m.height, 0);
    if (m.width <= 0) return out;
    for (int y = 0; y < m.height; y++)
        std::memcpy(out.data() + (size_t)y * stride, pic.data() + (size_t)(m.height - 1 - y) * m.width, (size_t)m.width);
    return out;
}

// Runs of equal bytes and literal stretches, each row ended, the picture ended.
inline std::vector<u8> Rle(const Movie& m, const std::vector<unsigned char>& pic) {
    // Example: the row 5 5 5 7 8 9 9 becomes 03 05 (a run), 00 04 07 08 09 09 (a literal) and 00
    // 00 (end of row).
    std::vector<u8> out;
    for (int y = 0; y < m.height; y++) {
        const unsigned char* row = pic.data() + (size_t)(m.height - 1 - y) * m.width;
        int x = 0;
        while (x < m.width) {
            int run = 1;
            while (x + run < m.width && run < 255 && row[x + run] == row[x]) run++;
            // A run also serves the last one or two pixels of a row, since a literal cannot be
            // that short.
            if (run >= 3 || m.width - x < 3) {
                out.push_back((u8)run);
                out.push_back(row[x]);
                x += run;
                continue;
            }
            int lit = 0;   // up to the next run of three
            while (x + lit < m.width && lit < 255 &&
                   !(x + lit + 2 < m.width && row[x + lit] == row[x + lit + 1] && row[x + lit] == row[x + lit + 2]))
                lit++;
            // RLE8 reads a zero byte followed by 0, 1 or 2 as an escape, so a literal needs at
            // least three pixels. For 7 9 9 9 9 the scan stops at 1, the literal takes 7 9 9 and
            // the remaining 9 9 becomes a run.
            if (lit < 3) lit = 3 <= m.width - x ? 3 : m.width - x;
            out.push_back(0);
            out.push_back((u8)lit);
            out.insert(out.end(), row + x, row + x + lit);
            // Literals are padded to an even length; the count does not include the pad byte.
            if (lit & 1) out.push_back(0);
            x += lit;
        }
        out.push_back(0);
        // 0 0 ends a row and 0 1 ends the picture, so the last row carries only the latter.
        out.push_back(y == m.height - 1 ? 1 : 0);
    }
    return out;
}

// The size field holds the unpadded length; the pad byte after odd data keeps the next chunk on an
// even offset.
inline void Chunk(ByteWriter* w, const char* id, const std::vector<u8>& data) {
    BW_U32(w, FourCC(id));
    BW_U32(w, (u32)data.size());
    BW_Bytes(w, data.data(), data.size());
    if (data.size() & 1) BW_U8(w, 0);
}

// Returns the position of the size field, which EndList needs.
inline u32 BeginList(ByteWriter* w, const char* kind, const char* type) {
    BW_U32(w, FourCC(kind));
    u32 at = BW_Pos(w);
    BW_U32(w, 0);
    BW_U32(w, FourCC(type));
    return at;
}
// The size counts from just after its own field, so the type is included: a field at 4 with the
// writer at 100 gets 92. Call it straight after the list's last byte.
inline void EndList(ByteWriter* w, u32 at) { BW_PatchU32(w, at, BW_Pos(w) - at - 4); }

inline std::vector<u8> Write(const Movie& m) {
    unsigned frames = (unsigned)m.frames.size();
    // Whole frames per second: 30000 / 1001 counts as 29, and 11025 Hz then gives 380 samples a
    // frame. A zero scale or rate leaves both values 0 instead of dividing by zero.
    unsigned fps = m.scale ? m.rate / m.scale : 0;
    unsigned audioPerFrame = fps ? m.audioRate / fps : 0;
    ByteWriter w;
    u32 riff = BeginList(&w, "RIFF", "AVI ");
    u32 hdrl = BeginList(&w, "LIST", "hdrl");
    {
        ByteWriter h;
        // Microseconds per frame, 66666 at 15 / 1. The 64-bit product keeps a large scale from
        // overflowing.
        BW_U32(&h, m.rate ? (u32)(1000000ull * m.scale / m.rate) : 0);
        BW_U32(&h, 0);
        BW_U32(&h, 0);
        BW_U32(&h, 0x10);   // has an index
        BW_U32(&h, frames);
        BW_U32(&h, 0);
        BW_U32(&h, m.withAudio ? 2 : 1);
        BW_U32(&h, 0);
        BW_U32(&h, (u32)m.width);
        BW_U32(&h, (u32)m.height);
        BW_Zeros(&h, 16);
        Chunk(&w, "avih", h.data);
    }
    {
        u32 strl = BeginList(&w, "LIST", "strl");
        ByteWriter h;
        BW_U32(&h, FourCC("vids"));
        BW_U32(&h, m.rle ? FourCC("RLE ") : 0);
        BW_Zeros(&h, 8);
        BW_U32(&h, 0);   // initial frames
        BW_U32(&h, m.scale);
        BW_U32(&h, m.rate);
        BW_U32(&h, 0);
        BW_U32(&h, frames);
        BW_U32(&h, 0);
        BW_U32(&h, 0xFFFFFFFF);
        BW_U32(&h, 0);
        BW_Zeros(&h, 8);
        Chunk(&w, "strh", h.data);
        ByteWriter f;
        BW_U32(&f, 40);
        BW_I32(&f, m.width);
        // A positive height means the rows run bottom-up, the order Raw and Rle write them in.
        BW_I32(&f, m.height);
        BW_U16(&f, 1);
        BW_U16(&f, 8);
        BW_U32(&f, m.rle ? 1 : 0);
        // The size of the padded, uncompressed picture, also for RLE.
        BW_U32(&f, (u32)(((m.width + 3) & ~3) * m.height));
        BW_Zeros(&f, 8);
        BW_U32(&f, 256);
        BW_U32(&f, 0);
        for (int i = 0; i < 256; i++) {
            // The Movie's palette is in RGB order, the file's entries are blue, green, red and a
            // zero.
            BW_U8(&f, m.palette[i * 3 + 2]);
            BW_U8(&f, m.palette[i * 3 + 1]);
            BW_U8(&f, m.palette[i * 3]);
            BW_U8(&f, 0);
        }
        Chunk(&w, "strf", f.data);
        EndList(&w, strl);
    }
    // withAudio alone decides whether the stream is declared; with no samples it has headers but
    // no chunks.
    if (m.withAudio) {
        u32 strl = BeginList(&w, "LIST", "strl");
        ByteWriter h;
        BW_U32(&h, FourCC("auds"));
        BW_U32(&h, 0);
        BW_Zeros(&h, 8);
        // This goes into the header only and does not shift the chunks below.
        BW_U32(&h, m.audioInitialFrames);
        BW_U32(&h, 1);
        BW_U32(&h, m.audioRate);
        BW_U32(&h, 0);
        BW_U32(&h, (u32)m.audio.size());
        BW_U32(&h, audioPerFrame);
        BW_U32(&h, 0xFFFFFFFF);
        BW_U32(&h, 1);
        BW_Zeros(&h, 8);
        Chunk(&w, "strh", h.data);
        ByteWriter f;
        BW_U16(&f, 1);
        BW_U16(&f, 1);
        BW_U32(&f, m.audioRate);
        // One byte per sample makes the byte rate equal the sample rate unless a test overrides
        // it.
        BW_U32(&f, m.avgBytesOverride ? m.avgBytesOverride : m.audioRate);
        BW_U16(&f, 1);
        BW_U16(&f, 8);
        BW_U16(&f, 0);
        Chunk(&w, "strf", f.data);
        EndList(&w, strl);
    }
    EndList(&w, hdrl);
    struct Entry {
        u32 id, offset, size;
    };
    std::vector<Entry> entries;
    u32 movi = BeginList(&w, "LIST", "movi");
    // The first chunk follows the four type bytes, so its offset is 4.
    u32 moviBase = movi + 4;   // index offsets count from the list's type
    size_t audioAt = 0;
    for (unsigned i = 0; i < frames; i++) {
        // A frame's sound goes ahead of its picture; the last slice may be shorter.
        if (m.withAudio && audioPerFrame && audioAt < m.audio.size()) {
            size_t n = std::min((size_t)audioPerFrame, m.audio.size() - audioAt);
            std::vector<u8> a(m.audio.begin() + (long)audioAt, m.audio.begin() + (long)(audioAt + n));
            // The position is taken before Chunk writes, so that the entry points at the chunk's
            // header.
            entries.push_back({FourCC("01wb"), BW_Pos(&w) - moviBase, (u32)n});
            Chunk(&w, "01wb", a);
            audioAt += n;
        }
        std::vector<u8> pic = m.rle ? Rle(m, m.frames[i]) : Raw(m, m.frames[i]);
        entries.push_back({FourCC("00dc"), BW_Pos(&w) - moviBase, (u32)pic.size()});
        Chunk(&w, "00dc", pic);
    }
    // Samples left over by the rounded share, or all of them when the share is 0, follow in one
    // chunk.
    if (m.withAudio && audioAt < m.audio.size()) {
        std::vector<u8> a(m.audio.begin() + (long)audioAt, m.audio.end());
        entries.push_back({FourCC("01wb"), BW_Pos(&w) - moviBase, (u32)a.size()});
        Chunk(&w, "01wb", a);
    }
    EndList(&w, movi);
    if (m.index) {
        ByteWriter x;
        for (const Entry& e : entries) {
            BW_U32(&x, e.id);
            // The key frame flag: each picture is coded whole, without reference to the one
            // before.
            BW_U32(&x, 0x10);
            BW_U32(&x, e.offset);
            BW_U32(&x, e.size);
        }
        Chunk(&w, "idx1", x.data);
    }
    // Closed after the index, so the RIFF size covers it too.
    EndList(&w, riff);
    return w.data;
}

}  // namespace aviwrite
