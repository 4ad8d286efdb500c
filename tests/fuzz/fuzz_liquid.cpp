// Fuzzes liquid.txt and clamp.txt: the input is both files; every liquid read is animated.
#include "fuzz_support.h"
#include <unistd.h>
#include <cstdio>
#include <string>
#include "core/res.h"
#include "core/sc_script.h"
#include "render/rv_setup.h"

static std::string g_dir, g_home;

static void StartOnce() {
    static bool started = false;
    if (started) return;
    started = true;
    std::string dir = g_dir = FuzzStartGame("fuzz_liquid", &g_home, "TEXT", "LAVA1", 16, 8, true);
    // One-byte placeholders put both files on disk before RES_Init runs; each input then
    // overwrites them.
    FuzzWriteFile(dir + "/ZOR/TEXT/LIQUID.TXT", "x", 1);
    FuzzWriteFile(dir + "/ZOR/CLAMP.TXT", "x", 1);
    if (chdir(dir.c_str()) != 0) abort();
    RES_Init();
    if (chdir(g_home.c_str()) != 0) abort();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    StartOnce();
    if (chdir(g_dir.c_str()) != 0) abort();
    FuzzWriteFile("ZOR/TEXT/LIQUID.TXT", data, size);
    FuzzWriteFile("ZOR/CLAMP.TXT", data, size);
    char liquid[] = "TEXT\\LIQUID.TXT", clamp[] = "CLAMP.TXT";
    // The entries are added again on each run because the files' length changes with the input,
    // from the placeholder's 1 byte to size.
    RES_AddDirEntry(0, liquid, 0, (u32)size);
    RES_AddDirEntry(0, clamp, 0, (u32)size);
    RV_InitLiquids();
    // Liquid time runs 0, 0.37, 0.74, and the frame count moves on before each pass, so no two
    // passes share a frame number.
    for (i32 step = 0; step < 3; step++) {
        rv_FrameCount++;
        rv_LiquidTime = 0.37f * (f32)step;
        for (i32 i = 0; i < rv_NumLiquids; i++) RV_AnimateLiquid(i);
    }
    InitClampTextures();
    while (SC_IsOpen()) SC_Close();
    if (chdir(g_home.c_str()) != 0) abort();
    return 0;
}
