// The server's handling of client messages: admission, chat, pausing, remote commands,
// transitions, bandwidth, names and unknown types.
#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>
#include "core/log_limit.h"
#include "script/pc.h"
#include "server_util.h"
#include "support/flood_check.h"

namespace {

using svtest::FakeNet;
using svtest::Sent;

// Each test hands the server one message at a time as a peer's slot and then reads what FakeNet
// recorded for a node, so queueing, handling and answering all happen within a single call of
// From.
class MessagesTest : public svtest::ServerFixture {
protected:
    void SetUp() override {
        ServerFixture::SetUp();
        a->active = 0;   // peer A is a connecting client; B is in the game
        // The name leads each chat line as "bob: ", so five characters of every piece length in
        // the chat tests come from here.
        snprintf(b->name, sizeof(b->name), "bob");
    }
    // Queues one message from a slot's node and lets the server handle it.
    void From(PlayerSlot* s, std::vector<u8> payload, u8 flags = 1) {
        // The slot number is the player's index in p_Players. The extra byte gives even an empty
        // payload a real allocation, while size leaves it out. The buffer goes with the queued
        // message and is not freed here.
        NetMsg m{(i32)(s - p_Players), (u32)s->node, flags, (u8*)malloc(payload.size() + 1), (u32)payload.size()};
        memcpy(m.data, payload.data(), payload.size());
        NET_QueueServerMsg(&m);
        SV_HandleMsgs();
    }
    // Builds a payload with the server's own writer. That writer puts a flags byte first, which
    // base + 1 skips because From takes the flags separately. No count is passed, so the list must
    // hold every field the type calls for. The longest text used, 240 characters, leaves 16 of the
    // 256 bytes for the rest.
    static std::vector<u8> Fields(u8 type, std::initializer_list<MsgField> values) {
        u8 bytes[256];
        MsgBuffer buf{bytes, 0, (i32)sizeof(bytes), 0, 0, 0};
        std::vector<MsgField> v(values);
        MSG_WriteFields(&buf, 0, type, v.data());
        return std::vector<u8>(buf.base + 1, buf.base + buf.size);
    }
    std::vector<u8> Join(i32 version, i32 kind, i32 team, i32 handicap, const char* name) {
        return Fields(MSG_JOINREQ, {{version, 0, nullptr}, {kind, 0, nullptr}, {team, 0, nullptr},
                                    {handicap, 0, nullptr}, {0, 0, name}});
    }
    // SentTo leaves the record in place, so a test can look at the message types first and then
    // read the texts of the same messages.
    std::vector<std::string> Texts(u32 node) {
        std::vector<std::string> t;
        for (const Sent& s : SentTo(node))
            if (s.type == MSG_TEXT) t.push_back(s.Text());
        return t;
    }
};

// A wrong version or a full server gives a console line and a KICK, while another join kind is
// dropped silently. A team outside the range is silent too, but joinRequested is already 1 by
// then, though the slot never becomes active.
TEST_F(MessagesTest, JoinRequestsThatAreTurnedAway) {
    struct {
        const char* what;
        i32 version, kind, team, maxPlayers;
        const char* console;
        const char* kick;    // null: no KICK
        i32 joined;
    } cases[] = {
        {"an old client", 7, 1, 0, 16, "Version 7 client rejected\n", "Version Mismatch", 0},
        {"a full server", 8, 1, 0, 2, "client rejected -\nalready 2 players of 2 max\n",
         "Max players already in game", 0},
        {"a join kind other than 1", 8, 0, 0, 16, "", nullptr, 0},
        {"team 4", 8, 1, 4, 16, "", nullptr, 1},
        {"team -1", 8, 1, -1, 16, "", nullptr, 1},
    };
    for (const auto& c : cases) {
        // The team rows leave joinRequested at 1, so without this reset the row after one of them
        // would start from the wrong state.
        a->joinRequested = 0;
        a->active = 0;
        // With a limit of 2 the server is full already: the fixture's own player and B are in the
        // game, which the expected "2 players of 2 max" counts without A.
        SetRule("rule_maxplayers", (f32)c.maxPlayers);
        cinder::ClearConsole();
        FakeNet::sent.clear();
        From(a, Join(c.version, c.kind, c.team, 0, "alice"));
        EXPECT_EQ(cinder::ConsoleText(), c.console) << c.what;
        auto sent = TakeSent(PEER_A);
        if (c.kick) {
            ASSERT_EQ(sent.size(), 1u) << c.what;
            EXPECT_EQ(sent[0].type, MSG_KICK) << c.what;
            EXPECT_EQ(sent[0].Text(), c.kick) << c.what;
        } else {
            EXPECT_TRUE(sent.empty()) << c.what;   // no WELCOME either
        }
        EXPECT_EQ(a->active, 0) << c.what;
        EXPECT_EQ(a->joinRequested, c.joined) << c.what;
    }
}

// A line too long for one piece is cut at the last blank that leaves at most 23 characters, and
// that blank is dropped: "bob: abcd efghijklmnop" is cut after abcd, not after "bob:". Where no
// such blank exists the rest of the line is lost, so "end" after the 24-character word is not sent
// either.
TEST_F(MessagesTest, ChatGoesOutInPiecesCutAtBlanks) {
    struct {
        const char* what;
        const char* text;   // after "bob: "; the line ends with "\n"
        std::vector<std::string> pieces;
    } cases[] = {
        {"22 characters in one piece", "0123456789abcdef", {"bob: 0123456789abcdef\n"}},
        {"23 with a blank at 10", "abcd efghijklmnop", {"bob: abcd", "efghijklmnop\n"}},
        {"a blank right at 23", "0123456789abcdefgh ijk", {"bob: 0123456789abcdefgh", "ijk\n"}},
        {"a 24-character word ends the line", "hi 0123456789abcdefghijklmn end", {"bob: hi"}},
        {"a word too long for any piece", "0123456789abcdefghijklmnopq", {"bob:"}},
    };
    for (const auto& c : cases) {
        FakeNet::sent.clear();
        From(b, Fields(MSG_MESSAGE, {{0, 0, c.text}}));
        EXPECT_EQ(Texts(PEER_B), c.pieces) << c.what;
    }
    // The row labels count the prefix and the newline: 5 + 16 + 1 = 22 still goes out whole, and 5
    // + 4 + 1 + 12 + 1 = 23 is the first length that is cut.
    EXPECT_EQ(strlen("bob: 0123456789abcdef\n"), 22u);
    EXPECT_EQ(strlen("bob: abcd efghijklmnop\n"), 23u);
}

TEST_F(MessagesTest, ALongChatLineIsCutAt199Characters) {
    // Sixty times four is 240 characters, well past the limit even before the name. Joining the
    // pieces with a blank puts back the one lost at each cut, and the bound of 210 leaves some
    // slack for the end.
    std::string text;
    for (i32 i = 0; i < 60; i++) text += "abc ";
    FakeNet::sent.clear();
    From(b, Fields(MSG_MESSAGE, {{0, 0, text.c_str()}}));
    std::string joined;
    for (const auto& p : Texts(PEER_B)) joined += p + " ";
    EXPECT_LE(joined.size(), 200u + 10);
    EXPECT_EQ(joined.substr(0, 13), "bob: abc abc ");
}

// Remote players pause only by the rule; a node that holds no player in the game (A is still
// connecting) pauses nobody, whatever the rule.
TEST_F(MessagesTest, PauseRequestsFromRemotePlayersNeedTheRule) {
    // A local player pauses with the rule off, but the last row shows that being local does not
    // help a slot that is not in the game.
    struct {
        bool player, local;
        f32 rule;
        u8 paused;
    } cases[] = {{true, false, 0, 0}, {true, false, 1, 1}, {true, true, 0, 1}, {false, false, 1, 0}, {false, true, 1, 0}};
    for (const auto& c : cases) {
        sv_Paused = 0;
        PlayerSlot* s = c.player ? b : a;
        s->local = c.local;
        SetRule("rule_RemotePause", c.rule);
        From(s, {MSG_PAUSEREQ});
        EXPECT_EQ(sv_Paused, c.paused) << c.player << " " << c.local << " " << c.rule;
        s->local = 0;
    }
    sv_Paused = 0;
}

// The first five characters are compared without regard to case and whatever follows is the
// command: with "secret" set, "SECREecho hi" runs "echo hi".
TEST_F(MessagesTest, RemoteCommandsNeedTheWholeWord) {
    ConVar* word = CON_FindVariable("sv_remoteword");
    ASSERT_NE(word, nullptr);
    struct {
        const char* word;
        const char* text;
        bool runs;
    } cases[] = {
        {"", "echo hi", false},           // unset: nobody gets in
        {"", "     echo hi", false},
        {"abcd", "abcd echo hi", false},  // a 4-character word never matches
        {"secret", "SECREecho hi", true}, // five characters, any case
        {"secret", "secre", false},       // nothing after the word
        {"secret", "wrongecho hi", false},
    };
    cinder::SteppingClock clock;   // each refusal's line, like the one before it
    for (const auto& c : cases) {
        CON_SetVariableString("sv_remoteword", c.word);
        cinder::ClearConsole();
        nettest::DebugLog log;
        From(b, Fields(MSG_REMOTE, {{0, 0, c.text}}));
        // An accepted command may still be waiting for the console's frame. Running it before the
        // text is read means that a missing "hi" shows a refusal, not a delay.
        CON_RunFrameCommands();
        std::string printed = log.Take();
        EXPECT_EQ(cinder::ConsoleText().find("hi") != std::string::npos, c.runs) << c.word << " / " << c.text;
        if (!c.runs) {
            EXPECT_NE(printed.find("refused remote command"), std::string::npos) << c.text;
        }
    }
    CON_SetVariableString("sv_remoteword", "");
}

// With accept 0, states 1 to 3 all end at 1, while 0 and 4 stay as they were.
TEST_F(MessagesTest, TransitionAnswersCountOnlyDuringATransition) {
    struct {
        i32 state, accept;
        i32 after;
    } cases[] = {{0, 0, 0}, {1, 0, 1}, {2, 0, 1}, {3, 0, 1}, {4, 0, 4}, {1, 1, 1}};
    for (const auto& c : cases) {
        sv_Info.levelState = c.state;
        From(b, Fields(MSG_TRANS_RESPONSE, {{c.accept, 0, nullptr}, {99, 0, nullptr}}));
        EXPECT_EQ(sv_Info.levelState, c.after) << c.state << " " << c.accept;
    }
}

TEST_F(MessagesTest, BandwidthIsClampedAndNonFiniteRefused) {
    struct {
        // The rows depend on their order: NAN and INFINITY must leave the 56700 that the row
        // before them stored. Finite values are clamped to 1000 through 1048576 instead, so -1
        // gives 1000.
        f32 sent, kept;
    } cases[] = {{5, 1000}, {56700, 56700}, {NAN, 56700}, {INFINITY, 56700}, {1e9f, 1048576}, {-1, 1000}};
    b->bandwidth = 56700;
    for (const auto& c : cases) {
        From(b, Fields(MSG_BANDWIDTH, {{0, c.sent, nullptr}}));
        EXPECT_EQ(b->bandwidth, c.kept) << c.sent;
    }
}

TEST_F(MessagesTest, NamesAreRelayedWithTheSendersOwnNodeAndActor) {
    Actor* savedPool = a_ActorPool;
    std::vector<Actor> pool(MAX_ACTORS);
    // Actor indexes are taken relative to the pool, so a local one gives &pool[5] the index 5. The
    // vector dies with the test, hence the real pool and a null actor are put back at the end.
    a_ActorPool = pool.data();
    // No actor goes out as -1, which actor 0 must not be mistaken for.
    const struct {
        Actor* actor;
        u8 index;
    } cases[] = {{nullptr, 0xff}, {&pool[0], 0}, {&pool[5], 5}};
    for (const auto& c : cases) {
        b->actor = c.actor;
        FakeNet::sent.clear();
        // The sender claims another player's node and actor 7; neither may appear in what is
        // relayed.
        From(b, Fields(MSG_PNAME, {{(i32)own->node, 0, nullptr}, {7, 0, nullptr}, {0, 0, "mallory"}}));
        auto sent = TakeSent(PEER_B);
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].type, MSG_PNAME);
        const u8 high = c.actor ? 0 : 0xff;
        // Node and actor are four bytes each, low byte first: node 301 is 2d 01 00 00, actor 5 is
        // 05 00 00 00 and no actor is ff four times. The name follows with its terminating zero.
        std::vector<u8> expected{(u8)PEER_B, (u8)(PEER_B >> 8), 0,   0,   c.index, high, high, high,
                                 'm',        'a',               'l', 'l', 'o',     'r',  'y',  0};
        EXPECT_EQ(sent[0].body, expected) << (i32)c.index;
    }
    b->actor = nullptr;
    a_ActorPool = savedPool;
}

TEST_F(MessagesTest, TeamsAboveThreeAndBadSendersAreRefused) {
    b->team = 1;
    From(b, Fields(MSG_TEAMUPDATE, {{4, 0, nullptr}, {9, 0, nullptr}, {0, 0, "x"}}));
    EXPECT_EQ(b->team, 1);
    From(b, Fields(MSG_TEAMUPDATE, {{2, 0, nullptr}, {9, 0, nullptr}, {0, 0, "reds"}}));
    EXPECT_EQ(b->team, 2);
    EXPECT_STREQ(P_TeamName(2), "reds");

    nettest::DebugLog log;
    // Queued directly, because From can only name a slot that exists. The message waits until the
    // next From runs the handler, which then logs both messages. B staying active shows that the
    // leave request was not applied to it through its node.
    NetMsg m{16, PEER_B, 1, (u8*)malloc(1), 1};
    m.data[0] = MSG_LEAVEREQ;
    NET_QueueServerMsg(&m);
    From(b, {99, 1, 2, 3});
    std::string printed = log.Take();
    EXPECT_NE(printed.find("without a slot"), std::string::npos);
    EXPECT_NE(printed.find("SV: Unknown message type: 99 (flags=1)"), std::string::npos);
    EXPECT_TRUE(b->active);
}

// A joined peer repeating a refused datagram gives a few lines, then one a second with the count
// of those held back.
TEST_F(MessagesTest, AFloodOfRefusedDatagramsGivesAFewLinesAndTheirCount) {
    const struct {
        PlayerSlot* from;
        std::vector<u8> payload;
        const char* line;
    } cases[] = {
        {a, Join(-1, 1, 0, 0, "alice"), "Version -1 client rejected"},
        {b, {MSG_MESSAGE, 'h', 'i'}, "MSG_RS: Read past buffer"},
        {b, {99, 1, 2, 3}, "SV: Unknown message type: 99"},
        {b, Fields(MSG_BANDWIDTH, {{0, NAN, nullptr}}), "SV: bandwidth from node 301 refused"},
        {b, Fields(MSG_TEAMUPDATE, {{7, 0, nullptr}, {9, 0, nullptr}, {0, 0, "x"}}), "SV: team 7 from node 301 refused"},
    };
    // Five kinds of message at 5000 each make 25000 refusals, against which the bound of 200 lines
    // below is small.
    constexpr i32 kFlood = 5000;
    const cinder::FloodLog log = cinder::RunFlood(
        [&](i32 times) {
            // A fresh log and an emptied console make each run return its own text only, whichever
            // of the two a refusal is written to.
            nettest::DebugLog debug;
            cinder::ClearConsole();
            for (const auto& c : cases)
                for (i32 i = 0; i < times; i++) {
                    From(c.from, c.payload);
                    FakeNet::sent.clear();
                }
            return debug.Take() + cinder::ConsoleText();
        },
        kFlood);
    for (const auto& c : cases) cinder::ExpectLimited(log, c.line);
    // The unknown type's bytes are dumped only with its line.
    EXPECT_LE(std::count(log.flood.begin(), log.flood.end(), '\n'), 200) << log.flood.substr(0, 2000);
    // The kicks wait for acknowledgements the fake driver never brings.
    TimeoutRec r;
    // Erasing drops the record but the packet has to be freed separately, so that comes first.
    // Each round starts again from the first record until none is left.
    while (TO_First() && TO_Get(&r)) {
        MM_Free(r.packet);
        TO_EraseCurrent();
    }
}

}  // namespace

namespace {

// A join on an actor pool without scripts: the player gets its actor and camera, and the client its
// join-time messages in order; its moves then reach the slot.
class JoinTest : public MessagesTest {
protected:
    void SetUp() override {
        MessagesTest::SetUp();
        // The flag lasts for the whole process, so the machine and the registrations are set up
        // once, while the actor pool is reset for every test.
        static bool registered = false;
        if (!registered) {
            registered = true;
            PC_InitMachine(nullptr);
            A_Register();
            P_Init();
        }
        A_InitActors();
    }
    void TearDown() override {
        // Cameras are removed and actor pointers cleared while the pool still stands; resetting it
        // first would leave the slots pointing at actors that are gone.
        for (PlayerSlot& s : p_Players) {
            if (s.camera) CAM_Remove(&s);
            s.actor = nullptr;
            SV_FreeClientCaches(&s);
        }
        A_InitActors();
        MessagesTest::TearDown();
    }
};

TEST_F(JoinTest, AJoiningPlayerIsWelcomedAndItsMovesCount) {
    sv_Info.gameMode = 1;
    SetRule("rule_maxplayers", 16);
    From(a, Join(8, 1, 2, 7, "a-name-of-thirty-characters!!!"));
    ASSERT_TRUE(a->active);
    // The 30-character name is cut to 23 and the handicap of 7 is limited to 3, while team 2 is
    // taken as sent.
    EXPECT_STREQ(a->name, "a-name-of-thirty-charac");
    EXPECT_EQ(a->handicap, 3);
    EXPECT_EQ(a->team, 2);
    ASSERT_NE(a->actor, nullptr);
    ASSERT_NE(a->traceActors, nullptr);
    std::vector<u8> types;
    for (const Sent& s : SentTo(PEER_A)) types.push_back(s.type);
    std::vector<u8> expected{MSG_WELCOME, MSG_NEWLEVEL, MSG_PLAYERINFO, MSG_MUSIC, MSG_TEXT, MSG_TEXT, MSG_TEXT};
    EXPECT_EQ(types, expected);
    // The "joined" line goes to both peers; the two lines after it go to the newcomer alone.
    EXPECT_EQ(Texts(PEER_A), (std::vector<std::string>{"a-name-of-thirty-charac joined", "Welcome to:", "KILL AT WILL"}));
    EXPECT_EQ(Texts(PEER_B), std::vector<std::string>{"a-name-of-thirty-charac joined"});

    // Moving the clock on makes lastHeard prove that the move was heard, since the time of the
    // join would no longer match.
    host_GameTime += 3;
    MoveMsg mv{0, -250.0f, 1.25f, 0, 0, 0, 0};
    u8 bytes[64];
    MsgBuffer buf{bytes, 0, (i32)sizeof(bytes), 0, 0, 0};
    MSG_WriteMove(&buf, &mv);
    std::vector<u8> payload(bytes + 1, bytes + buf.size);   // without the flags byte
    From(a, payload, bytes[0]);
    EXPECT_EQ(a->gotCommand, 1);
    EXPECT_EQ(a->lastHeard, host_GameTime);
    EXPECT_EQ(a->farZ, -250.0f);
    EXPECT_EQ(a->p_CmdPlayerAngle, 1.25f);
}

}  // namespace
