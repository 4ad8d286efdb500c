// Demo recording and playback; the playback driver reads no records yet.
#include "net/net.h"

void DEMO_WriteHeader() {}
void DEMO_WriteMessage(const u8*, u32, u8) {}
void DEMO_Stop() {}

static i32 Vcr_Zero() { return 0; }
static i32 Vcr_One() { return 1; }
static i32 Vcr_Send(u32, u32, const u8*, i32, i32) { return 1; }
static i32 Vcr_Receive(u32, u32*, u8*, i32*) { return 0; }
static i32 Vcr_MaxMessageSize() { return 2048; }
static i32 Vcr_TimeoutMs() { return 1000; }
static i32 Vcr_EnumProtocols() { return (i32)net_Protocols.count; }
static i32 Vcr_Index(i32) { return 0; }
static i32 Vcr_Name(const char*) { return 0; }
static i32 Vcr_CreatePlayer(PlatEvent*, i32) { return 0; }
static i32 Vcr_DestroyPlayer(u32) { return 0; }

NetDriver NetDrv_Vcr = {
    Vcr_Zero, Vcr_Zero, Vcr_Send, Vcr_Receive, Vcr_One, Vcr_One, Vcr_MaxMessageSize, Vcr_TimeoutMs,
    Vcr_EnumProtocols, Vcr_Index, Vcr_Zero, Vcr_Zero, Vcr_Name, Vcr_Index, Vcr_Zero, Vcr_CreatePlayer,
    Vcr_DestroyPlayer, Vcr_Zero,
};
