// Palette, gamma and the video commands.
#include "display/display.h"

static u8 vid_Palette[768];

void VID_Init() {}
void VID_Shutdown() {}
void VID_GetPaletteColor(i32 index, u8* r, u8* g, u8* b) {
    index &= 255;
    *r = vid_Palette[index * 3];
    *g = vid_Palette[index * 3 + 1];
    *b = vid_Palette[index * 3 + 2];
}
