// Input devices: keyboard, mouse and joystick.
#include "host/input.h"

char* in_MouseBindings[3];
char* in_JoyBindings[32];

void IN_Init() {}
void IN_Shutdown() {}
void IN_ReadKeyboard() {}
void IN_PollMouseJoy() {}
void IN_ActivateKeyboard() {}
void IN_DeactivateKeyboard() {}
void IN_AcquireMouse() {}
void IN_UnacquireMouse() {}
void IN_MouseBindCmd(i32, char**) {}
void IN_JoyBindCmd(i32, char**) {}
