// Least forms of the client effects and the markers until they land.
#include "render/rv_frame.h"

void CL_UpdateEffects() {}
// The markers need the 2D layer's pictures and fonts.
void RV_DrawActorNames() {}
