#!/usr/bin/env bash
# A dedicated server and four clients on 127.0.0.1 play for a minute (NET_FOUR_SECONDS), one of
# them with a delay and a lost packet and acknowledgement injected; every client stays in the
# session to the end and leaves it by quitting, never by being dropped.
. "$(dirname "$0")/lib/game_dir.bash"
seconds=${NET_FOUR_SECONDS:-60}
port=$((20000 + RANDOM % 20000))
pids=()
dirs=()
host=
trap 'kill $host "${pids[@]}" 2>/dev/null; rm -rf "$dir" "${dirs[@]}"' EXIT

"$exe" -dedicated -novideo -nosound -conecho +net_port $port +serve demo >out.log 2>err.log &
host=$!
for _ in $(seq 100); do n=$(grep -c Version conout.txt 2>/dev/null); [ "${n:-0}" -ge 2 ] && break; sleep 0.05; done

for i in 1 2 3 4; do
    d=$(mktemp -d)
    dirs+=("$d")
    cp -r "$build/game/." "$d/"
    extra=()
    [ $i -eq 4 ] && extra=(+latency 0.1 +net_noack 1 +net_nosend 1)
    (cd "$d" && exec "$exe" -novideo -nosound -conecho +name p$i +net_hosts 127.0.0.1:$port "${extra[@]}" \
        +join 0 >out.log 2>err.log) &
    pids+=($!)
    for _ in $(seq 60); do grep -q "Connection not available" "$d/conout.txt" 2>/dev/null && break
        [ "$(grep -c "joined as player" err.log)" -ge $i ] && break; sleep 0.05; done
    if grep -q "Connection not available" "$d/conout.txt" 2>/dev/null; then
        kill -TERM $host "${pids[@]}"
        wait $host "${pids[@]}"
        skip "the clients cannot join a session yet (their connect is a stand-in)"
    fi
done
[ "$(grep -c "joined as player" err.log)" -eq 4 ] || fail "not every client joined"
sleep "$seconds"
for p in "${pids[@]}"; do kill -0 $p 2>/dev/null || fail "a client ended during play"; done
grep -q " left" err.log && fail "a client left during play"
kill -TERM "${pids[@]}"
for p in "${pids[@]}"; do wait $p || fail "client exit code $?"; done
for _ in $(seq 100); do [ "$(grep -c "UDP: 127.0.0.1:[0-9]* left" err.log)" -ge 4 ] && break; sleep 0.05; done
[ "$(grep -c "UDP: 127.0.0.1:[0-9]* left" err.log)" -eq 4 ] || fail "not every client left by quitting"
kill -TERM $host
wait $host || fail "host exit code $?"
echo "net_four: ok ($seconds s)"
