// Zone allocator: block sizes, next-fit with purging, splitting, shrinking, tag sweeps, checks.
#include <gtest/gtest.h>
#include <cstring>
#include <functional>
#include <regex>
#include <string>
#include <vector>
#include "core/console.h"
#include "core/zone.h"
#include "host/sys.h"
#include "support/cinder_test.h"

namespace {

// The 48-byte zone header leaves 8144 bytes for blocks, and the sizes in the tests are worked out
// from that.
constexpr i32 ZONE_BYTES = 8192;

// A copy of what a test compares in a block. It stays valid when the zone changes, so a list taken
// before a refused call can be compared with one taken after.
struct BlockInfo {
    i32 size;
    i32 tag;
    std::string name;
    bool operator==(const BlockInfo&) const = default;
};

std::ostream& operator<<(std::ostream& os, const BlockInfo& b) {
    return os << "{" << b.size << ", " << b.tag << ", \"" << b.name << "\"}";
}

// Each test works in a small zone of its own, laid out inside a block of the main zone.
class ZoneTest : public ::testing::Test {
protected:
    void SetUp() override {
        cinder::StartCore();
        region = MM_Malloc(ZONE_BYTES, "zonetest");
        // MM_InitZone takes no size argument, so the size is put in the region's first four bytes
        // beforehand. It stays there, which is why tests can lay the zone out again with
        // MM_InitZone(region) alone.
        i32 size = ZONE_BYTES;
        memcpy(region, &size, 4);
        MM_InitZone(region);
        zone = (MemZone*)region;
    }
    // The check runs after each test, so a refused call or a purge must also leave the links and
    // trailers whole. It has to come before MM_Free, while the region still belongs to the test.
    void TearDown() override {
        EXPECT_EQ(cinder::FatalMessage([&] { MM_CheckZone(zone); }), "");
        MM_Free(region);
    }

    // Links are offsets and the list is a ring through zone->blocklist, which is the sentinel and
    // not a block, so the walk stops there. strnlen keeps the reading of the name inside its
    // field.
    std::vector<BlockInfo> Blocks() const {
        std::vector<BlockInfo> out;
        for (u32 off = zone->blocklist.next; off != MM_OffsetOf(&zone->blocklist); off = MM_BlockAt(off)->next) {
            MemBlock* b = MM_BlockAt(off);
            out.push_back({b->size, b->tag, std::string(b->name, strnlen(b->name, sizeof(b->name)))});
        }
        return out;
    }
    i32 FreeBytes() const {
        i32 n = 0;
        for (const BlockInfo& b : Blocks())
            if (b.tag == TAG_FREE) n += b.size;
        return n;
    }
    void* Alloc(u32 bytes, const char* name = "blk") { return MM_MallocFromZone(zone, bytes, name); }
    // owner is the address of the caller's pointer: the allocator stores the block there and sets
    // it to null when the block is purged or freed.
    void* Cache(u32 bytes, void** owner, const char* name = "cache") {
        return MM_TagMallocFromZone(zone, bytes, TAG_CACHE, owner, name);
    }
    // Takes the free block at the rover whole, so that no free space is left after it.
    void* FillRest() { return Alloc((u32)MM_BlockAt(zone->rover)->size - 44, "fill"); }

    void* region = nullptr;
    MemZone* zone = nullptr;
};

TEST_F(ZoneTest, FreshZoneIsOneFreeBlockAfterTheHeader) {
    EXPECT_EQ(zone->size, ZONE_BYTES);
    EXPECT_EQ(zone->blocklist.next, MM_OffsetOf(zone) + 48);
    EXPECT_EQ(Blocks(), (std::vector<BlockInfo>{{ZONE_BYTES - 48, TAG_FREE, ""}}));
}

TEST_F(ZoneTest, BlockSizeIsHeaderPayloadAndTrailerRoundedToEight) {
    // A block takes 40 bytes of header, the payload and 4 bytes of trailer, rounded up to a
    // multiple of 8. For 5 bytes that is 49, rounded to 56; 4 bytes give exactly 48. This is why
    // tests ask for a size minus 44 when they want a block of that size.
    const struct {
        u32 bytes;
        i32 size;
    } cases[] = {{0, 48}, {4, 48}, {5, 56}, {13, 64}, {100, 144}, {1000, 1048}};
    for (const auto& c : cases) {
        void* p = Alloc(c.bytes, "sized");
        MemBlock* b = MM_BlockOf(p);
        EXPECT_EQ(b->size, c.size) << c.bytes;
        EXPECT_EQ((u8*)p, (u8*)b + 40);
        EXPECT_EQ(b->tag, TAG_STATIC);
        EXPECT_EQ(b->owner, 2u);
        EXPECT_EQ(b->id, ZONEID);
        EXPECT_STREQ(b->name, "sized");
        i32 trailer;
        memcpy(&trailer, (u8*)b + b->size - 4, 4);
        EXPECT_EQ(trailer, ZONEID);
        EXPECT_EQ(b->next, zone->rover);  // the search goes on after the new block
    }
}

TEST_F(ZoneTest, LongNamesKeepFifteenCharacters) {
    void* p = Alloc(8, "abcdefghijklmnopqrstuvwxyz");
    EXPECT_STREQ(MM_BlockOf(p)->name, "abcdefghijklmno");
}

TEST_F(ZoneTest, SlackAboveSixtyFourBytesIsSplitOff) {
    // "want" needs 144 bytes. A hole of 208 leaves 64 over, which is not above the limit, so the
    // block keeps all 208. A hole of 216 leaves 72, which is split off as a free block named "*".
    const struct {
        i32 hole;
        std::vector<BlockInfo> after;
    } cases[] = {
        {144, {{144, TAG_STATIC, "want"}, {ZONE_BYTES - 48 - 144, TAG_STATIC, "fill"}}},
        {208, {{208, TAG_STATIC, "want"}, {ZONE_BYTES - 48 - 208, TAG_STATIC, "fill"}}},
        {216, {{144, TAG_STATIC, "want"}, {72, TAG_FREE, "*"}, {ZONE_BYTES - 48 - 216, TAG_STATIC, "fill"}}},
    };
    for (const auto& c : cases) {
        MM_InitZone(region);
        void* hole = Alloc((u32)c.hole - 44, "hole");
        FillRest();
        MM_Free(hole);
        void* p = Alloc(100, "want");  // needs 144 bytes
        EXPECT_EQ(p, hole);
        EXPECT_EQ(Blocks(), c.after) << "hole " << c.hole;
    }
}

TEST_F(ZoneTest, PurgeableBlockBetweenFreeBlocksIsFreedToMakeRoom) {
    void* cachePtr = nullptr;
    void* f1 = Alloc(100);  // 144
    Cache(200, &cachePtr);  // 248
    void* f2 = Alloc(100);  // 144
    Alloc(0, "barrier");
    FillRest();
    MM_Free(f1);
    MM_Free(f2);
    ASSERT_NE(cachePtr, nullptr);

    // 144 + 248 + 144 = 536, so the request fits only if the two free blocks and the purged block
    // between them become one. It takes the merged block exactly, at the address of the first.
    void* p = Alloc(536 - 44, "merged");
    EXPECT_EQ(p, f1);
    EXPECT_EQ(cachePtr, nullptr);
    EXPECT_EQ(Blocks()[0], (BlockInfo{536, TAG_STATIC, "merged"}));
}

TEST_F(ZoneTest, FailedAllocationStillPurgesWhatItPassed) {
    void* c1 = nullptr;
    void* c2 = nullptr;
    Cache(100, &c1);
    // The barrier keeps the two cache blocks apart. Purged, they give 144 + 144 = 288 free bytes,
    // less than the 1048 needed, and the message already counts them as free.
    Alloc(0, "b1");
    Cache(100, &c2);
    Alloc(0, "b2");
    FillRest();
    EXPECT_EQ(cinder::FatalMessage([&] { Alloc(1000, "toolarge"); }),
              "MM_MallocFromZone: 288 FREE - failed on 1000 bytes [toolarge]");
    EXPECT_EQ(c1, nullptr);
    EXPECT_EQ(c2, nullptr);
    EXPECT_EQ(FreeBytes(), 288);
}

// Layout [cache][free][rover: R][fill]: purging the cache block merges away the free block where the
// circle would end, so the search must notice on its own that it has come round.
TEST_F(ZoneTest, SearchEndsWhenTheBlockBeforeTheRoverIsMergedAway) {
    // The cache block and the free block after it give 144 + 1048 = 1192 bytes. 1148 + 44 is
    // exactly that and succeeds at the cache block's address; 2000 does not fit, and the search
    // must end in a fatal error and not go round for ever.
    for (u32 request : {1148u, 2000u}) {
        MM_InitZone(region);
        void* cachePtr = nullptr;
        void* c = Cache(100, &cachePtr);  // 144
        void* a = Alloc(1000);            // 1048
        Alloc(0, "R");
        FillRest();
        MM_Shrink(a, 200);                // rover at the 192-byte tail
        // 148 + 44 = 192, so the tail is used up without a split and the rover moves on to R.
        // Freeing t and then a leaves 1048 free bytes in one block just before it.
        void* t = Alloc(148, "tail");     // takes the tail whole: rover at R
        MM_Free(t);
        MM_Free(a);
        ASSERT_STREQ(MM_BlockAt(zone->rover)->name, "R");

        std::string msg = cinder::FatalMessage([&] { EXPECT_EQ(Alloc(request, "big"), c); });
        EXPECT_EQ(msg, request == 1148 ? "" : "MM_MallocFromZone: 1192 FREE - failed on 2000 bytes [big]");
        EXPECT_EQ(cachePtr, nullptr);
    }
}

TEST_F(ZoneTest, HugeRequestFailsWithoutTouchingTheZone) {
    void* keep = Alloc(100, "keep");
    std::vector<BlockInfo> before = Blocks();
    // 0xFFFFFFF0 + 44 wraps to 28 in 32 bits, so without a check of its own the request would look
    // like a tiny one. The message shows the count as a signed number, hence -16.
    EXPECT_EQ(cinder::FatalMessage([&] { MM_TagMallocFromZone(zone, 0xFFFFFFF0u, TAG_LEVEL, nullptr, "huge"); }),
              "MM_TagMallocFromZone: " + std::to_string(ZONE_BYTES - 48 - 144) + " FREE - failed on -16 bytes [huge]");
    EXPECT_EQ(Blocks(), before);
    EXPECT_EQ(MM_BlockOf(keep)->size, 144);
}

TEST_F(ZoneTest, MainZoneHugeRequestReportsTheStatistics) {
    std::string msg = cinder::FatalMessage([] { MM_Malloc(0xFFFFFFF0u, "huge"); });
    EXPECT_TRUE(std::regex_match(msg, std::regex(" +\\d+ Free\n\\+ *\\d+ Purgable\n ========\n\\d+\\.\\dM Avail out of "
                                                 "\\d+\\.\\dM\n\n\n +\\d+ Largest contig freeable\n +\\d+ Largest "
                                                 "Free block\n\n\nMM_Malloc: \\d+ FREE - failed on 4294967280 "
                                                 "bytes \\[huge\\]")))
        << msg;
    EXPECT_EQ(cinder::FatalMessage([] { MM_CheckHeap(); }), "");
}

TEST_F(ZoneTest, MisuseIsFatal) {
    void* freed = Alloc(16);
    Alloc(0, "barrier");
    MM_Free(freed);
    // The search goes on after the barrier, so used does not take the place of freed, which must
    // still point at a free block for the cases below.
    void* used = Alloc(16);
    char onStack[64] = {};
    std::vector<char> onHeap(64);
    void* owner = nullptr;
    // The header is looked for 40 bytes before the pointer, so offsets 48 and 40 keep that reading
    // inside the 64-byte buffers. used + 8 lies in a real block but not at its payload start, so
    // ZONEID is not found where it is expected.
    const struct {
        std::function<void()> fn;
        const char* message;
    } cases[] = {
        {[&] { MM_Free(freed); }, "MM_Free: freed a freed pointer"},
        {[&] { MM_Free(onStack + 48); }, "MM_Free: freed a pointer without ZONEID"},
        {[&] { MM_Free(onHeap.data() + 40); }, "MM_Free: freed a pointer without ZONEID"},
        {[&] { MM_Free((u8*)used + 8); }, "MM_Free: freed a pointer without ZONEID"},
        {[&] { MM_TagMallocFromZone(zone, 16, TAG_CACHE, nullptr, "x"); }, "MM_Malloc: purgable block w/o user"},
        {[&] { MM_TagMalloc(16, TAG_CACHE, nullptr, "x"); }, "MM_Malloc: purgable block w/o user"},
        {[&] { MM_TagMalloc(16, TAG_FREE, &owner, "x"); }, "MM_TagMalloc: tag 0 invalid"},
        {[&] { MM_ChangeTag(used, TAG_CACHE); }, "MM_ChangeTag: an owner is required for purgable blocks"},
        {[&] { MM_ChangeTag(onStack + 48, TAG_LEVEL); }, "MM_ChangeTag: got a pointer without ZONEID"},
        {[&] { MM_Shrink(freed, 100); }, "MM_Shrink: shrank a freed pointer"},
        {[&] { MM_Shrink(onStack + 48, 100); }, "MM_Shrink: shrank a pointer without ZONEID"},
        {[&] { MM_Reserve(4096); }, "MM_Reserve: called after ClearMainZone!"},
    };
    std::vector<BlockInfo> before = Blocks();
    for (const auto& c : cases) EXPECT_EQ(cinder::FatalMessage(c.fn), c.message);
    EXPECT_EQ(Blocks(), before);
    EXPECT_EQ(owner, nullptr);
}

TEST_F(ZoneTest, OwnedBlockChangesToPurgeableAndIsPurgedLater) {
    void* owner = nullptr;
    MM_TagMallocFromZone(zone, 100, TAG_STATIC, &owner, "owned");
    ASSERT_NE(owner, nullptr);
    // Allowed because the block has an owner pointer to clear; MisuseIsFatal shows the refusal for
    // one without.
    MM_ChangeTag(owner, TAG_CACHE);
    FillRest();
    Alloc(100, "wants");  // only the purgeable block can give room
    EXPECT_EQ(owner, nullptr);
}

TEST_F(ZoneTest, FreeMovesTheRoverOffSwallowedBlocks) {
    void* a = Alloc(100, "a");
    void* b = Alloc(100, "b");
    void* c = Alloc(100, "c");
    MM_Free(c);  // swallows the free rest the rover stood on
    EXPECT_EQ(zone->rover, MM_OffsetOf(MM_BlockOf(c)));
    MM_Free(b);  // swallows c
    EXPECT_EQ(zone->rover, MM_OffsetOf(MM_BlockOf(b)));
    // The rover is set by hand here. Freeing a merges it with the free block after it, but a's own
    // header survives, so an offset to it stays valid.
    zone->rover = MM_OffsetOf(MM_BlockOf(a));
    MM_Free(a);  // the rover's own block stays where it is
    EXPECT_EQ(zone->rover, MM_OffsetOf(MM_BlockOf(a)));
    EXPECT_EQ(FreeBytes(), ZONE_BYTES - 48);
    EXPECT_EQ(Blocks().size(), 1u);
}

TEST_F(ZoneTest, ShrinkGivesTheTailBack) {
    void* p = Alloc(1000);  // 1048
    Alloc(0, "barrier");
    const i32 restSize = ZONE_BYTES - 48 - 1048 - 48;

    // Removing 63 bytes is too little and changes nothing. The call for 200 cuts off 192 and
    // leaves 1048 - 192 = 856.
    MM_Shrink(p, 63);
    EXPECT_EQ(MM_BlockOf(p)->size, 1048);
    MM_Shrink(p, 200);
    EXPECT_EQ(Blocks(), (std::vector<BlockInfo>{{856, TAG_STATIC, "blk"},
                                                {192, TAG_FREE, "$"},
                                                {48, TAG_STATIC, "barrier"},
                                                {restSize, TAG_FREE, "*"}}));
    EXPECT_EQ(zone->rover, MM_OffsetOf(MM_BlockOf(p)) + 856);
}

TEST_F(ZoneTest, ShrinkMergesWithAFreeBlockAfterIt) {
    void* p = Alloc(1000);
    MM_Shrink(p, 200);
    // No barrier follows, so the 192-byte tail and the free rest become one block; two free blocks
    // side by side would fail MM_CheckZone in TearDown.
    EXPECT_EQ(Blocks(), (std::vector<BlockInfo>{{856, TAG_STATIC, "blk"}, {ZONE_BYTES - 48 - 856, TAG_FREE, "$"}}));
}

TEST_F(ZoneTest, ShrinkPastTheHeaderIsRefused) {
    void* p = Alloc(1000);
    std::vector<BlockInfo> before = Blocks();
    // Taking 1040 bytes off 1048 would leave too little for the 40-byte header. 0xFFFFFFF0 read as
    // a signed number is -16, which would make the block grow, so it must be judged as the large
    // unsigned value it is.
    for (u32 bytes : {1040u, 0xFFFFFFF0u}) {
        EXPECT_EQ(cinder::FatalMessage([&] { MM_Shrink(p, bytes); }),
                  "MM_Shrink: shrank " + std::to_string(bytes) + " bytes off a 1048-byte block [blk]");
        EXPECT_EQ(Blocks(), before);
    }
}

TEST_F(ZoneTest, FreeTagsFreesOnlyTheGivenRange) {
    void* o5 = nullptr;
    void* o12 = nullptr;
    Alloc(10, "t1");
    MM_TagMallocFromZone(zone, 10, TAG_LEVEL, nullptr, "a5");
    MM_TagMallocFromZone(zone, 10, TAG_LEVEL, nullptr, "b5");
    Cache(10, &o12, "c12");
    MM_TagMallocFromZone(zone, 10, 6, nullptr, "d6");
    MM_TagMallocFromZone(zone, 10, TAG_LEVEL, &o5, "e5");
    FillRest();
    // The range is inclusive and here holds a single tag. c12 and d6 fall outside it and also
    // stand between b5 and e5, so e5 becomes a free block of its own: seven blocks before, six
    // after.
    MM_FreeTagsFromZone(zone, TAG_LEVEL, TAG_LEVEL);
    EXPECT_EQ(o5, nullptr);
    EXPECT_NE(o12, nullptr);
    std::vector<BlockInfo> blocks = Blocks();
    ASSERT_EQ(blocks.size(), 6u);
    EXPECT_EQ(blocks[0], (BlockInfo{56, TAG_STATIC, "t1"}));
    EXPECT_EQ(blocks[1].size, 112);  // a5 and b5 merged
    EXPECT_EQ(blocks[1].tag, TAG_FREE);
    EXPECT_EQ(blocks[2], (BlockInfo{56, TAG_CACHE, "c12"}));
    EXPECT_EQ(blocks[3], (BlockInfo{56, 6, "d6"}));
    EXPECT_EQ(blocks[4].tag, TAG_FREE);
    EXPECT_EQ(blocks[5].name, "fill");
}

TEST_F(ZoneTest, CheckFindsDamage) {
    void* victim = Alloc(16, "victim");
    Alloc(16, "after");
    MemBlock* b = MM_BlockOf(victim);
    // Writes the trailer where the changed size says it belongs, so that the enlarged block passes
    // the sentinel test and the check reaches the next fault.
    auto setTrailer = [](MemBlock* blk) { memcpy((u8*)blk + blk->size - 4, &ZONEID, 4); };
    const struct {
        std::function<void()> damage;
        const char* message;
    } cases[] = {
        {[&] { memset((u8*)b + b->size - 4, 0, 4); }, "MM_CheckHeap: block overwrote sentinal.  Block: victim\n"},
        {[&] { MM_BlockAt(b->next)->prev = 0; }, "MM_CheckHeap: next block doesn't have proper back link\n"},
        {[&] { b->size += 8, setTrailer(b); }, "MM_CheckHeap: block+size does not touch the next block\n"},
        {[&] { MM_BlockAt(b->next)->tag = TAG_FREE; }, "MM_CheckHeap: two consecutive free blocks\n"},
        // The first fault ends the check; the damaged trailer further on does not hide it.
        {[&] {
             MemBlock* next = MM_BlockAt(b->next);
             next->prev = 0;
             memset((u8*)next + next->size - 4, 0, 4);
         },
         "MM_CheckHeap: next block doesn't have proper back link\n"},
    };
    // Restoring the whole region after each case lets the next one start from an undamaged zone,
    // and lets TearDown's check pass.
    std::vector<u8> saved((u8*)region, (u8*)region + ZONE_BYTES);
    for (const auto& c : cases) {
        c.damage();
        EXPECT_EQ(cinder::FatalMessage([&] { MM_CheckZone(zone); }), c.message);
        memcpy(region, saved.data(), saved.size());
    }
}

TEST_F(ZoneTest, AvailAndDumpPrintTheBlocks) {
    void* p = MM_Malloc(100, "zt_dumpme");
    ConCommand* avail = CON_FindCommand("mm_avail");
    ConCommand* dump = CON_FindCommand("mm_dump");
    ASSERT_TRUE(avail && dump);

    cinder::ClearConsole();
    char name[] = "mm_avail";
    char* argv[] = {name, nullptr};
    avail->handler(1, argv);
    EXPECT_TRUE(std::regex_search(cinder::ConsoleText(),
                                  std::regex(" +\\d+ Free\n\\+ *\\d+ Purgable\n ========\n\\d+\\.\\dM Avail out of 8\\.0M\n\n\n"
                                             " +\\d+ Largest contig freeable\n +\\d+ Largest Free block")))
        << cinder::ConsoleText();

    cinder::ClearConsole();
    char dname[] = "mm_dump", prefix[] = "zt_dump";
    char* dargv[] = {dname, prefix, nullptr};
    // The argument filters by name prefix, so the listing holds the one block made above: 100 + 44
    // = 144 bytes.
    dump->handler(2, dargv);
    std::string text = cinder::ConsoleText();
    EXPECT_TRUE(std::regex_search(text, std::regex("rsrvd:0 size: 0\\.0M location: \\S+\nzone size: 8\\.0M  location: "
                                                   "\\S+\n\\S+ sz:    144 tag:1 name:zt_dumpme\nsize of listed: 144 "
                                                   "bytes")))
        << text;
    MM_Free(p);
}

// After a free, MM_Malloc starts again at the bottom of the zone; MM_TagMalloc goes on from the rover.
TEST(ZoneMain, MallocRefillsLowHolesAfterFrees) {
    cinder::StartCore();
    void* low = MM_Malloc(100, "low");
    MM_Malloc(0, "barrier");
    MM_Free(low);
    void* tagged = MM_TagMalloc(100, TAG_LEVEL, nullptr, "tagged");
    EXPECT_GT(tagged, low);
    void* again = MM_Malloc(100, "again");
    // Blocks freed by earlier tests may have left a still lower hole in the zone, so the result
    // need only be at or below low.
    EXPECT_LE(again, low);
    MM_Free(again);
    MM_Free(tagged);
}

// A zone laid out again, or freed with the block that holds it, gives back its blocks' owner handles:
// many more rounds than the owner table has slots run without running out.
TEST(ZoneMain, DiscardedZonesGiveBackOwnerHandles) {
    cinder::StartCore();
    void* owner = nullptr;
    auto ownedBlockIn = [&](void* region) {
        i32 size = 1024;
        memcpy(region, &size, 4);
        MM_InitZone(region);
        MM_TagMallocFromZone((MemZone*)region, 0, TAG_SURFCACHE, &owner, "owned");
    };
    void* kept = MM_Malloc(1024, "kept");
    const struct {
        const char* what;
        std::function<void()> round;
    } cases[] = {
        {"laid out again", [&] { ownedBlockIn(kept); }},
        {"freed", [&] {
             void* region = MM_Malloc(1024, "region");
             ownedBlockIn(region);
             MM_Free(region);
         }},
    };
    for (const auto& c : cases)
        EXPECT_EQ(cinder::FatalMessage([&] {
                      // 70000 rounds need more than the 65536 owner slots, so one handle lost per
                      // round would end in the fatal error.
                      for (i32 i = 0; i < 70000; i++) c.round();
                  }),
                  "")
            << c.what;
    MM_Free(kept);
}

// A full owner table is fatal before the search purges anything.
TEST(ZoneMain, FullOwnerTableIsFatalBeforePurging) {
    cinder::StartCore();
    // Owned blocks that earlier tests of this program keep hold slots of the table too.
    i32 held = 0;
    MemBlock* s = &mm_MainZone->blocklist;
    for (MemBlock* b = MM_BlockAt(s->next); b != s; b = MM_BlockAt(b->next)) held += MM_OwnerOf(b) != nullptr;
    const i32 OWNERS = 65536 - held;
    // The allocator keeps the addresses of these elements, so the vector gets its full size at
    // once and must not be resized while the blocks live.
    std::vector<void*> owners(OWNERS, nullptr);
    MM_TagMalloc(0, TAG_CACHE, &owners[0], "cached");
    for (i32 i = 1; i < OWNERS; i++) MM_TagMalloc(0, TAG_STATIC, &owners[i], "owned");
    void* extra = nullptr;
    // 16 MB cannot fit, so a search would pass over the cached block and purge it. owners[0] still
    // being set shows that the full table was noticed first.
    EXPECT_EQ(cinder::FatalMessage([&] { MM_TagMalloc(16u << 20, TAG_STATIC, &extra, "big"); }),
              "MM_TagMalloc: too many owned blocks [big]");
    EXPECT_NE(owners[0], nullptr);
    EXPECT_EQ(extra, nullptr);
    for (void* p : owners) MM_Free(p);
    for (void* p : owners) EXPECT_EQ(p, nullptr);
    EXPECT_EQ(cinder::FatalMessage([] { MM_CheckHeap(); }), "");
}

TEST(SysReserveMemory, MaxmemGivesTheSizeInMegabytes) {
    cinder::InstallFatalHook();
    // The megabytes may be a fraction: 0.5 * 1048576 = 524288. Zero and negative values give size
    // 0 and a null block.
    const struct {
        const char* arg;
        i32 size;
    } cases[] = {{"8", 8388608}, {"0.5", 524288}, {"0", 0}, {"-3", 0}};
    for (const auto& c : cases) {
        cinder::SetArgs({"-maxmem", c.arg});
        i32 size = -1;
        void* block = SYS_ReserveMemory(&size);
        EXPECT_EQ(size, c.size) << c.arg;
        EXPECT_EQ(block != nullptr, c.size > 0) << c.arg;
        SYS_FreeMemory(block);
    }
    cinder::SetArgs({});
}

// The 16 MB ceiling comes last, after the floor and half the physical memory (far above 16 MB here);
// -maxmem without a number after it leaves the computed size.
TEST(SysReserveMemory, ComputedSizeEndsAtTheCeiling) {
    cinder::InstallFatalHook();
    for (const std::vector<std::string>& args : {std::vector<std::string>{}, std::vector<std::string>{"-maxmem"}}) {
        cinder::SetArgs(args);
        i32 size = -1;
        void* block = SYS_ReserveMemory(&size);
        // 16 * 1048576 = 16777216. A -maxmem that ends the command line must give the same size as
        // no -maxmem, and not count as 0.
        EXPECT_EQ(size, 16777216);
        EXPECT_NE(block, nullptr);
        SYS_FreeMemory(block);
    }
    cinder::SetArgs({});
}

}  // namespace
