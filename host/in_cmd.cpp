// The player command and the inventory commands.
#include "host/input.h"

void IN_InitInventoryCommands() {}
