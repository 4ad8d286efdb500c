#!/usr/bin/env bash
# Starts the program headless in a scratch game directory: start-up texts, '+' commands, SIGTERM
# ending with code 0 and userdef.cfg written; a fatal error ending with code 1 and writing none.
. "$(dirname "$0")/lib/game_dir.bash"
rm -f userdef.cfg conout.txt
printf '\necho "from zordemo"\nsys_ticrate 60\n' >> zordemo.cfg

"$exe" -novideo -nosound -nonet -conecho +echo hello >out.log 2>err.log &
pid=$!
wait_for hello
sleep 0.3
kill -TERM $pid
wait $pid; rc=$?
[ $rc -eq 0 ] || fail "SIGTERM exit code $rc"
grep -q "MB free memory" conout.txt || fail "no free memory line"
grep -qx " ===== Cindervale Demo =====" conout.txt || fail "no banner"
grep -qx "            Version:  0.5" conout.txt || fail "no version line"
grep -qx "from zordemo" conout.txt || fail "zordemo.cfg did not run"
grep -qx "hello" conout.txt || fail "+echo did not run"
[ "$(grep -n 'Version:' conout.txt | cut -d: -f1)" -lt "$(grep -n '^hello' conout.txt | cut -d: -f1)" ] || fail "order"
[ -f userdef.cfg ] || fail "userdef.cfg not written"
# zordemo.cfg gives the number keys the weapons.
for n in 1 2 3; do grep -qx "bind $n \"impulse $n\"" userdef.cfg || fail "key $n takes up no weapon"; done

# userdef.cfg is read back at the next start.
printf 'echo "from userdef"\n' > userdef.cfg
"$exe" -novideo -nosound -nonet -conecho >out.log 2>err.log &
pid=$!
wait_for "from userdef"
kill -INT $pid
wait $pid; rc=$?
[ $rc -eq 0 ] || fail "SIGINT exit code $rc"
grep -qx "from userdef" conout.txt || fail "userdef.cfg did not run"

# A zone too small for the surface cache is fatal: code 1, the message on stderr, and no userdef.cfg
# saved by a start-up that never read one.
rm -f userdef.cfg
"$exe" -novideo -nosound -nonet -maxmem 0.25 >out.log 2>err.log
rc=$?
[ $rc -eq 1 ] || fail "fatal exit code $rc"
grep -q "Not enough memory for cache" err.log || { cat err.log; fail "fatal message not on stderr"; }
[ ! -f userdef.cfg ] || fail "userdef.cfg written by a start-up that never read it"
echo "headless: ok"
