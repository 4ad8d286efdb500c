// Fuzzes the sequence-file loader: the input is checked and loaded as anims.seq in place; an accepted
// file's tables are then walked by every step and query the game makes, each of which must return
// after bounded work and stay inside the tables; unloading gives back the zone.
#include "fuzz_support.h"
#include <cstring>
#include <vector>
#include "client/client.h"
#include "game/game.h"
#include "host/host.h"
#include "script/pc.h"

static i32 g_zoneFree;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool started = false;
    if (!started) {
        started = true;
        FuzzStartCore("fuzz_seq");
        PC_InitMachine(nullptr);
        A_InitActors();
        MM_Stats();
        g_zoneFree = mm_StatFree;
    }
    if (size > (1u << 20)) return 0;
    std::vector<u8> image(data, data + size);
    bool accepted = SEQ_ParseFile(image.data(), (u32)size);
    FuzzExpect(accepted == (SEQ_CheckFile(data, (u32)size) == nullptr), "the check decides the load");
    if (accepted) {
        for (i32 i = 0; i < seq_NumAnims; i++) {
            FuzzExpect(SEQ_ValidFrame(SEQ_AnimFirstFrame(i)), "first frame");
            FuzzExpect(SEQ_FindAnim(SEQ_AnimName(i)) <= i, "animation lookup");
        }
        for (i32 i = 0; i < seq_NumSounds; i++) FuzzExpect(SEQ_SoundIndex(SEQ_SoundName(i)) <= i, "sound lookup");
        for (i32 f = 0; f < seq_NumFrames; f++) {
            FuzzExpect(SEQ_ValidFrame(SEQ_NextFrame(f)), "next frame");
            SEQ_FrameReachable(f, (f * 7) % seq_NumFrames);
        }
    }
    // Steps of every animation, with the rates scripts may set, far behind the game time.
    Actor* a = A_GetActor(0);
    for (f32 rate : {1.0f, 0.5f, 0.0f, -1.0f}) {
        for (i32 anim = -1; anim <= seq_NumAnims && anim < 64; anim++) {
            A_ClearActor(a, 0, 0, 0, 0, 0, 0);
            a->scriptOffset = 1;
            a->animRate = rate;
            host_GameTime = 1.0f;
            SEQ_SetState(0, anim);
            SEQ_ChangeAnimKeepOffset(0, (anim + 1) % (seq_NumAnims ? seq_NumAnims : 1));
            for (f32 t : {1.05f, 1.5f, 3.0f, 40.0f}) {
                host_GameTime = t;
                SEQ_Advance(*a);
                SEQ_TimeLeft(*a);
                FuzzExpect(a->nextFrameTime <= 0 || SEQ_ValidFrame(a->STATE), "frame in the table");
            }
            ClientActor c{};
            c.state = SEQ_AnimFirstFrame(anim);
            for (i32 k = 0; k < 8; k++) SEQ_AdvanceEffect(c, 0.05f);
            PC_ClearMessages();
            a->msgHead = a->msgTail = 0;
        }
    }
    A_InitActors();
    SEQ_Unload();
    MM_Stats();
    FuzzExpect(mm_StatFree == g_zoneFree, "zone given back");
    return 0;
}
