# Sourced after game_dir.bash by the network scripts whose clients play from console scripts, not
# run as a test: the aliases of a scripted play and of record dumps, and the clients that run them.

# A line of a console script holds at most 36 waits (half a second at 72 frames a second).
w=$(printf 'wait;%.0s' $(seq 36))

# dump_aliases NAME COMMAND COUNT PER FIELDS: aliases NAME0..NAME<COUNT-1>, each printing PER records
# with "COMMAND <record> FIELDS" and going on with the next; NAME0 prints the records 0..COUNT*PER-1.
dump_aliases() {
    local a i line
    for a in $(seq 0 $(($3 - 1))); do
        line=
        for i in $(seq $((a * $4)) $((a * $4 + $4 - 1))); do line="$line$2 $i $5;"; done
        [ $a -lt $(($3 - 1)) ] && line="$line$1$((a + 1))"
        echo "alias $1$a \"$line\""
    done
}

# record_dumps NAME COMMAND: aliases NAME0..NAME15 that print the records 0..63 with "COMMAND <record>
# position velocity flags" (a line of a console script holds at most four dumps).
record_dumps() {
    dump_aliases $1 "$2" 16 4 "position velocity flags"
}

# listen_host PORT SLOT...: a listening host of the level demo on PORT, its process in host, that
# every half second prints its actors after a line "mark actors" and each SLOT's trace copies after
# "mark SLOT"; false when it does not start.
listen_host() {
    local port=$1 s all="echo mark actors;a_0"
    shift
    {
        record_dumps a_ sv_dump
        for s in "$@"; do
            record_dumps t${s}_ "tr_dump $s"
            all="$all;echo mark $s;t${s}_0"
        done
        echo "alias all \"$all;idle\""
        echo "alias idle \"echo -;${w}all\""
    } >host.cfg
    "$exe" -novideo -nosound -conecho +rule_monsters 0 +net_port $port +listen demo +exec host.cfg +idle \
        >out.log 2>err.log &
    host=$!
    for _ in $(seq 200); do grep -q "^mark actors" conout.txt 2>/dev/null && break; sleep 0.05; done
    grep -q "^mark actors" conout.txt
}

# play_aliases LAPS STEP...: the aliases of a scripted play, "play" its start: each step's commands,
# half a second, a blank line and half a second, the steps LAPS times over; at its end it echoes
# "played" and goes on with "idle".
play_aliases() {
    local lap s n=0
    for lap in $(seq $1); do
        for s in "${@:2}"; do
            echo "alias s$n \"$s;${w}h$n\""
            echo "alias h$n \"echo -;${w}s$((n + 1))\""
            n=$((n + 1))
        done
    done
    echo "alias s$n \"echo played;idle\""
    echo "alias play \"echo -;${w}s0\""
}

# play_client NAME PORT LINE...: a client in a directory of its own (added to dirs, its process to
# pids) that joins 127.0.0.1:PORT and runs "play" from a script of the lines.
play_client() {
    local d
    d=$(mktemp -d)
    dirs+=("$d")
    cp -r "$build/game/." "$d/"
    printf '%s\n' "${@:3}" >"$d/play.cfg"
    (cd "$d" && exec "$exe" -novideo -nosound -conecho +name $1 +net_hosts 127.0.0.1:$2 \
        +join 0 +exec play.cfg +play >out.log 2>err.log) &
    pids+=($!)
}

# wait_played TRIES DIR...: waits up to TRIES twentieths of a second for every client in a DIR to
# echo "played"; false when one has not.
wait_played() {
    local tries=$1 d n _
    shift
    for _ in $(seq $tries); do
        n=0
        for d in "$@"; do grep -q "^played" "$d/conout.txt" 2>/dev/null && n=$((n + 1)); done
        [ $n -eq $# ] && return 0
        sleep 0.05
    done
    return 1
}

# The ports (the host's, and the relay's above it), the lists of clients and their directories, and
# the clean-up at exit of a script whose clients reach the host through a relay.
relay_session() {
    host= relay= hostile=
    port=$((20000 + RANDOM % 20000))
    rport=$((port + 1))
    pids=()
    dirs=()
    trap 'kill -9 $host $relay $hostile "${pids[@]}" 2>/dev/null; rm -rf "$dir" "${dirs[@]}"' EXIT
}

# settle_and_check MODE ARG WHAT: once the clients (in the slots 2 and 3) have played, the relay
# ends its faults; a second and a half on, each client's records are held by soak_check.py's MODE
# to the host's dumps (ARG its last argument) and WHAT is the failure; then everyone is stopped.
settle_and_check() {
    local mode=$1 arg=$2 what=$3 i p hoffset offsets=()
    wait_played 1000 "${dirs[@]}" || fail "the clients did not finish their play"
    kill -USR1 $relay
    sleep 1
    for i in 0 1; do offsets+=("${dirs[$i]}/conout.txt:$(stat -c %s "${dirs[$i]}/conout.txt"):$((i + 2))"); done
    hoffset=$(stat -c %s conout.txt)
    sleep 1.5
    for p in "${pids[@]}"; do kill -0 $p 2>/dev/null || fail "a client ended during play"; done
    tail -c +$((hoffset + 1)) conout.txt | grep -q "Invalid player" && fail "the clients do not hold the slots 2 and 3"
    python3 "$lib/soak_check.py" $mode conout.txt $hoffset "${offsets[@]}" $arg || fail "$what"
    kill -TERM "${pids[@]}" $host $relay
    for p in "${pids[@]}" $host; do wait $p || fail "exit code $?"; done
    wait $relay
}
