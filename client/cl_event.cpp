// The presentation event queue: pictures, movies, demos, sounds and console commands in turn.
#include "client/client.h"
#include "core/console.h"

static void CL_QueueNop(i32, char**) {}

void CL_InitEvents() {
    // The quit sequence issues these; they do their work once the queue exists.
    CON_AddCommand("queueclear", CL_QueueNop, 0);
    CON_AddCommand("queuepic", CL_QueueNop, 0);
    CON_AddCommand("queuestart", CL_QueueNop, 0);
}
void CL_ClearEvents() {}
void CL_EventFrame() {}
i32 CL_EventKey(i32) { return 0; }
void CL_StopEvent() {}
