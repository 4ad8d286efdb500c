// The driver for play between processes; it lists no protocol yet, so nothing selects it.
#include "net/net.h"

static i32 DP_Zero() { return 0; }
static i32 DP_Send(u32, u32, const u8*, i32, i32) { return 0; }
static i32 DP_Receive(u32, u32*, u8*, i32*) { return 0; }
static i32 DP_MaxMessageSize() { return 256; }
static i32 DP_TimeoutMs() { return 60; }
static i32 DP_EnumProtocols() { return (i32)net_Protocols.count; }
static i32 DP_Index(i32) { return 0; }
static i32 DP_Name(const char*) { return 0; }
static i32 DP_CreatePlayer(PlatEvent*, i32) { return 0; }
static i32 DP_DestroyPlayer(u32) { return 0; }

NetDriver NetDrv_DirectPlay = {
    DP_Zero, DP_Zero, DP_Send, DP_Receive, DP_Zero, DP_Zero, DP_MaxMessageSize, DP_TimeoutMs,
    DP_EnumProtocols, DP_Index, DP_Zero, DP_Zero, DP_Name, DP_Index, DP_Zero, DP_CreatePlayer,
    DP_DestroyPlayer, DP_Zero,
};
