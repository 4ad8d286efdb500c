// A network driver that connects nothing: the local server and client nodes are made when asked,
// one session is always there, and what is sent or received is up to the caller's two hooks.
// The fuzz targets and benchmarks of the network layer and the server stand on it.
#pragma once
#include "core/common.h"
#include "core/console.h"
#include "core/zone.h"
#include "host/sys.h"
#include "net/net.h"
#include "platform/plat_event.h"
#include <cstdio>

namespace nullnet {

constexpr u32 SERVER = 100, CLIENT = 200;   // the two local nodes

inline i32 Zero() { return 0; }
inline i32 Max() { return 1024; }
inline i32 One(i32) { return 1; }
inline i32 Create(const char*) { return 1; }
inline i32 CreatePlayer(PlatEvent*, i32 isServer) {
    NET_AddNode(isServer ? SERVER : CLIENT, "", 1, isServer);
    return 1;
}
inline i32 Destroy(u32) { return 0; }
inline i32 Enum() { return net_Sessions.count = 1; }

// The driver table with the caller's send and receive and the given resend timeout.
template <i32 (*timeout)()>
NetDriver Driver(i32 (*send)(u32, u32, const u8*, i32, i32), i32 (*receive)(u32, u32*, u8*, i32*)) {
    return NetDriver{Zero, Zero, send, receive, Zero, Zero, Max, timeout, Zero, One, Zero,
                     Enum, Create, One, Zero, CreatePlayer, Destroy, Zero};
}

// What a benchmark of the network layer starts: a 32 MB zone, the console (the debug log silent), the
// message buffers and the network layer. name becomes argv[0].
inline void StartNetworkLayer(const char* name) {
    static char arg0[64], arg1[] = "-maxmem", arg2[] = "32";
    snprintf(arg0, sizeof(arg0), "%s", name);
    static char* argv[] = {arg0, arg1, arg2, nullptr};
    COM_InitArgv(3, argv);
    MM_Init();
    ClearMainZone();
    CON_Init();
    DebugOutputFlags = 0;
    MSG_InitBuffers();
    MSG_Init();
    NET_Init();
}

}  // namespace nullnet
