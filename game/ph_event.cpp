// Collision events: what a box move met, turned into actor messages once the move is over.
#include <bit>
#include <cmath>
#include "core/error.h"
#include "core/mathlib.h"
#include "game/game.h"
#include "game/physics.h"
#include "script/pc.h"

// Walks the events gathered in ph_Events, oldest first, and posts each as messages to the actors
// concerned. Numbers go through PC_PostMessage; words whose bits must survive go through
// PC_PostMessageRaw, where Bits supplies the pattern of a float. The stack is read but not
// emptied, so PH_ClearCollisionEvents has to run before the next move's events are gathered.
static u32 Bits(f32 v) { return std::bit_cast<u32>(v); }

void SendCollisionMessages(Actor* mover, const f32 vel[3]) {
    const f32 moverIndex = (f32)A_ActorIndex(mover);
    for (u32 i = 0; i < FixedStack_Count(&ph_Events); i++) {
        const PH_CollisionEvent* e = (const PH_CollisionEvent*)FixedStack_Ref(&ph_Events, i);
        const f32* n = e->plane.normal;
        const f32 a = std::atan2(n[1], n[0]);
        switch (e->type) {
        case PHC_ACTOR: {
            if (!e->other) SYS_Error("SendCollisionMessages: PHC_ACTOR - NULL Actor!\n");
            PC_PostMessage(mover, AMSG_HITACTOR, n[2], (f32)A_ActorIndex(e->other), a, 1.0f);
            // The other actor sees the contact from the opposite side, half a turn away. The wrap
            // keeps the angle below pi: 2.0 becomes 5.14 and then -1.14.
            f32 b = a + M_PI_F;
            if (b >= M_PI_F) b -= M_2PI_F;
            PC_PostMessage(e->other, AMSG_HITACTOR, n[2], moverIndex, b, 0.0f);
            break;
        }
        case PHC_ARCH:
            if (!e->face) SYS_Error("SendCollisionMessages: PHC_ARCH - NULL Face!\n");
            // The flags word travels bit for bit: the scripts test its bits.
            PC_PostMessageRaw(mover, AMSG_HITFACE, e->face->flags, Bits(a), Bits(n[2]), Bits(-1.0f));
            break;
        case PHC_FLOOR:
            PC_PostMessage(mover, AMSG_LANDED, vel[2], (f32)e->extra, a, n[2]);
            break;
        case PHC_ONACTOR:
            if (!e->other) SYS_Error("SendCollisionMessages: PHC_ONACTOR - NULL Actor!\n");
            PC_PostMessage(e->other, AMSG_STOODON, (f32)e->extra, moverIndex, -1.0f, -1.0f);
            break;
        case PHC_USER:
            PC_PostMessageRaw(mover, AMSG_USEREVENT, e->user[0], e->user[1], e->user[2], e->user[3]);
            break;
        default:
            SYS_Error("SendCollisionMessages: Invalid event type\n");
        }
    }
}
