// Fixtures for the audio tests: WAV and MDS images built in memory, and the audio driver choice.
#pragma once
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#include "core/types.h"
#include "platform/plat_midi.h"

namespace audiotest {

inline void Put16(std::vector<u8>* b, u32 v) {
    b->push_back((u8)v);
    b->push_back((u8)(v >> 8));
}
inline void Put32(std::vector<u8>* b, u32 v) {
    Put16(b, v & 0xFFFF);
    Put16(b, v >> 16);
}
inline void PutTag(std::vector<u8>* b, const char* tag) {
    for (i32 i = 0; i < 4; i++) b->push_back((u8)tag[i]);
}

struct WavFields {
    u32 rate = 11025;
    u16 channels = 1, bits = 8, tag = 1;
    bool extraChunk = false;   // a LIST chunk before the data
    i32 dataSizeDelta = 0;     // added to the data chunk's declared size
};

inline std::vector<u8> Wav(const std::vector<u8>& data, const WavFields& s = {}) {
    std::vector<u8> b;
    PutTag(&b, "RIFF");
    Put32(&b, 0);
    PutTag(&b, "WAVE");
    PutTag(&b, "fmt ");
    Put32(&b, 16);
    Put16(&b, s.tag);
    Put16(&b, s.channels);
    Put32(&b, s.rate);
    u32 align = s.channels * s.bits / 8u;
    Put32(&b, s.rate * align);
    Put16(&b, align);
    Put16(&b, s.bits);
    if (s.extraChunk) {
        PutTag(&b, "LIST");
        Put32(&b, 3);
        b.insert(b.end(), {'a', 'b', 'c', 0});   // odd length, padded
    }
    PutTag(&b, "data");
    Put32(&b, (u32)((i32)data.size() + s.dataSizeDelta));
    b.insert(b.end(), data.begin(), data.end());
    u32 riff = (u32)b.size() - 8;
    memcpy(&b[4], &riff, 4);
    return b;
}

// n samples of one 8-bit value.
inline std::vector<u8> Flat(size_t n, u8 value) { return std::vector<u8>(n, value); }

struct Ev {
    u32 delta;
    u32 event;
};
inline u32 NoteOn(u32 ch, u32 key, u32 vel) { return PMEV_SHORTMSG << 24 | vel << 16 | key << 8 | (0x90 | ch); }
inline u32 NoteOff(u32 ch, u32 key) { return PMEV_SHORTMSG << 24 | key << 8 | (0x80 | ch); }
inline u32 Nop() { return PMEV_NOP << 24; }

struct MdsFields {
    u32 timeDiv = 96;
    u32 maxBuffer = 1024;
    u32 flags = 0;
    i32 countDelta = 0;   // added to the declared buffer count
};

inline std::vector<u8> Mds(const std::vector<std::vector<Ev>>& blocks, const MdsFields& s = {}) {
    std::vector<u8> b;
    PutTag(&b, "RIFF");
    Put32(&b, 0);
    PutTag(&b, "MIDS");
    PutTag(&b, "fmt ");
    Put32(&b, 12);
    Put32(&b, s.timeDiv);
    Put32(&b, s.maxBuffer);
    Put32(&b, s.flags);
    PutTag(&b, "data");
    Put32(&b, 0);
    Put32(&b, (u32)((i32)blocks.size() + s.countDelta));
    for (const auto& blk : blocks) {
        Put32(&b, 0);
        Put32(&b, (u32)blk.size() * 12);
        for (const Ev& e : blk) {
            Put32(&b, e.delta);
            Put32(&b, 0);
            Put32(&b, e.event);
        }
    }
    return b;
}

// The tests run on the dummy driver unless the caller chose one (ctest sets it too).
inline void UseDummyAudio() { setenv("SDL_AUDIODRIVER", "dummy", 0); }

inline bool WriteFile(const std::string& path, const std::vector<u8>& bytes) {
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return fclose(f) == 0 && ok;
}

}  // namespace audiotest
