#!/usr/bin/env bash
# Replays, as a new user would, what once went wrong in the foundation under bad input, against the
# built program in a scratch game directory: every start is bounded by a time-out and its outcome
# checked. A check whose mend comes with another change is skipped only while CINDER_E2E_PENDING
# names it (the names: symlinks fifo).
set -u
exe=$(readlink -f "$1")
build=$(cd "$2" && pwd)
data=$(cd "$(dirname "$0")/../../data" && pwd)
dir=$(mktemp -d)
trap '[ -n "${KEEP_E2E:-}" ] || rm -rf "$dir"' EXIT
cp -r "$build/game/." "$dir/"
cd "$dir"
rm -f userdef.cfg conout.txt SHOT*.pcx
export SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy
failed=0
fail() { echo "FAIL: $*"; failed=1; }
pending() {
  case " ${CINDER_E2E_PENDING:-} " in *" $1 "*) echo "skipped until its mend is merged: $1"; return 0 ;; esac
  return 1
}

# Starts the program (headless, with the given arguments), waits at most 20 s for the text in
# conout.txt, asks it to close and waits for it; rc is its exit code, took the seconds until the
# text showed (or 20).
run_until() {
  local text=$1
  shift
  rm -f conout.txt
  local start=$SECONDS
  timeout -s KILL 30 "${wrap[@]}" "$exe" -novideo -nonet -conecho "$@" >out.log 2>err.log &
  local pid=$!
  for _ in $(seq 400); do
    grep -qF -- "$text" conout.txt 2>/dev/null && break
    kill -0 $pid 2>/dev/null || break
    sleep 0.05
  done
  took=$((SECONDS - start))
  kill -TERM $pid 2>/dev/null
  wait $pid
  rc=$?
}

# The same until the whole start-up has run.
run_ready() { run_until "ready" "$@" +echo ready; }

# Runs the program to its end (a fatal start-up); rc is its exit code.
run_fatal() {
  timeout -s KILL 30 "$exe" -novideo -nosound -nonet "$@" >out.log 2>err.log
  rc=$?
}

printf 'echo "from userdef"\nbind z "echo zed"\n' >userdef.orig
wrap=()   # a command the program runs under

# A fatal start-up leaves the player's userdef.cfg as it was: a zone of no size, a pack without
# the default pictures and the font.
cp userdef.orig userdef.cfg
run_fatal -maxmem 0
[ $rc -eq 1 ] || fail "-maxmem 0: exit code $rc"
cmp -s userdef.cfg userdef.orig || fail "-maxmem 0 wrote over userdef.cfg"
mkdir -p nosfd/src nosfd/gen
cp -r "$data/zor/." nosfd/src/
cp -r "$build/gen/zor/." nosfd/gen/
rm -f nosfd/src/default.sfd nosfd/gen/default.sfd nosfd/gen/fonts/scifnt.sfd
"$build/mpkpack" nosfd/src nosfd/gen nosfd/ZOR.MPK >/dev/null || fail "cannot pack"
cp zordemo.cfg userdef.orig nosfd/
cp userdef.orig nosfd/userdef.cfg
(cd nosfd && run_fatal && echo $rc >rc)
[ "$(cat nosfd/rc)" = 1 ] || fail "pack without DEFAULT.SFD: exit code $(cat nosfd/rc)"
grep -q "DEFAULT.SFD" nosfd/err.log || fail "pack without DEFAULT.SFD: no message"
cmp -s nosfd/userdef.cfg userdef.orig || fail "a pack without DEFAULT.SFD wrote over userdef.cfg"

# A save that cannot be made (a disk that fills: a file may grow to 1 KB) keeps the old file and says
# so; so does one beside which a pipe, a directory and a link wait under the old scratch name.
wide=$(printf 'x%.0s' $(seq 180))
{ cat userdef.orig; for k in a b c d e f g h; do echo "bind $k \"echo $wide\""; done; } >userdef.long
cp userdef.long userdef.cfg
# (its stderr through a pipe, which the limit does not count)
wrap=(bash -c 'trap "" XFSZ; exec 2> >(trap "" TERM; cat >&2); ulimit -f 1; exec "$@"' limited)
run_ready -nosound
wrap=()
[ $rc -eq 0 ] || fail "failed save: exit code $rc"
cmp -s userdef.cfg userdef.long || fail "a failed save changed userdef.cfg"
grep -q "Unable to save userdefs: .*(write: File too large)" err.log || fail "a failed save said nothing"
for scratch in pipe dir link; do
  cp userdef.orig userdef.cfg
  case $scratch in pipe) mkfifo userdef.cfg.tmp ;; dir) mkdir userdef.cfg.tmp ;; link) ln -s userdef.orig userdef.cfg.tmp ;; esac
  run_ready -nosound
  [ $rc -eq 0 ] && [ $took -lt 10 ] || fail "$scratch beside userdef.cfg: exit code $rc after ${took}s"
  grep -q "^bind z" userdef.cfg && ! cmp -s userdef.cfg userdef.orig || fail "$scratch beside userdef.cfg: not saved"
  cmp -s userdef.orig <(printf 'echo "from userdef"\nbind z "echo zed"\n') || fail "the link beside userdef.cfg was written through"
  rm -rf userdef.cfg.tmp
done

# Bindings longer than a saved line, with ';' in them, and a mouse binding after them survive two
# restarts: the file reads back as it was written.
long=$(printf 'x%.0s' $(seq 230))
{
  for k in a b c d e f g h i j k l m n o p q r s t u v w x y 0 1 2 3 4 5 6 7 8 9; do
    echo "bind $k \"echo $k$long;echo done\""
  done
  echo 'mouse1 "+attack;+jump"'
} >userdef.cfg
run_ready -nosound
cp userdef.cfg saved1
run_ready -nosound
[ $rc -eq 0 ] || fail "long bindings: exit code $rc"
# (sorted: a variable set from the file moves to the front of the list that the save walks)
cmp -s <(sort userdef.cfg) <(sort saved1) || fail "long bindings changed between restarts"
[ "$(grep -c '^bind [a-y0-9] "echo' userdef.cfg)" -eq 35 ] || fail "long bindings lost: $(grep -c '^bind' userdef.cfg) left"
grep -qx 'mouse1 "+attack;+jump"' userdef.cfg || fail "the line after the long bindings was lost"

# A game directory with a blank and a ';' in its name: its userdef.cfg is read and saved.
mkdir "my game;2"
printf 'echo "from my game"\nbind k "echo kay"\n' >"my game;2/userdef.cfg"
run_ready -nosound -game "my game;2"
[ $rc -eq 0 ] || fail "game with a blank: exit code $rc"
grep -qx "from my game" conout.txt || fail "the userdef.cfg of a game with a blank was not read"
run_ready -nosound -game "my game;2"
grep -qx 'bind k "echo kay"' "my game;2/userdef.cfg" || fail "the game with a blank lost its binding"

# A value beyond the float range is refused and the old one saved.
rm -f userdef.cfg
run_ready -nosound +in_AimSpeed 1e39
grep -q "out of range" conout.txt || fail "in_AimSpeed 1e39 not refused"
run_ready -nosound +in_AimSpeed +-1e39
grep -q "nan\|inf" userdef.cfg && fail "a value out of range was saved: $(grep 'nan\|inf' userdef.cfg)"
grep -q "^in_AimSpeed " userdef.cfg || fail "in_AimSpeed not saved"

# Directory links that loop start within seconds: to the directory itself, and up to its parent.
if ! pending symlinks; then
  mkdir -p ZOR && ln -s . ZOR/a && ln -s . ZOR/b
  run_ready -nosound
  [ $rc -eq 0 ] && [ $took -lt 10 ] || fail "links to the directory itself: exit code $rc after ${took}s"
  rm -rf ZOR
  mkdir -p ZOR/maps && ln -s .. ZOR/maps/up && ln -s ../.. ZOR/maps/top
  run_ready -nosound
  [ $rc -eq 0 ] && [ $took -lt 10 ] || fail "links up the tree: exit code $rc after ${took}s"
  rm -rf ZOR
fi

# A userdef.cfg that is a named pipe is refused and the start-up goes on; the exit leaves the pipe as
# it was and says so.
if ! pending fifo; then
  rm -f userdef.cfg && mkfifo userdef.cfg
  run_ready -nosound
  [ $rc -eq 0 ] && [ $took -lt 10 ] || fail "FIFO userdef.cfg: exit code $rc after ${took}s"
  [ -p userdef.cfg ] || fail "FIFO userdef.cfg replaced at exit"
  grep -q "Unable to save userdefs: .*userdef.cfg (not a regular file, left as it is)" err.log ||
    fail "FIFO userdef.cfg: no line at exit"
  rm -f userdef.cfg
fi

# A conout.txt (-conecho) or an output.txt (-logfile) that is a named pipe or a directory is left as it
# is and said so: the game starts and ends as ever, without that copy of its lines.
for run in "conout.txt -conecho" "output.txt -logfile"; do
  set -- $run
  for kind in pipe dir; do
    rm -rf "$1"
    if [ $kind = pipe ]; then mkfifo "$1"; else mkdir "$1"; fi
    timeout -s KILL 30 "$exe" -novideo -nonet -nosound "$2" >out.log 2>err.log &
    pid=$!
    for _ in $(seq 200); do grep -q "^Built " err.log 2>/dev/null && break; sleep 0.05; done
    kill -TERM $pid 2>/dev/null
    wait $pid
    rc=$?
    [ $rc -eq 0 ] || fail "$1 a $kind: exit code $rc"
    { [ -p "$1" ] || [ -d "$1" ]; } || fail "$1 a $kind: replaced"
    grep -q "$1 is not a regular file: " err.log || fail "$1 a $kind: no line"
  done
  rm -rf "$1"
done

# A close request during start-up ends it at the next step, with code 0: the '+' commands after it
# do not run, and the userdef.cfg it never read is not saved over.
cp zordemo.cfg zordemo.orig
{ echo 'echo slow-start'; printf 'echo '; yes x | head -n 20000000 | tr '\n' ' '; echo; } >>zordemo.cfg
cp userdef.orig userdef.cfg
run_until "slow-start" -nosound -maxmem 128 +echo after-start
[ $rc -eq 0 ] || fail "SIGTERM during start-up: exit code $rc"
grep -q "after-start" conout.txt && fail "start-up went on after the close request"
grep -q "Close requested during start-up" err.log || fail "no close request line"
cmp -s userdef.cfg userdef.orig || fail "a start-up closed before reading userdef.cfg wrote it"
mv zordemo.orig zordemo.cfg

# A zone of 1024 MB and more: the statistics do not overflow.
rm -f userdef.cfg
run_until "Largest Free block" -nosound -maxmem 1024 +mm_avail
[ $rc -eq 0 ] || fail "-maxmem 1024: exit code $rc"
grep -q "runtime error" err.log && fail "-maxmem 1024: $(grep 'runtime error' err.log)"
grep -q "^[0-9.]*M Avail out of" conout.txt || fail "-maxmem 1024: $(grep Avail conout.txt)"

# A missing DEFAULT. name typed at the console is refused; the program goes on.
run_ready +midi_play default.mdsx +midi_play DEFAULT.WAVX
[ $rc -eq 0 ] || fail "midi_play default.mdsx: exit code $rc"
[ "$(grep -c '^Unable to find song' conout.txt)" -eq 2 ] || fail "midi_play of a missing default not refused"

# No screen, no screenshot.
run_until "Unable to save SHOT00.pcx" -nosound +screenshot
ls SHOT*.pcx >/dev/null 2>&1 && fail "screenshot under -novideo wrote a file"
grep -q "SCREENSHOT" conout.txt && fail "screenshot under -novideo said SCREENSHOT"

[ $failed -eq 0 ] || { echo "--- conout.txt"; cat conout.txt 2>/dev/null | cut -c1-200 | tail -20; echo "--- err.log"; tail -20 err.log; exit 1; }
echo "faults: ok"
