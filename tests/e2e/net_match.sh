#!/usr/bin/env bash
# A Free for All of two processes on 127.0.0.1 with a score limit of 2: the host's warden fells the
# other with the knife, the other fells him with the sling, he fells the other with the bow. Each
# kill scores for the one who made it, on both sides, and the second kill of the host ends the
# match: the scores are shown, and the host's use after that sends every player back to the title
# and ends the host's server.
. "$(dirname "$0")/lib/game_dir.bash"
host_dir=$dir
client_dir=$(mktemp -d)
host="" client=""
trap 'kill $host $client 2>/dev/null; rm -rf "$host_dir" "$client_dir"' EXIT
cp -r "$build/game/." "$client_dir/"
# Each process polls move.cfg every ten frames; a step's commands run again at each poll until the
# next step replaces them, and its last word is echoed once they have run a few times.
waits="con_promptrate 5;$(printf 'wait;%.0s' $(seq 10))"
for d in "$host_dir" "$client_dir"; do
    sed -i '/queuedemoloop/d' "$d/zordemo.cfg"
    { echo; echo "alias poll \"${waits}exec move.cfg\""; } >>"$d/zordemo.cfg"
    echo poll >"$d/move.cfg"
    rm -f "$d/userdef.cfg" "$d/conout.txt"
done
# step DIR COMMANDS... WORD
step() {
    local d=$1
    shift
    printf '%s\n' "${@:1:$#-1}" "alias next \"${waits}${waits}echo ${!#};poll\"" next >"$d/move.tmp" && mv "$d/move.tmp" "$d/move.cfg"
}
heard() {   # heard DIR WORD WHAT
    for _ in $(seq 600); do grep -q "^$2" "$1/conout.txt" 2>/dev/null && break; sleep 0.05; done
    grep -q "^$2" "$1/conout.txt" || { cat "$1/conout.txt"; fail "$3"; }
}

port=$((20000 + RANDOM % 20000))
cd "$host_dir"
"$exe" -novideo -nosound -conecho +net_port $port +rule_netgame 1 +rule_scorelimit 2 +rule_timelimit 0 \
    +name Host +listen demo +poll >out.log 2>err.log &
host=$!
heard "$host_dir" player_spawn "the host's level did not start"
(cd "$client_dir" && exec "$exe" -novideo -nosound -conecho +name Ashwalker +net_hosts 127.0.0.1:$port \
    +join 0 +poll >out.log 2>err.log) &
client=$!
for _ in $(seq 400); do [ "$(grep -c "^player_spawn" conout.txt)" -ge 2 ] && break; sleep 0.05; done
[ "$(grep -c "^player_spawn" conout.txt)" -ge 2 ] || fail "the second player did not join"

# The players' actors, and the scores, from the table net_status prints.
n=0
table() {   # table DIR: sets me, other, hs and os (the actors and scores of Host and Ashwalker) as DIR sees them
    n=$((n + 1))
    step "$1" net_status "listed$n"
    heard "$1" "listed$n" "no player table"
    read -r me other hs os < <(awk '$1 == "Host" {h = $(NF - 1) + 0; hs = $NF} $1 == "Ashwalker" {o = $(NF - 1) + 0; os = $NF}
         /^listed'$n'$/ {print h, o, hs, os; exit}' "$1/conout.txt")
}
table "$host_dir"
[ -n "$me" ] && [ -n "$other" ] || fail "no player table in the listing"

# The victim put d ahead of the attacker, as the host's server holds them.
place() {   # place ATTACKER VICTIM D
    n=$((n + 1))
    step "$host_dir" "cl_dump $1 position orient" "dumped$n"
    heard "$host_dir" "dumped$n" "no position of actor $1"
    read -r x y z < <(sed -n 's/^ *POS: <\(.*\),\(.*\),\(.*\)>/\1 \2 \3/p' conout.txt | tail -1)
    yaw=$(sed -n 's/^ *ORI: <.*,.*,\(.*\)>/\1/p' conout.txt | tail -1)
    [ -n "$x" ] && [ -n "$yaw" ] || fail "no position of actor $1 in the listing"
    at=$(python3 -c "import math; print($x + $3 * math.cos($yaw), $y + $3 * math.sin($yaw), $z)")
}
# DIR's warden strikes with WEAPON (an impulse) until the scores read SCORES; the victim stands
# still in front of him meanwhile.
fell() {   # fell DIR ATTACKER VICTIM WEAPON D SCORES WHAT
    place "$2" "$3" "$5"
    local s
    for _ in $(seq 40); do
        step "$host_dir" "A_MoveActor $3 $at" "held$n"
        [ "$1" = "$host_dir" ] && step "$1" "A_MoveActor $3 $at" "impulse $4" "+attack" "held$n"
        [ "$1" != "$host_dir" ] && step "$1" "impulse $4" "+attack" "held$n"
        sleep 0.5
        table "$host_dir"
        s="$hs $os"
        [ "$s" = "$6" ] && break
    done
    step "$1" "-attack" "rested$n"
    heard "$1" "rested$n" "the attack was not let go"
    [ "$s" = "$6" ] || fail "$7: the scores read $s, not $6"
}
# A fallen warden rises with attack two seconds on.
rise() {   # rise DIR
    sleep 2.5
    step "$1" "+attack" "rising$n"
    heard "$1" "rising$n" "the fallen warden did not try to rise"
    sleep 0.5
    step "$1" "-attack" "risen$n"
    heard "$1" "risen$n" "the fallen warden did not let go of attack"
}

fell "$host_dir" "$me" "$other" 1 40 "1 0" "the knife's kill did not score"
rise "$client_dir"
fell "$client_dir" "$other" "$me" 2 160 "1 1" "the sling's kill did not score"
rise "$host_dir"
fell "$host_dir" "$me" "$other" 3 200 "2 1" "the bow's kill did not score"

# The other player sees the same scores, and the match is over: no blow scores any more.
table "$client_dir"
[ "$hs $os" = "2 1" ] || fail "the other player sees the scores $hs $os, not 2 1"
# The host's use two seconds after the end ends the match for everyone: the other player's session
# closes.
sleep 2.5
step "$host_dir" "+use" "used"
heard "$host_dir" used "the host's use did not run"
step "$host_dir" "-use" "unused"
for _ in $(seq 100); do
    step "$client_dir" net_status "closed$n"
    sleep 0.3
    grep -q "Session:  NONE" "$client_dir/conout.txt" && break
done
grep -q "Session:  NONE" "$client_dir/conout.txt" || fail "the match did not end for the other player"
# The host's server ended with the match (one left running kept the attract demos from playing).
step "$host_dir" sv_info "asked"
heard "$host_dir" asked "the host did not answer"
grep -q "^Only available on server" "$host_dir/conout.txt" || fail "the host's server runs on after the match"
kill -TERM $client $host
wait $client $host
echo "net_match: ok"
