// Argument access for the primitives of the spawning, finding, trace, actor and damage sets. An
// argument the call did not pass reads as 0 (or no actor), so that an object file giving a primitive
// fewer arguments than it takes never reads past the words the interpreter handed over.
#pragma once
#include <bit>
#include "core/mathlib.h"
#include "game/game.h"
#include "script/pc.h"

struct PC_Args {
    i32 argc;
    const u32* argv;
    const u32* tags;

    bool Has(i32 i) const { return i >= 0 && i < argc; }
    u32 Tag(i32 i) const { return Has(i) ? tags[i] : 0; }
    u32 Word(i32 i) const { return Has(i) ? argv[i] : 0; }
    // A float parameter takes an integer word converted; an integer one a float word rounded.
    f32 F(i32 i) const {
        if (!Has(i)) return 0.0f;
        return tags[i] == PCV_FLOAT ? std::bit_cast<f32>(argv[i]) : (f32)(i32)argv[i];
    }
    i32 I(i32 i) const {
        if (!Has(i)) return 0;
        return tags[i] == PCV_FLOAT ? FloatToInt32(std::bit_cast<f32>(argv[i])) : (i32)argv[i];
    }
    // Actor arguments are not range-tested by the scripts: one outside the pool names no actor.
    Actor* E(i32 i) const {
        const i32 n = I(i);
        return a_ActorPool && n >= 0 && n < MAX_ACTORS ? &a_ActorPool[n] : nullptr;
    }
};

// A primitive's arguments as A.
#define ARGS const PC_Args A{argc, argv, tags}

inline Actor* PC_SelfActor() {
    return a_ActorPool && pc_CurrentActor >= 0 && pc_CurrentActor < MAX_ACTORS ? &a_ActorPool[pc_CurrentActor]
                                                                                : nullptr;
}

// Values the stack still has room for.
inline i32 PC_StackRoom() { return pc_estk ? PC_ESTKSIZE - pc_estk->count : 0; }

// The pitch from one point to another as pitchToActor measures it: 0 on one level, +-pi/2 straight
// up or down, else the angle above the horizontal in [0, pi/2] and, going down, 2 pi minus it (or
// its negative when negateBelow is set).
f32 PC_PitchBetween(const f32 from[3], const f32 to[3], bool negateBelow);

// Pushes a word with the tag given, bit for bit (a float's bits never pass through float arithmetic).
inline void PC_PushRaw(u32 word, u32 tag) {
    const i32 at = pc_estk ? pc_estk->count : -1;
    PC_PushInt((i32)word);
    if (at >= 0 && pc_estk->count == at + 1) pc_estk->tag[at] = tag;
}

// The text of a notePrint call: its pieces (the arguments after the seconds and the colour) in
// order, cut at PC_NOTETEXT characters.
constexpr i32 PC_NOTETEXT = 239;
void PC_NoteText(i32 argc, const u32* argv, const u32* tags, char out[PC_NOTETEXT + 1]);
