// Sequence files built in memory for the tests: the tables as plain lists, written in the file's
// layout, with the header's words open to damage.
#pragma once
#include <string>
#include <vector>
#include "core/bytes.h"
#include "game/game.h"

namespace seqtest {

struct Sound {
    std::string name;
    u8 priority, instances, flags;
};

struct Frame {
    i32 sprite = 0, picture = 0, sound = -1, next = -1;
    f32 duration = 1;
    u16 flags = 0;
    i16 event = 0;
};

struct File {
    i32 version = SEQ_VERSION;
    std::vector<Sound> sounds;
    std::vector<std::string> sprites;
    std::vector<std::pair<std::string, i32>> anims;
    std::vector<Frame> frames;

    // The header's words by index; the offsets and counts are filled in by Bytes.
    std::vector<u8> Bytes() const {
        ByteWriter w;
        BW_Zeros(&w, SEQ_HEADERSIZE);
        BW_PatchU32(&w, 4, (u32)version);
        BW_PatchU32(&w, 8, BW_Pos(&w));
        BW_PatchU32(&w, 12, (u32)sounds.size());
        for (const Sound& s : sounds) {
            BW_Name(&w, s.name.c_str());
            BW_U8(&w, s.priority);
            BW_U8(&w, s.instances);
            BW_U8(&w, s.flags);
        }
        BW_PatchU32(&w, 20, BW_Pos(&w));
        BW_PatchU32(&w, 24, (u32)sprites.size());
        for (const std::string& s : sprites) BW_Name(&w, s.c_str());
        BW_PatchU32(&w, 32, BW_Pos(&w));
        BW_PatchU32(&w, 36, (u32)anims.size());
        for (const auto& a : anims) {
            BW_Name(&w, a.first.c_str());
            BW_I32(&w, a.second);
        }
        BW_PatchU32(&w, 44, BW_Pos(&w));
        BW_PatchU32(&w, 48, (u32)frames.size());
        for (const Frame& f : frames) {
            BW_I32(&w, f.sprite);
            BW_I32(&w, f.picture);
            BW_I32(&w, f.sound);
            BW_I32(&w, f.next);
            BW_F32(&w, f.duration);
            BW_U16(&w, f.flags);
            BW_U16(&w, (u16)f.event);
        }
        return w.data;
    }
};

inline void SetWord(std::vector<u8>* bytes, u32 at, u32 v) {
    for (int i = 0; i < 4; i++) (*bytes)[at + i] = (u8)(v >> (8 * i));
}
inline u32 Word(const std::vector<u8>& bytes, u32 at) {
    return (u32)bytes[at] | (u32)bytes[at + 1] << 8 | (u32)bytes[at + 2] << 16 | (u32)bytes[at + 3] << 24;
}

// Animations of the fixture, by index.
enum { WALK, BLINK, SPIN, PAIR, HOLD };

// Two sounds, one sprite and 23 frames: walk 10 -> 11 -> end (frame 10 posts event 9 and sound 1,
// frame 11 event 3, which posts nothing, and sound 0); blink 12 (no duration) -> 13 -> end; spin
// 20 -> 21 -> 22 -> 20; pair 14 -> 15 -> end; hold 19 -> 19. The other frames end at once.
inline File Fixture() {
    File f;
    f.sounds = {{"Shot", 2, 3, 0}, {"step", 8, 1, 1}};
    f.sprites = {"figure"};
    f.anims = {{"walk", 10}, {"Blink", 12}, {"spin", 20}, {"pair", 14}, {"hold", 19}};
    f.frames.resize(23);
    for (i32 i = 0; i < 23; i++) f.frames[(size_t)i].picture = i;
    f.frames[10] = {0, 1, 1, 11, 0.1f, 0, 9};
    f.frames[11] = {0, 2, 0, -1, 0.1f, 0, 3};
    f.frames[12] = {0, 3, -1, 13, 0, 0, 0};
    f.frames[13] = {0, 4, -1, -1, 0.5f, 0, 0};
    f.frames[14] = {0, 5, -1, 15, 0.2f, 0, 0};
    f.frames[15] = {0, 6, -1, -1, 0.2f, 0, 0};
    f.frames[19] = {-1, 0, -1, 19, 0.5f, 0, 0};
    f.frames[20] = {0, 7, -1, 21, 0.1f, 0, 0};
    f.frames[21] = {0, 8, -1, 22, 0.1f, 0, 0};
    f.frames[22] = {0, 9, -1, 20, 0.1f, 0, 0};
    return f;
}

}  // namespace seqtest
