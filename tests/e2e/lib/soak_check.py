#!/usr/bin/env python3
"""Checks of a network run's logs.

soak_check.py reliable LOG...        every reliable record each log delivered came once, in order
soak_check.py positions SERVER_CONOUT SERVER_OFFSET CLIENT_CONOUT:OFFSET... TOLERANCE
    the server's last dump after its offset against each client's first complete dump after its
    offset: every actor but the cameras a client holds is in use on the server, within TOLERANCE
    units of it
soak_check.py traces HOST_CONOUT HOST_OFFSET CLIENT_CONOUT:OFFSET:SLOT... TOLERANCE
    each client's first complete dump after its offset against the host's last dump of the trace
    copies of its slot (the lines after "mark SLOT"): the same records in use, each within
    TOLERANCE units of its copy in position and velocity
soak_check.py rest HOST_CONOUT HOST_OFFSET CLIENT_CONOUT:OFFSET:SLOT... TOLERANCE
    as traces, and every record but the cameras also within TOLERANCE units of the host's last dump
    of the actors themselves (the lines after "mark actors"), at rest where they stand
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


FIELD = re.compile(r"^\s*(POS|VEL|FLAGS):\s*(.*)$")


def records(text):
    """The records of one dump: index -> {field: value}."""
    out, index = {}, None
    for line in text.splitlines():
        m = re.match(r"\s*(?:NC\s+)?ID:\s*(\d+)", line)   # the server marks its actors without collision
        if m:
            index = int(m.group(1))
            out[index] = {}
            continue
        f = FIELD.match(line)
        if f and index is not None:
            if f.group(1) == "FLAGS":
                out[index]["FLAGS"] = int(f.group(2), 16)
            else:
                out[index][f.group(1)] = tuple(float(v) for v in POS.search(f.group(2)).groups())
    return {i: r for i, r in out.items() if r.get("FLAGS", 0) & 0x80000000}


def sections(path, offset):
    """The complete dumps after offset, each begun by a line "mark" or "mark KEY": (key, text)."""
    text = open(path, "rb").read()[offset:].decode(errors="replace")
    parts = re.split(r"\nmark ?(\S*)\n", "\n" + text)
    return [(parts[k], parts[k + 1]) for k in range(1, len(parts) - 2, 2)]   # the last may be unfinished


def traces(args):
    host, hoffset = args[0], int(args[1])
    tolerance = float(args[-1])
    copies = {}
    for key, text in sections(host, hoffset):
        copies[key] = records(text)
    ok = True
    for spec in args[2:-1]:
        path, offset, slot = spec.rsplit(":", 2)
        dumps = sections(path, int(offset))
        if not dumps or slot not in copies:
            print("%s: no dump after the faults (host: %s)" % (path, sorted(copies)))
            ok = False
            continue
        held, told = records(dumps[0][1]), copies[slot]
        if len(held) < 3:
            print("%s: only %d records held" % (path, len(held)))
            ok = False
        for index in sorted(set(held) | set(told)):
            c, t = held.get(index), told.get(index)
            if c is None or t is None or any(max(abs(a - b) for a, b in zip(c[f], t[f])) > tolerance
                                             for f in ("POS", "VEL")):
                print("%s: record %d is %s, its trace copy %s" % (path, index, c, t))
                ok = False
    return ok


def rest(args):
    ok = traces(args)
    host, hoffset = args[0], int(args[1])
    tolerance = float(args[-1])
    actors = {}
    for key, text in sections(host, hoffset):
        if key == "actors":
            actors = records(text)
    if not actors:
        print("no dump of the actors after the faults")
        return False
    for spec in args[2:-1]:
        path, offset, _ = spec.rsplit(":", 2)
        dumps = sections(path, int(offset))
        if not dumps:
            continue   # said by traces
        for index, c in sorted(records(dumps[0][1]).items()):
            a = actors.get(index)
            if c["FLAGS"] & 0x40000000:
                continue   # a camera: the client places its own view itself
            if a is None or max(abs(x - y) for x, y in zip(c["POS"], a["POS"])) > tolerance or \
                    max(abs(v) for v in c["VEL"]) > tolerance:
                print("%s: record %d is %s, the actor %s" % (path, index, c, a))
                ok = False
    return ok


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
    checks = {"reliable": reliable, "positions": positions, "traces": traces, "rest": rest}
    good = checks[sys.argv[1]](sys.argv[2:])
    sys.exit(0 if good else 1)
