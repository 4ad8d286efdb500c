#!/usr/bin/env bash
# Starts the program headless with the network: the loopback is the open protocol, net_status shows
# no session, and the player's and host's names are saved in userdef.cfg.
set -u
exe=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cp -r "$2/game/." "$dir/"
cd "$dir"
rm -f userdef.cfg conout.txt
fail() { echo "FAIL: $*"; [ -f conout.txt ] && cat conout.txt; exit 1; }

"$exe" -novideo -nosound -conecho +plist +net_status +echo done >out.log 2>err.log &
pid=$!
for _ in $(seq 100); do grep -q '^done' conout.txt 2>/dev/null && break; sleep 0.05; done
kill -TERM $pid
wait $pid; rc=$?
[ $rc -eq 0 ] || fail "SIGTERM exit code $rc"
grep -qx '\*\[0\] LOOPBACK' conout.txt || fail "plist does not mark the loopback"
grep -qx '  Driver:   Loopback' conout.txt || fail "net_status driver"
grep -qx '  Session:  NONE' conout.txt || fail "net_status session"
grep -qx 'name "Brask"' userdef.cfg || fail "name not saved"
grep -qx 'hostname "UNNAMED"' userdef.cfg || fail "hostname not saved"
echo "net: ok"
