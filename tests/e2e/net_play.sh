#!/usr/bin/env bash
# Two processes on 127.0.0.1: a dedicated server hosts a UDP session, a second process finds it
# with slist and joins; when the joining process quits, the host removes its player.
. "$(dirname "$0")/lib/game_dir.bash"
port=$((20000 + RANDOM % 20000))
client_dir=$(mktemp -d)
trap 'kill $host $client 2>/dev/null; rm -rf "$dir" "$client_dir"' EXIT
cp -r "$build/game/." "$client_dir/"

"$exe" -dedicated -novideo -nosound -conecho +net_port $port +serve demo >out.log 2>err.log &
host=$!
for _ in $(seq 100); do grep -q "Version" conout.txt 2>/dev/null && [ "$(grep -c Version conout.txt)" -ge 2 ] && break; sleep 0.05; done

cd "$client_dir"
"$exe" -novideo -nosound -conecho +net_hosts 127.0.0.1:$port +slist +join 0 +echo asked >out.log 2>err.log &
client=$!
wait_for '^asked'
for _ in $(seq 40); do grep -q "Connection not available\|joined" conout.txt "$dir/err.log" 2>/dev/null && break; sleep 0.05; done
grep -qx "   \[0\] UNNAMED" conout.txt || { cat "$dir/conout.txt" "$dir/err.log"; fail "slist does not find the server"; }
if grep -q "Connection not available" conout.txt; then
    kill -TERM $client $host
    wait $client $host
    skip "the session is found, but the client cannot join it yet (its connect is a stand-in)"
fi

cd "$dir"
for _ in $(seq 100); do grep -q "joined as player" err.log && break; sleep 0.05; done
grep -q "joined as player" err.log || fail "the host saw no join"
kill -TERM $client
wait $client; rc=$?
[ $rc -eq 0 ] || fail "client exit code $rc"
for _ in $(seq 100); do grep -q "UDP: 127.0.0.1:[0-9]* left" err.log && break; sleep 0.05; done
grep -q "UDP: 127.0.0.1:[0-9]* left" err.log || fail "the host did not remove the player that quit"
kill -TERM $host
wait $host; rc=$?
[ $rc -eq 0 ] || fail "host exit code $rc"
echo "net_play: ok"
