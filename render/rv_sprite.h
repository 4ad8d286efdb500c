// Actor rendering, the sprite queue, the sprite rasteriser and the sprite span drawers.
#pragma once
#include "core/types.h"
#include "render/rv_raster.h"

struct ClientActor;
struct ClientActorExtra;
struct Pic;

// ---- Actor pass and sprite queue --------------------------------------------------------------
enum SpriteKind : i32 { SK_ACTOR = 0, SK_SHADOW = 1, SK_FLARE = 2, SK_UNLIT = 3 };

struct SpriteQueueEntry {
    ClientActor* actor;
    ClientActorExtra* extra;
    i32 kind;
    i32 pulseIndex;   // the phase index of a pulsing sprite: its place in the client actor table
};
constexpr i32 MAX_SPRITES = 256;
extern SpriteQueueEntry rv_SpriteQueue[MAX_SPRITES];
extern i32 rv_NumSprites;
// Entries refused by a full queue this frame (for the debug log); reset with the queue.
extern i32 rv_SpritesDropped;

void RV_RenderActor(ClientActor* actor, ClientActorExtra* extra);
void RV_AddSprite(ClientActor* actor, ClientActorExtra* extra, i32 kind);
void RV_DrawSprites();
void RV_DrawPolyobj(ClientActor* actor);

// What the actor pass calls to draw; tests put a recording fake in its place.
struct RvSpriteStage {
    const Pic* (*picture)(i32 animFrame);
    bool (*setup)();
    bool (*render)(i32 kind);
    void (*polyobj)(ClientActor* actor);
};
extern const RvSpriteStage rv_DefaultSpriteStage;
extern const RvSpriteStage* rv_SpriteStage;

// ---- The current sprite -----------------------------------------------------------------------
extern ClientActor* rv_SpriteActor;
extern ClientActorExtra* rv_SpriteExtra;
extern const Pic* rv_SpritePic;
extern const u8* rv_SpritePixels;
extern f32 rv_SpriteWidth, rv_SpriteHeight, rv_SpriteHotX, rv_SpriteHotY;
// The index whose phase a pulsing sprite takes (records outside the client table use a fixed one).
extern i32 rv_SpritePulseIndex;
constexpr i32 RV_NOPULSEINDEX = 0;

extern f32 rv_SpriteUp[3], rv_SpriteRight[3], rv_SpriteNormal[3], rv_SpriteOrigin[3];
extern const u8* rv_SpriteColormap;
extern const u8* rv_SpriteTranslation;
extern i32 rv_ShadowColor;

// Loads the picture of a's frame into the current-sprite globals; false when the frame has no
// picture (a frame outside the sequence table) or an empty one.
bool RV_LoadSpriteState(ClientActor* a, ClientActorExtra* e);
bool SetupRenderSprite();
bool RenderSprite(i32 kind);
// The quad's corners (top-left, bottom-left, bottom-right, top-right) and the texture frame of the
// current sprite: steps 1 to 4 of drawing it.
void RV_BuildSpriteQuad(f32 corners[4][3]);
// The light row of the current sprite for its kind (null: row 32).
const u8* RV_SpriteLightRow(i32 kind);
// The floor light level 0..255 of an actor at o over face f (ambient applied).
i32 RV_SpriteFloorLight(const MapFace* f, const f32* o, const ClientActorExtra* e);
void RV_SetupSpriteGradients();
void RV_SetActorLightBit(i32 actor, u32 bit);
void RV_ClearActorLight(i32 actor);

// ---- Direct3D ---------------------------------------------------------------------------------
struct VidTLVertex;
struct RvSpriteVideo {
    u8 (*findFrameTexture)(i32 animFrame, i32 translation);
    u32 (*cacheFrameTexture)(i32 animFrame, i32 translation, i32 width, i32 height, const u8* pixels);
    void (*drawTexPoly)(const VidTLVertex* vertices, i32 count);
    void (*drawTexPolyBlend)(const VidTLVertex* vertices, i32 count);
};
extern const RvSpriteVideo rv_VdSpriteVideo;
extern const RvSpriteVideo* rv_SpriteVideo;
bool RV_DrawSpriteHW(const f32 quad[4][3], u8 trans150, u8 trans100, i32 kind, const MapFace* floorFace,
                     u32 lightBits, u8 flicker, i32 pulse, i32 translation);

// ---- Span drawers -----------------------------------------------------------------------------
typedef void (*SpriteSpanDrawer)(i32 x0, i32 x1, i32 y);
void RV_DrawSpriteSpan(i32 x0, i32 x1, i32 y);
void RV_DrawSpriteSpanTranslated(i32 x0, i32 x1, i32 y);
void RV_DrawSpriteSpanBlend(i32 x0, i32 x1, i32 y);
void RV_DrawSpriteSpanBlendInv(i32 x0, i32 x1, i32 y);
void RV_DrawSpriteSpanShadow(i32 x0, i32 x1, i32 y);
void RV_DrawSpriteSpanBlendTranslated(i32 x0, i32 x1, i32 y);
void RV_DrawSpriteSpanBlendInvTranslated(i32 x0, i32 x1, i32 y);
void RV_DrawSpriteSpanAffine(i32 x0, i32 x1, i32 y);
void RV_DrawSpriteSpanBlendInvNoZ(i32 x0, i32 x1, i32 y);
void RV_DrawSpriteSpanShade(i32 x0, i32 x1, i32 y);
// Picks the drawer for the current sprite and kind (and its translation table).
SpriteSpanDrawer RV_ChooseSpriteDrawer(i32 kind);
