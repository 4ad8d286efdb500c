// The bounded reader and the tools' writer: round trips, sticky failure, names and sections.
#include <gtest/gtest.h>
#include <cmath>
#include <cstring>
#include "core/bytes.h"

namespace {

// Checks the bounded reader against hand-made byte arrays and against what the writer produces.
// The reader carries its own position, ok flag and first failure reason, so a test reads in the
// order the bytes were laid down and looks at ok and why after a refusal. Readers cut from another
// cover a narrower span: a sub-reader moves its parent on, a section leaves the parent's position
// alone, and a section that does not fit fails both.
TEST(BytesTest, WriterAndReaderAgreeOnEveryWidth) {
    ByteWriter w;
    BW_U8(&w, 0xFE);
    BW_U16(&w, 0xBEEF);
    BW_U32(&w, 0xDEADBEEF);
    BW_I32(&w, -2);
    BW_F32(&w, -0.0f);
    BW_Name(&w, "abc");
    BW_Field(&w, "toolongname", 8);
    ASSERT_EQ(w.data.size(), 1u + 2 + 4 + 4 + 4 + 4 + 8);
    EXPECT_EQ(w.data[1], 0xEF);   // little-endian
    EXPECT_EQ(w.data[2], 0xBE);

    ByteReader r = BR_Reader(w.data.data(), (u32)w.data.size());
    // The byte 0xFE was written unsigned and reads back signed: 254 - 256 = -2.
    EXPECT_EQ(BR_I8(&r), -2);
    EXPECT_EQ(BR_U16(&r), 0xBEEF);
    EXPECT_EQ(BR_U32(&r), 0xDEADBEEFu);
    EXPECT_EQ(BR_I32(&r), -2);
    f32 z = BR_F32(&r);
    // -0.0f == 0.0f holds, so the sign bit is needed to show that the negative zero came through.
    EXPECT_TRUE(z == 0.0f && std::signbit(z));
    char name[16];
    EXPECT_TRUE(BR_Name(&r, name, sizeof name));
    EXPECT_STREQ(name, "abc");
    EXPECT_TRUE(BR_Field(&r, name, sizeof name, 8));
    EXPECT_STREQ(name, "toolong");   // cut to leave its NUL
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(BR_Left(&r), 0u);
}

TEST(BytesTest, AShortReadFailsForGoodAndKeepsTheFirstReason) {
    const u8 bytes[3] = {1, 2, 3};
    ByteReader r = BR_Reader(bytes, 3);
    EXPECT_EQ(BR_U16(&r), 0x0201);
    EXPECT_EQ(BR_U16(&r), 0);   // one byte left: refused, nothing consumed
    EXPECT_FALSE(r.ok);
    EXPECT_STREQ(r.why, "short read");
    EXPECT_EQ(BR_U8(&r), 0);   // the byte that was there stays unread
    BR_Fail(&r, "later reason");
    EXPECT_STREQ(r.why, "short read");
    // Position 0 is within the array; the seek is refused because the reader has already failed.
    EXPECT_FALSE(BR_Seek(&r, 0));
}

TEST(BytesTest, NamesRefuseWhatIsNotTerminatedInside) {
    struct Case {
        const char* bytes;
        // dst is the capacity given to BR_Name, NUL included: "abc" needs 4, so 3 is refused.
        u32 size, dst;
        bool ok;
        const char* why;
    } cases[] = {
        {"ab\0", 3, 8, true, nullptr},
        {"ab\0", 3, 3, true, nullptr},            // exactly fits with its NUL
        {"abc\0", 4, 3, false, "name too long"},
        {"abc", 3, 8, false, "name runs past the end"},
    };
    for (const Case& c : cases) {
        ByteReader r = BR_Reader(c.bytes, c.size);
        char out[8] = "x";
        EXPECT_EQ(BR_Name(&r, out, c.dst), c.ok) << c.bytes;
        if (c.ok) EXPECT_STREQ(out, c.bytes);
        else EXPECT_STREQ(r.why, c.why);
    }
    ByteReader f = BR_Reader("abcd", 4);
    char out[8];
    EXPECT_FALSE(BR_Field(&f, out, sizeof out, 4));
    EXPECT_STREQ(f.why, "name field not terminated");
}

TEST(BytesTest, SectionsAndSubReadersStayInsideTheirSpan) {
    const u8 bytes[8] = {1, 0, 0, 0, 2, 0, 0, 0};
    ByteReader r = BR_Reader(bytes, 8);
    ByteReader s = BR_Section(&r, 4, 4);
    EXPECT_EQ(BR_U32(&s), 2u);
    EXPECT_EQ(r.pos, 0u);
    ByteReader sub = BR_Sub(&r, 2);
    EXPECT_EQ(BR_U16(&sub), 1u);
    // The array's byte 2 is 0 as well, so this value cannot tell a refusal from a read; ok does.
    EXPECT_EQ(BR_U8(&sub), 0u);
    EXPECT_FALSE(sub.ok);   // the sub-reader ends at its own span
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.pos, 2u);

    ByteReader bad = BR_Section(&r, 6, 4);
    EXPECT_FALSE(bad.ok);
    EXPECT_FALSE(r.ok);
    EXPECT_STREQ(r.why, "section past the end");
    ByteReader wrap = BR_Reader(bytes, 8);
    EXPECT_FALSE(BR_Section(&wrap, 0xFFFFFFF0u, 0x20).ok);   // offset + length overflow
}

}  // namespace
