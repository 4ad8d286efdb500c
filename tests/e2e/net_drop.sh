#!/usr/bin/env bash
# Clients that vanish leave no ghost: of three clients of a dedicated server on 127.0.0.1 one is
# stopped for 10 s and resumed, one is killed; the server goes on and removes the killed one, and
# the stopped one either plays on or is told and returns to the menu. A join with no host listening
# says that no game was found at once.
. "$(dirname "$0")/lib/game_dir.bash"
port=$((20000 + RANDOM % 20000))
pids=()
dirs=()
host=
trap 'kill -CONT "${pids[@]}" 2>/dev/null; kill -9 $host "${pids[@]}" 2>/dev/null; rm -rf "$dir" "${dirs[@]}"' EXIT

start() {   # start NAME [ARGS...]: a client in a directory of its own
    local d
    d=$(mktemp -d)
    dirs+=("$d")
    cp -r "$build/game/." "$d/"
    (cd "$d" && exec "$exe" -novideo -nosound -conecho +name $1 "${@:2}" >out.log 2>err.log) &
    pids+=($!)
}

start lone +net_hosts 127.0.0.1:$((port + 2)) +join 0
for _ in $(seq 100); do grep -q "No servers available" "${dirs[0]}/conout.txt" 2>/dev/null && break; sleep 0.05; done
grep -q "No servers available" "${dirs[0]}/conout.txt" || fail "a join with no host says nothing"

"$exe" -dedicated -novideo -nosound -conecho +net_port $port +serve demo >out.log 2>err.log &
host=$!
for _ in $(seq 200); do [ "$(cat conout.txt 2>/dev/null | grep -c Version)" -ge 2 ] && break; sleep 0.05; done
for i in 1 2 3; do start p$i +net_hosts 127.0.0.1:$port +join 0; done
for _ in $(seq 200); do [ "$(grep -c "joined as player" err.log)" -ge 3 ] && break; sleep 0.05; done
[ "$(grep -c "joined as player" err.log)" -ge 3 ] || fail "not every client joined"
sleep 1
stopped=${pids[1]} killed=${pids[2]}
kill -STOP $stopped
kill -9 $killed
sleep 10
kill -CONT $stopped
# The killed client's place goes after 10 s of silence at the latest.
for _ in $(seq 60); do [ "$(grep -cE "acknowledged nothing|nothing from 127.0.0.1" err.log)" -ge 1 ] && break; sleep 0.05; done
grep -qE "acknowledged nothing|nothing from 127.0.0.1" err.log || fail "the killed client is a ghost"
sleep 1
kill -0 $host || fail "the server ended"
kill -0 $stopped || fail "the stopped client ended"
# Either it was told (and says so) or the server still has it and it plays on.
if grep -q "The host has dropped you\|server is lost" "${dirs[1]}/conout.txt"; then
    echo "net_drop: the stopped client was told"
    grep -q "ended the game" "${dirs[1]}/conout.txt" && fail "a dropped client was told the game ended"
else
    [ "$(grep -cE "acknowledged nothing|nothing from 127.0.0.1" err.log)" -eq 1 ] || fail "the stopped client was dropped untold"
fi
kill -0 ${pids[3]} || fail "a client that stayed ended"
grep -q "server is lost\|ended the game\|dropped you\|Nothing heard" "${dirs[3]}/conout.txt" && fail "a client that stayed was dropped"
kill -TERM $host
wait $host || fail "host exit code $?"
echo "net_drop: ok"
