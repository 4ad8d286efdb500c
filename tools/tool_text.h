// Shared by the palette, texture and map writers: readable sources split into lines of words, the
// error report, and the checked write of an output file (beside the old one, renamed over it).
#pragma once
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>
#include "core/bytes.h"

namespace tooltext {

// One source line: its number and its words. A word in double quotes may hold blanks; '#' that
// begins a word starts a comment.
struct Line {
    int number;
    std::vector<std::string> words;
};

inline bool Fail(const std::string& file, int line, const std::string& why) {
    fprintf(stderr, "%s:%d: %s\n", file.c_str(), line, why.c_str());
    return false;
}

inline bool ReadLines(const std::string& path, std::vector<Line>* out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        fprintf(stderr, "cannot open %s\n", path.c_str());
        return false;
    }
    std::string text;
    int number = 0;
    while (std::getline(in, text)) {
        number++;
        Line line{number, {}};
        size_t i = 0;
        while (i < text.size()) {
            while (i < text.size() && isspace((unsigned char)text[i])) i++;
            if (i >= text.size() || text[i] == '#') break;
            std::string word;
            if (text[i] == '"') {
                size_t j = text.find('"', i + 1);
                if (j == std::string::npos) return Fail(path, number, "unterminated quote");
                word = text.substr(i + 1, j - i - 1);
                i = j + 1;
            } else {
                size_t j = i;
                while (j < text.size() && !isspace((unsigned char)text[j])) j++;
                word = text.substr(i, j - i);
                i = j;
            }
            line.words.push_back(word);
        }
        if (!line.words.empty()) out->push_back(line);
    }
    return true;
}

// A whole decimal number (optional sign); false for anything else.
inline bool Number(const std::string& s, double* v) {
    if (s.empty()) return false;
    char* end;
    errno = 0;
    *v = strtod(s.c_str(), &end);
    return *end == 0 && errno == 0 && *v == *v && *v - *v == 0;
}
inline bool Integer(const std::string& s, long* v) {
    if (s.empty()) return false;
    char* end;
    errno = 0;
    *v = strtol(s.c_str(), &end, 10);
    return *end == 0 && errno == 0;
}

inline bool ReadFile(const std::string& path, std::string* out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream ss;
    ss << in.rdbuf();
    *out = ss.str();
    return !in.bad();
}

inline bool ReadFile(const std::string& path, std::vector<u8>* out) {
    std::string s;
    if (!ReadFile(path, &s)) return false;
    out->assign(s.begin(), s.end());
    return true;
}

// The compilers' inputs as {path, text} sources; false, with a line naming it, at one that cannot be read.
template <class Source>
bool ReadSources(const std::vector<std::string>& paths, std::vector<Source>* sources) {
    for (const std::string& path : paths) {
        sources->push_back({path, ""});
        if (!ReadFile(path, &sources->back().text)) {
            fprintf(stderr, "%s: error: cannot read the file\n", path.c_str());
            return false;
        }
    }
    return true;
}

// Writes the bytes beside the file and renames them over it; every step checked.
inline bool WriteFile(const std::string& path, const void* data, size_t size) {
    std::string tmp = path + ".tmp";
    FILE* f = fopen(tmp.c_str(), "wb");
    if (!f) {
        fprintf(stderr, "cannot create %s\n", tmp.c_str());
        return false;
    }
    bool ok = size == 0 || fwrite(data, 1, size, f) == size;
    if (fclose(f) != 0) ok = false;
    if (!ok || rename(tmp.c_str(), path.c_str()) != 0) {
        fprintf(stderr, "writing %s failed\n", path.c_str());
        remove(tmp.c_str());
        return false;
    }
    return true;
}

inline bool WriteFile(const std::string& path, const std::vector<u8>& bytes) {
    return WriteFile(path, bytes.data(), bytes.size());
}

}  // namespace tooltext
