#!/usr/bin/env python3
"""A hostile peer of the UDP driver: hostile_peer.py SERVER_PORT SECONDS

It joins the session once and sends reliable wrappers far out of sequence (they can only be held),
holds places with 14 sockets that join and then only keep alive, and floods join requests from one
more socket, all on 127.0.0.1 for SECONDS.
"""
import random
import struct
import sys
import time

from udp_wire import ALIVE, GAME, JOIN, SECRET, UP, WELCOME, answer, head, session, sock

port, seconds = int(sys.argv[1]), float(sys.argv[2])
server = ("127.0.0.1", port)


def join(s, sid, nonce):
    s.sendto(head(JOIN) + GAME + SECRET + struct.pack("<II", sid, nonce), server)
    d = answer(s, WELCOME, 0.5)
    if not d:
        return None
    _, _, token, me, n = struct.unpack_from("<IIIIB", d, 5)
    ids = struct.unpack_from("<%dI" % n, d, 22)
    return token, me, ids


sid = session(server, "hostile")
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
