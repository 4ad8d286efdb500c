#!/usr/bin/env python3
"""A hostile peer of the UDP driver: hostile_peer.py SERVER_PORT SECONDS

It joins the session once and sends reliable wrappers far out of sequence (they can only be held),
holds places with 14 sockets that join and then only keep alive, and floods join requests from one
more socket, all on 127.0.0.1 for SECONDS.
"""
import random
import socket
import struct
import sys
import time

port, seconds = int(sys.argv[1]), float(sys.argv[2])
server = ("127.0.0.1", port)
MAGIC = 0x44555643
ENUM, SESSION, JOIN, WELCOME, REFUSED, UP, DOWN, ADDED, REMOVED, LEAVE, CLOSED, ALIVE = range(1, 13)
GAME = bytes([0x43, 0x69, 0x6E, 0x64, 0x65, 0x72, 0x76, 0x61, 0x6C, 0x65, 0x2D, 0x6E, 0x65, 0x74, 0x00, 0x01])
SECRET = b"emberkin"


def head(kind):
    return struct.pack("<IB", MAGIC, kind)


def sock():
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.bind(("127.0.0.1", 0))
    s.settimeout(0.05)
    return s


def answer(s, kind, wait=2.0):
    end = time.monotonic() + wait
    while time.monotonic() < end:
        try:
            d, _ = s.recvfrom(4096)
        except socket.timeout:
            continue
        if len(d) >= 5 and d[4] == kind:
            return d
    return None


def session():
    s = sock()
    for _ in range(20):
        s.sendto(head(ENUM) + GAME + SECRET + struct.pack("<I", 7), server)
        d = answer(s, SESSION, 0.2)
        if d:
            return struct.unpack_from("<I", d, 9)[0]
    sys.exit("hostile: no session")


def join(s, sid, nonce):
    s.sendto(head(JOIN) + GAME + SECRET + struct.pack("<II", sid, nonce), server)
    d = answer(s, WELCOME, 0.5)
    if not d:
        return None
    _, _, token, me, n = struct.unpack_from("<IIIIB", d, 5)
    ids = struct.unpack_from("<%dI" % n, d, 22)
    return token, me, ids


sid = session()
rogue = sock()
welcome = join(rogue, sid, 1)
holders = [sock() for _ in range(14)]
held = [(h, join(h, sid, 100 + i)) for i, h in enumerate(holders)]
flooder = sock()
sent = 0
end = time.monotonic() + seconds
next_alive = 0
while time.monotonic() < end:
    if welcome:
        token, me, ids = welcome
        for to in ids:
            for _ in range(20):
                payload = bytes([0, 70]) + b"hostile"
                wrapper = struct.pack("<BIh", 1, random.randint(2, 1 << 30), len(payload)) + payload
                rogue.sendto(head(UP) + struct.pack("<II", token, to) + wrapper, server)
                rogue.sendto(head(UP) + struct.pack("<II", token, to) + b"\x01", server)
                sent += 2
    for i in range(30):
        flooder.sendto(head(JOIN) + GAME + SECRET + struct.pack("<II", sid, 1000 + sent + i), server)
    if time.monotonic() >= next_alive:
        next_alive = time.monotonic() + 1
        for i, (h, w) in enumerate(held):
            if w:
                h.sendto(head(ALIVE) + struct.pack("<I", w[0]), server)
            else:   # a place freed or refused: ask again, as the flood of the report did
                held[i] = (h, join(h, sid, 200 + sent + i))
    time.sleep(0.02)
print("hostile: %d wrappers sent, %d places held" % (sent, sum(1 for _, w in held if w)), flush=True)
