#!/usr/bin/env bash
# A dedicated server on 127.0.0.1 and what strangers and hostile members do to it
# (tests/e2e/lib/stranger.py): a real client joins within 2 s while 64 source ports ask to join a
# wrong session, and while 40 addresses flood join requests; a member that sends every newcomer a
# plain KICK sends none away, and its pause requests pause nobody; and in a full session a player
# that joins again from its address takes its place. The joins that never say a word of the game
# give up the places they take, so each newcomer starts a second into its flood.
lib=$(cd "$(dirname "$0")/lib" && pwd)
. "$lib/game_dir.bash"
. "$lib/scripted_play.bash"
hosts=() strangers=()
pids=()
dirs=()
trap 'kill -9 "${hosts[@]}" "${strangers[@]}" "${pids[@]}" 2>/dev/null; rm -rf "$dir" "${dirs[@]}"' EXIT

serve() {   # serve PORT LOG: a dedicated server whose output goes to LOG
    "$exe" -dedicated -novideo -nosound -conecho +rule_monsters 0 +net_port $1 +serve demo >$2.out 2>$2.err &
    hosts+=($!)
    for _ in $(seq 200); do grep -q "Saving level" conout.txt 2>/dev/null && break; sleep 0.05; done
}
stranger() {   # stranger MODE PORT SECONDS: in the background, its lines in MODE.log
    python3 "$lib/stranger.py" $1 $2 $3 >$1.log 2>&1 &
    strangers+=($!)
}
# A client that joins and then shows its records every few frames: "ID:" lines once it plays.
newcomer() {   # newcomer NAME PORT
    play_client $1 $2 "alias look \"wait;wait;wait;cl_dump;look\"" "alias play look"
}
playing() {   # playing TRIES: the tenths of a second until the last client plays, at most TRIES
    local t
    for t in $(seq $1); do grep -q "ID:" "${dirs[-1]}/conout.txt" 2>/dev/null && break; sleep 0.1; done
    echo $t
}
# joins NAME PORT: a client that plays within 2 s of its start, beyond what a start takes without
# strangers.
joins() {
    newcomer $1 $2
    local t
    t=$(playing $((start + 20)))
    echo "$1 plays after $((t * 100)) ms (a start alone takes $((start * 100)) ms)"
    grep -q "ID:" "${dirs[-1]}/conout.txt"
}

port=$((20000 + RANDOM % 20000))
serve $port a
grep -q "Saving level" conout.txt || fail "the server did not start"
# What a start and a join take on this machine while nobody else asks.
newcomer p0 $port
start=$(playing 100)
grep -q "ID:" "${dirs[-1]}/conout.txt" || fail "a client does not join at all"

stranger wrong $port 6
sleep 2
joins p1 $port || fail "no newcomer joins while wrong requests come"
wait "${strangers[-1]}"

stranger flood $port 6
sleep 1
joins p2 $port || fail "no newcomer joins while 40 addresses flood"
grep -q "join again and again without a word of the game" a.err || fail "the flood is not limited"
wait "${strangers[-1]}"

stranger churn $port 6
sleep 1
joins p4 $port || fail "no newcomer joins while 40 addresses join anew without a word"
wait "${strangers[-1]}"

stranger kicker $port 6
for _ in $(seq 100); do grep -q "^ready" kicker.log && break; sleep 0.05; done
grep -q "^ready" kicker.log || fail "the kicking member could not join: $(cat kicker.log)"
joins p3 $port || fail "no newcomer joins beside a member that kicks"
sleep 2
grep -q "Banned" "${dirs[-1]}/conout.txt" && fail "a member's KICK sent the newcomer away"
wait "${strangers[-1]}"
grep -q "kicks" kicker.log || fail "the kicking member did not play: $(cat kicker.log)"
grep -q "^paused" kicker.log && fail "a member that holds no player paused the game"
for p in "${pids[@]}"; do kill -0 $p 2>/dev/null || fail "a client ended"; done

port2=$((port + 1))
rm -f conout.txt
serve $port2 b
stranger full $port2 0
wait "${strangers[-1]}"
grep -q "^rejoined" full.log || fail "a player that joins a full session again loses its place: $(cat full.log)"
grep "no free slot" b.err && fail "the network layer lost the player that joined again"

kill -TERM "${pids[@]}" "${hosts[@]}"
for p in "${pids[@]}" "${hosts[@]}"; do wait $p || fail "exit code $?"; done
echo "net_strangers: ok ($(tail -qn1 wrong.log flood.log churn.log kicker.log | tr '\n' ' '))"
