// The network layer: drivers, reliable delivery and sessions come with the networking issue.
#include "net/net.h"

i32 net_Protocol = 0;

void NET_Init() {}
void NET_Reset() {}
void NET_WaitIdle() {}
void NET_Service(const char*) {}
void NET_SignalEvents() {}
void NET_Frame() {}
i32 NET_SelectProtocol(i32 index) {
    net_Protocol = index;
    return 1;
}
i32 TO_First() { return 0; }
void NET_SendToServer(MsgBuffer*, i32) {}
