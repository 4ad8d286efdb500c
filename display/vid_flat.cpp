// The flat video-driver interface. Direct3D modes come with the video driver; until then no texture
// is cached and no polygon drawn.
#include "display/display.h"

u8 VD_FindTexture(u32, u32) { return 0; }
void VD_CacheTexture(u32, u32, i32, i32, const u8*) {}
void VD_DrawTexPoly(const VidTLVertex*, i32) {}
void VD_DrawTexPolyBlend(const VidTLVertex*, i32) {}
void VD_DrawFlatPoly(const VidTLVertex*, i32, u8) {}
