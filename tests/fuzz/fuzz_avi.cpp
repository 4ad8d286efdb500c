// Fuzzes the movie reader and both decoders: a file the reader takes has every frame decoded with
// its own decoder and the other one, and its sound read; the raw input is also decoded directly.
#include "fuzz_support.h"
#include <cstdint>
#include <vector>
#include "display/vid_avi.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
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
