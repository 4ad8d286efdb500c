// The text-script tokenizer: tokens, lines, comments, quotes, numbers, nesting and its errors.
#include <gtest/gtest.h>
#include <climits>
#include <cstdio>
#include <string>
#include <vector>
#include "core/sc_script.h"
#include "support/cinder_test.h"

namespace {

// Scripts are written to real files in a temporary directory and read through the SC_ functions,
// which leave their results in globals such as sc_String, sc_Line, sc_Crossed and sc_End. That
// state outlives a test, so no script may be left open for the next one.
class ScTest : public ::testing::Test {
protected:
    void SetUp() override {
        cinder::StartCore();
        dir = cinder::MakeTempDir();
    }
    // Scripts nest, so one SC_Close may only bring back an enclosing script; the loop goes on
    // until none is open.
    void TearDown() override {
        while (SC_IsOpen()) SC_Close();
    }
    // Binary mode keeps "\r\n" and high bytes exactly as the case gives them. The returned path is
    // the one that error messages are expected to quote.
    std::string Write(const std::string& name, const std::string& text) {
        std::string path = dir + "/" + name;
        FILE* f = fopen(path.c_str(), "wb");
        fwrite(text.data(), 1, text.size(), f);
        fclose(f);
        return path;
    }
    // The file name is the same on each call, so a new text replaces the last one; the loops close
    // a script before they open the next.
    std::string OpenText(const std::string& text) {
        std::string path = Write("script.txt", text);
        EXPECT_EQ(SC_Open(path.c_str(), 0), 1);
        return path;
    }
    std::string dir;
};

// The reader's state after one token. In the cases, crossed is 1 when a line end lies between this
// token and the one before it, and 0 for the first token.
struct Token {
    std::string text;
    i32 line;
    u8 crossed;
};

struct TokenCase {
    const char* what;
    std::string input;
    bool keepQuotes;
    std::vector<Token> tokens;
};

TEST_F(ScTest, SplitsTokensAndCountsLines) {
    const std::string longToken(600, 'x');
    const std::vector<TokenCase> cases = {
        {"blanks and lines", "a b\n  c\n\nd e", true, {{"a", 1, 0}, {"b", 1, 0}, {"c", 2, 1}, {"d", 4, 1}, {"e", 4, 0}}},
        {"semicolon ends a token", "bind x;comment here\nnext", true, {{"bind", 1, 0}, {"x", 1, 0}, {"next", 2, 1}}},
        {"comment at the end", "a ; no newline", true, {{"a", 1, 0}}},
        {"quoted over two lines", "\"two\nlines\" after\nz", true, {{"\"two\nlines\"", 1, 0}, {"after", 1, 0}, {"z", 2, 1}}},
        {"quotes removed", "\"a b\" c", false, {{"a b", 1, 0}, {"c", 1, 0}}},
        {"unterminated quote", "\"open", true, {{"\"open", 1, 0}}},
        {"quote inside a token", "ab\"cd", true, {{"ab\"cd", 1, 0}}},
        {"control and high bytes separate", "a\tb\xC8" "c\r\nd", true, {{"a", 1, 0}, {"b", 1, 0}, {"c", 1, 0}, {"d", 2, 1}}},
        {"long token is cut", longToken, true, {{std::string(511, 'x'), 1, 0}, {std::string(89, 'x'), 1, 0}}},
        {"empty quoted token", "\"\" x", false, {{"", 1, 0}, {"x", 1, 0}}},
    };
    for (const TokenCase& c : cases) {
        SCOPED_TRACE(c.what);
        OpenText(c.input);
        for (const Token& t : c.tokens) {
            // SC_GetStringNoQuotes turns quote keeping off for later reads too, yet "unterminated
            // quote" expects its quote back right after "quotes removed", so the setting must not
            // carry over to a newly opened script.
            ASSERT_TRUE(c.keepQuotes ? SC_GetString() : SC_GetStringNoQuotes());
            EXPECT_EQ(sc_String, t.text);
            EXPECT_EQ(sc_Line, t.line);
            EXPECT_EQ(sc_Crossed, t.crossed);
        }
        EXPECT_FALSE(SC_GetString());
        EXPECT_EQ(sc_End, 1);
        SC_Close();
    }
}

TEST_F(ScTest, ReadsNumbersInTheirBase) {
    // A 0x prefix selects base 16 and a leading 0 base 8, so 0777 is 7*64 + 7*8 + 7 = 511. Values
    // that do not fit stop at the nearest limit: 0xFFFFFFFF gives INT_MAX and does not wrap to -1.
    const struct {
        const char* text;
        i32 value;
    } cases[] = {{"42", 42},      {"0x10", 16},    {"0X1f", 31},           {"010", 8},
                 {"-5", -5},      {"0", 0},        {"99999999999", INT_MAX}, {"-99999999999", INT_MIN},
                 {"+7", 7},       {"-0x10", -16},  {"0xFFFFFFFF", INT_MAX},  {"-2147483648", INT_MIN},
                 {"00", 0},       {"0777", 511}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        OpenText(c.text);
        ASSERT_TRUE(SC_GetNumber());
        EXPECT_EQ(sc_Number, c.value);
        EXPECT_FALSE(SC_GetNumber());
        SC_Close();
    }
    // The float reader has no octal form, so 010 is 10 here but 8 for SC_GetNumber. The chosen
    // values are exact in binary, which lets the loop compare with EXPECT_EQ.
    OpenText("1.5 -2 3e1 .5 5. +2.5E-1 010");
    const f32 floats[] = {1.5f, -2.0f, 30.0f, 0.5f, 5.0f, 0.25f, 10.0f};
    for (f32 f : floats) {
        ASSERT_TRUE(SC_GetFloat());
        EXPECT_EQ(sc_Float, f);
    }
    EXPECT_FALSE(SC_GetFloat());
}

TEST_F(ScTest, BadInputIsAScriptError) {
    const struct {
        const char* what;
        const char* input;
        void (*read)();
        const char* message;
    } cases[] = {
        {"bad integer", "\n12abc", [] { SC_GetNumber(); },
         "SC_GetNumber: Bad numeric constant \"12abc\".\nScript %s, Line 2"},
        {"bad float", "x1", [] { SC_GetFloat(); }, "Script error, \"%s\" line 1: SC_GetFloat: Bad numeric constant\n"},
        {"infinite float", "inf", [] { SC_GetFloat(); },
         "Script error, \"%s\" line 1: SC_GetFloat: Bad numeric constant\n"},
        {"float too large", "1e99", [] { SC_GetFloat(); },
         "Script error, \"%s\" line 1: SC_GetFloat: Bad numeric constant\n"},
        {"not a number", "nan", [] { SC_GetFloat(); },
         "Script error, \"%s\" line 1: SC_GetFloat: Bad numeric constant\n"},
        {"hexadecimal float", "0x1p3", [] { SC_GetFloat(); },
         "Script error, \"%s\" line 1: SC_GetFloat: Bad numeric constant\n"},
        {"exponent without digits", "1e", [] { SC_GetFloat(); },
         "Script error, \"%s\" line 1: SC_GetFloat: Bad numeric constant\n"},
        {"point alone", ".", [] { SC_GetFloat(); },
         "Script error, \"%s\" line 1: SC_GetFloat: Bad numeric constant\n"},
        {"binary prefix", "0b101", [] { SC_GetNumber(); },
         "SC_GetNumber: Bad numeric constant \"0b101\".\nScript %s, Line 1"},
        {"octal with an 8", "08", [] { SC_GetNumber(); },
         "SC_GetNumber: Bad numeric constant \"08\".\nScript %s, Line 1"},
        {"hexadecimal prefix alone", "0x", [] { SC_GetNumber(); },
         "SC_GetNumber: Bad numeric constant \"0x\".\nScript %s, Line 1"},
        {"sign alone", "-", [] { SC_GetNumber(); },
         "SC_GetNumber: Bad numeric constant \"-\".\nScript %s, Line 1"},
        {"decimal point", "1.5", [] { SC_GetNumber(); },
         "SC_GetNumber: Bad numeric constant \"1.5\".\nScript %s, Line 1"},
        {"missing integer", "", [] { SC_MustGetNumber(); }, "Script error, \"%s\" line 1: Missing integer."},
        {"missing float", "; only a comment", [] { SC_MustGetFloat(); }, "Script error, \"%s\" line 1: Missing float.\n"},
        {"missing string", "\n\n", [] { SC_MustGetString(); }, "Script error, \"%s\" line 3: Missing string."},
        {"missing string, no quotes", "", [] { SC_MustGetStringNoQuotes(); },
         "Script error, \"%s\" line 1: Missing string."},
        {"wrong word", "left", [] { SC_MustGetStringName("right"); }, "Script error, \"%s\" line 1: Missing 'right'"},
        {"no match", "up", [] {
             // The null entry ends the list. The word has to be read first, since matching looks
             // at the current token.
             static const char* list[] = {"left", "right", nullptr};
             SC_MustGetString();
             SC_MustMatchString(list);
         },
         "Script error, \"%s\" line 1: Bad syntax."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string path = OpenText(c.input);
        char expected[600];
        snprintf(expected, sizeof(expected), c.message, path.c_str());
        EXPECT_EQ(cinder::FatalMessage(c.read), expected);
        SC_Close();
    }
    EXPECT_EQ(cinder::FatalMessage([] { SC_GetString(); }), "SC_ call before SC_Open().");
}

TEST_F(ScTest, MatchesWordsWithoutCase) {
    static const char* list[] = {"alpha", "Beta", "gamma", nullptr};
    OpenText("BETA Gamma delta");
    SC_MustGetString();
    EXPECT_EQ(SC_MatchString(list), 1);
    EXPECT_TRUE(SC_Compare("beta"));
    // This reads on to Gamma and checks it, and the token stays current for the match below, where
    // its index is 2.
    SC_MustGetStringName("GAMMA");
    EXPECT_EQ(SC_MustMatchString(list), 2);
    SC_MustGetString();
    EXPECT_EQ(SC_MatchString(list), -1);
}

TEST_F(ScTest, UnGetAndRewind) {
    OpenText("one\ntwo");
    ASSERT_TRUE(SC_GetString());
    ASSERT_TRUE(SC_GetString());
    EXPECT_STREQ(sc_String, "two");
    SC_UnGet();
    ASSERT_TRUE(SC_GetString());
    EXPECT_STREQ(sc_String, "two");
    EXPECT_EQ(sc_Line, 2);
    EXPECT_FALSE(SC_GetString());
    SC_Rewind();
    EXPECT_EQ(sc_End, 0);
    ASSERT_TRUE(SC_GetString());
    EXPECT_STREQ(sc_String, "one");
    EXPECT_EQ(sc_Line, 1);
}

TEST_F(ScTest, QuoteKeepingFollowsTheLastRead) {
    // Quote keeping is a state of the reader and not a choice of the single call: a, b and c come
    // without quotes, and only d keeps them.
    OpenText("\"a\" \"b\" \"c\" \"d\"");
    ASSERT_TRUE(SC_GetStringNoQuotes());
    EXPECT_STREQ(sc_String, "a");
    ASSERT_TRUE(SC_GetString());  // stays off
    EXPECT_STREQ(sc_String, "b");
    SC_MustGetStringNoQuotes();  // turns it on again afterwards
    EXPECT_STREQ(sc_String, "c");
    ASSERT_TRUE(SC_GetString());
    EXPECT_STREQ(sc_String, "\"d\"");
}

TEST_F(ScTest, NestedScriptsReturnToTheirReader) {
    std::string outer = Write("outer.txt", "first\nsecond third");
    std::string inner = Write("inner.txt", "inside");
    ASSERT_EQ(SC_Open(outer.c_str(), 0), 1);
    ASSERT_TRUE(SC_GetString());
    ASSERT_TRUE(SC_GetString());
    // The pushed-back token must be kept with the outer script while other opens come between.
    SC_UnGet();

    // A missing file leaves the open script current.
    EXPECT_EQ(SC_Open((dir + "/missing.txt").c_str(), 0), 0);
    ASSERT_TRUE(SC_GetString());
    EXPECT_STREQ(sc_String, "second");
    // The check above used up the pushed-back token, so it is pushed back again before the nested
    // open.
    SC_UnGet();

    ASSERT_EQ(SC_Open(inner.c_str(), 0), 1);
    ASSERT_TRUE(SC_GetString());
    EXPECT_STREQ(sc_String, "inside");
    EXPECT_FALSE(SC_GetString());
    SC_Close();
    ASSERT_TRUE(SC_IsOpen());
    ASSERT_TRUE(SC_GetString());  // the ungot token of the outer script
    EXPECT_STREQ(sc_String, "second");
    EXPECT_EQ(sc_Line, 2);
    ASSERT_TRUE(SC_GetString());
    EXPECT_STREQ(sc_String, "third");
    SC_Close();
    EXPECT_FALSE(SC_IsOpen());
}

TEST_F(ScTest, StackHoldsThirtyTwoEnclosingScripts) {
    std::string path = Write("nest.txt", "x");
    // The bound is inclusive: the open script itself takes no stack slot, so SC_STACKSIZE + 1
    // opens succeed and the next one has no slot for the script it would push.
    for (i32 i = 0; i <= SC_STACKSIZE; i++) ASSERT_EQ(SC_Open(path.c_str(), 0), 1) << i;
    EXPECT_EQ(cinder::FatalMessage([&] { SC_Open(path.c_str(), 0); }),
              "PushScript:  ScriptStackIndex >= SCRIPTSTACKSIZE\n");
}

}  // namespace
