/*
 * Reads an AVI movie held in memory and plays its 8-bit pictures and PCM sound against a
 * millisecond clock. AVI_Parse walks the RIFF chunks and fills an AviFile with the formats and
 * with chunk offsets into the image, so the image has to stay alive as long as the offsets are
 * used. AviPlayer's constructor loads the movie and prepares it through Setup; after Start the
 * caller polls GetFrame, which picks a frame by elapsed time and has Decode produce it. Sound goes
 * in frame-long blocks into a looping buffer.
 */
#include "display/vid_avi.h"
#include <cstring>
#include "core/bytes.h"
#include "core/console.h"
#include "core/error.h"
#include "core/res.h"
#include "platform/platform.h"

// Shared by all players. Start and GetFrame both read it and subtract, so changing it while a
// movie plays mixes the times of two clocks.
static AviClockFn avi_Clock = PLAT_Milliseconds;

// Null puts the platform clock back.
void AVI_SetClock(AviClockFn fn) { avi_Clock = fn ? fn : PLAT_Milliseconds; }

// ---- Reader ----------------------------------------------------------------------------------------
namespace {

// The first character lands in the low byte, as the file's little-endian ids read: "00dc" becomes
// 0x63643030, so id >> 16 holds the two type letters and the low half the stream digits.
constexpr u32 FourCC(const char* s) { return (u32)(u8)s[0] | (u32)(u8)s[1] << 8 | (u32)(u8)s[2] << 16 | (u32)(u8)s[3] << 24; }
// Limits the video and the audio chunk list separately.
constexpr u32 MAX_FRAMES = 1u << 20;

// State of one AVI_Parse call. The stream numbers stay -1 and the list positions 0 until the
// matching part is found; positions are offsets into image, which is only borrowed.
struct Parse {
    const u8* image;
    u32 size;
    AviFile* out;
    i32 streams = 0;
    i32 videoStream = -1, audioStream = -1;
    u32 moviStart = 0, moviEnd = 0;   // data of the movi list (after its type)
    bool haveMovi = false;
    u32 idxStart = 0, idxSize = 0;
    bool haveIdx = false;
    const char* why = nullptr;
    // Keeps the first reason and returns false, so a caller can return the result directly. Once
    // why is set the file is refused, even if a later step succeeds.
    bool Fail(const char* w) {
        if (!why) why = w;
        return false;
    }
};

// The stream number of a movi chunk id ("00dc", "01wb"), or -1.
i32 StreamOf(u32 id) {
    u8 a = (u8)id, b = (u8)(id >> 8);
    if (a < '0' || a > '9' || b < '0' || b > '9') return -1;
    return (a - '0') * 10 + (b - '0');
}

bool ReadStreamList(Parse& p, ByteReader list) {
    u32 type = 0;
    // Each stream list takes a number, also one of a kind that is not played, because movi chunk
    // ids count all streams in header order: the second list owns "01wb".
    i32 index = p.streams++;
    bool haveHeader = false;
    AviVideoInfo v{};
    AviAudioInfo a{};
    u32 initial = 0, scale = 0, rate = 0, length = 0, suggested = 0;
    while (BR_Left(&list) >= 8) {
        u32 id = BR_U32(&list), size = BR_U32(&list);
        if (!BR_Has(&list, size)) return p.Fail("stream chunk runs past its list");
        ByteReader c = BR_Sub(&list, size);
        // Chunks are padded to an even length and the pad byte is not part of size. A pad missing
        // at the very end is tolerated.
        if (size & 1) BR_Skip(&list, BR_Left(&list) ? 1 : 0);
        if (id == FourCC("strh")) {
            type = BR_U32(&c);
            BR_Skip(&c, 4 + 4 + 2 + 2);   // handler, flags, priority, language
            initial = BR_U32(&c);
            scale = BR_U32(&c);
            rate = BR_U32(&c);
            BR_Skip(&c, 4);   // start
            length = BR_U32(&c);
            suggested = BR_U32(&c);
            if (!c.ok) return p.Fail("stream header too short");
            haveHeader = true;
        } else if (id == FourCC("strf")) {
            // The format's layout depends on the type from the stream header, so the header has to
            // come first.
            if (!haveHeader) return p.Fail("stream format before its header");
            // The first video stream wins; later ones are passed over without being checked.
            if (type == FourCC("vids") && p.videoStream < 0) {
                u32 hdr = BR_U32(&c);
                v.width = BR_I32(&c);
                v.height = BR_I32(&c);
                BR_Skip(&c, 2);   // planes
                u16 bits = BR_U16(&c);
                v.compression = BR_U32(&c);
                BR_Skip(&c, 12);   // image size, resolution
                u32 used = BR_U32(&c);
                BR_Skip(&c, 4);
                // One test of c.ok covers all the reads above. The header's own length is checked
                // as well, since the seek to the palette relies on it.
                if (!c.ok || hdr < 40 || hdr > size) return p.Fail("video format too short");
                if (bits != 8 || (v.compression != AVI_RGB && v.compression != AVI_RLE8))
                    return p.Fail("video is not 8-bit uncompressed or RLE8");
                // Height must be positive, so rows are stored bottom-up; GetFrame depends on that
                // when it returns the last row.
                if (v.width <= 0 || v.height <= 0 || v.width > AVI_MAX_SIDE || v.height > AVI_MAX_SIDE)
                    return p.Fail("picture size out of range");
                BR_Seek(&c, hdr);
                // A count of 0 means the full 256 entries, and larger counts are cut to what the
                // palette holds.
                u32 colors = used == 0 || used > 256 ? 256 : used;
                for (u32 i = 0; i < colors; i++) {
                    // The file stores blue, green, red and a spare byte; the palette keeps red
                    // first, still four bytes apart.
                    u8 b = BR_U8(&c), g = BR_U8(&c), r = BR_U8(&c);
                    BR_U8(&c);
                    v.palette[i * 4] = r;
                    v.palette[i * 4 + 1] = g;
                    v.palette[i * 4 + 2] = b;
                }
                if (!c.ok) return p.Fail("palette runs past the video format");
                v.rate = rate;
                v.scale = scale;
                v.length = length;
                v.initialFrames = initial;
                v.suggestedBuffer = suggested;
                p.out->video = v;
                p.out->hasVideo = true;
                p.videoStream = index;
            } else if (type == FourCC("auds") && p.audioStream < 0) {
                a.formatTag = BR_U16(&c);
                a.channels = BR_U16(&c);
                a.samplesPerSec = BR_U32(&c);
                a.avgBytesPerSec = BR_U32(&c);
                a.blockAlign = BR_U16(&c);
                a.bits = BR_U16(&c);
                if (!c.ok) return p.Fail("audio format too short");
                // These tests leave blockAlign at 1, 2 or 4, so Setup can divide by it.
                if (a.formatTag != 1 || (a.channels != 1 && a.channels != 2) || (a.bits != 8 && a.bits != 16) ||
                    a.blockAlign != a.channels * a.bits / 8 || a.samplesPerSec < PLAT_FREQ_MIN ||
                    a.samplesPerSec > PLAT_FREQ_MAX)
                    return p.Fail("audio is not 8- or 16-bit PCM");
                // The player sizes its sound buffers from the byte rate: it must be the PCM rate
                // (within a sixteenth), not whatever the header claims.
                const u32 pcm = a.samplesPerSec * a.blockAlign;
                // Example: 16-bit mono at 22050 Hz gives 44100 bytes per second and a sixteenth of
                // 2756, so 41344 to 46856 are accepted.
                if (a.avgBytesPerSec < pcm - pcm / 16 || a.avgBytesPerSec > pcm + pcm / 16)
                    return p.Fail("audio byte rate is not its sample rate times its block size");
                a.initialFrames = initial;
                p.out->audio = a;
                p.out->hasAudio = true;
                p.audioStream = index;
            }
        }
    }
    return true;
}

bool ReadHeaderList(Parse& p, ByteReader list) {
    while (BR_Left(&list) >= 8) {
        u32 id = BR_U32(&list), size = BR_U32(&list);
        if (!BR_Has(&list, size)) return p.Fail("header chunk runs past its list");
        ByteReader c = BR_Sub(&list, size);
        if (size & 1) BR_Skip(&list, BR_Left(&list) ? 1 : 0);
        // Header chunks other than stream lists are skipped. The type is read from c first, so
        // ReadStreamList starts at the list's first chunk.
        if (id == FourCC("LIST") && size >= 4 && BR_U32(&c) == FourCC("strl") && !ReadStreamList(p, c)) return false;
    }
    return true;
}

// Adds a movi chunk of a stream we play.
bool AddChunk(Parse& p, u32 id, u32 offset, u32 size) {
    i32 s = StreamOf(id);
    // Ids without a stream number are ignored, not refused. Past this point s is at least 0, so it
    // cannot match a stream that is absent and still -1.
    if (s < 0) return true;
    AviFile& f = *p.out;
    if (s == p.videoStream && ((id >> 16) == ('d' | 'c' << 8) || (id >> 16) == ('d' | 'b' << 8))) {
        if (f.frames.size() >= MAX_FRAMES) return p.Fail("too many frames");
        f.frames.push_back({offset, size});
    } else if (s == p.audioStream && (id >> 16) == ('w' | 'b' << 8)) {
        if (f.audioChunks.size() >= MAX_FRAMES) return p.Fail("too many audio chunks");
        // Added in 64 bits so the sum cannot wrap before the test; the total stays within a signed
        // 32-bit value.
        if (f.audioBytes + (u64)size > 0x7FFFFFFF) return p.Fail("audio too long");
        f.audioChunks.push_back({offset, size});
        f.audioBytes += size;
    }
    return true;
}

// Collects chunks in file order. The reader starts at the beginning of the image, not of the list,
// so r.pos is directly the offset that AddChunk stores. Nested lists are entered whatever their
// type, at most two levels below the movi list.
bool WalkMovi(Parse& p, u32 start, u32 end, i32 depth) {
    ByteReader r = BR_Reader(p.image, end);
    BR_Seek(&r, start);
    while (BR_Left(&r) >= 8) {
        u32 id = BR_U32(&r), size = BR_U32(&r);
        u32 at = r.pos;
        if (!BR_Has(&r, size)) return p.Fail("movie chunk runs past its list");
        if (id == FourCC("LIST")) {
            if (depth > 1 || size < 4) return p.Fail("unexpected list in the movie data");
            if (!WalkMovi(p, at + 4, at + size, depth + 1)) return false;
        } else if (!AddChunk(p, id, at, size)) {
            return false;
        }
        BR_Skip(&r, size);
        if ((size & 1) && BR_Left(&r)) BR_Skip(&r, 1);
    }
    return true;
}

// The index, when every entry names a chunk that is there; offsets count from the movi list's type.
bool ReadIndex(Parse& p) {
    u32 count = p.idxSize / 16;
    ByteReader r = BR_Reader(p.image + p.idxStart, p.idxSize);
    // Position of the movi type itself: an entry with offset 4 names the chunk at moviStart, the
    // first in the list.
    u32 base = p.moviStart - 4;
    AviFile& f = *p.out;
    for (u32 i = 0; i < count; i++) {
        u32 id = BR_U32(&r);
        BR_U32(&r);   // flags
        u32 off = BR_U32(&r), size = BR_U32(&r);
        u64 at = (u64)base + off;
        // Such an entry names a list, whose header carries the id LIST, so the comparison below
        // would reject the whole index.
        if (id == FourCC("rec ")) continue;
        // The sums are made in 64 bits, so a huge offset or size fails here and does not wrap
        // round into the list.
        if (at + 8 > p.moviEnd || at + 8 + size > p.moviEnd) return false;
        u32 hid, hsize;
        std::memcpy(&hid, p.image + at, 4);
        std::memcpy(&hsize, p.image + at + 4, 4);
        if (hid != id || hsize != size) return false;
        // Skips the 8-byte chunk header, which gives the same data offset as WalkMovi.
        if (!AddChunk(p, id, (u32)at + 8, size)) return false;
    }
    return r.ok && !f.frames.empty();
}

}  // namespace

// Resets out first and writes why only on failure. The movie data is noted during the walk and
// read afterwards, when the stream numbers that AddChunk compares with are known.
bool AVI_Parse(const u8* image, u32 size, AviFile* out, const char** why) {
    *out = AviFile{};
    Parse p{image, size, out};
    ByteReader r = BR_Reader(image, size);
    u32 riff = BR_U32(&r), riffSize = BR_U32(&r), form = BR_U32(&r);
    if (!r.ok || riff != FourCC("RIFF") || form != FourCC("AVI ")) {
        *why = "not an AVI file";
        return false;
    }
    // The 12 bytes read above guarantee that size - 8 does not wrap.
    if (riffSize < 4 || riffSize > size - 8) {
        *why = "file shorter than its RIFF size";
        return false;
    }
    // Bounded by the RIFF size, so bytes after the RIFF chunk are not looked at.
    ByteReader body = BR_Reader(image, 8 + riffSize);
    BR_Seek(&body, 12);
    bool okSoFar = true;
    while (okSoFar && BR_Left(&body) >= 8) {
        u32 id = BR_U32(&body), csize = BR_U32(&body);
        u32 at = body.pos;
        if (!BR_Has(&body, csize)) {
            okSoFar = p.Fail("chunk runs past the file");
            break;
        }
        ByteReader c = BR_Sub(&body, csize);
        if ((csize & 1) && BR_Left(&body)) BR_Skip(&body, 1);
        if (id == FourCC("LIST") && csize >= 4) {
            u32 type = BR_U32(&c);
            if (type == FourCC("hdrl"))
                okSoFar = ReadHeaderList(p, c);
            else if (type == FourCC("movi") && !p.haveMovi) {
                p.haveMovi = true;
                p.moviStart = at + 4;
                p.moviEnd = at + csize;
            }
        } else if (id == FourCC("idx1") && !p.haveIdx) {
            p.haveIdx = true;
            p.idxStart = at;
            p.idxSize = csize;
        }
    }
    if (okSoFar && !p.why) {
        if (!out->hasVideo) p.Fail("no video stream");
        else if (!p.haveMovi) p.Fail("no movie data");
    }
    if (!p.why) {
        bool indexed = false;
        if (p.haveIdx) {
            indexed = ReadIndex(p);
            if (!indexed) {
                // ReadIndex may have added chunks before it met a bad entry; without clearing, the
                // walk below would list them twice.
                out->frames.clear();
                out->audioChunks.clear();
                out->audioBytes = 0;
            }
        }
        // A limit exceeded while reading the index has already set why, so the file is still
        // refused after this walk.
        if (!indexed) WalkMovi(p, p.moviStart, p.moviEnd, 0);
        if (!p.why && out->frames.empty()) p.Fail("no video frames");
    }
    if (p.why) {
        *why = p.why;
        return false;
    }
    return true;
}

// ---- Decoders --------------------------------------------------------------------------------------
bool AVI_DecodeRaw8(const u8* in, u32 size, i32 width, i32 height, u8* out) {
    if (width <= 0 || height <= 0) return false;
    // Stored rows are padded to a multiple of 4 bytes while out is packed: a width of 5 reads 8
    // bytes per row and writes 5.
    u32 stride = ((u32)width + 3) & ~3u;
    if ((u64)stride * (u32)height > size) return false;
    for (i32 y = 0; y < height; y++) std::memcpy(out + (size_t)y * width, in + (size_t)y * stride, (size_t)width);
    return true;
}

// Pixels that the data skips keep their value, so out has to hold the previous picture on entry.
// The bytes 3, 7 write three pixels of 7; 0, 3 announces three literal bytes followed by a pad
// byte.
bool AVI_DecodeRle8(const u8* in, u32 size, i32 width, i32 height, u8* out) {
    if (width <= 0 || height <= 0) return false;
    ByteReader r = BR_Reader(in, size);
    i32 x = 0, y = 0;
    while (BR_Left(&r) >= 2) {
        u8 count = BR_U8(&r), value = BR_U8(&r);
        if (count) {
            // A run; the part past the row's end is dropped.
            if (y < height)
                for (i32 i = 0; i < count && x < width; i++) out[(size_t)y * width + x++] = value;
            continue;
        }
        if (value == 0) {   // end of line
            x = 0;
            y++;
        } else if (value == 1) {   // end of picture
            return true;
        } else if (value == 2) {   // move right and up
            x += BR_U8(&r);
            y += BR_U8(&r);
            if (x > width) x = width;   // the rest of the row is skipped too
        } else {   // literal bytes, padded to an even count
            const u8* lit = BR_Ptr(&r, value);
            if (!lit) return false;
            if (y < height)
                for (i32 i = 0; i < value && x < width; i++) out[(size_t)y * width + x++] = lit[i];
            if (value & 1) BR_Skip(&r, BR_Left(&r) ? 1 : 0);
        }
        // A picture may end by running out of rows instead of by its end code.
        if (y >= height) return r.ok;
    }
    return r.ok;
}

// Treats the audio chunks as one continuous stream. With chunks of 1000 and 500 bytes, offset 900
// and 300 bytes wanted, it copies 100 from the first and 200 from the second. What lies past the
// last chunk is filled with silence.
void AVI_ReadAudio(const u8* image, const AviFile& file, u32 offset, u8* dst, u32 bytes) {
    // Unsigned 8-bit samples rest at 0x80, signed 16-bit ones at 0.
    u8 silence = file.audio.bits == 8 ? 0x80 : 0;
    u32 done = 0, start = 0;
    for (const AviChunk& c : file.audioChunks) {
        if (done == bytes) break;
        u32 end = start + c.size;
        if (offset + done < end) {
            u32 from = offset + done - start;
            u32 n = c.size - from;
            if (n > bytes - done) n = bytes - done;
            std::memcpy(dst + done, image + c.offset + from, n);
            done += n;
        }
        start = end;
    }
    if (done < bytes) std::memset(dst + done, silence, bytes - done);
}

// ---- Player ----------------------------------------------------------------------------------------
AviPlayer::AviPlayer(const char* fileName) {
    ok = 1;
    const char* why = "cannot be read";
    i32 handle = -1;
    // A negative size stands for failure from here on, and why keeps its first text for an
    // unopened file or a short read.
    i32 size = fileName ? DISK_OpenRead(fileName, &handle) : -1;
    if (size > AVI_MAX_FILE) {
        why = "file too large";
        DISK_Close(handle);
        size = -1;
    }
    if (size >= 0) {
        image.resize((size_t)size);
        bool read = DISK_Read(handle, image.data(), size) == size;
        DISK_Close(handle);
        if (read && Setup(&why)) return;
    }
    ok = 0;
    SYS_Printf("Movie %s refused: %s\n", fileName ? fileName : "", why);
    Close();
}

bool AviPlayer::Setup(const char** why) {
    if (!AVI_Parse(image.data(), (u32)image.size(), &file, why)) return false;
    if (!file.hasAudio) {
        *why = "no audio stream";
        return false;
    }
    const AviVideoInfo& v = file.video;
    if (v.rate == 0 || v.scale == 0) {
        *why = "frame rate of 0";
        return false;
    }
    // Whole frames per second, used only to size and count sound blocks; the picture timing uses
    // msPerFrame.
    fps = v.rate / v.scale;
    if (fps == 0) {
        *why = "fewer than one frame per second";
        return false;
    }
    // Rounded to the nearest millisecond: 30000 / 1001 gives an fps of 29 and 33 ms per frame.
    // GetFrame divides by this, so 0 is refused below.
    msPerFrame = (u32)(((u64)v.scale * 1000 + v.rate / 2) / v.rate);
    if (msPerFrame == 0) {
        *why = "more than 1000 frames per second";
        return false;
    }
    frameCount = (i32)file.frames.size();
    // A header length of 0 is ignored; otherwise the smaller count applies, so no index passes the
    // chunks found.
    if (v.length && v.length < (u32)frameCount) frameCount = (i32)v.length;
    outPitch = v.width;
    outBuffer.assign((size_t)v.width * v.height, 0);
    std::memcpy(palette, v.palette, sizeof palette);
    // The sound runs ahead of the pictures by its initial frames, never by more than the movie.
    audioLead = file.audio.initialFrames > (u32)frameCount ? frameCount : (i32)file.audio.initialFrames;
    audioBlockBytes = file.audio.avgBytesPerSec / fps;
    // Whole sample blocks only, so a sound block never ends inside a sample.
    audioBlockBytes -= audioBlockBytes % file.audio.blockAlign;
    if (audioBlockBytes == 0) {
        *why = "audio of 0 bytes per frame";
        return false;
    }
    block.assign(audioBlockBytes, 0);
    if (!PLAT_AudioOpen()) {
        *why = "no sound output";
        return false;
    }
    // Set as soon as the output is open, so that Close balances it if a later step fails.
    audioOpened = true;
    PlatSoundFormat fmt = {file.audio.samplesPerSec, file.audio.channels, file.audio.bits};
    // Holds fps blocks, about one second, which Decode fills in a circle.
    u32 r = PLAT_AudioCreateBuffer(&fmt, audioBlockBytes * fps, 0, &soundBuffer);
    if (r != PAU_OK) {
        soundBuffer = PLAT_NOSOUND;
        *why = "no sound buffer";
        return false;
    }
    audioBlock = 0;
    return true;
}

void AviPlayer::Start() {
    if (!ok) return;
    playing = 1;
    // With -1, Decode begins at sound block 0. It runs before playback starts, so the buffer
    // already holds sound.
    lastFrame = -1;
    frame = audioLead;
    Decode();
    PLAT_AudioSetPosition(soundBuffer, 0);
    PLAT_AudioPlay(soundBuffer, true);
    soundPlaying = 1;
    startTime = avi_Clock();
}

const u8* AviPlayer::GetFrame(i32* width, i32* height, i32* pitch) {
    if (!playing) return nullptr;
    // The frame follows from time alone, so a late call jumps ahead and the pictures in between
    // are not decoded.
    frame = (i32)((i64)(i32)(avi_Clock() - startTime) / (i64)msPerFrame);
    // Pictures run audioLead frames behind the count: 100 frames with a lead of 3 show the last
    // one at frame 102.
    if (frame >= frameCount + audioLead) {
        Stop();
        return nullptr;
    }
    if (frame == lastFrame) return nullptr;
    Decode();
    *width = file.video.width;
    *height = file.video.height;
    *pitch = -outPitch;
    // The buffer is bottom-up, so the last row is the top of the picture and the negative pitch
    // steps downwards on screen.
    return outBuffer.data() + (size_t)(file.video.height - 1) * outPitch;
}

void AviPlayer::Decode() {
    i32 v = frame - audioLead;
    if (v >= 0 && v < frameCount) {
        const AviChunk& c = file.frames[(size_t)v];
        const u8* in = image.data() + c.offset;
        // An empty chunk repeats the picture; a frame that does not decode leaves it too.
        if (c.size) {
            if (file.video.compression == AVI_RLE8)
                AVI_DecodeRle8(in, c.size, file.video.width, file.video.height, outBuffer.data());
            else
                AVI_DecodeRaw8(in, c.size, file.video.width, file.video.height, outBuffer.data());
        }
        // Counts empty and undecodable chunks too.
        framesDecoded++;
    }
    // Writes a block for each frame passed since the last call, so skipped pictures do not leave
    // gaps in the sound.
    for (i32 f = lastFrame + 1; f <= frame && f < frameCount; f++) {
        AVI_ReadAudio(image.data(), file, (u32)f * audioBlockBytes, block.data(), audioBlockBytes);
        if (PLAT_AudioWrite(soundBuffer, audioBlock * audioBlockBytes, block.data(), audioBlockBytes) == PAU_OK)
            audioBlocksWritten++;
        // Advances even when the write failed, which keeps later blocks in their places; with an
        // fps of 15, block 14 is followed by 0.
        audioBlock = (audioBlock + 1) % fps;
    }
    lastFrame = frame;
}

// Keeps the buffer and the movie, and makes GetFrame return null.
void AviPlayer::Stop() {
    if (soundPlaying) PLAT_AudioStop(soundBuffer);
    soundPlaying = 0;
    playing = 0;
}

// Serves a Setup that failed halfway as well as a finished movie: each resource is released only
// if held and then marked as gone, so a second call does nothing.
void AviPlayer::Close() {
    if (soundBuffer != PLAT_NOSOUND) PLAT_AudioRelease(soundBuffer);
    soundBuffer = PLAT_NOSOUND;
    if (audioOpened) PLAT_AudioClose();
    audioOpened = false;
    image.clear();
    image.shrink_to_fit();
    outBuffer.clear();
}

void AviPlayer::Destroy() {
    // Has to come first, because Close releases the buffer that Stop halts.
    Stop();
    Close();
}
