#!/usr/bin/env bash
# A listening host and two clients on 127.0.0.1, the clients through a relay that holds the host's
# reliable records back 60 ms behind its plain ones and reorders the plain ones (0-30 ms). The
# clients walk, turn and jump past each other for 14 s and stand; a second after the faults end,
# each client's records agree with what the host's trace copies say the client holds.
lib=$(cd "$(dirname "$0")/lib" && pwd)
. "$lib/game_dir.bash"
host= relay=
port=$((20000 + RANDOM % 20000))
rport=$((port + 1))
pids=()
dirs=()
trap 'kill -9 $host $relay "${pids[@]}" 2>/dev/null; rm -rf "$dir" "${dirs[@]}"' EXIT

# Console scripts: a line holds at most 36 waits (half a second at 72 frames a second), and four
# dumps.
w=$(printf 'wait;%.0s' $(seq 36))
dumps() {   # dumps NAME COMMAND: aliases NAME0..NAME15 that print the records 0..63 with COMMAND
    local a i line
    for a in $(seq 0 15); do
        line=
        for i in $(seq $((a * 4)) $((a * 4 + 3))); do line="$line$2 $i position velocity flags;"; done
        [ $a -lt 15 ] && line="$line$1$((a + 1))"
        echo "alias $1$a \"$line\""
    done
}
{
    dumps t2_ "tr_dump 2"
    dumps t3_ "tr_dump 3"
    echo "alias idle \"echo -;${w}echo mark 2;t2_0;echo mark 3;t3_0;idle\""
} >host.cfg
"$exe" -novideo -nosound -conecho +rule_monsters 0 +net_port $port +listen demo +exec host.cfg +idle \
    >out.log 2>err.log &
host=$!
for _ in $(seq 200); do grep -q "^mark 2" conout.txt 2>/dev/null && break; sleep 0.05; done
grep -q "^mark 2" conout.txt || fail "the host did not start"
python3 "$lib/udp_relay.py" $rport $port 0 0.06 >relay.log 2>&1 &
relay=$!

client() {   # client NAME SCRIPT-LINES: starts a client in a directory of its own
    local d
    d=$(mktemp -d)
    dirs+=("$d")
    cp -r "$build/game/." "$d/"
    { dumps c_ cl_dump; echo "alias idle \"echo -;${w}echo mark;c_0;idle\""; printf '%s\n' "${@:2}"; } >"$d/play.cfg"
    (cd "$d" && exec "$exe" -novideo -nosound -conecho +name $1 +net_hosts 127.0.0.1:$rport \
        +join 0 +exec play.cfg +play >out.log 2>err.log) &
    pids+=($!)
}
steps=("+forward" "-forward;+turnleft" "-turnleft;+jump" "-jump;+straferight" "-straferight;+turnright"
    "-turnright;+backward;+jump" "-backward;-jump")
lines=()
n=0
for lap in 1 2; do
    for s in "${steps[@]}"; do
        lines+=("alias s$n \"$s;${w}h$n\"" "alias h$n \"echo -;${w}s$((n + 1))\"")
        n=$((n + 1))
    done
done
lines+=("alias s$n \"echo played;idle\"" "alias play \"echo -;${w}s0\"")
# One after the other, so that they take the slots 2 and 3.
for i in 1 2; do
    client p$i "${lines[@]}"
    for _ in $(seq 200); do [ "$(grep -c "joined as player" err.log)" -ge $i ] && break; sleep 0.05; done
    [ "$(grep -c "joined as player" err.log)" -ge $i ] || fail "client p$i did not join"
done

for _ in $(seq 800); do
    done_count=0
    for d in "${dirs[@]}"; do grep -q "^played" "$d/conout.txt" 2>/dev/null && done_count=$((done_count + 1)); done
    [ $done_count -eq 2 ] && break
    sleep 0.05
done
[ $done_count -eq 2 ] || fail "the clients did not finish their play"
kill -USR1 $relay
sleep 1
offsets=("${dirs[0]}/conout.txt:$(stat -c %s "${dirs[0]}/conout.txt"):2"
    "${dirs[1]}/conout.txt:$(stat -c %s "${dirs[1]}/conout.txt"):3")
hoffset=$(stat -c %s conout.txt)
sleep 1.5
for p in "${pids[@]}"; do kill -0 $p 2>/dev/null || fail "a client ended during play"; done
tail -c +$((hoffset + 1)) conout.txt | grep -q "Invalid player" && fail "the clients do not hold the slots 2 and 3"
python3 "$lib/soak_check.py" traces conout.txt $hoffset "${offsets[@]}" 2 || fail "a client's records disagree"

kill -TERM "${pids[@]}" $host $relay
for p in "${pids[@]}" $host; do wait $p || fail "exit code $?"; done
wait $relay
echo "net_late: ok ($(tail -1 relay.log))"
