// Movies: our reader of AVI files (one 8-bit video stream, uncompressed or RLE8, and one PCM audio
// stream), its two decoders, and the player that paces pictures and sound by the clock.
#pragma once
#include <vector>
#include "core/types.h"
#include "platform/plat_audio.h"

constexpr i32 AVI_MAX_SIDE = 1024;
constexpr i32 AVI_MAX_FILE = 256 << 20;   // a movie is read whole when it opens

struct AviVideoInfo {
    u32 rate, scale, length, initialFrames, suggestedBuffer;
    i32 width, height;   // the picture is stored bottom-up
    u32 compression;     // AVI_RGB or AVI_RLE8
    u8 palette[1024];    // red, green, blue, 0
};
enum : u32 { AVI_RGB = 0, AVI_RLE8 = 1 };

struct AviAudioInfo {
    u16 formatTag, channels;
    u32 samplesPerSec, avgBytesPerSec;
    u16 blockAlign, bits;
    u32 initialFrames;
};

struct AviChunk {
    u32 offset, size;   // of the data, in the file image
};

struct AviFile {
    AviVideoInfo video;
    AviAudioInfo audio;
    bool hasVideo, hasAudio;
    std::vector<AviChunk> frames;        // one per video frame (an empty chunk repeats the picture)
    std::vector<AviChunk> audioChunks;
    u32 audioBytes;
};

// Reads the headers and the frame index of a file image; every size is checked against its chunk and
// the image. False with a reason when the file cannot be played.
bool AVI_Parse(const u8* image, u32 size, AviFile* out, const char** why);
// Decode one frame into a width x height picture (bottom-up rows of width bytes). An uncompressed frame
// must hold every row (4-byte aligned); RLE8 draws over the previous picture and never writes outside it.
bool AVI_DecodeRaw8(const u8* in, u32 size, i32 width, i32 height, u8* out);
bool AVI_DecodeRle8(const u8* in, u32 size, i32 width, i32 height, u8* out);
// Copies bytes of the audio stream from a byte offset; what lies past the stream's end is silence.
void AVI_ReadAudio(const u8* image, const AviFile& file, u32 offset, u8* dst, u32 bytes);

// The clock movies run by (milliseconds); tests put their own in its place, null restores the platform's.
typedef u32 (*AviClockFn)();
void AVI_SetClock(AviClockFn fn);

class AviPlayer {
public:
    explicit AviPlayer(const char* fileName);
    ~AviPlayer() { Destroy(); }
    AviPlayer(const AviPlayer&) = delete;
    AviPlayer& operator=(const AviPlayer&) = delete;
    void Destroy();
    void Start();
    // The picture due now (its last row, with a negative pitch), or null when none is new or the movie is over.
    const u8* GetFrame(i32* width, i32* height, i32* pitch);
    void Stop();

    i32 playing = 0;
    i32 frame = 0;
    i32 frameCount = 0;
    i32 lastFrame = -1;
    u32 fps = 0;
    u32 msPerFrame = 0;
    u32 startTime = 0;
    std::vector<u8> image;   // the whole file
    AviFile file{};
    std::vector<u8> outBuffer;
    i32 outPitch = 0;
    u8 palette[1024] = {};
    PlatSound soundBuffer = PLAT_NOSOUND;
    i32 soundPlaying = 0;
    u32 audioBlockBytes = 0;
    u32 audioBlock = 0;
    i32 audioLead = 0;
    i32 ok = 0;
    // What was done, for the curious and the tests.
    i32 framesDecoded = 0;
    i32 audioBlocksWritten = 0;

private:
    bool Setup(const char** why);
    void Decode();
    void Close();
    bool audioOpened = false;
    std::vector<u8> block;
};
