// Fuzzes the movie reader, both decoders and the player: a file the reader takes has every frame
// decoded with its own decoder and the other one, and its sound read; the raw input is also decoded
// directly; and the player opens the file as a movie event does and plays it on a stepped clock.
#include "fuzz_support.h"
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>
#include "display/vid_avi.h"

static u32 g_Now;
static u32 FuzzClock() { return g_Now; }

// The player's set-up sizes its picture and sound buffers from the header: it runs as the game runs it.
static void Play(const uint8_t* data, size_t size) {
    static std::string path;
    if (path.empty()) {
        setenv("SDL_AUDIODRIVER", "dummy", 0);
        FuzzStartCore("fuzz_avi");
        std::string home;
        path = FuzzWorkDir("fuzz_avi", &home) + "/m.avi";
        AVI_SetClock(FuzzClock);
    }
    FuzzWriteFile(path, data, size);
    g_Now = 1000;
    AviPlayer player(path.c_str());
    if (!player.ok) return;
    player.Start();
    i32 w, h, pitch;
    for (i32 step = 0; step < 64 && player.playing; step++) {
        g_Now += player.msPerFrame;
        player.GetFrame(&w, &h, &pitch);
    }
    player.Stop();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    Play(data, size);
    // Copied, so a read past the input is a read past a heap block the sanitizer sees.
    std::vector<uint8_t> image(data, data + size);
    AviFile file;
    const char* why = nullptr;
    if (AVI_Parse(image.data(), (uint32_t)image.size(), &file, &why)) {
        std::vector<uint8_t> pic((size_t)file.video.width * file.video.height);
        for (const AviChunk& c : file.frames) {
            if (c.offset > image.size() || c.size > image.size() - c.offset) __builtin_trap();
            AVI_DecodeRle8(image.data() + c.offset, c.size, file.video.width, file.video.height, pic.data());
            AVI_DecodeRaw8(image.data() + c.offset, c.size, file.video.width, file.video.height, pic.data());
        }
        for (const AviChunk& c : file.audioChunks)
            if (c.offset > image.size() || c.size > image.size() - c.offset) __builtin_trap();
        uint8_t block[1024];
        AVI_ReadAudio(image.data(), file, size ? data[0] * 37u : 0, block, sizeof block);
    }
    // The decoders on the input itself, at a size taken from its first bytes.
    if (size >= 2) {
        int32_t w = 1 + data[0] % 64, h = 1 + data[1] % 64;
        std::vector<uint8_t> pic((size_t)w * h);
        AVI_DecodeRle8(image.data() + 2, (uint32_t)size - 2, w, h, pic.data());
        AVI_DecodeRaw8(image.data() + 2, (uint32_t)size - 2, w, h, pic.data());
    }
    return 0;
}
