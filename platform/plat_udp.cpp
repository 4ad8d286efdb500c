// UDP sockets on POSIX.
#include "platform/plat_udp.h"
#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <unistd.h>

// Opens, reads and writes non-blocking IPv4 UDP sockets and turns addresses to and from text.
// Callers hold addresses in host byte order; the helper here gives bind and sendto the network
// order, and the receive path turns it back. A caller opens a socket, waits on it, then receives
// until -1 comes back. No state is kept between calls, and a negative handle is answered as a
// failure or ignored.
static sockaddr_in UDP_ToSockaddr(const PlatUdpAddr* a) {
    sockaddr_in s{};
    s.sin_family = AF_INET;
    s.sin_addr.s_addr = htonl(a->ip);
    s.sin_port = htons(a->port);
    return s;
}

int32_t PLAT_UdpOpen(uint16_t port, bool loopbackOnly, char* why, size_t whySize) {
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        snprintf(why, whySize, "socket: %s", strerror(errno));
        return -1;
    }
    int on = 1;
    // Without this option the kernel refuses a send to a broadcast address.
    setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof(on));
    PlatUdpAddr local{loopbackOnly ? PLAT_UDP_LOOPBACK : INADDR_ANY, port};
    sockaddr_in s = UDP_ToSockaddr(&local);
    if (bind(fd, (const sockaddr*)&s, sizeof(s)) != 0) {
        // The reason is read before close, which may change errno.
        snprintf(why, whySize, "port %u: %s", (unsigned)port, strerror(errno));
        close(fd);
        return -1;
    }
    return fd;
}

void PLAT_UdpClose(int32_t sock) {
    if (sock >= 0) close(sock);
}

uint16_t PLAT_UdpPort(int32_t sock) {
    sockaddr_in s{};
    socklen_t len = sizeof(s);
    if (sock < 0 || getsockname(sock, (sockaddr*)&s, &len) != 0) return 0;
    return ntohs(s.sin_port);
}

bool PLAT_UdpSend(int32_t sock, const PlatUdpAddr* to, const void* bytes, size_t size) {
    if (sock < 0) return false;
    sockaddr_in s = UDP_ToSockaddr(to);
    ssize_t n;
    // A signal can break off the call before anything is sent, so it is tried again.
    do n = sendto(sock, bytes, size, MSG_NOSIGNAL, (const sockaddr*)&s, sizeof(s));
    while (n < 0 && errno == EINTR);
    return n == (ssize_t)size;
}

int32_t PLAT_UdpReceive(int32_t sock, PlatUdpAddr* from, void* buffer, size_t capacity) {
    if (sock < 0) return -1;
    for (;;) {
        sockaddr_in s{};
        socklen_t len = sizeof(s);
        // MSG_TRUNC: the datagram's own length, so an oversized one is told apart and still consumed.
        ssize_t n = recvfrom(sock, buffer, capacity, MSG_TRUNC, (sockaddr*)&s, &len);
        if (n < 0) {
            if (errno == EINTR) continue;
            // Errors a peer can cause (an ICMP refusal of an earlier send) do not stop the reads.
            if (errno == ECONNREFUSED || errno == EHOSTUNREACH || errno == ENETUNREACH) continue;
            return -1;
        }
        if (s.sin_family != AF_INET) continue;
        from->ip = ntohl(s.sin_addr.s_addr);
        from->port = ntohs(s.sin_port);
        // The length is capped so that it cannot wrap to a negative value and look like the -1 of
        // an empty queue.
        return n > 0x7FFFFFFF ? 0x7FFFFFFF : (int32_t)n;
    }
}

bool PLAT_UdpWait(int32_t sock, int32_t ms) {
    if (sock < 0) return false;
    pollfd p{sock, POLLIN, 0};
    int r;
    // poll takes a negative timeout as no limit, so a negative ms becomes an immediate check.
    do r = poll(&p, 1, ms < 0 ? 0 : ms);
    while (r < 0 && errno == EINTR);
    return r > 0 && (p.revents & POLLIN);
}

bool PLAT_UdpParseAddr(const char* text, uint16_t defaultPort, PlatUdpAddr* out) {
    char host[32];
    const char* colon = strchr(text, ':');
    size_t hostLen = colon ? (size_t)(colon - text) : strlen(text);
    // The longest dotted address has 15 characters; the bound also leaves room for the terminator.
    if (hostLen == 0 || hostLen >= sizeof(host)) return false;
    memcpy(host, text, hostLen);
    host[hostLen] = 0;
    in_addr a{};
    if (inet_pton(AF_INET, host, &a) != 1) return false;
    uint16_t port = defaultPort;
    if (colon) {
        char* end;
        errno = 0;
        long p = strtol(colon + 1, &end, 10);
        if (end == colon + 1 || *end || errno || p < 1 || p > 65535) return false;
        port = (uint16_t)p;
    }
    out->ip = ntohl(a.s_addr);
    out->port = port;
    return true;
}

void PLAT_UdpFormatAddr(const PlatUdpAddr* addr, char* out, size_t outSize) {
    snprintf(out, outSize, "%u.%u.%u.%u:%u", addr->ip >> 24, (addr->ip >> 16) & 255, (addr->ip >> 8) & 255,
             addr->ip & 255, (unsigned)addr->port);
}

bool PLAT_RandomBytes(void* out, size_t n) {
    uint8_t* p = (uint8_t*)out;
    while (n) {
        // Fails rather than waits when the kernel's random source is not ready; a short read goes
        // on after the bytes already filled.
        ssize_t got = getrandom(p, n, GRND_NONBLOCK);
        if (got < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += got;
        n -= (size_t)got;
    }
    return true;
}
