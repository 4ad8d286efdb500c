// The markers over players, drawn after the frame's sprites: the assassin's target and the names of
// the other players of a network game.
#include "client/client.h"
#include "core/console.h"
#include "core/res.h"
#include "display/display.h"
#include "game/game.h"
#include "host/host.h"
#include "render/dr_draw.h"
#include "render/rv_frame.h"
#include "server/server.h"

constexpr i32 RV_MARKERRISE = 20;   // the target marker stands this far above the actor's top
constexpr i32 RV_NAMERISE = 10;
constexpr i32 RV_NAMEPITCH = 8;

// The client actor of an index the server sent, when it is a player without any of the flags given.
static const ClientActor* PlayerActor(i32 index, u32 without) {
    if (!cl_Actors || index < 0 || index >= MAX_ACTORS) return nullptr;
    const ClientActor* a = &cl_Actors[index];
    return (a->flags & AF_PLAYER) && !(a->flags & without) ? a : nullptr;
}

static void DrawAssassinMarker() {
    if (sv_Info.gameMode != 3 || !cl_Status || cl_BullseyeSprite < 0) return;
    const ClientActor* a = PlayerActor(cl_Status->assassinTarget, AF_INVISIBLE | AF_HIDDEN);
    if (!a || !(a->flags & AF_INUSE)) return;
    const void* anim = RES_GetData(cl_BullseyeSprite);
    if (!anim) return;
    const Pic* pic = DR_PIC(anim, 0);
    const u32 key = (u32)cl_BullseyeSprite;
    const bool t150 = a->flags & AF_TRANS150, t100 = a->flags & AF_TRANS100;
    i32 x, y;
    if (vid_D3DActive) {
        f32 rhw, depth;
        if (!RV_ProjectActorTopHW(a, &x, &y, &rhw, &depth)) return;
        (t150 ? DR_HwPicT150 : t100 ? DR_HwPicT100 : DR_HwPic)(pic, key, 0, x, y - RV_MARKERRISE, rhw, depth);
    } else if (RV_ProjectActorTop(a, &x, &y)) {
        (t150 ? DR_DrawPicT150c : t100 ? DR_DrawPicT100c : DR_DrawPic2)(pic, key, 0, x, y - RV_MARKERRISE);
    }
}

static void DrawPlayerNames() {
    if (sv_Info.gameMode == 0 || cl_playernames.value == 0 || !host_SciFont) return;
    const i32 me = P_FindConsolePlayer();
    const Anim* font = (const Anim*)host_SciFont;
    const u32 key = (u32)host_SciFontId;
    for (i32 i = 0; i < MAX_PLAYERS; i++) {
        const PlayerSlot& s = p_Players[i];
        if (!s.active || i == me || s.server) continue;
        const ClientActor* a = PlayerActor(s.actorIndex, AF_INVISIBLE | AF_TRANS150 | AF_TRANS100 | AF_HIDDEN);
        if (!a) continue;
        const u32 flags = FontColour(P_TeamColor(s.team)) | FONT_ONECOLOUR | FONT_CENTRED;
        i32 x, y;
        if (vid_D3DActive) {
            f32 rhw, depth;
            if (RV_ProjectActorTopHW(a, &x, &y, &rhw, &depth))
                DR_DrawFontScaled(font, key, s.name, x, y - RV_NAMERISE, RV_NAMEPITCH, flags, 1, 1, rhw, depth);
        } else if (RV_ProjectActorTop(a, &x, &y)) {
            DR_DrawFont(font, key, s.name, x, y - RV_NAMERISE, RV_NAMEPITCH, flags, 1, 1);
        }
    }
}

void RV_DrawActorNames() {
    DrawAssassinMarker();
    DrawPlayerNames();
}
