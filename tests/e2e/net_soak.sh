#!/usr/bin/env bash
# A dedicated server and four clients on 127.0.0.1, the clients through a relay that loses 20% of
# the datagrams, doubles and delays them (50-300 ms, reordered), play a scripted 20 s while a hostile
# peer floods the server with out-of-sequence records and join requests, and a fifth player joins
# meanwhile. Every reliable record arrives once and in order, no client is dropped, every client's
# records agree with the server's within a second of the faults' end, and when the host closes every
# client says so and leaves. The idle server, before anyone joins, uses under 5% of a core.
lib=$(cd "$(dirname "$0")/lib" && pwd)
. "$lib/game_dir.bash"
. "$lib/scripted_play.bash"
relay_session

dumps() {   # aliases dump0..dump3 that print the actor records 0..31 with the command $1
    dump_aliases dump $1 4 8 position
    echo "alias idle \"echo -;${w}echo mark;dump0;idle\""
}
dumps sv_dump >server.cfg

# Every process logs each reliable record it delivers, for the check of their order.
export CINDER_DEBUGLOG=net.reliable

cpu_ticks() { awk '{print $14 + $15}' /proc/$1/stat; }

"$exe" -dedicated -novideo -nosound -conecho +rule_monsters 0 +sv_cullRange 100000 \
    +net_port $port +serve demo +exec server.cfg +idle >out.log 2>err.log &
host=$!
for _ in $(seq 200); do [ "$(cat conout.txt 2>/dev/null | grep -c Version)" -ge 2 ] && break; sleep 0.05; done
grep -q "Saving level" conout.txt || { sleep 1; grep -q "Saving level" conout.txt || fail "the server did not start"; }

# Idle: the share of a core the server takes over two seconds, its own time, so another load on the
# machine does not count.
t0=$(cpu_ticks $host); s0=$(date +%s.%N)
sleep 2
t1=$(cpu_ticks $host); s1=$(date +%s.%N)
share=$(python3 -c "import os; print(($t1 - $t0) / os.sysconf('SC_CLK_TCK') / ($s1 - $s0))")
python3 -c "import sys; sys.exit(0 if $share < 0.05 else 1)" || fail "the idle server takes $share of a core"
python3 "$lib/udp_relay.py" $rport $port >relay.log 2>&1 &
relay=$!

client() { play_client $1 $rport "$(dumps cl_dump)" "${@:2}"; }   # client NAME SCRIPT-LINES
# 20 s: walk, turn, strafe and back, a chat line on each lap, then stand and dump.
steps=("+forward" "-forward;+turnleft" "-turnleft;+straferight" "-straferight;+backward" "-backward;say lap")
for i in 1 2 3 4; do client p$i "$(play_aliases 4 "${steps[@]}")"; done

for _ in $(seq 200); do [ "$(grep -c "joined as player" err.log)" -ge 4 ] && break; sleep 0.05; done
[ "$(grep -c "joined as player" err.log)" -ge 4 ] || fail "not every client joined"
python3 "$lib/hostile_peer.py" $port 14 >hostile.log 2>&1 &
hostile=$!
sleep 7
client p5 "alias play \"echo joined;idle\""
new=${dirs[-1]}

wait_played 600 "${dirs[@]:0:4}" || fail "the clients did not finish their play"
kill -USR1 $relay
sleep 1
offsets=()
for d in "${dirs[@]:0:4}"; do offsets+=("$d/conout.txt:$(stat -c %s "$d/conout.txt")"); done
soffset=$(stat -c %s conout.txt)
sleep 1.5

for p in "${pids[@]}"; do kill -0 $p 2>/dev/null || fail "a client ended during play"; done
# The hostile peer's places go; a client's would show on its console or as a send the server gave up.
grep "acknowledged nothing" err.log && fail "the server gave up on a client"
for d in "${dirs[@]}"; do
    grep -E "server is lost|Nothing heard|did not answer|ended the game" "$d/conout.txt" && fail "a client was dropped"
done
grep -q "never completed its join: its place is freed" err.log || fail "the places held by the hostile peer stay held"
grep -qE "join requests a second: ignored|again and again without a word" err.log || fail "the join flood is not ignored"
[ "$(grep -c "joined as player" err.log)" -ge 5 ] && grep -q "^joined" "$new/conout.txt" || fail "the new player could not join"
grep -qE "^ +ID: +[0-9]+$" "$new/conout.txt" || fail "the new player holds no actor of the level"
python3 "$lib/soak_check.py" reliable err.log "${dirs[@]/%//err.log}" || fail "a reliable record came twice or out of order"
python3 "$lib/soak_check.py" positions conout.txt $soffset "${offsets[@]}" 4 || fail "a client's records disagree"

kill -TERM $host
wait $host || fail "host exit code $?"
for d in "${dirs[@]}"; do
    for _ in $(seq 220); do grep -q "The host has ended the game" "$d/conout.txt" && break; sleep 0.05; done
    grep -q "The host has ended the game" "$d/conout.txt" || fail "a client was not told the host closed"
done
for p in "${pids[@]}"; do kill -0 $p 2>/dev/null || fail "a client ended with the host"; done
kill -TERM "${pids[@]}" $relay
for p in "${pids[@]}"; do wait $p || fail "client exit code $?"; done
wait $relay
echo "net_soak: ok ($(tail -1 relay.log))"
