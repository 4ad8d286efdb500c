// Shared by the sound and song writers: the readable note lists of data/sounds, data/cdaudio and
// data/music. A note list is a sequence of "NOTE BEATS" pairs; NOTE is a name such as C4, F#3 or
// Bb2 (C4 = MIDI note 60), several joined by '+' for a chord, or R for a rest.
#pragma once
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>
#include "core/bytes.h"

namespace notes {

// Writes what the writer holds as the whole file; false, with a line naming the tool, on any failure.
inline bool WriteWhole(const char* tool, const char* path, const ByteWriter& w) {
    FILE* f = fopen(path, "wb");
    bool ok = f && fwrite(w.data.data(), 1, w.data.size(), f) == w.data.size();
    if (f && fclose(f) != 0) ok = false;
    if (!ok) fprintf(stderr, "%s: cannot write %s\n", tool, path);
    return ok;
}

// Reports a problem in a description file as file:line: text; returns false for the caller to pass on.
inline bool Fail(const char* file, int line, const std::string& why) {
    fprintf(stderr, "%s:%d: %s\n", file, line, why.c_str());
    return false;
}

struct Note {
    std::vector<int> keys;   // MIDI note numbers; empty for a rest
    double beats;
};

// A '#' that begins a word starts a comment (inside a word it is a sharp, as in C#4).
inline void StripComment(std::string* line) {
    for (size_t i = 0; i < line->size(); i++)
        if ((*line)[i] == '#' && (i == 0 || isspace((unsigned char)(*line)[i - 1]))) {
            line->resize(i);
            return;
        }
}

inline std::vector<std::string> Split(const std::string& s) {
    std::vector<std::string> out;
    size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && isspace((unsigned char)s[i])) i++;
        size_t j = i;
        while (j < s.size() && !isspace((unsigned char)s[j])) j++;
        if (j > i) out.push_back(s.substr(i, j - i));
        i = j;
    }
    return out;
}

// Calls fn(line number, words) for every line of a description that holds words (comments dropped);
// false when the file does not open or fn returns false. *lines receives the number of lines read.
template <typename Fn>
bool ForEachLine(const char* file, Fn fn, int* lines) {
    std::ifstream in(file);
    if (!in) return Fail(file, 0, "cannot open");
    std::string text;
    int line = 0;
    while (std::getline(in, text)) {
        line++;
        StripComment(&text);
        std::vector<std::string> tok = Split(text);
        if (!tok.empty() && !fn(line, tok)) return false;
    }
    *lines = line;
    return true;
}

// One note name to its MIDI number; -1 when it is not one.
inline int KeyOf(const std::string& name) {
    static const int base[7] = {9, 11, 0, 2, 4, 5, 7};   // A B C D E F G
    if (name.size() < 2) return -1;
    char letter = (char)toupper((unsigned char)name[0]);
    if (letter < 'A' || letter > 'G') return -1;
    int key = base[letter - 'A'];
    size_t i = 1;
    if (name[i] == '#') key++, i++;
    else if (name[i] == 'b') key--, i++;
    if (i >= name.size()) return -1;
    char* end;
    long octave = strtol(name.c_str() + i, &end, 10);
    if (*end || octave < -1 || octave > 9) return -1;
    key += (int)(octave + 1) * 12;
    return key >= 0 && key <= 127 ? key : -1;
}

// Parses "NOTE BEATS ..." tokens; false with a message naming the bad token.
inline bool ParseNotes(const std::vector<std::string>& tokens, size_t from, std::vector<Note>* out, std::string* err) {
    for (size_t i = from; i < tokens.size(); i += 2) {
        if (i + 1 >= tokens.size()) {
            *err = "note '" + tokens[i] + "' has no length";
            return false;
        }
        Note n;
        char* end;
        n.beats = strtod(tokens[i + 1].c_str(), &end);
        if (*end || !(n.beats > 0) || n.beats > 1024) {
            *err = "bad length '" + tokens[i + 1] + "'";
            return false;
        }
        if (tokens[i] != "R" && tokens[i] != "r") {
            size_t s = 0;
            const std::string& t = tokens[i];
            while (s <= t.size()) {
                size_t e = t.find('+', s);
                if (e == std::string::npos) e = t.size();
                int key = KeyOf(t.substr(s, e - s));
                if (key < 0) {
                    *err = "bad note '" + t + "'";
                    return false;
                }
                n.keys.push_back(key);
                s = e + 1;
            }
        }
        out->push_back(n);
    }
    return true;
}

// key=value options after the keyword; false on a token without '='.
inline bool Option(const std::string& token, std::string* key, std::string* value) {
    size_t eq = token.find('=');
    if (eq == std::string::npos || eq == 0) return false;
    *key = token.substr(0, eq);
    *value = token.substr(eq + 1);
    return true;
}

inline bool Number(const std::string& s, double lo, double hi, double* out) {
    char* end;
    double v = strtod(s.c_str(), &end);
    if (s.empty() || *end || !(v >= lo && v <= hi)) return false;
    *out = v;
    return true;
}

}  // namespace notes
