// Least forms of the markers until they land.
#include "render/rv_frame.h"

// The markers need the 2D layer's pictures and fonts.
void RV_DrawActorNames() {}
