// 2D drawing on the screen and the 320 x 200 virtual screen.
#pragma once
#include "core/types.h"

void DR_VLine(i32 x, i32 y0, i32 y1, i32 colour);
void DR_HLine(i32 x0, i32 x1, i32 y, i32 colour);
void DR_GraphBar(i32 x0, i32 y0, i32 x1, i32 y1, i32 colour);
void DR_DrawAnimFrameAt(void* font, i32 x, i32 y, i32 spacing, const char* text);
