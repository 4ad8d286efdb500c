// Map key/value, texture and dimmer primitives over a compiled level: pairs read as numbers,
// strings, a vector, a texture and an actor; texture ids; the level's dimmers.
#include <cstring>
#include "core/res.h"
#include "render/rv_surf.h"
#include "tests/script/prim2_fixture.h"
#include "world/world.h"

namespace cinder {
namespace {

// Runs the primitives on the actors and lights of a small compiled map and compares both the words
// and the type tags they leave. The fixture loads the strings first, compiles the map with world
// actors spawning, then finds three of its actors and makes the door the current one, which the
// forms without an actor argument read. Script strings travel as table indices, so a text must be
// in the fixture's list before a test can pass it or expect it back. Most tests call a primitive
// directly from a table of cases; the last one goes through the interpreter, where a bad index
// must end the run.
const char* const kKeyRoom = R"(
room 0 0 0 512 256 128 { floor floortile ceiling ashceil walls stonewall }
light 100 100 64 200 300 dimmer DIM_GLOW
light 300 100 64 200 300 dimmer DIM_FLICKER
actor 100 100 0 { key actortype thing key name MyDoor key speed 12.5 key SPEED 99 key label MyDoor
                  key lwr MyDoor key plain nonumber key normal "0 0.5" key target DIM_FLICKER key ref gate
                  key lost nobody key tex floortile key notex nosuchtexture key far ..\maps\demo }
actor 200 100 0 { key actortype thing key name Gate key normal "0.25 0.5 0.75" key target DIM_NONE }
actor 300 100 0 { key actortype thing }
)";

// The three map actors cover the cases a lookup can meet: door carries nearly all the pairs, gate
// has a few that differ, and bare has nothing but its actortype. Tests reach a default by asking
// gate or bare for a key they lack.
class KeyPrimTest : public Prim2Test {
protected:
    void SetUp() override {
        Prim2Test::SetUp();
        // The setting is global, so its old value is kept for TearDown. It has to be 1 before
        // LoadLevel, because the lookups below need live actors tied to world actors.
        spawnWorld = sv_SpawnWorldActors.value;
        sv_SpawnWorldActors.value = 1;
        // Both "MyDoor" and "mydoor" are listed, in that order, because exact lookups must tell
        // them apart and a lookup that ignores case takes the first. "nonumber" is left out on
        // purpose: it is the value that has no index. The temporary 120-letter string lives until
        // this call ends, and its text is copied by then.
        Strings({"speed", "label", "lwr", "plain", "missing", "ref", "lost", "tex", "notex", "far", "floortile",
                 "MyDoor", "mydoor", "fallback", "DIM_GLOW", "dim_glow", std::string(120, 'a').c_str()});
        ASSERT_TRUE(world.LoadLevel(kKeyRoom)) << ConsoleText();
        door = Named("MyDoor");
        gate = Named("Gate");
        ASSERT_GE(door, 0);
        ASSERT_GE(gate, 0);
        // The loop keeps the last match, which is the map's third actor once door and gate are
        // excluded. Actors that come from no world actor are skipped.
        for (i32 i = 0; i < MAX_ACTORS; i++)
            if ((A(i)->FLAGS & AF_INUSE) && A(i)->worldActor >= 0 && i != door && i != gate) bare = i;
        ASSERT_GE(bare, 0);
        // The forms without "For" take their pairs from this actor, so "speed" below means the
        // door's.
        pc_CurrentActor = door;
        // Loading may print; tests that compare the whole console text need it empty here.
        ClearConsole();
    }
    void TearDown() override {
        sv_SpawnWorldActors.value = spawnWorld;
        Prim2Test::TearDown();
    }
    // Gives the slot of the live actor whose map pair "name" has this value, or -1. The worldActor
    // test must come before the lookup, since it indexes rv_WorldActors.
    static i32 Named(const char* name) {
        for (i32 i = 0; i < MAX_ACTORS; i++) {
            const Actor* a = A(i);
            if ((a->FLAGS & AF_INUSE) && a->worldActor >= 0 && KV_HasKeyValue(&rv_WorldActors[a->worldActor], "name", name))
                return i;
        }
        return -1;
    }
    i32 door = -1, gate = -1, bare = -1;
    f32 spawnWorld = 0;
};

// A missing key gives the default, but a key passed as a number gives -1.0 whatever the default
// is. The door has "speed 12.5" and then "SPEED 99": both match, and the first in the map wins.
// Gate has no speed, so its row gives the 4.0 passed in.
TEST_F(KeyPrimTest, KeyValuesAreTheFirstPairsNumber) {
    struct Case {
        const char* what;
        PC_PrimFunc fn;
        std::vector<PrimArg> args;
        f32 value;
    } cases[] = {
        {"the first of two pairs, the key in any case", PCP_KeyValue, {S(Str("speed")), F(7)}, 12.5f},
        {"a missing key gives the default", PCP_KeyValue, {S(Str("missing")), F(7)}, 7.0f},
        {"an integer default as its float", PCP_KeyValue, {S(Str("missing")), I(3)}, 3.0f},
        {"a value with no number", PCP_KeyValue, {S(Str("plain")), F(7)}, 0.0f},
        {"a key that is no string", PCP_KeyValue, {I(Str("speed")), F(7)}, -1.0f},
        {"another actor's pair", PCP_KeyValueFor, {E(gate), S(Str("speed")), F(4)}, 4.0f},
        {"an actor without a world actor", PCP_KeyValueFor, {E(600), S(Str("speed")), F(4)}, 4.0f},
    };
    for (const Case& c : cases) {
        PrimResult r = CallPrim(c.fn, c.args);
        ASSERT_EQ(r.size(), 1u) << c.what;
        // The tag matters for the integer default: I(3) has to come back as a float 3.0, not as an
        // integer word.
        EXPECT_EQ(r.tags[0], (u32)PCV_FLOAT) << c.what;
        EXPECT_EQ(r.Float(0), c.value) << c.what;
    }
}

// A value found in the map comes back only as an index into the string table. "plain" exists but
// its text "nonumber" has no entry, so the result is 0 and not the default; the default is for a
// missing pair alone.
TEST_F(KeyPrimTest, KeyStringsAreStringIndices) {
    struct Case {
        const char* what;
        PC_PrimFunc fn;
        std::vector<PrimArg> args;
        // Kept for each row because a key that is no string answers with a float, unlike the other
        // rows.
        u32 tag;
        i32 value;
    } cases[] = {
        {"found without regard to case", PCP_KeyString, {S(Str("label")), S(Str("fallback"))}, PCV_STRING, Str("MyDoor")},
        {"a missing pair gives an S default", PCP_KeyString, {S(Str("missing")), S(Str("fallback"))}, PCV_STRING,
         Str("fallback")},
        {"and 0 for any other default", PCP_KeyString, {S(Str("missing")), I(9)}, PCV_STRING, 0},
        {"a value not in the table is 0", PCP_KeyString, {S(Str("plain")), S(Str("fallback"))}, PCV_STRING, 0},
        {"a key that is no string gives F 0.0", PCP_KeyString, {F(1), S(Str("fallback"))}, PCV_FLOAT, 0},
        {"another actor's", PCP_KeyStringFor, {E(gate), S(Str("ref")), S(Str("fallback"))}, PCV_STRING,
         Str("fallback")},
    };
    for (const Case& c : cases) {
        PrimResult r = CallPrim(c.fn, c.args);
        ASSERT_EQ(r.size(), 1u) << c.what;
        EXPECT_EQ(r.tags[0], c.tag) << c.what;
        // Compares the raw word, which also works for the float row because 0.0 has all bits
        // clear.
        EXPECT_EQ(r.Int(0), c.value) << c.what;
    }
}

// The Lwr forms rewrite the text stored with the map, so the change outlives the call and later
// readers see it.
TEST_F(KeyPrimTest, LowerCasingFormsChangeTheMapsPairForGood) {
    EXPECT_EQ(Call(PCP_KeyStringLwr, {S(Str("lwr")), S(0)}), std::vector<u32>{(u32)Str("mydoor")});
    const i32 wa = A(door)->worldActor;
    // KV_FindKey gives a position in the world actor's own key list, and that entry is the index
    // into the shared rv_KvPairs.
    EXPECT_STREQ(rv_KvPairs[rv_WorldActors[wa].keys[KV_FindKey(wa, "lwr")]].value, "mydoor");
    // The plain form now finds the lower-cased text too, case aside: the first entry that matches.
    EXPECT_EQ(Call(PCP_KeyString, {S(Str("lwr")), S(0)}), std::vector<u32>{(u32)Str("MyDoor")});
    EXPECT_EQ(Call(PCP_KeyStringForLwr, {E(door), S(Str("label")), S(0)}), std::vector<u32>{(u32)Str("mydoor")});
}

// Values are pushed in map order with their count last, so "speed" gives 12.5, 99, 2. Without a
// match the count 0 stands alone. A key that is no string gives a single float 0.0 and no count,
// which only the tag tells apart from an empty list.
TEST_F(KeyPrimTest, ManyKeysListEveryPairThenTheCount) {
    PrimResult r = CallPrim(PCP_ManyKeyValuesFor, {E(door), S(Str("speed"))});
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r.Float(0), 12.5f);
    EXPECT_EQ(r.Float(1), 99.0f);
    EXPECT_EQ(r.Int(2), 2);
    EXPECT_EQ(r.tags, (std::vector<u32>{PCV_FLOAT, PCV_FLOAT, PCV_INT}));
    EXPECT_EQ(Call(PCP_ManyKeyValuesFor, {E(gate), S(Str("speed"))}), std::vector<u32>{0});
    r = CallPrim(PCP_ManyKeyStringsFor, {E(door), S(Str("label"))});
    EXPECT_EQ(r.words, (std::vector<u32>{(u32)Str("MyDoor"), 1}));
    EXPECT_EQ(r.tags, (std::vector<u32>{PCV_STRING, PCV_INT}));
    for (PC_PrimFunc fn : {PCP_ManyKeyValuesFor, PCP_ManyKeyStringsFor}) {
        r = CallPrim(fn, {E(door), I(1)});
        EXPECT_EQ(r.words, std::vector<u32>{0});
        EXPECT_EQ(r.tags, std::vector<u32>{PCV_FLOAT});
    }
    // Only the room left on the stack is filled, and the count says how much.
    std::vector<u32> words(3), tags(3);
    const PrimArg args[2] = {E(door), S(Str("speed"))};
    for (i32 k = 0; k < 2; k++) words[k] = args[k].word, tags[k] = args[k].tag;
    // Two free slots, one of them needed for the count: 12.5 goes in, 99 is dropped and the count
    // is 1. The arguments sit in arrays of their own, so the stack can be set by hand.
    pc_estk->count = PC_ESTKSIZE - 2;
    PCP_ManyKeyValuesFor(2, words.data(), tags.data());
    ASSERT_EQ(pc_estk->count, PC_ESTKSIZE);
    EXPECT_EQ(std::bit_cast<f32>(pc_estk->value[PC_ESTKSIZE - 2]), 12.5f);
    EXPECT_EQ((i32)pc_estk->value[PC_ESTKSIZE - 1], 1);
}

// Results are read in push order, so the gate's "0.25 0.5 0.75" appears reversed.
TEST_F(KeyPrimTest, NormalsAreThreeNumbersPushedLastFirst) {
    auto floats = [](const PrimResult& r) {
        std::vector<f32> v;
        for (size_t i = 0; i < r.size(); i++) v.push_back(r.Float(i));
        return v;
    };
    EXPECT_EQ(floats(CallPrim(PCP_KeyNormalFor, {E(gate)})), (std::vector<f32>{0.75f, 0.5f, 0.25f}));
    EXPECT_EQ(floats(CallPrim(PCP_KeyNormalFor, {E(door)})), (std::vector<f32>{0.0f, 0.5f, 0.0f}))
        << "missing numbers are 0";
    // No pair at all gives the vector (1, 0, 0), seen here from its last number to its first.
    EXPECT_EQ(floats(CallPrim(PCP_KeyNormalFor, {E(bare)})), (std::vector<f32>{0.0f, 0.0f, 1.0f}));
}

// The pair says "gate" while the actor is named "Gate", so the name match ignores case. Failures
// give -1, and a name that matches nobody is also printed with its key.
TEST_F(KeyPrimTest, KeyValueActorFindsTheActorOfThatName) {
    PrimResult r = CallPrim(PCP_KeyValueActor, {E(door), S(Str("ref"))});
    EXPECT_EQ(r.words, std::vector<u32>{(u32)gate});
    EXPECT_EQ(r.tags, std::vector<u32>{PCV_ACTOR});
    EXPECT_EQ(ConsoleText(), "");
    EXPECT_EQ(Call(PCP_KeyValueActor, {E(door), S(Str("lost"))}), std::vector<u32>{(u32)-1});
    EXPECT_EQ(ConsoleText(), "Invalid actor nobody [lost]\n");
    EXPECT_EQ(Call(PCP_KeyValueActor, {E(door), S(Str("missing"))}), std::vector<u32>{(u32)-1});
    EXPECT_EQ(Call(PCP_KeyValueActor, {E(door), F(2)}), std::vector<u32>{(u32)-1});
}

TEST_F(KeyPrimTest, TexturesAreResourceIdsAndTheDefaultStandsIn) {
    char path[64] = "textures\\floortile.tex", def[16] = "DEFAULT.TEX";
    const i32 floor = RES_GetId(path), fallback = RES_GetId(def);
    ASSERT_NE(floor, fallback);
    struct Case {
        const char* what;
        PC_PrimFunc fn;
        PrimArg arg;
        i32 id;
    } cases[] = {
        {"a texture by name", PCP_FindTexture, S(Str("floortile")), floor},
        {"a missing file", PCP_FindTexture, S(Str("MyDoor")), fallback},
        {"a name too long for the path", PCP_FindTexture, S(Str(std::string(120, 'a').c_str())), fallback},
        {"a name that is no string", PCP_FindTexture, I(Str("floortile")), -1},
        {"SELF's pair", PCP_KeyValueTexture, S(Str("tex")), floor},
        {"SELF's pair naming no file", PCP_KeyValueTexture, S(Str("notex")), fallback},
        {"a pair that leaves the textures", PCP_KeyValueTexture, S(Str("far")), fallback},
        {"no such pair", PCP_KeyValueTexture, S(Str("missing")), -1},
        {"a key that is no string", PCP_KeyValueTexture, F(0), -1},
    };
    // Two kinds of failure are kept apart: a name that leads to no usable texture gives the
    // default's id, while no name at all gives -1.
    for (const Case& c : cases) EXPECT_EQ(Call(c.fn, {c.arg}), std::vector<u32>{(u32)c.id}) << c.what;
}

// Dimmers are numbered in the order of the map's lights, so DIM_GLOW is 0 and DIM_FLICKER is 1.
// The door targets DIM_FLICKER, the gate a name no light has, and bare has no target.
TEST_F(KeyPrimTest, DimmersByNameAndTarget) {
    ASSERT_EQ(rv_NumDimmers, 2);
    EXPECT_EQ(Call(PCP_DimmerCount, {}), std::vector<u32>{2});
    EXPECT_EQ(Call(PCP_DimmerIndexForName, {S(Str("DIM_GLOW"))}), std::vector<u32>{0});
    EXPECT_EQ(Call(PCP_DimmerIndexForName, {S(Str("dim_glow"))}), std::vector<u32>{(u32)-1}) << "case counts";
    EXPECT_EQ(Call(PCP_DimmerIndexForName, {I(Str("DIM_GLOW"))}), std::vector<u32>{(u32)-1});
    EXPECT_EQ(Call(PCP_DimmerGetIndexFromTargetName, {E(door)}), std::vector<u32>{1});
    EXPECT_EQ(Call(PCP_DimmerGetIndexFromTargetName, {E(gate)}), std::vector<u32>{(u32)-1});
    EXPECT_EQ(Call(PCP_DimmerGetIndexFromTargetName, {E(bare)}), std::vector<u32>{(u32)-1});

    Call(PCP_DimmerSetLightStyle, {I(1), I(6)});
    Call(PCP_DimmerSetIntensity, {I(1), F(0.25f)});
    EXPECT_EQ(rv_Dimmers[1].style, 6u);
    EXPECT_EQ(Call(PCP_DimmerGetLightStyle, {I(1)}), std::vector<u32>{6});
    EXPECT_EQ(CallF(PCP_DimmerGetIntensity, {I(1)}), 0.25f);
    // -1 is no dimmer: nothing is set and the getters give 0.
    const Dimmer before = rv_Dimmers[0];
    Call(PCP_DimmerSetLightStyle, {I(-1), I(3)});
    Call(PCP_DimmerSetIntensity, {I(-1), F(9)});
    EXPECT_EQ(Call(PCP_DimmerGetLightStyle, {I(-1)}), std::vector<u32>{0});
    EXPECT_EQ(CallF(PCP_DimmerGetIntensity, {I(-1)}), 0.0f);
    // Dimmer 0 is compared byte for byte, so a write to any of its fields would show.
    EXPECT_EQ(memcmp(&before, &rv_Dimmers[0], sizeof(Dimmer)), 0);
    EXPECT_EQ(ConsoleText(), "");
}

// Through the interpreter: a dimmer past the table or a world actor past the map's ends the run as
// a fault; the program goes on.
TEST_F(KeyPrimTest, BadDimmersAndWorldActorsAreScriptFaults) {
    // With two dimmers, index 2 is the first one past the table. Each service raises "after"
    // behind its faulting call, so the global shows whether the run went on.
    ASSERT_EQ(world.LoadScripts({{"d.pcasm", R"(
.global after
.primitive dimmerSetIntensity 2
.primitive keyValue 2
.service dim 0
    PSHIB 2
    PUSHF 1.0
    CALLD dimmerSetIntensity
    INCG after
    END
.service key 0
    PUSHS "speed"
    PUSHF 1.0
    CALLD keyValue
    POP
    INCG after
    END
)"}}),
              "");
    // The counter is compared with its earlier value because it need not start at 0.
    const i32 faults = pc_FaultCount;
    PC_RunService(door, "dim");
    EXPECT_EQ(pc_FaultCount, faults + 1);
    A(door)->worldActor = rv_NumWorldActors;
    PC_RunService(door, "key");
    EXPECT_EQ(pc_FaultCount, faults + 2);
    // Still 0: neither service got past its faulting primitive.
    EXPECT_EQ(pc_Globals[0], 0u);
}

}  // namespace
}  // namespace cinder
