#!/usr/bin/env python3
"""Checks of a network run's logs.

soak_check.py reliable LOG...        every reliable record each log delivered came once, in order
soak_check.py positions SERVER_CONOUT SERVER_OFFSET CLIENT_CONOUT:OFFSET... TOLERANCE
    the server's last dump after its offset against each client's first complete dump after its
    offset: every actor but the cameras a client holds is in use on the server, within TOLERANCE
    units of it
"""
import re
import sys

RELIABLE = re.compile(r"NET: reliable (\d+) from (\d+) to (\d+)")
POS = re.compile(r"<(-?[\d.]+),(-?[\d.]+),(-?[\d.]+)>")
cameras = set()   # the server's camera actors: a client places its own view itself


def reliable(logs):
    bad = 0
    for log in logs:
        last = {}
        count = 0
        for line in open(log, errors="replace"):
            m = RELIABLE.search(line)
            if not m:
                continue
            seq, pair = int(m.group(1)), (m.group(2), m.group(3))
            count += 1
            # A sender that joins again starts from 0.
            if pair in last and seq != last[pair] + 1 and seq != 0:
                print("%s: record %d from %s after %d" % (log, seq, pair[0], last[pair]))
                bad += 1
            last[pair] = seq
        if count == 0:
            print("%s: no reliable record delivered" % log)
            bad += 1
    return bad == 0


def blocks(path, offset):
    """The dumps after offset: lists of (index, (x, y, z)), each ended by the next mark."""
    text = open(path, "rb").read()[offset:].decode(errors="replace")
    parts = text.split("\nmark\n")
    out = []
    for part in parts[1:-1]:   # the last may still be being written
        entries, index = [], None
        for line in part.splitlines():
            m = re.match(r"\s*(?:NC )?\s*ID:\s*(\d+)", line)
            if m:
                index = None if "INACTIVE" in line else int(m.group(1))
                if "NAME: camera" in line:
                    cameras.add(int(m.group(1)))
                continue
            p = POS.search(line)
            if p and index is not None and "POS" in line:
                entries.append((index, tuple(float(v) for v in p.groups())))
                index = None
        out.append(dict(entries))
    return out


def positions(args):
    server, soffset = args[0], int(args[1])
    tolerance = float(args[-1])
    sdumps = [b for b in blocks(server, soffset) if b]
    if not sdumps:
        print("no server dump after the faults")
        return False
    players = sdumps[-1]
    ok = True
    for spec in args[2:-1]:
        path, offset = spec.rsplit(":", 1)
        cdumps = [b for b in blocks(path, int(offset)) if b]
        if not cdumps:
            print("%s: no dump after the faults" % path)
            ok = False
            continue
        record = cdumps[0]
        if len(record) < 5:
            print("%s: only %d actors held" % (path, len(record)))
            ok = False
        for index, got in record.items():
            if index in cameras:
                continue
            where = players.get(index)
            if where is None or max(abs(a - b) for a, b in zip(got, where)) > tolerance:
                print("%s: actor %d at %s, the server has %s" % (path, index, got, where))
                ok = False
    return ok


if __name__ == "__main__":
    good = reliable(sys.argv[2:]) if sys.argv[1] == "reliable" else positions(sys.argv[2:])
    sys.exit(0 if good else 1)
