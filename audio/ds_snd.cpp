// The sample layer over the platform mixer.
#include "audio/sound.h"

void DS_Init() {}
void DS_Shutdown() {}
