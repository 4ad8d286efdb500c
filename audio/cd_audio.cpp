// CD audio.
#include "audio/sound.h"

void CD_Init() {}
void CD_Update() {}
void CD_Pause(i32) {}
void CD_Stop() {}
void CD_Shutdown() {}
void CD_Play(i32) {}
