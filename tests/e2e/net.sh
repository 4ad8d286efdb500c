#!/usr/bin/env bash
# Starts the program headless with the network: the loopback is the open protocol, net_status shows
# no session, and the player's and host's names are saved in userdef.cfg.
. "$(dirname "$0")/lib/game_dir.bash"
rm -f userdef.cfg conout.txt

"$exe" -novideo -nosound -conecho +plist +net_status +echo done >out.log 2>err.log &
pid=$!
wait_for '^done'
kill -TERM $pid
wait $pid; rc=$?
[ $rc -eq 0 ] || fail "SIGTERM exit code $rc"
grep -qx '\*\[0\] LOOPBACK' conout.txt || fail "plist does not mark the loopback"
grep -qx ' \[1\] UDP' conout.txt || fail "plist does not list the UDP driver"
grep -qx '  Driver:   Loopback' conout.txt || fail "net_status driver"
grep -qx '  Session:  NONE' conout.txt || fail "net_status session"
grep -qx 'name "Brask"' userdef.cfg || fail "name not saved"
grep -qx 'hostname "UNNAMED"' userdef.cfg || fail "hostname not saved"
echo "net: ok"
