// The compiler's lexer and the actor record's field names and types.
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include "tools/rcc/rcc_internal.h"

namespace rcc {

// Turns script text into the token vector that the later stages walk, and holds the type names,
// the diagnostics and the table of built-in fields. Lex makes one forward pass: each turn of its
// loop skips blank space or a comment, or appends one token, and the first error is reported and
// ends the pass with false. On success the vector ends with a K_END token, which Cursor::Peek
// hands out for reads past the end. Report is the shared way out for messages: Lex calls it
// directly, later stages through Fail and Warn.
const char* TypeName(Type t) {
    static const char* names[] = {"void", "int", "float", "string", "code", "actor", "any", "list"};
    return names[t];
}

char TypeLetter(Type t) { return "?IFSCE??"[t]; }

// Appends to *diag, so diag has to be set before anything can be reported.
void Compiler::Report(const Token& at, const char* kind, const std::string& text) {
    // The first letter of kind decides: "error" counts, "warning" does not.
    if (kind[0] == 'e') errors++;
    *diag += files[at.file] + ":" + std::to_string(at.line) + ":" + std::to_string(at.col) + ": " + kind + ": " +
             text + "\n";
}

namespace {

// The cast matters: a byte above 0x7f may be negative as a char, and isalpha is undefined for such
// values.
bool IdentStart(char c) { return isalpha((unsigned char)c) || c == '_'; }
bool IdentChar(char c) { return isalnum((unsigned char)c) || c == '_'; }

// Longest first, so that "<<=" wins over "<<" and "<".
const char* const PUNCT[] = {"<<=", ">>=", "..", "==", "!=", "<=", ">=", "&&", "||", "<<", ">>", "+=", "-=", "*=",
                             "/=", "%=", "&=", "|=", "^=", "++", "--", "+", "-", "*", "/", "%", "<", ">", "=", "!",
                             "~", "&", "|", "^", "(", ")", "{", "}", "[", "]", ",", ";", ".", ":"};

}  // namespace

bool Lex(const std::string& text, int file, Lexed* out, Compiler* c) {
    size_t i = 0, n = text.size(), lineStart = 0;
    int line = 1;
    // Columns are counted from 1 in bytes, so a tab is one column. The line and lineStart of the
    // moment of the call are used.
    auto tok = [&](TokKind k, size_t at) {
        Token t;
        t.kind = k;
        t.file = file;
        t.line = line;
        t.col = (int)(at - lineStart) + 1;
        return t;
    };
    // Returns false, so that an error exit can be written as a single return statement.
    auto fail = [&](size_t at, const std::string& why) {
        c->Report(tok(K_END, at), "error", why);
        return false;
    };
    while (i < n) {
        char ch = text[i];
        // Must come before the isspace test, which would also swallow the newline but leave line
        // and lineStart behind.
        if (ch == '\n') {
            line++;
            lineStart = ++i;
            continue;
        }
        if (isspace((unsigned char)ch)) {
            i++;
            continue;
        }
        // Stops on the newline without taking it, so that the branch above counts the line.
        if (ch == '/' && i + 1 < n && text[i + 1] == '/') {
            while (i < n && text[i] != '\n') i++;
            continue;
        }
        if (ch == '/' && i + 1 < n && text[i + 1] == '*') {
            size_t start = i;
            i += 2;
            while (i + 1 < n && !(text[i] == '*' && text[i + 1] == '/')) {
                if (text[i] == '\n') line++, lineStart = i + 1;
                i++;
            }
            if (i + 1 >= n) return fail(start, "comment not closed");
            i += 2;
            continue;
        }
        size_t start = i;
        if (IdentStart(ch)) {
            while (i < n && IdentChar(text[i])) i++;
            Token t = tok(K_IDENT, start);
            t.text = text.substr(start, i - start);
            out->tokens.push_back(t);
            continue;
        }
        if (isdigit((unsigned char)ch)) {
            bool isFloat = false;
            if (ch == '0' && i + 1 < n && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
                i += 2;
                while (i < n && isxdigit((unsigned char)text[i])) i++;
            } else {
                while (i < n && isdigit((unsigned char)text[i])) i++;
                // A dot followed by a second dot is left alone, so "1..5" becomes 1, ".." and 5,
                // as case ranges need, while "1.5" and "1." are floats.
                if (i < n && text[i] == '.' && !(i + 1 < n && text[i + 1] == '.')) {
                    isFloat = true;
                    i++;
                    while (i < n && isdigit((unsigned char)text[i])) i++;
                }
                // The exponent is taken only when a digit follows, with or without a sign. In "1e"
                // the scan stays at the 'e', and the check below rejects the number.
                if (i < n && (text[i] == 'e' || text[i] == 'E')) {
                    size_t e = i + 1;
                    if (e < n && (text[e] == '+' || text[e] == '-')) e++;
                    if (e < n && isdigit((unsigned char)text[e])) {
                        isFloat = true;
                        i = e;
                        while (i < n && isdigit((unsigned char)text[i])) i++;
                    }
                }
            }
            // A letter, digit or underscore right after the number is an error, so "12ab" does not
            // split into a number and a name.
            if (i < n && IdentChar(text[i])) return fail(start, "malformed number");
            std::string s = text.substr(start, i - start);
            Token t = tok(isFloat ? K_FLOAT : K_INT, start);
            t.text = s;
            // strtof and strtoull set errno on failure but do not clear it on success.
            errno = 0;
            if (isFloat) {
                f32 f = strtof(s.c_str(), nullptr);
                // ERANGE may also mean a value too small for a float; only an infinite result is
                // refused.
                if (errno == ERANGE && std::isinf(f)) return fail(start, "float " + s + " is too large");
                // The float's bit pattern is copied, so one u32 carries either kind of number.
                memcpy(&t.bits, &f, 4);
            } else {
                bool hex = s.size() > 1 && (s[1] == 'x' || s[1] == 'X');
                if (s.size() == 2 && hex) return fail(start, "malformed number");
                unsigned long long v = strtoull(s.c_str() + (hex ? 2 : 0), nullptr, hex ? 16 : 10);   // no octal
                // Hex may fill all 32 bits: 0xFFFFFFFF passes and reads as -1 when taken as an
                // i32, while the same value in decimal is refused.
                if (errno || v > (hex ? 0xFFFFFFFFull : 0x80000000ull))   // 2147483648 only negated
                    return fail(start, "integer " + s + " is too large");
                t.bits = (u32)v;
            }
            out->tokens.push_back(t);
            continue;
        }
        if (ch == '"') {
            std::string s;
            i++;
            while (true) {
                if (i >= n || text[i] == '\n') return fail(start, "string not closed");
                char d = text[i];
                if (d == '"') break;
                if (!d) return fail(start, "a string cannot hold a NUL byte");
                if (d != '\\') {
                    s += d;
                    i++;
                    continue;
                }
                // At the end of the text e is 0, which matches no escape. Since i has already
                // moved by 2, the error below points back at the backslash with i - 2.
                char e = i + 1 < n ? text[i + 1] : 0;
                i += 2;
                if (e == 'n') s += '\n';
                else if (e == 'r') s += '\r';
                else if (e == 't') s += '\t';
                else if (e == '"') s += '"';
                else if (e == '\\') s += '\\';
                else if (e == 'x' && i + 1 < n && isxdigit((unsigned char)text[i]) && isxdigit((unsigned char)text[i + 1])) {
                    // Exactly two hex digits are taken, so "\x414" is the character 'A' followed
                    // by '4'.
                    char v = (char)strtol(text.substr(i, 2).c_str(), nullptr, 16);
                    if (!v) return fail(start, "a string cannot hold a NUL byte");
                    s += v;
                    i += 2;
                } else return fail(i - 2, "unknown escape in a string");
            }
            i++;
            Token t = tok(K_STRING, start);
            t.text = s;
            out->tokens.push_back(t);
            continue;
        }
        const char* found = nullptr;
        // The first match wins, hence the table's order. Near the end of the text compare sees
        // only the characters left, so a longer mark cannot match there.
        for (const char* p : PUNCT)
            if (!text.compare(i, strlen(p), p)) {
                found = p;
                break;
            }
        if (!found) {
            char buf[40];
            // Only printable ASCII is shown as itself; other bytes are given in hex to keep the
            // message readable.
            snprintf(buf, sizeof buf, (unsigned char)ch >= 0x20 && (unsigned char)ch < 0x7f ? "unexpected character '%c'"
                                                                                              : "unexpected byte 0x%02X",
                     (unsigned char)ch);
            return fail(start, buf);
        }
        Token t = tok(K_PUNCT, start);
        t.text = found;
        i += strlen(found);
        out->tokens.push_back(t);
    }
    // The end token has a real position and a text worded for use inside a message.
    Token end;
    end.kind = K_END;
    end.file = file;
    end.line = line;
    end.col = (int)(n - lineStart) + 1;
    end.text = "the end of the file";
    out->tokens.push_back(end);
    return true;
}

// The actor record's words by name: what a script reads and writes with each (the machine's
// instruction picks the conversion, so the type is the word's own).
const Field* BuiltinField(const std::string& name) {
    // Each entry is name, first word, number of words and type: POS covers words 26 to 28. The
    // last entry, "word", spans words 0 to 107 as integers and so overlaps the named ones. The
    // table is static because callers get pointers into it.
    static const Field fields[] = {
        {"prevAnim", 0, 1, T_INT},        {"anim", 1, 1, T_INT},             {"STATE", 2, 1, T_INT},
        {"nextFrameTime", 3, 1, T_FLOAT}, {"shotSpeed", 4, 1, T_FLOAT},      {"moveSpeed", 5, 1, T_FLOAT},
        {"moveHeading", 6, 1, T_FLOAT},   {"classIndex", 7, 1, T_STRING},    {"TARGET", 8, 1, T_ACTOR},
        {"owner", 9, 1, T_ACTOR},         {"scriptOffset", 24, 1, T_CODE},   {"NEXTPARSE", 25, 1, T_FLOAT},
        {"POS", 26, 3, T_FLOAT},          {"VEL", 29, 3, T_FLOAT},           {"thrustWorld", 32, 3, T_FLOAT},
        {"angularImpulse", 35, 3, T_FLOAT}, {"polyTarget", 38, 3, T_FLOAT},  {"ORI0", 41, 1, T_FLOAT},
        {"ORI1", 42, 1, T_FLOAT},         {"ORI2", 43, 1, T_FLOAT},          {"armourInfoMask", 45, 1, T_INT},
        {"enemyInfoMask", 46, 1, T_INT},  {"turnRate", 49, 3, T_FLOAT},      {"turnTarget", 52, 3, T_FLOAT},
        {"RAD", 55, 1, T_FLOAT},          {"HEIGHT", 56, 1, T_FLOAT},        {"RHEIGHT", 57, 1, T_FLOAT},
        {"MASS", 58, 1, T_FLOAT},         {"HEALTH", 59, 1, T_INT},          {"damage", 61, 4, T_INT},
        {"damageSpread", 65, 4, T_INT},   {"FLAGS", 71, 1, T_INT},           {"FLAGS2", 72, 1, T_INT},
        {"hScale", 73, 1, T_FLOAT},       {"vScale", 74, 1, T_FLOAT},        {"floorDist", 75, 1, T_FLOAT},
        {"SPRITETYPE", 76, 1, T_INT},     {"worldActor", 77, 1, T_INT},      {"itemChain", 78, 1, T_ACTOR},
        {"curItem", 79, 1, T_ACTOR},      {"weaponChain", 80, 1, T_ACTOR},   {"curWeapon", 81, 1, T_ACTOR},
        {"SUBACTOR", 82, 1, T_ACTOR},     {"LIGHTRAD", 83, 1, T_INT},        {"LIGHTINT", 84, 1, T_INT},
        {"centroid", 85, 3, T_FLOAT},     {"speedBonus", 88, 1, T_FLOAT},    {"stepHeight", 91, 1, T_FLOAT},
        {"TRANS", 92, 1, T_INT},          {"animRate", 93, 1, T_FLOAT},      {"fx", 94, 5, T_FLOAT},
        {"subOffset", 99, 3, T_FLOAT},    {"subYaw", 102, 1, T_FLOAT},       {"faceBelow", 103, 1, T_INT},
        {"gridPrev", 104, 1, T_INT},      {"gridNext", 105, 1, T_INT},       {"msgHead", 106, 1, T_INT},
        {"saveBlock", 107, 1, T_INT},     {"word", 0, 108, T_INT},
    };
    // The comparison is exact, including case.
    for (const Field& f : fields)
        if (name == f.name) return &f;
    // Null tells the caller that the name is no built-in field.
    return nullptr;
}

}  // namespace rcc
