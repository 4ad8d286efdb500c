// Fuzzes the position-marker file: the input is written as a marker file and loaded; the first 160
// bytes of a file that has them are taken and save back byte for byte, a shorter one changes no
// marker; every
// marker then teleports the console player's actor, whatever its coordinates.
#include "fuzz_support.h"
#include <fstream>
#include <iterator>
#include <string>
#include "game/game.h"
#include "net/net.h"
#include "script/pc.h"
#include "server/server.h"

static void Expect(bool ok, const char* what) {
    if (ok) return;
    fprintf(stderr, "check failed: %s\n", what);
    abort();
}

static std::string g_home;

static std::string ReadAll(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static std::string dir;
    static bool started = false;
    if (!started) {
        started = true;
        FuzzStartCore("fuzz_posmark");
        dir = FuzzWorkDir("fuzz_posmark", &g_home);
        PC_InitMachine(nullptr);
        A_Register();
        A_InitActors();
        P_ClearAll();
        net_ClientNode = 1;
        P_AddSlot(1, 1, 0);
        p_Players[0].actor = A_GetActor(A_SpawnActor(0, 0, 0, 0, 0, 0));
        sv_Active = 1;
    }
    if (size > 4096) return 0;
    if (chdir(dir.c_str()) != 0) abort();
    CON_StuffCmd("A_ClearAllPosMarks", 0);
    CON_StuffCmd("A_SavePosMarkFile empty", 0);
    {
        std::ofstream out("fz._PM", std::ios::binary);
        out.write((const char*)data, (std::streamsize)size);
    }
    CON_StuffCmd("A_LoadPosMarkFile fz", 0);
    CON_StuffCmd("A_SavePosMarkFile back", 0);
    const std::string back = ReadAll("back._PM");
    Expect(back.size() == 160, "the markers save as 160 bytes");
    if (size >= 160) Expect(back == std::string((const char*)data, 160), "the ten records round-trip");
    else Expect(back == ReadAll("empty._PM"), "a short file changes no marker");
    for (i32 n = 0; n < 10; n++) {
        char line[32];
        snprintf(line, sizeof(line), "A_LoadPosMark %d", n);
        CON_StuffCmd(line, 0);
    }
    Expect(p_Players[0].actor->FLAGS & AF_INUSE, "the player's actor stays");
    if (chdir(g_home.c_str()) != 0) abort();
    return 0;
}
