// The client's message table: who is heard, the status and the player table from the wire with
// their indices checked, music, levels, pause, and the messages it sends of its own.
#include <chrono>
#include <fstream>
#include <thread>
#include "client_util.h"
#include "support/flood_check.h"
#include "core/common.h"
#include "core/log_limit.h"
#include "host/input.h"
#include "host/sys.h"

namespace {

using cltest::ClientFixture;
using cltest::Msg;
using cltest::FakeNet;

using MessageTest = ClientFixture;

// Three messages go through one log: a PAUSE from a foreign node, a LITERAL from the server and a
// type the client does not know. The log is taken once at the end, so the checks for absent text
// cover all three, including that no dropped body is reported as unread bytes.
TEST_F(MessageTest, OnlyTheServersNodeIsHeardAndLiteralRunsNothing) {
    // The command exists so that running the LITERAL's text would leave a visible trace in the
    // console; without it, the last check would pass whether or not the text was executed.
    CON_AddCommand("t_literal_ran", [](i32, char**) { CON_Printf("literal ran\n"); }, 0);
    nettest::DebugLog log;
    Msg pause(MSG_PAUSE);
    pause.L(1);
    Deliver(pause, 333);
    EXPECT_EQ(cl_Paused, 0) << "a PAUSE from another node";
    Msg literal(MSG_LITERAL);
    literal.Z("t_literal_ran");
    Deliver(literal);
    Msg unknown(53);
    unknown.L(7);
    Deliver(unknown);
    std::string text = log.Take();
    EXPECT_NE(text.find("CL: type 35 from node 333 dropped: not the server"), std::string::npos) << text;
    EXPECT_NE(text.find("LITERAL from node 100 ignored"), std::string::npos) << text;
    // Searching for the bare digits works because the expected lines carry 35, 333 and 100, none
    // of which contains "53".
    EXPECT_EQ(text.find("53"), std::string::npos) << "type 53 leaves no line: " << text;
    EXPECT_EQ(text.find("bytes left"), std::string::npos) << text;
    EXPECT_EQ(cinder::ConsoleText().find("literal ran"), std::string::npos);
}

// Another player of the session is no server: its WELCOME names nothing, and until the server's
// WELCOME nothing else is heard.
TEST_F(MessageTest, BeforeTheFirstWelcomeOnlyTheServersWelcomeIsHeard) {
    // The member is added as a known node of the session, so its WELCOME is refused for not coming
    // from the server rather than for coming from a stranger.
    constexpr u32 MEMBER = 444;
    NET_AddNode(MEMBER, "", 0, 0);
    // Both copies of the server's node are cleared to put the client back before its first
    // WELCOME. An accepted WELCOME has to fill both, and a refused one has to leave both at 0.
    cl_ServerNode = sv_Info.serverNode = 0;
    Msg pause(MSG_PAUSE);
    pause.L(1);
    Deliver(pause);
    EXPECT_EQ(cl_Paused, 0);
    Msg w(MSG_WELCOME);
    MSG_WriteWelcome(&w.buf, 1, 0, nullptr);
    Deliver(w, MEMBER);
    EXPECT_EQ(cl_ServerNode, 0u);
    EXPECT_EQ(sv_Info.serverNode, 0u);
    // The same bytes are delivered again, this time from the server, which is the default sender.
    // The sender is thus all that differs between the refused and the accepted WELCOME.
    Deliver(w);
    EXPECT_EQ(cl_ServerNode, FakeNet::SERVER);
    EXPECT_EQ(sv_Info.serverNode, FakeNet::SERVER);
    // Knowing the server does not open the door to others: the member's PAUSE is still dropped,
    // and the identical message from the server then pauses the client.
    Deliver(pause, MEMBER);
    EXPECT_EQ(cl_Paused, 0);
    Deliver(pause);
    EXPECT_EQ(cl_Paused, 1);
    EXPECT_FALSE(CL_PauseOverlay()->flags & OVL_HIDDEN);
    Msg unpause(MSG_PAUSE);
    unpause.L(0);
    Deliver(unpause);
    EXPECT_EQ(cl_Paused, 0);
    EXPECT_TRUE(CL_PauseOverlay()->flags & OVL_HIDDEN);
}

TEST_F(MessageTest, StatusValuesAreClampedAndTheBlackAndWhiteLineRunsOnChange) {
    i32 runs = 0;
    // A lambda without captures is needed for the command's function pointer, so the count is
    // reached through a static. It points at a local of this test, which means the command may run
    // only while the test does.
    static i32* counter;
    counter = &runs;
    CON_AddCommand("blackandwhite", [](i32, char**) { ++*counter; }, 0);
    StatInfoMsg s{};
    s.mask = SIB_HEALTH | SIB_ARMOUR | SIB_STATUS | SIB_ITEMS | SIB_ASSASSIN;
    // The values straddle the limits: health 1500 becomes 999, armour -5 becomes 0 and 2500
    // becomes 2000, while 7 passes unchanged. Negative numbers are not cut everywhere, since a
    // target of -1 and an item value of -2 must both survive.
    s.health = 1500;
    s.armour[0] = -5;
    s.armour[1] = 2500;
    s.armour[2] = 7;
    // This is the bit whose change from clear to set runs the blackandwhite command. The first
    // delivery sets it and counts one run; the second finds it set and adds none.
    s.statusFlags = 2;
    s.assassinTarget = -1;
    s.items.count = 2;
    s.items.current = 1;
    s.items.id[0] = 4;
    s.items.value[0] = -2;
    s.items.id[1] = 8;
    s.items.value[1] = 300;
    Msg m(MSG_STATINFO);
    MSG_WriteStatInfo(&m.buf, &s);
    Deliver(m);
    EXPECT_EQ(cl_Status->health, 999);
    EXPECT_EQ(cl_Status->armor[0], 0);
    EXPECT_EQ(cl_Status->armor[1], 2000);
    EXPECT_EQ(cl_Status->armor[2], 7);
    EXPECT_EQ(cl_Status->assassinTarget, -1);
    EXPECT_EQ(cl_Status->itemCount, 2);
    EXPECT_EQ(cl_Status->itemCurrent, 1);
    EXPECT_EQ(cl_Status->items[0].value, -2);
    EXPECT_EQ(runs, 1);
    Deliver(m);
    EXPECT_EQ(runs, 1) << "the bit was set already";
}

TEST_F(MessageTest, AStatusListPastItsCountIsDropped) {
    // One item, with the first current, is a state that none of the cases would produce, so a list
    // that was even partly stored shows up in the checks below.
    cl_Status->itemCount = 1;
    cl_Status->itemCurrent = 0;
    struct Case {
        u8 count, current;
    } cases[] = {{26, 255}, {200, 255}, {3, 3}, {2, 7}};
    cinder::SteppingClock clock;   // each case's line, like the one before it
    for (const Case& c : cases) {
        Msg m(MSG_STATINFO);
        m.L(SIB_HEALTH | SIB_ITEMS).S(40).C(c.count).C(c.current);
        for (i32 k = 0; k < c.count && k < 25; k++) m.L(1).S(1);
        nettest::DebugLog log;
        Deliver(m);
        EXPECT_NE(log.Take().find("STATINFO from node 100 with a bad list"), std::string::npos) << (i32)c.count;
        // Health 40 precedes the list on the wire, yet it must stay 0. The list has to be checked
        // before any field is stored, because storing while reading would leave half of a refused
        // message in the status.
        EXPECT_EQ(cl_Status->health, 0);
        EXPECT_EQ(cl_Status->itemCount, 1);
    }
}

TEST_F(MessageTest, PlayerRecordsTakeSlotsUntilTheTableIsFull) {
    // WELCOME lists 16 players on new nodes: 14 slots are free besides the two local nodes.
    std::vector<PlayerEntry> players(16);
    // The nodes run from 1000 to 1015 and the teams cycle through 0 to 3, so each record is
    // acceptable until one is spoiled below.
    for (i32 k = 0; k < 16; k++) {
        players[k] = PlayerEntry{1000 + k, k, k % 4, 20 + k, {}};
        snprintf(players[k].name, sizeof(players[k].name), "p%d", k);
    }
    players[3].team = 9;   // a team that does not exist: that record is skipped
    Msg w(MSG_WELCOME);
    MSG_WriteWelcome(&w.buf, 1, 16, players.data());
    nettest::DebugLog log;
    Deliver(w);
    std::string text = log.Take();
    i32 named = 0;
    for (const PlayerSlot& s : p_Players) named += s.inUse && s.node >= 1000;
    // Skipping node 1003 leaves 15 records for 14 free slots. Nodes 1000 to 1002 and 1004 to 1014
    // fill them, and 1015 is the one turned away. Had the skipped record used up a slot, 1014
    // would be refused as well.
    EXPECT_EQ(named, 14);
    EXPECT_NE(text.find("no free player slot for node 1015"), std::string::npos) << text;
    EXPECT_NE(text.find("player of node 1003 with team 9 skipped"), std::string::npos) << text;
    // SCORE and PNAME for a node without a slot when the table is full: skipped, nothing fatal.
    Msg score(MSG_SCORE);
    score.L(2000).S(-3);
    Deliver(score);
    Msg name(MSG_PNAME);
    name.L(2001).L(5).Z("late");
    Deliver(name);
    Msg hostName(MSG_HNAME);
    hostName.Z("a host name longer than twenty-three");
    // The handler is called directly with node index 0 and with the message past its type byte,
    // hence the + 1 on the bytes and the - 1 on the size. The name lands in slot 0, cut to 23
    // characters.
    CL_HandleMessage(0, FakeNet::SERVER, 0, hostName.bytes + 1, (u32)hostName.buf.size - 1);
    EXPECT_STREQ(p_Players[0].name, "a host name longer than");
}

TEST_F(MessageTest, ScoreAndNameOfANewNodeAddASlot) {
    nettest::DebugLog log;
    Msg score(MSG_SCORE);
    // The score is a signed 16-bit value on the wire: 0xfffe is 65534, which read with its sign is
    // 65534 - 65536 = -2.
    score.L(777).S(0xfffe);
    Deliver(score);
    EXPECT_NE(log.Take().find("node 777 not found, adding"), std::string::npos);
    // The slot is looked up by its node, since the test does not depend on which free slot the
    // client picks.
    i32 i = -1;
    for (i32 k = 0; k < MAX_PLAYERS; k++)
        if (p_Players[k].inUse && p_Players[k].node == 777) i = k;
    ASSERT_GE(i, 0);
    EXPECT_EQ(p_Players[i].score, -2);
    EXPECT_TRUE(p_Players[i].active);
    Msg name(MSG_PNAME);
    name.L(777).L((u32)-1).Z("seven");
    // The index is set after SCORE has created the slot and before PNAME arrives, so finding 12
    // afterwards shows that an actor of -1 changes the name and leaves the actor alone.
    p_Players[i].actorIndex = 12;
    Deliver(name);
    EXPECT_STREQ(p_Players[i].name, "seven");
    EXPECT_EQ(p_Players[i].actorIndex, 12) << "-1 keeps the actor";
}

TEST_F(MessageTest, ANewLevelWithAPathForItsMapLeaves) {
    // Each name breaks the rule for a plain map name in its own way: a parent directory, a slash,
    // a drive colon, a backslash, and too great a length.
    const char* names[] = {"../secret", "maps/room", "c:room", "a\\b",
                           "a_map_name_that_is_far_too_long_for_the_level_services_to_hold"};
    for (const char* n : names) {
        // A refused name ends the level, so each pass has to start one again. Taking the sent
        // messages right after that discards what the start itself sent, which lets the check
        // below demand exactly one message, the reliable LEAVEREQ.
        ASSERT_EQ(CL_StartLevel("room"), 1);
        SentToServer();
        Msg m(MSG_NEWLEVEL);
        m.L(0).L(1).L(0).Z(n);
        cinder::ClearConsole();
        Deliver(m);
        EXPECT_NE(cinder::ConsoleText().find("Bad map name from server"), std::string::npos) << n;
        EXPECT_EQ(cl_Active, 0u) << n;
        auto sent = SentToServer();
        ASSERT_EQ(sent.size(), 1u) << n;
        EXPECT_EQ(sent[0].type, MSG_LEAVEREQ);
        EXPECT_EQ(sent[0].reliable, 1);
    }
}

// A pure client told to start a map it does not have keeps no level: the one it had is freed, so it
// says why, tells the server and leaves the game instead of drawing what was freed.
TEST_F(MessageTest, ANewLevelWhoseMapCannotLoadLeavesTheGame) {
    sv_Info.active = 0;
    // A map that does load comes first, so that there is a live level and an actor table to lose.
    // The null table and the cleared server node below are then results of the failed load, not
    // leftovers.
    Msg demo(MSG_NEWLEVEL);
    demo.L(0).L(1).L(0).Z("demo");
    Deliver(demo);
    ASSERT_EQ(cl_Active, 1u) << cinder::ConsoleText();
    SentToServer();
    cinder::ClearConsole();
    Msg extra(MSG_NEWLEVEL);
    extra.L(0).L(1).L(0).Z("extra");
    Deliver(extra);
    EXPECT_NE(cinder::ConsoleText().find("CL: Unable to load map: extra\n"), std::string::npos) << cinder::ConsoleText();
    EXPECT_EQ(cl_Active, 0u);
    EXPECT_EQ(cl_Actors, nullptr);
    EXPECT_EQ(cl_ServerNode, 0u) << "the session is closed";
    auto sent = SentToServer();
    ASSERT_GE(sent.size(), 1u);
    EXPECT_EQ(sent[0].type, MSG_LEAVEREQ);
}

TEST_F(MessageTest, ALevelEndWithoutACdDriveRunsNoCdCommand) {
    // The command's absence is asserted first, because the empty console below says something
    // about a missing CD device only if cd_stop really is unregistered.
    ASSERT_EQ(CON_FindCommand("cd_stop"), nullptr) << "no CD device was opened in this run";
    CL_EndLevel();
    EXPECT_EQ(cinder::ConsoleText(), "");
}

TEST_F(MessageTest, ALevelOnlyMessageWithoutALevelIsDropped) {
    // Ending the level frees the actor table, so the update for actor 1 has no record to write to.
    // Both messages must be dropped before they touch level data, and silently, as the empty log
    // shows.
    CL_EndLevel();
    UpdateRecord r{};
    r.mask = UB_FLAGS;
    r.flags = AF_INUSE;
    r.actor = 1;
    nettest::DebugLog log;
    Deliver(cltest::Update(r));
    Msg st(MSG_STATINFO);
    st.L(SIB_HEALTH).S(5);
    Deliver(st);
    EXPECT_EQ(log.Take(), "");
    EXPECT_EQ(cl_Actors, nullptr);
}

TEST_F(MessageTest, ParticlesAndPagesOutsideTheirTablesAreDropped) {
    nettest::DebugLog log;
    Msg p(MSG_PARTICLE);
    // The two PARTICLE messages each have one bad value, first the number 200 and then the scheme
    // 99, so each check is exercised with the other value in range.
    p.C(200).C(1).S(0).S(0).S(0).F(1);
    Deliver(p);
    Msg scheme(MSG_PARTICLE);
    scheme.C(1).C(99).S(0).S(0).S(0).F(1);
    Deliver(scheme);
    Msg page(MSG_PDDOPEN);
    page.L(12);
    Deliver(page);
    Msg sound(MSG_STARTSOUND);
    sound.L(3).L(512).F(0).F(0).F(0);
    Deliver(sound);
    std::string text = log.Take();
    EXPECT_NE(text.find("PARTICLE 200 scheme 1 from node 100 dropped"), std::string::npos) << text;
    EXPECT_NE(text.find("PARTICLE 1 scheme 99 from node 100 dropped"), std::string::npos) << text;
    EXPECT_NE(text.find("PDDOPEN page 12"), std::string::npos) << text;
    EXPECT_NE(text.find("STARTSOUND 3 for actor 512"), std::string::npos) << text;
}

// A server (or a demo) repeating a refused message gives a few lines, then one a second with the
// count of those held back.
TEST_F(MessageTest, AFloodOfRefusedMessagesGivesAFewLinesAndTheirCount) {
    Msg particle(MSG_PARTICLE), sound(MSG_STARTSOUND), page(MSG_PDDOPEN), host(MSG_HNAME), stranger(MSG_PAUSE);
    particle.C(200).C(1).S(0).S(0).S(0).F(1);
    sound.L(3).L(512).F(0).F(0).F(0);
    page.L(12);
    host.C('a');   // a name without its end
    stranger.L(1);
    const struct {
        const Msg* m;
        u32 from;
        const char* line;
    } cases[] = {
        {&particle, FakeNet::SERVER, "CL: PARTICLE 200 scheme 1 from node 100 dropped"},
        {&sound, FakeNet::SERVER, "CL: STARTSOUND 3 for actor 512 from node 100 dropped"},
        {&page, FakeNet::SERVER, "CL: PDDOPEN page 12 from node 100 dropped"},
        {&host, FakeNet::SERVER, "MSG_RS: Read past buffer"},
        {&stranger, 555, "from node 555 dropped: not the server"},
    };
    constexpr i32 kFlood = 5000;
    // The callback delivers each case the given number of times in a row and returns the debug log
    // together with the console text, so a line is counted whichever of the two it was written to.
    const cinder::FloodLog log = cinder::RunFlood(
        [&](i32 times) {
            nettest::DebugLog debug;
            cinder::ClearConsole();
            for (const auto& c : cases)
                for (i32 i = 0; i < times; i++) Deliver(*c.m, c.from);
            return debug.Take() + cinder::ConsoleText();
        },
        kFlood);
    for (const auto& c : cases) cinder::ExpectLimited(log, c.line);
}

TEST_F(MessageTest, APositionedSoundPlacesItsActorsRecord) {
    // The smoothing error is the sound's position minus the record's origin: 30 - 10 = 20 on the
    // first axis, and -5 - 0 = -5 on the second. The actor is eased towards the sound's place
    // rather than moved there at once.
    cl_Actors[6].origin[0] = 10;
    Msg m(MSG_STARTSOUND);
    m.L(2).L(6).F(30).F(-5).F(1);
    Deliver(m);
    EXPECT_TRUE(cl_Actors[6].flags & AF_INUSE);
    EXPECT_EQ(cl_ActorExtras[6].smoothError[0], 20);
    EXPECT_EQ(cl_ActorExtras[6].smoothError[1], -5);
}

TEST_F(MessageTest, MusicPlaysTheTablesSongOrTheMapsOwn) {
    std::string dir = cinder::MakeTempDir();
    std::string path = dir + "/music.txt";
    // A row holds the song number, the CD track and the file name. Numbers 0 and 200 fall outside
    // 1..127, tracks -1 and 100 fall outside 0..99, and 99 is the highest track that is kept.
    std::ofstream(path) << "3 5 \"deep woods\"\n0 7 zero\n200 9 toobig\n5 -1 under\n6 100 over\n7 99 last\n";
    // The song table is global, so it is emptied first; otherwise entries from an earlier load
    // could pass for rows of this file.
    for (SongEntry& e : cl_Songs) e = SongEntry{};
    nettest::DebugLog log;
    CL_LoadSongs(path.c_str(), 0);
    std::string text = log.Take();
    EXPECT_NE(text.find("Song number(0) > Max(127): in " + path), std::string::npos) << text;
    EXPECT_NE(text.find("Song number(200) > Max(127): in " + path), std::string::npos) << text;
    ASSERT_NE(cl_Songs[3].midiFile, nullptr);
    EXPECT_STREQ(cl_Songs[3].midiFile, "deep woods");
    EXPECT_EQ(cl_Songs[3].cdTrack, 5u);
    ASSERT_NE(cl_Songs[0].midiFile, nullptr);
    EXPECT_STREQ(cl_Songs[0].midiFile, "toobig") << "the later bad number overwrote entry 0";
    EXPECT_EQ(cl_Songs[0].cdTrack, 9u);
    // CD tracks a disc cannot hold play none.
    EXPECT_NE(text.find(path + ": CD track -1 of song 5 is not 0..99; none"), std::string::npos) << text;
    EXPECT_NE(text.find(path + ": CD track 100 of song 6 is not 0..99; none"), std::string::npos) << text;
    EXPECT_EQ(cl_Songs[5].cdTrack, 0u);
    EXPECT_EQ(cl_Songs[6].cdTrack, 0u);
    EXPECT_EQ(cl_Songs[7].cdTrack, 99u);

    // The map's name is the fallback file for a song without a usable entry, so it is fixed here
    // to make the expected path known.
    COM_StrCopy(sv_Info.mapName, "hall", sizeof(sv_Info.mapName));
    struct Case {
        i32 song;
        const char* file;
        i32 track;
    } cases[] = {{3, "MUSIC\\deep woods", 5}, {4, "MUSIC\\hall", 0}, {128, "MUSIC\\hall", 2}, {0, "MUSIC\\hall", 2}};
    for (const Case& c : cases) {
        Msg m(MSG_MUSIC);
        m.L((u32)c.song);
        Deliver(m);
        EXPECT_STREQ(cl_MusicFile, c.file) << c.song;
        EXPECT_EQ(cl_CDTrack, c.track) << c.song;
    }
    CL_LoadSongs((dir + "/none.txt").c_str(), 0);
    EXPECT_NE(cinder::ConsoleText().find("Unable to open " + dir + "/none.txt"), std::string::npos);
}

TEST_F(MessageTest, AMusicTableOfBadLinesGivesAFewLinesAndTheirCount) {
    const std::string path = cinder::MakeTempDir() + "/music.txt";
    const struct {
        const char* row;
        std::string line;
    } cases[] = {
        {"0 1 zero\n", "Song number(0) > Max(127): in " + path},
        {"5 100 over\n", path + ": CD track 100 of song 5 is not 0..99; none"},
    };
    constexpr i32 kLines = 100000;
    for (const auto& c : cases) {
        {
            std::ofstream out(path);
            // One bad row is repeated for the whole file, so each line read should yield the same
            // complaint and the total is known in advance.
            for (i32 i = 0; i < kLines; i++) out << c.row;
        }
        nettest::DebugLog log;
        CL_LoadSongs(path.c_str(), 0);
        const std::string text = log.Take();
        const cinder::LimitedLines counted = cinder::CountLimited(text, c.line, path);
        EXPECT_GE(counted.lines, 1) << c.row;
        // The allowance of ten above the burst leaves room for the one line a second that still
        // comes through if the load takes several seconds.
        EXPECT_LE(counted.lines, (i32)LOG_LIMIT_BURST + 10) << c.row << text.substr(0, 400);
        // Printed and held-back lines must add up to all 100000 rows: limiting the output may
        // shorten the log but may not lose count of what was refused.
        EXPECT_EQ(counted.lines + counted.held, (u64)kLines) << c.row;
    }
}

TEST_F(MessageTest, KickEndsTheLevelAndTheSessionWithItsReason) {
    Msg m(MSG_KICK);
    m.Z("Server shutdown");
    Deliver(m);
    EXPECT_EQ(cl_Active, 0u);
    EXPECT_EQ(cl_Actors, nullptr);
    EXPECT_NE(cinder::ConsoleText().find("Server shutdown\n"), std::string::npos);
    FakeNet::Start({});   // the kick reset the network; the fixture's teardown expects its session
}

// A live kick opens the console for the player; one recorded in a demo leaves it closed, so that the
// attract loop's next entry (its title picture) shows.
TEST_F(MessageTest, OnlyALiveKickOpensTheConsole) {
    const f32 frameTime = host_FrameTime;
    // A fixed frame time gives the console a known amount of time to move: 100 frames of 0.05 are
    // 5 seconds for closing, and the 10 after the kick are half a second for opening.
    host_FrameTime = 0.05f;
    for (const bool playback : {false, true}) {
        SCOPED_TRACE(playback ? "demo" : "live");
        // The kick of the live pass ended the level, so the demo pass starts a new one in order to
        // be kicked from the same state.
        if (!cl_Active) {
            ASSERT_EQ(CL_StartLevel("room"), 1);
        }
        CON_Hide();
        for (i32 i = 0; i < 100; i++) CON_RunFrame();
        ASSERT_FALSE(CON_IsVisible());
        // The playback flag is raised just for the delivery and cleared before the network
        // restarts, so the kick is the one thing handled as part of a demo.
        demo_Playing = playback;
        Msg m(MSG_KICK);
        m.Z("Server shutdown");
        Deliver(m);
        demo_Playing = 0;
        FakeNet::Start({});
        for (i32 i = 0; i < 10; i++) CON_RunFrame();
        EXPECT_EQ(CON_IsVisible(), !playback);
    }
    // The live pass opened the console, which is shared by the whole process, so it is closed
    // completely again before the frame time is put back.
    CON_Hide();
    for (i32 i = 0; i < 100; i++) CON_RunFrame();
    host_FrameTime = frameTime;
}

TEST_F(MessageTest, ATravelMapOfferNamesRowsOfTheMapOnly) {
    sv_Info.levelState = 1;
    nettest::DebugLog log;
    Msg bad(MSG_MULTITRANSITION);
    // This offer and the good one below differ in their last byte alone, which pins the limit: 30
    // is refused and 29 accepted. The level state follows, staying 1, becoming 3 with the scores
    // listed, and returning to 1 with the next level.
    bad.L(4242).C(2).C(3).C(30);
    Deliver(bad);
    EXPECT_NE(log.Take().find("MULTITRANSITION from node 100 with a bad row dropped"), std::string::npos);
    EXPECT_EQ(sv_Info.levelState, 1);
    Msg good(MSG_MULTITRANSITION);
    good.L(4242).C(2).C(3).C(29);   // another player travels: this one sees the scores
    Deliver(good);
    EXPECT_EQ(sv_Info.levelState, 3);
    EXPECT_TRUE(OVL_IsListed(CL_ScoreOverlay()));
    Msg next(MSG_NEWLEVEL);
    next.L(0).L(1).L(0).Z("room");
    Deliver(next);
    EXPECT_EQ(sv_Info.levelState, 1);
    EXPECT_FALSE(OVL_IsListed(CL_ScoreOverlay()));
    EXPECT_EQ(cl_Active, 1u);
}

// ---- Sending ----

TEST_F(MessageTest, AMoveCarriesOnlyTheValuesThatAreSet) {
    const f32 savedMouse = cv_Mouse.value;
    const u8 savedEnabled = in_Enabled;
    const f32 savedSensitivity = in_MouseSensitivityX.value;
    cv_Mouse.value = 1;
    in_Enabled = 1;
    in_MouseSensitivityX.value = 0.5f;
    // A movement of 12 on X and 0 on Y, with the mouse enabled, leaves X as the single value to
    // send. Its flag must stand alone, and the body comes to 4 + 1 + 4 + 4 = 13 bytes.
    in_MouseX = 12;
    in_MouseY = 0;
    CL_SendMove();
    // The settings are restored before the first assertion, since a failing ASSERT returns at once
    // and would leave them changed for later tests.
    cv_Mouse.value = savedMouse;
    in_Enabled = savedEnabled;
    in_MouseSensitivityX.value = savedSensitivity;
    auto sent = SentToServer();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].type, MSG_MOVE);
    EXPECT_EQ(sent[0].flags, MOVE_MOUSEX);
    EXPECT_EQ(sent[0].reliable, 0);
    EXPECT_EQ(sent[0].body.size(), 4u + 1 + 4 + 4) << "buttons, reserved byte, far Z and one i32";
}

TEST_F(MessageTest, BandwidthIsClampedAndSentWithALevel) {
    CON_SetVariableValue("bandwidth", 2000000);
    EXPECT_EQ(CON_GetVariableValue("bandwidth"), 1048576);
    auto sent = SentToServer();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].type, MSG_BANDWIDTH);
    f32 v;
    // The body is a run of raw bytes, so the float is copied out rather than read through a cast
    // pointer. It must be the clamped 1048576, not the 2000000 that was asked for.
    memcpy(&v, sent[0].body.data(), 4);
    EXPECT_EQ(v, 1048576);
    CL_EndLevel();
    cinder::ClearConsole();
    CON_SetVariableValue("bandwidth", 5000);
    EXPECT_EQ(cinder::ConsoleText(), "No effect without client\n");
    EXPECT_TRUE(SentToServer().empty());
}

TEST_F(MessageTest, SayKeepsTheWordsThatFitInAHundredCharacters) {
    std::string word(30, 'w');
    // Three words of 30 with two spaces make 92 characters; a fourth would bring it to 123, past
    // the hundred, so it is dropped whole.
    std::string line = "say " + word + " " + word + " " + word + " " + word;
    CON_ExecuteCommand(line.c_str(), 0);
    // A single word longer than the limit has no earlier word to stop at, so it is cut to its
    // first 100 characters instead. The bare "say" after it prints the usage and sends nothing,
    // which is why two messages are expected.
    CON_ExecuteCommand(("say " + std::string(130, 'x')).c_str(), 0);
    CON_ExecuteCommand("say", 0);
    auto sent = SentToServer();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(std::string((const char*)sent[0].body.data()), word + " " + word + " " + word);
    EXPECT_EQ(std::string((const char*)sent[1].body.data()), std::string(100, 'x'));
    EXPECT_NE(cinder::ConsoleText().find("Usage: SAY <message>\n"), std::string::npos);
}

TEST_F(MessageTest, TheScoreboardShowsInScoringModesOnly) {
    sv_Info.gameMode = 1;
    CON_ExecuteCommand("ShowScore 1", 0);
    EXPECT_TRUE(OVL_IsListed(CL_Scoreboard()));
    EXPECT_EQ(CL_Scoreboard()->depth, 500u);
    // With the argument 1 the command shows the board and does not toggle it, so repeating it
    // leaves the board listed. Without an argument, the call below hides a board that is showing.
    CON_ExecuteCommand("ShowScore 1", 0);
    EXPECT_TRUE(OVL_IsListed(CL_Scoreboard()));
    CON_ExecuteCommand("ShowScore", 0);
    EXPECT_FALSE(OVL_IsListed(CL_Scoreboard()));
    sv_Info.gameMode = 0;
    CON_ExecuteCommand("ShowScore", 0);
    EXPECT_FALSE(OVL_IsListed(CL_Scoreboard()));
    sv_Info.gameMode = 1;
    Msg show(MSG_SHOWSCORES);
    show.C(1);
    Deliver(show);
    EXPECT_TRUE(OVL_IsListed(CL_Scoreboard()));
    EXPECT_EQ(CL_Scoreboard()->targetX, 110);
    Msg hide(MSG_SHOWSCORES);
    hide.C(0);
    Deliver(hide);
    EXPECT_FALSE(OVL_IsListed(CL_Scoreboard()));
    // The server's SHOWSCORES with 0 does more than hide the board: it also ends the client's
    // level, so nothing that needs a level can follow in this test.
    EXPECT_EQ(cl_Active, 0u);
}

// A remote server refuses the join (its actor pool has no room for the player) with a KICK before
// any WELCOME: the client says why and leaves at the frame's end, rather than waiting until the
// host gives up on it. Another player's KICK, relayed by the host, sends nobody away.
TEST(JoinRefusedTest, AKickBeforeTheWelcomeSaysWhyAndLeaves) {
    constexpr u32 MEMBER = 300;
    // This test has no fixture, so it prepares the client, the working directory, the resources
    // and the network itself, in that order, before connecting.
    cltest::InitClientOnce();
    ASSERT_EQ(chdir(CINDER_BIN_DIR "/game"), 0);
    RES_Init();
    FakeNet::Start({MEMBER});
    ASSERT_EQ(sv_Active, 0) << "the server is in another process";
    // With no server node set, the client is still waiting for its WELCOME, which is the state in
    // which a KICK has to count as a refused join.
    cl_ServerNode = 0;
    ASSERT_TRUE(CL_Connect(0, 1));
    cinder::ClearConsole();
    Msg banned(MSG_KICK);
    banned.Z("Banned by the server");
    CL_HandleMessage(P_NodeIndex(MEMBER), MEMBER, 0, banned.bytes + 1, (u32)banned.buf.size - 1);
    // The client acts on a refusal in this check and not while handling the message, so the check
    // is run after each KICK. Here it must find nothing to do, because the sender was a member and
    // not the server.
    CL_CheckServer();
    EXPECT_EQ(cinder::ConsoleText(), "");
    EXPECT_EQ(net_InSession, 1u) << "still joining";
    Msg kick(MSG_KICK);
    kick.Z("Ran out of actors");
    CL_HandleMessage(0, FakeNet::SERVER, 0, kick.bytes + 1, (u32)kick.buf.size - 1);
    CL_CheckServer();
    // Searching backwards from position 0 succeeds only if the text begins with the reason, so the
    // reason has to come first while other lines may follow it.
    EXPECT_EQ(cinder::ConsoleText().rfind("Ran out of actors\n", 0), 0u) << cinder::ConsoleText();
    EXPECT_EQ(cl_ServerNode, 0u);
    EXPECT_EQ(net_InSession, 0u) << "the session is left";
    cinder::ClearConsole();
    // A second check must stay silent: the refusal is used up by the first one, otherwise the
    // reason would be printed again on later frames.
    CL_CheckServer();
    EXPECT_EQ(cinder::ConsoleText(), "") << "left once";
    NET_DiscardPending();   // the join's record, should the client still wait
    FakeNet::Stop();
}

}  // namespace
