// The sound manager.
#include "audio/sound.h"

void SND_Init() {}
void SND_PostInit() {}
void SND_Update() {}
void SND_Shutdown() {}
void SND_PauseAll(i32) {}
void SND_StopAll() {}
void SND_ResetUpdateTimer() {}
