// The world model: map loading, the face-cell grid and traces.
#pragma once
#include "core/types.h"

// Fills mask with the mode bits of the map file of that name (0 when it cannot be read).
void RV_GetMapModes(const char* name, u32* mask);
