// Animation sequences (anims.seq).
#include "game/game.h"

void SEQ_Init() {}
i32 SEQ_SoundIndex(const char*) { return 0; }
void SEQ_FrameSprite(i32, i32* resource, i32* spriteFrame) {
    *resource = 0;
    *spriteFrame = 0;
}
const Pic* SEQ_FramePicture(i32) { return nullptr; }
