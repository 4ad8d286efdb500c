// Demo recording and playback.
#include "net/net.h"

void DEMO_WriteHeader() {}
