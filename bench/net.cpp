// bench_net: messages per second through the network layer in one process, against a memcpy of the
// same bytes. Three streams: 100-byte unreliable and 1000-byte reliable messages over the loopback,
// and 1000-byte reliable messages through the wrapper, acknowledgements and resend records (the
// loopback told to claim no guaranteed delivery).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>
#include "core/common.h"
#include "core/console.h"
#include "core/zone.h"
#include "host/sys.h"
#include "net/msg_cat.h"
#include "net/net.h"
#include "tests/support/null_net_driver.h"

namespace {

constexpr int MESSAGES = 200000;
constexpr int BATCH = 32;   // messages sent between pumps, as a busy frame might

double Now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

i32 NotGuaranteed() { return 0; }
i32 OpenAny(i32) { return 1; }

void Start() {
    nullnet::StartNetworkLayer("bench_net");
}

void OpenSession(i32 protocol) {
    if (!NET_SelectProtocol(protocol) || !NET_HostSession("bench") || !NET_Connect(0)) {
        fprintf(stderr, "bench_net: no session\n");
        exit(1);
    }
}

// Seconds for MESSAGES messages of size bytes from the client to the server, drained as a handler would.
double Stream(int size, bool reliable, long* received) {
    MsgBuffer m{};
    MSG_Alloc(&m, 1024);
    MSG_WC(&m, 0);
    MSG_WC(&m, MSG_MESSAGE);
    for (int i = 2; i < size; i++) MSG_WC(&m, i);
    NetMsg msg;
    *received = 0;
    double t0 = Now();
    for (int sent = 0; sent < MESSAGES; sent += BATCH) {
        for (int k = 0; k < BATCH; k++) NET_Send(net_ClientNode, net_ServerNode, &m, reliable);
        NET_Service("bench");
        NET_Service("bench");   // the acknowledgements, when there are any
        while (NET_PopServerMsg(&msg)) {
            (*received)++;
            free(msg.data);
        }
    }
    double t = Now() - t0;
    MM_Free(m.base);
    return t;
}

double Copies(int size) {
    std::vector<unsigned char> src(size, 1), dst(size);
    volatile unsigned char sink = 0;
    double t0 = Now();
    for (int i = 0; i < MESSAGES; i++) {
        src[i % size] = (unsigned char)i;   // keeps the copy from being folded away
        memcpy(dst.data(), src.data(), size);
        sink = sink + dst[i % size];
    }
    return Now() - t0;
}

}  // namespace

int main() {
    Start();
    static NetDriver wrapped = NetDrv_Loopback;
    wrapped.GuaranteedSupported = NotGuaranteed;
    wrapped.OpenProtocol = OpenAny;
    NET_AddProtocol("LOOPBACK (wrapped)", &wrapped, nullptr);
    const struct {
        const char* name;
        i32 protocol;
        int size;
        bool reliable;
    } runs[] = {
        {"loopback, 100-byte unreliable", 0, 100, false},
        {"loopback, 1000-byte reliable", 0, 1000, true},
        {"reliable layer, 1000-byte", 1, 1000, true},
    };
    for (const auto& r : runs) {
        OpenSession(r.protocol);
        double best = 1e30, copyBest = 1e30;
        long received = 0;
        for (int round = 0; round < 3; round++) {
            double t = Stream(r.size, r.reliable, &received);
            if (t < best) best = t;
            double c = Copies(r.size);
            if (c < copyBest) copyBest = c;
        }
        if (received != MESSAGES) {
            fprintf(stderr, "bench_net: %s: %ld of %d messages arrived\n", r.name, received, MESSAGES);
            return 1;
        }
        printf("%-32s %10.0f messages/s   memcpy %12.0f/s   ratio %.0f\n", r.name, MESSAGES / best,
               MESSAGES / copyBest, best / copyBest);
    }
    NET_SelectProtocol(0);
    return 0;
}
