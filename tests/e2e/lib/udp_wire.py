"""The UDP driver's wire words for the test peers (hostile_peer.py, stranger.py): a datagram's head,
the game's identity, and the search for the session of a host on 127.0.0.1."""
import socket
import struct
import sys
import time

MAGIC = 0x44555643
ENUM, SESSION, JOIN, WELCOME, REFUSED, UP, DOWN, ADDED, REMOVED, LEAVE, CLOSED, ALIVE = range(1, 13)
GAME = bytes([0x43, 0x69, 0x6E, 0x64, 0x65, 0x72, 0x76, 0x61, 0x6C, 0x65, 0x2D, 0x6E, 0x65, 0x74, 0x00, 0x01])
SECRET = b"emberkin"


def head(kind):
    return struct.pack("<IB", MAGIC, kind)


def sock():
    """A socket on 127.0.0.1 whose reads wait at most 50 ms."""
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.bind(("127.0.0.1", 0))
    s.settimeout(0.05)
    return s


def answer(s, kind, wait=2.0):
    """The next datagram of the kind within wait seconds (others are passed over), or None."""
    end = time.monotonic() + wait
    while time.monotonic() < end:
        try:
            d, _ = s.recvfrom(4096)
        except socket.timeout:
            continue
        if len(d) >= 5 and d[4] == kind:
            return d
    return None


def session(server, who):
    """The session id the host at server answers a search with; the program ends without one."""
    s = sock()
    for _ in range(20):
        s.sendto(head(ENUM) + GAME + SECRET + struct.pack("<I", 7), server)
        d = answer(s, SESSION, 0.2)
        if d and len(d) >= 13:
            s.close()
            return struct.unpack_from("<I", d, 9)[0]
    sys.exit("%s: no session" % who)
