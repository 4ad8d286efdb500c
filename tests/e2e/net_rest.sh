#!/usr/bin/env bash
# A listening host and two clients on 127.0.0.1, the clients through a relay that loses, doubles
# and delays (50-300 ms) the datagrams, play at the server's own cull range: they run, turn and jump
# past each other for 20 s, so that each leaves the others' views now walking, now mid-jump, and
# then stand. A second after the faults end, every record a client holds agrees with what the host's
# trace copies say it holds, and stands within a few units of the actor itself.
lib=$(cd "$(dirname "$0")/lib" && pwd)
. "$lib/game_dir.bash"
. "$lib/scripted_play.bash"
relay_session

listen_host $port 2 3 || fail "the host did not start"
python3 "$lib/udp_relay.py" $rport $port >relay.log 2>&1 &
relay=$!

# One watches, turning now this way, now that; the other runs, strafes and jumps in and out of its
# view. One after the other, so that they take the slots 2 and 3.
watch=("+turnleft" "-turnleft" "+turnright" "-turnright;+turnleft" "-turnleft;+turnright" "-turnright" "")
run=("+forward;+speed" "-forward;+strafeleft;+jump" "-strafeleft;-jump;+backward" "-backward;+straferight"
    "-straferight;+forward;+jump" "-forward;-jump;+turnleft" "-turnleft;-speed")
client() {   # client NAME STEP...
    play_client $1 $rport "$(record_dumps c_ cl_dump)" "alias idle \"echo -;${w}echo mark;c_0;idle\"" \
        "$(play_aliases 3 "${@:2}")"
}
client p1 "${watch[@]}"
for _ in $(seq 200); do [ "$(grep -c "joined as player" err.log)" -ge 1 ] && break; sleep 0.05; done
client p2 "${run[@]}"
for _ in $(seq 200); do [ "$(grep -c "joined as player" err.log)" -ge 2 ] && break; sleep 0.05; done
[ "$(grep -c "joined as player" err.log)" -ge 2 ] || fail "the clients did not join"

settle_and_check rest 3 "a client's records have drifted"
echo "net_rest: ok ($(tail -1 relay.log))"
