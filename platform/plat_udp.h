// UDP sockets for play between processes: IPv4, non-blocking, one datagram per call. Knows nothing
// of sessions or players; the network driver builds those on top.
#pragma once
#include <cstddef>
#include <cstdint>

// An IPv4 address and port, both in host byte order.
struct PlatUdpAddr {
    uint32_t ip;
    uint16_t port;
};

constexpr uint32_t PLAT_UDP_LOOPBACK = 0x7F000001u;    // 127.0.0.1
constexpr uint32_t PLAT_UDP_BROADCAST = 0xFFFFFFFFu;   // the local network

// A socket bound to port (0: any free port) on every local address, or to 127.0.0.1 alone when
// loopbackOnly; broadcast sends allowed. -1 on failure, with the system's reason in why.
int32_t PLAT_UdpOpen(uint16_t port, bool loopbackOnly, char* why, size_t whySize);
void PLAT_UdpClose(int32_t sock);
// The port the socket is bound to; 0 when it cannot be told.
uint16_t PLAT_UdpPort(int32_t sock);
// False when the system refused the datagram (no route, too big, buffer full).
bool PLAT_UdpSend(int32_t sock, const PlatUdpAddr* to, const void* bytes, size_t size);
// Takes the next waiting datagram: its full length (which may exceed capacity: then only capacity
// bytes were copied and the rest is gone), or -1 when nothing waits.
int32_t PLAT_UdpReceive(int32_t sock, PlatUdpAddr* from, void* buffer, size_t capacity);
// Waits at most ms milliseconds for a datagram to arrive; true when one waits.
bool PLAT_UdpWait(int32_t sock, int32_t ms);
// "a.b.c.d" or "a.b.c.d:port" (numeric only: a name lookup could stall the game); the port is
// defaultPort when none is written. False for anything else.
bool PLAT_UdpParseAddr(const char* text, uint16_t defaultPort, PlatUdpAddr* out);
// "a.b.c.d:port" into out.
void PLAT_UdpFormatAddr(const PlatUdpAddr* addr, char* out, size_t outSize);
// Fills n bytes from the system's random source (session tokens); false when it cannot.
bool PLAT_RandomBytes(void* out, size_t n);
