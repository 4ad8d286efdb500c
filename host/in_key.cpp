// Key events and bindings.
#include "host/input.h"

char* key_Bindings[256];
u8 key_ShiftDown = 0;

void KEY_Event(i32, u8) {}
const char* KEY_NameForKey(i32) { return nullptr; }
void IN_InitCommands() {}
void IN_ReleaseAll() {}
