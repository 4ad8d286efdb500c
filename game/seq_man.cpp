// Animation sequences (anims.seq).
#include "game/game.h"

void SEQ_Init() {}
i32 SEQ_SoundIndex(const char*) { return 0; }
