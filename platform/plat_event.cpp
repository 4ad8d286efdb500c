// Manual-reset flags on a plain atomic.
#include "platform/plat_event.h"
#include <atomic>
#include <new>

// A heap object with one atomic bool: create allocates it, close deletes it, and set, reset and
// poll all accept null.
struct PlatEvent {
    std::atomic<bool> set;
    char name[32];
};

PlatEvent* PLAT_EventCreate(const char* name, bool initiallySet) {
    PlatEvent* e = new (std::nothrow) PlatEvent;
    if (!e) return nullptr;
    e->set.store(initiallySet);
    int i = 0;
    // A null name leaves i at 0; a longer one is cut to 31 characters before the terminator.
    for (; name && name[i] && i < (int)sizeof(e->name) - 1; i++) e->name[i] = name[i];
    e->name[i] = 0;
    return e;
}

void PLAT_EventClose(PlatEvent* event) { delete event; }
void PLAT_EventSet(PlatEvent* event) {
    if (event) event->set.store(true);
}
void PLAT_EventReset(PlatEvent* event) {
    if (event) event->set.store(false);
}
bool PLAT_EventIsSet(const PlatEvent* event) { return event && event->set.load(); }
