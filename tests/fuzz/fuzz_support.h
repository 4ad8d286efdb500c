// What the fuzz targets share: the start-up of zone memory and the console once per process, with fatal
// errors turned into aborts so that the fuzzer reports them; a scratch directory; the reference tokenizer.
#pragma once
#include <cstdio>
#include <cstdlib>
#include "core/common.h"
#include "core/console.h"
#include "core/zone.h"
#include "host/sys.h"

inline void FatalAbort(const char* message) {
    fprintf(stderr, "fatal error: %s\n", message);
    abort();
}

// A property of the code under test that an input broke: the fuzzer reports it as a crash.
inline void FuzzExpect(bool ok, const char* what) {
    if (ok) return;
    fprintf(stderr, "check failed: %s\n", what);
    abort();
}

// name becomes argv[0]; the zone is 16 MB.
inline void FuzzStartCore(const char* name) {
    static char arg0[64], arg1[] = "-maxmem", arg2[] = "16";
    snprintf(arg0, sizeof(arg0), "%s", name);
    static char* argv[] = {arg0, arg1, arg2, nullptr};
    COM_InitArgv(3, argv);
    sys_ErrorHook = FatalAbort;
    MM_Init();
    ClearMainZone();
    CON_Init();
    static char* noArgs[] = {arg0, nullptr};
    COM_InitArgv(1, noArgs);
}

#include <unistd.h>
#include <filesystem>
#include <string>
#include <vector>
#include "core/sc_script.h"

// A scratch directory of the target's own, removed with its contents at exit; home receives the
// fuzzer's working directory, to which the target returns after every input.
inline std::string FuzzWorkDir(const char* tag, std::string* home) {
    static std::string dir;
    std::error_code ec;
    std::filesystem::path root = std::filesystem::temp_directory_path(ec);   // TMPDIR, else /tmp
    if (ec) root = "/tmp";
    std::string templ = (root / (std::string(tag) + ".XXXXXX")).string();
    char cwd[4096];
    if (!mkdtemp(templ.data()) || !getcwd(cwd, sizeof(cwd))) abort();
    dir = templ;
    *home = cwd;
    atexit([] {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    });
    return dir;
}

// The reference tokenizer the targets check the real one against: blanks, control and high bytes
// separate, ';' comments to the end of the line, a quoted string is one token of at most
// SC_MAXTOKEN characters (its quotes kept when keepQuotes is set).
struct ModelToken {
    std::string text;
    i32 line;
    bool crossed;
};

inline std::vector<ModelToken> ModelTokens(const u8* data, size_t size, bool keepQuotes) {
    std::vector<ModelToken> out;
    size_t pos = 0;
    i32 line = 1;
    for (;;) {
        bool crossed = false;
        while (pos < size) {
            u8 c = data[pos];
            if (c == ';') {
                while (pos < size && data[pos] != '\n') pos++;
            } else if (c <= 32 || c >= 128) {
                if (c == '\n') {
                    line++;
                    crossed = true;
                }
                pos++;
            } else {
                break;
            }
        }
        if (pos >= size) break;
        std::string tok;
        if (data[pos] == '"') {
            pos++;
            if (keepQuotes) tok += '"';
            while (pos < size && data[pos] != '"' && tok.size() < (size_t)SC_MAXTOKEN) tok += (char)data[pos++];
            if (pos < size && data[pos] == '"') {
                if (keepQuotes && tok.size() < (size_t)SC_MAXTOKEN) tok += '"';
                pos++;
            }
        } else {
            while (pos < size && tok.size() < (size_t)SC_MAXTOKEN) {
                u8 c = data[pos];
                if (c < 33 || c > 127 || c == ';') break;
                tok += (char)c;
                pos++;
            }
        }
        out.push_back({std::string(tok.c_str()), line, crossed});
    }
    return out;
}

// Writes a scratch file whole; a target that cannot lay out its game stops at once.
inline void FuzzWriteFile(const std::string& path, const void* data, size_t size) {
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) abort();
    if (size) fwrite(data, 1, size, f);
    fclose(f);
}

#include <sys/stat.h>
#include "core/bytes.h"
#include "core/res.h"

// The core started on a scratch game for the targets that load resources: ZOR with its TEXTURES and
// the given folder, and a w x h texture (four mip levels; its pixels counting up when ramp is set,
// else zero) standing as DEFAULT.TEX and as TEXTURES/<texture>.TEX. Returns the game's directory;
// home receives the fuzzer's own.
inline std::string FuzzStartGame(const char* tag, std::string* home, const char* folder, const char* texture, u16 w,
                                 u16 h, bool ramp) {
    FuzzStartCore(tag);
    std::string dir = FuzzWorkDir(tag, home);
    mkdir((dir + "/ZOR").c_str(), 0755);
    mkdir((dir + "/ZOR/" + folder).c_str(), 0755);
    mkdir((dir + "/ZOR/TEXTURES").c_str(), 0755);
    u32 n = (u32)w * h, at = 20;
    ByteWriter t;
    BW_U16(&t, w);
    BW_U16(&t, h);
    for (u32 mip = 0; mip < 4; mip++, n /= 4) {
        BW_U32(&t, at);
        at += n;
    }
    for (u32 i = 0; i < at - 20; i++) BW_U8(&t, ramp ? i : 0);
    FuzzWriteFile(dir + "/ZOR/DEFAULT.TEX", t.data.data(), t.data.size());
    FuzzWriteFile(dir + "/ZOR/TEXTURES/" + texture + ".TEX", t.data.data(), t.data.size());
    return dir;
}

// A file's bytes, empty when it cannot be read.
inline std::vector<u8> FuzzReadFile(const std::string& path) {
    std::vector<u8> out;
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) return out;
    u8 buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), f)) > 0) out.insert(out.end(), buf, buf + n);
    fclose(f);
    return out;
}

// A scratch game whose one 2 x 2 picture stands in for every sprite and font, for the targets that
// start the status bar or the menus; the resources start on it and it stays the working directory.
inline std::string FuzzStartPictureGame(const char* tag, std::string* home) {
    std::string dir = FuzzStartGame(tag, home, "STATBAR", "STONE", 8, 8, false);
    ByteWriter w;
    BW_I32(&w, 1);
    BW_I32(&w, 8);
    for (u32 v : {2u, 2u, 0u, 0u}) BW_U16(&w, v);
    for (u8 t : {7, 9, 0, 11}) BW_U8(&w, t);
    FuzzWriteFile(dir + "/ZOR/DEFAULT.SFD", w.data.data(), w.data.size());
    if (chdir(dir.c_str()) != 0) abort();
    RES_Init();
    return dir;
}

// The core started for a target that plays on the door level of the map seeds: a scratch game with an
// 8 x 8 default texture becomes the working directory and the resources start on it. Returns the
// level's bytes; dir and home as FuzzWorkDir gives them.
inline std::vector<u8> FuzzStartOnDoorLevel(const char* tag, std::string* dir, std::string* home) {
    FuzzStartCore(tag);
    const std::string path = CINDER_SOURCE_DIR "/tests/fuzz/seeds/map/door.mbm";
    std::vector<u8> level = FuzzReadFile(path);
    if (level.empty()) {
        fprintf(stderr, "%s: no level at %s\n", tag, path.c_str());
        abort();
    }
    *dir = FuzzWorkDir(tag, home);
    mkdir((*dir + "/ZOR").c_str(), 0755);
    ByteWriter t;
    BW_U16(&t, 8);
    BW_U16(&t, 8);
    for (u32 at : {20u, 84u, 100u, 104u}) BW_U32(&t, at);
    BW_Zeros(&t, 85);
    FuzzWriteFile(*dir + "/ZOR/DEFAULT.TEX", t.data.data(), t.data.size());
    if (chdir(dir->c_str()) != 0) abort();
    RES_Init();
    return level;
}

#include <cstring>
#include "display/display.h"
#include "render/render.h"
#include "render/rv_setup.h"
#include "render/rv_surf.h"

// A scratch game a map can load and draw in, for the targets that load maps: the default and the
// stone texture, a colour map that darkens, identity blends and tints, no sprite, a surface cache
// and a 320 x 200 frame. The resources and the renderer start on it, and it stays the working
// directory; "MAPS\FUZZ.MBM" is the file each input is written to. Returns the game's directory.
inline std::string FuzzStartMapGame(const char* tag, std::string* home) {
    std::string dir = FuzzStartGame(tag, home, "MAPS", "STONE", 8, 8, false);
    FuzzWriteFile(dir + "/ZOR/MAPS/FUZZ.MBM", "x", 1);
    std::string table(65536, 0);
    for (i32 i = 0; i < 65536; i++) table[(size_t)i] = (char)(i & 255 ? (i & 255) - (i >> 10) : 0);
    FuzzWriteFile(dir + "/ZOR/DEFAULT.LMP", table.data(), table.size());
    FuzzWriteFile(dir + "/ZOR/DEFAULT.TBL", table.data(), 256);
    FuzzWriteFile(dir + "/ZOR/DEFAULT.SFD", table.data(), 64);
    if (chdir(dir.c_str()) != 0) abort();
    constexpr i32 cacheSize = 524288;
    u8* cache = (u8*)MM_Malloc(cacheSize, "surface cache");
    memcpy(cache, &cacheSize, 4);
    MM_InitZone(cache);
    rv_CacheZone = (MemZone*)cache;
    RES_Init();
    RV_Init();
    static u8 frame[320 * 200];
    static u8* rows[200];
    for (i32 y = 0; y < 200; y++) rows[y] = frame + y * 320;
    vid_ScreenWidth = 320;
    vid_ScreenHeight = 200;
    vid_ScreenOffset = rows;
    RV_SetupViewport();
    RV_UpdateRenderOffsets();
    return dir;
}

// Writes an input as the map file of FuzzStartMapGame's game (the working directory) and files it in
// the resources under its size.
inline void FuzzPutMap(const uint8_t* data, size_t size) {
    FuzzWriteFile("ZOR/MAPS/FUZZ.MBM", data, size);
    char name[] = "MAPS\\FUZZ.MBM";
    RES_AddDirEntry(RES_NumGames() - 1, name, 0, (u32)size);
}
