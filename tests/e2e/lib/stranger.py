#!/usr/bin/env python3
"""Strangers and hostile members of a UDP session, on 127.0.0.1: stranger.py MODE SERVER_PORT SECONDS

wrong     32 source ports each ask 10 times a second to join with the wrong session id, and 32 more
          send 101 such requests every 10 s
flood     40 source ports each ask some 150 times a second to join the session
churn     40 source ports each ask 50 times a second to join the session anew (a new request each
          time, below the flood's rate), and never say a word of the game
kicker    a member that never joins the game: on every player's arrival it sends that player a
          plain KICK "Banned by the server", and it asks the server 5 times a second to pause;
          beside it a player of the game that reports "paused" if the game is ever paused ("ready"
          once both have joined)
full      15 players of the game fill the session's places; then one of them joins again from its
          address with a new request and reports "rejoined" once the game welcomes its new player,
          or "lost" when 5 s pass without
"""
import socket
import struct
import sys
import time

from udp_wire import ADDED, ALIVE, DOWN, GAME, JOIN, REMOVED, SECRET, UP, WELCOME, head, session

port, seconds = int(sys.argv[2]), float(sys.argv[3])
mode = sys.argv[1]
server = ("127.0.0.1", port)
KICK, PAUSE, JOINREQ, PAUSEREQ = 33, 35, 66, 69


def sock():
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.bind(("127.0.0.1", 0))
    s.setblocking(False)
    return s


def take(s):
    try:
        d, _ = s.recvfrom(4096)
        return d
    except BlockingIOError:
        return None


def answer(s, kind, wait):
    end = time.monotonic() + wait
    while time.monotonic() < end:
        d = take(s)
        if d is None:
            time.sleep(0.005)
        elif len(d) >= 5 and d[4] == kind:
            return d
    return None


def join_request(sid, nonce, secret=SECRET):
    return head(JOIN) + GAME + secret + struct.pack("<II", sid, nonce)


class Member:
    """A member of the session: its token, its id and the host's server player."""

    def __init__(self, sid, nonce, s=None):
        self.s = s or sock()
        self.sid = sid
        self.ok = self.join(nonce)
        self.seq = 0
        self.alive = 0

    def join(self, nonce):
        for _ in range(10):
            self.s.sendto(join_request(self.sid, nonce), server)
            d = answer(self.s, WELCOME, 0.3)
            if d:
                _, _, self.token, self.id, n = struct.unpack_from("<IIIIB", d, 5)
                ids = struct.unpack_from("<%dI" % n, d, 22)
                self.server = ids[0]   # the host lists its own players first, its server first of all
                self.seq = 0
                return True
        return False

    def up(self, to, payload):
        self.s.sendto(head(UP) + struct.pack("<II", self.token, to) + payload, server)

    def reliable(self, payload):
        self.up(self.server, struct.pack("<BIh", 1, self.seq, len(payload)) + payload)
        self.seq += 1

    def join_game(self, name):
        fields = struct.pack("<iiii", 8, 1, 0, 0) + name.encode() + b"\0"
        self.reliable(bytes([0, JOINREQ]) + fields)

    def keep_alive(self):
        if time.monotonic() >= self.alive:
            self.alive = time.monotonic() + 1
            self.s.sendto(head(ALIVE) + struct.pack("<I", self.token), server)

    def pump(self):
        """What came: (kind, from, payload) of each datagram, reliable game messages acknowledged."""
        out = []
        while (d := take(self.s)) is not None:
            if len(d) < 9:
                continue
            kind = d[4]
            if kind == DOWN and len(d) >= 14:
                sender = struct.unpack_from("<I", d, 9)[0]
                payload = d[13:]
                if payload[0] == 1 and len(payload) >= 7:   # a reliable wrapper: acknowledged
                    self.up(sender, bytes([3]) + payload[1:5])
                    payload = payload[7:]
                out.append((kind, sender, payload))
            elif kind in (ADDED, REMOVED) and len(d) >= 13:
                out.append((kind, struct.unpack_from("<I", d, 9)[0], b""))
            else:
                out.append((kind, 0, b""))
        return out


def wrong():
    sid = session(server, "stranger")
    trickle = [sock() for _ in range(32)]
    bursts = [sock() for _ in range(32)]
    end = time.monotonic() + seconds
    next_burst = 0
    sent = 0
    while time.monotonic() < end:
        for i, s in enumerate(trickle):
            s.sendto(join_request(sid ^ 1, 100 + sent + i), server)
        sent += len(trickle)
        if time.monotonic() >= next_burst:
            next_burst = time.monotonic() + 10
            for s in bursts:
                for k in range(101):
                    s.sendto(join_request(sid ^ 1, 5000 + k), server)
                time.sleep(0.002)
            sent += 101 * len(bursts)
        time.sleep(0.1)
    print("stranger: %d wrong requests sent" % sent, flush=True)


def joins(fresh, pause):
    """40 sockets ask to join the session, each time with the same request or (fresh) a new one."""
    sid = session(server, "stranger")
    socks = [sock() for _ in range(40)]
    end = time.monotonic() + seconds
    sent = 0
    while time.monotonic() < end:
        for i, s in enumerate(socks):
            s.sendto(join_request(sid, 1000 + (sent if fresh else i)), server)
            sent += 1
            take(s)
        time.sleep(pause)
    print("stranger: %d %sjoin requests sent" % (sent, "new " if fresh else ""), flush=True)


def flood():
    joins(False, 0.0066)


def churn():
    joins(True, 0.02)


def kicker():
    sid = session(server, "stranger")
    player = Member(sid, 11)
    rogue = Member(sid, 12)
    if not player.ok or not rogue.ok:
        sys.exit("stranger: could not join")
    player.join_game("watcher")
    print("ready", flush=True)
    end = time.monotonic() + seconds
    kicks = pauses = 0
    paused = False
    next_pause = 0
    while time.monotonic() < end:
        for kind, who, _ in rogue.pump():
            if kind == ADDED:
                rogue.up(who, bytes([0, KICK]) + b"Banned by the server\0")
                kicks += 1
        for kind, _, payload in player.pump():
            if kind == DOWN and len(payload) >= 6 and payload[1] == PAUSE and struct.unpack_from("<I", payload, 2)[0]:
                paused = True
        if time.monotonic() >= next_pause:
            next_pause = time.monotonic() + 0.2
            rogue.up(rogue.server, bytes([0, PAUSEREQ]))
            pauses += 1
        player.keep_alive()
        rogue.keep_alive()
        time.sleep(0.005)
    if paused:
        print("paused", flush=True)
    print("stranger: %d kicks and %d pause requests sent" % (kicks, pauses), flush=True)


def full():
    sid = session(server, "stranger")
    players = []
    for i in range(15):
        m = Member(sid, 100 + i)
        if not m.ok:
            sys.exit("stranger: place %d refused" % i)
        m.join_game("holder%d" % i)
        players.append(m)
    end = time.monotonic() + 2
    while time.monotonic() < end:   # all welcomed into the game
        for m in players:
            m.pump()
            m.keep_alive()
        time.sleep(0.01)
    again = players[4]
    if not again.join(999):
        sys.exit("stranger: the join again was not answered")
    again.join_game("again")
    result = "lost"
    end = time.monotonic() + 5
    while time.monotonic() < end and result == "lost":
        for m in players:
            for kind, who, payload in m.pump():
                if m is again and kind == DOWN and who == m.server and len(payload) >= 2 and payload[1] == 34:
                    result = "rejoined"
            m.keep_alive()
        time.sleep(0.01)
    print(result, flush=True)


{"wrong": wrong, "flood": flood, "churn": churn, "kicker": kicker, "full": full}[mode]()
