// Fuzzes level saves: the input is checked as a level save for a machine of 4 globals; one that
// passes is loaded into the pool (no map: every polyobject actor is left out), and then every actor
// is removed, walking whatever chains the file gave it. Nothing may read outside the pool, hang, or
// end the program; the clock and the actors' numbers the game computes with are numbers.
#include "fuzz_support.h"
#include <cmath>
#include "game/game.h"
#include "game/savegame.h"
#include "script/pc.h"
#include "server/server.h"
#include "world/world.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static u32 globals[4];
    static bool started = false;
    if (!started) {
        started = true;
        FuzzStartCore("fuzz_levelsave");
        PC_InitMachine(nullptr);
        A_Register();
        SV_InitRules();
        // The machine the seeds were written for.
        pc_Globals = globals;
        pc_NumGlobals = 4;
        pc_CodeLimit = 1234;
    }
    if (size > SG_MAXFILE) return 0;
    rv_FaceGridWidth = rv_FaceGridHeight = 4;
    A_InitActors();
    PC_ClearMessages();
    SG_LevelView view;
    char why[160];
    if (SG_CheckLevelSave(data, (u32)size, &view, why, sizeof(why)) != SGC_OK) return 0;
    // The clock the game runs on from here: a number a float clock still moves on from.
    FuzzExpect(view.gameTime >= 0 && view.gameTime <= 16777216.0f, "a game time out of range was taken");
    SG_ApplyLevelSave(data, view, "fz");
    for (i32 i = 0; i < MAX_ACTORS; i++) {
        const Actor& a = a_ActorPool[i];
        if (!(a.FLAGS & AF_INUSE)) continue;
        for (f32 v : {a.nextFrameTime, a.NEXTPARSE, a.POS[0], a.POS[1], a.POS[2], a.VEL[0], a.VEL[1], a.VEL[2], a.MASS,
                      a.RAD, a.HEIGHT, a.animRate})
            FuzzExpect(std::isfinite(v), "an actor's position, motion, size or time is no number");
    }
    for (i32 i = 0; i < MAX_ACTORS; i++)
        if (a_ActorPool[i].FLAGS & AF_INUSE)
            FuzzExpect(!(a_ActorPool[i].FLAGS & (AF_CAMERA | AF_POLYOBJ)), "a camera or a mapless polyobject was kept");
    for (i32 i = 0; i < MAX_ACTORS; i++) A_RemoveActor(i);
    FuzzExpect(a_actorsInUse.value == 0, "every actor removed");
    for (i32 r = 1; r < PC_MAXMESSAGES; r++) FuzzExpect(pc_Messages[r].next == 0, "every message dropped");
    return 0;
}
