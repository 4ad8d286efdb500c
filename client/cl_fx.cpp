// Client effects. The effect routines come with the client effects issue.
#include "client/client.h"

bool CL_ValidFxIndex(i32 index) { return index >= 0 && index < CL_NUMACTORFX; }

static void NoEffect(ClientActor*, ClientActorExtra*) {}
void (*ActorFxTable[CL_NUMACTORFX])(ClientActor*, ClientActorExtra*) = {
    NoEffect, NoEffect, NoEffect, NoEffect, NoEffect, NoEffect, NoEffect, NoEffect, NoEffect, NoEffect, NoEffect,
    NoEffect, NoEffect, NoEffect, NoEffect, NoEffect, NoEffect, NoEffect, NoEffect, NoEffect, NoEffect, NoEffect,
    NoEffect, NoEffect, NoEffect, NoEffect, NoEffect, NoEffect, NoEffect, NoEffect, NoEffect, NoEffect, NoEffect,
    NoEffect, NoEffect, NoEffect, NoEffect, NoEffect, NoEffect, NoEffect, NoEffect, NoEffect, NoEffect,
};
