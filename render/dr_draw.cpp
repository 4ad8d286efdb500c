// 2D drawing. The drawers come with the renderer; without a frame buffer nothing is drawn.
#include "render/dr_draw.h"

void DR_VLine(i32, i32, i32, i32) {}
void DR_HLine(i32, i32, i32, i32) {}
void DR_GraphBar(i32, i32, i32, i32, i32) {}
void DR_DrawAnimFrameAt(void*, i32, i32, i32, const char*) {}
