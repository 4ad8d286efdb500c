// Fuzzes the interpreter: the input is the code region of a sound object file with a few routines,
// primitives, naturals, globals and strings; three actors run it through their think steps and a
// service. Every run must end (budget and think bounds) with both stacks inside their bounds.
#include "fuzz_support.h"
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#include "core/bytes.h"
#include "core/console.h"
#include "core/zone.h"
#include "game/game.h"
#include "host/host.h"
#include "script/pc.h"

static ConVar g_text;

static void StartOnce() {
    static bool started = false;
    if (started) return;
    started = true;
    FuzzStartCore("fuzz_rpc_parse");
    CON_AddVariable(&host_CurrentTime, "CurrentTime", 0, 0);
    CON_AddStringVariable(&g_text, "fuzztext", "text", 0);
    PC_InitMachine(nullptr);
    A_Register();
}

// Input: byte 0 unused, bytes 1..3 where the three routines start (as fractions of the code), then
// the code region itself, whose first byte is the service's frame size.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    StartOnce();
    if (size < 6 || size > 8192) return 0;
    const u32 codeSize = (u32)size - 4;
    ByteWriter w;
    BW_Bytes(&w, "RCC-OBJ", 8);
    BW_U32(&w, 2);
    BW_U32(&w, 17);
    BW_U32(&w, 20 + codeSize);
    BW_Bytes(&w, data + 4, codeSize);
    BW_U32(&w, 1);   // one service at the start of the code
    BW_Name(&w, "main");
    BW_U32(&w, 20);
    BW_U16(&w, 0);
    u32 routines[3];
    BW_U32(&w, 3);
    for (i32 i = 0; i < 3; i++) {
        routines[i] = 20 + (u32)(data[1 + i] * (u64)(codeSize - 2) / 255);
        BW_Name(&w, ("r" + std::to_string(i)).c_str());
        BW_U32(&w, routines[i]);
        BW_U16(&w, 0);
    }
    static const char* const prims[] = {"pcbreak", "cos", "nosuchprim", "spawn"};
    BW_U32(&w, 4);
    for (i32 i = 0; i < 4; i++) {
        BW_Name(&w, prims[i]);
        BW_U16(&w, 0);
        BW_U8(&w, (u8)i);
    }
    static const char* const nats[] = {"AMsg", "AMsgParm1", "fuzztext", "CurrentTime", "nosuchvar"};
    static const u8 types[] = {2, 2, 3, 2, 1};
    BW_U32(&w, 5);
    for (i32 i = 0; i < 5; i++) {
        BW_Name(&w, nats[i]);
        BW_U8(&w, types[i]);
    }
    BW_U32(&w, 432);
    BW_U32(&w, 4);   // globals
    BW_U32(&w, 2);
    u32 text = BW_Pos(&w) + 8;
    BW_U32(&w, text);
    BW_U32(&w, text + 4);
    BW_Name(&w, "one");
    BW_Name(&w, "two");

    std::vector<u8> image = w.data;
    if (!PC_ParseObject(image.data(), (u32)image.size())) abort();
    A_InitActors();
    PC_ClearMessages();
    host_GameTime = 10;
    host_CurrentTime.value = 10;
    g_text.value = 0;
    i32 actors[3];
    for (i32 i = 0; i < 3; i++) {
        actors[i] = A_SpawnActor(0, 0, 0, 0, 0, 0);
        A_GetActor(actors[i])->scriptOffset = (i32)routines[i];
        A_GetActor(actors[i])->NEXTPARSE = 9;
        A_GetActor(actors[i])->FLAGS2 = i == 1 ? AF2_PERIODIC : i == 2 ? AF2_CONSTMSG : 0;
        PC_PostMessage(A_GetActor(actors[i]), 5, 1, 2, 3, 4);
    }
    for (i32 round = 0; round < 2; round++) {
        for (i32 i = 0; i < MAX_ACTORS; i++) {
            Actor* a = A_GetActor(i);
            if ((a->FLAGS & AF_INUSE) && a->scriptOffset > 0) PC_ActorThink(a, i);
            FuzzExpect(pc_estk->count >= 0 && pc_estk->count <= PC_ESTKSIZE, "evaluation stack");
            FuzzExpect(pc_cstk->count >= 0 && pc_cstk->count <= PC_CSTKSIZE, "call stack");
        }
        PC_RunService(actors[0], "main");
        host_GameTime += 0.1f;
        host_CurrentTime.value = host_GameTime;
    }
    A_FreeActors();
    PC_UnloadObject();
    return 0;
}
