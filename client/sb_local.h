// What the status bar's files share: resources and small drawing helpers.
#pragma once
#include "core/res.h"
#include "core/types.h"

struct Anim;
struct Pic;

struct SbResources {
    ResId fontRed, fontGreen, fontDull;
    ResId fontHealth, fontItem, fontWeapon, fontWeaponList;
    ResId pieces, armour[4], mapDot;
};
extern SbResources sb_Res;

// The sprite file of a resource id; null before start-up.
const Anim* SB_Anim(ResId id);
// Frame of a sprite resource at (x, y) in virtual coordinates; nothing without the resource.
void SB_DrawFrame(ResId id, i32 frame, i32 x, i32 y);
// Text in a font resource.
void SB_DrawText(ResId font, const char* text, i32 x, i32 y, i32 spacing, u32 flags);
// True while a client level runs: draw callbacks draw nothing without one.
bool SB_LevelRuns();
// The text the journal draws for a page's label or a description.
const char* SB_Text(i32 table, i32 id);
// Draws the icon an inventory service gives for an id.
void SB_DrawIcon(const char* service, i32 id, i32 x, i32 y);
// Clamps a list count of the status record to what it can hold.
i32 SB_ListCount(i32 count);
// Mod that never goes negative.
inline i32 SB_Mod(i32 a, i32 n) { return ((a % n) + n) % n; }
