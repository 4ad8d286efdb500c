#!/usr/bin/env python3
"""A UDP relay on 127.0.0.1 that injects faults between clients and a server.

udp_relay.py LISTEN_PORT SERVER_PORT [LOSS [HOLD]]

Each client address gets an upstream socket of its own, so the server tells the clients apart.
Every datagram, both ways, is lost with probability LOSS (0.2), sent twice with probability 0.05,
and delayed by 50-300 ms drawn anew for each (the jitter reorders them). With HOLD (seconds) the
delay is 0-30 ms instead, and the server's reliable records wait HOLD longer, behind its plain ones.
SIGUSR1 ends the faults: from then on every datagram goes straight through. The counts are printed
at SIGTERM.
"""
import heapq
import random
import select
import signal
import socket
import sys
import time

listen_port, server_port = int(sys.argv[1]), int(sys.argv[2])
loss = float(sys.argv[3]) if len(sys.argv) > 3 else 0.2
hold = float(sys.argv[4]) if len(sys.argv) > 4 else None
server = ("127.0.0.1", server_port)
faults = True
counts = {"passed": 0, "lost": 0, "doubled": 0}
running = True


def stop_faults(*_):
    global faults
    faults = False


def stop(*_):
    global running
    running = False


signal.signal(signal.SIGUSR1, stop_faults)
signal.signal(signal.SIGTERM, stop)

front = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
front.bind(("127.0.0.1", listen_port))
upstream = {}   # client address -> its socket toward the server
client_of = {}  # upstream socket -> client address
queue = []      # (due, order, socket, bytes, address)
order = 0


def reliable_down(data):
    """A host-to-member datagram that carries a reliable record: its payload starts with flag 1."""
    return len(data) > 13 and data[4] == 7 and data[13] == 1


def delay(data, to):
    if hold is None:
        return random.uniform(0.05, 0.3)
    return random.uniform(0.0, 0.03) + (hold if to != server and reliable_down(data) else 0.0)


def schedule(sock, data, to):
    global order
    if not faults:
        sock.sendto(data, to)
        counts["passed"] += 1
        return
    if random.random() < loss:
        counts["lost"] += 1
        return
    copies = 2 if random.random() < 0.05 else 1
    counts["doubled"] += copies - 1
    for _ in range(copies):
        order += 1
        heapq.heappush(queue, (time.monotonic() + delay(data, to), order, sock, data, to))


print("relay ready", flush=True)
while running:
    timeout = max(0.0, queue[0][0] - time.monotonic()) if queue else 0.1
    try:
        ready, _, _ = select.select([front] + list(client_of), [], [], min(timeout, 0.1))
    except InterruptedError:
        continue
    for s in ready:
        try:
            data, addr = s.recvfrom(4096)
        except OSError:
            continue
        if s is front:
            up = upstream.get(addr)
            if up is None:
                up = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
                up.bind(("127.0.0.1", 0))
                upstream[addr] = up
                client_of[up] = addr
            schedule(up, data, server)
        else:
            schedule(front, data, client_of[s])
    now = time.monotonic()
    while queue and (queue[0][0] <= now or not faults):
        _, _, sock, data, to = heapq.heappop(queue)
        try:
            sock.sendto(data, to)
            counts["passed"] += 1
        except OSError:
            pass
print("relay: %(passed)d passed, %(lost)d lost, %(doubled)d doubled" % counts, flush=True)
