// The map loader. Map files come with the world model; until then no map reports a mode.
#include "world/world.h"

void RV_GetMapModes(const char*, u32* mask) { *mask = 0; }
