// Calls a primitive as the interpreter does: argument words in push order with their tags, the
// results read back from the evaluation stack with theirs.
#pragma once
#include <gtest/gtest.h>
#include <bit>
#include <cmath>
#include <initializer_list>
#include <cstdio>
#include <string>
#include <vector>
#include "script/pc.h"

namespace cinder {

struct PrimArg {
    u32 word, tag;
};
inline PrimArg F(f32 v) { return {std::bit_cast<u32>(v), PCV_FLOAT}; }
inline PrimArg I(i32 v) { return {(u32)v, PCV_INT}; }
inline PrimArg E(i32 v) { return {(u32)v, PCV_ACTOR}; }
inline PrimArg S(i32 v) { return {(u32)v, PCV_STRING}; }

struct PrimResult {
    std::vector<u32> words, tags;
    size_t size() const { return words.size(); }
    bool empty() const { return words.empty(); }
    f32 Float(size_t i) const { return std::bit_cast<f32>(words.at(i)); }
    i32 Int(size_t i) const { return (i32)words.at(i); }
};

// Runs the primitive on an empty stack; returns what it pushed.
inline PrimResult CallPrim(PC_PrimFunc fn, const std::vector<PrimArg>& args) {
    std::vector<u32> words, tags;
    for (const PrimArg& x : args) {
        words.push_back(x.word);
        tags.push_back(x.tag);
    }
    pc_estk->count = 0;
    fn((i32)args.size(), words.data(), tags.data());
    PrimResult r;
    r.words.assign(pc_estk->value, pc_estk->value + pc_estk->count);
    r.tags.assign(pc_estk->tag, pc_estk->tag + pc_estk->count);
    return r;
}

// The words only, for comparing with a written-out list.
inline std::vector<u32> Call(PC_PrimFunc fn, std::initializer_list<PrimArg> args) {
    return CallPrim(fn, std::vector<PrimArg>(args)).words;
}

// A primitive that pushes one float.
inline f32 CallF(PC_PrimFunc fn, std::initializer_list<PrimArg> args) {
    PrimResult r = CallPrim(fn, std::vector<PrimArg>(args));
    EXPECT_EQ(r.size(), 1u);
    if (r.size() != 1) return NAN;
    EXPECT_EQ(r.tags[0], (u32)PCV_FLOAT);
    return r.Float(0);
}

// A value as text for a recorded call: floats with %g, strings by their text, the rest as integers.
inline std::string PrimWordText(u32 word, u32 tag) {
    char buf[48];
    if (tag == PCV_FLOAT) snprintf(buf, sizeof buf, "%g", std::bit_cast<f32>(word));
    else if (tag == PCV_STRING) snprintf(buf, sizeof buf, "%s", PC_GetString((i32)word));
    else snprintf(buf, sizeof buf, "%d", (i32)word);
    return buf;
}

// A primitive that records "name arg arg ..." into calls, bound in place of a real one.
template <const char* NAME, std::vector<std::string>* CALLS>
void RecordPrim(i32 argc, u32* words, u32* tags) {
    std::string s = NAME;
    for (i32 i = 0; i < argc; i++) s += " " + PrimWordText(words[i], tags[i]);
    CALLS->push_back(s);
}

}  // namespace cinder
