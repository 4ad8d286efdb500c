#!/usr/bin/env bash
# A listening host and two clients on 127.0.0.1, the clients through a relay that holds the host's
# reliable records back 60 ms behind its plain ones and reorders the plain ones (0-30 ms). The
# clients walk, turn and jump past each other for 14 s and stand; a second after the faults end,
# each client's records agree with what the host's trace copies say the client holds.
lib=$(cd "$(dirname "$0")/lib" && pwd)
. "$lib/game_dir.bash"
. "$lib/scripted_play.bash"
relay_session

listen_host $port 2 3 || fail "the host did not start"
python3 "$lib/udp_relay.py" $rport $port 0 0.06 >relay.log 2>&1 &
relay=$!

steps=("+forward" "-forward;+turnleft" "-turnleft;+jump" "-jump;+straferight" "-straferight;+turnright"
    "-turnright;+backward;+jump" "-backward;-jump")
# One after the other, so that they take the slots 2 and 3.
for i in 1 2; do
    play_client p$i $rport "$(record_dumps c_ cl_dump)" "alias idle \"echo -;${w}echo mark;c_0;idle\"" \
        "$(play_aliases 2 "${steps[@]}")"
    for _ in $(seq 200); do [ "$(grep -c "joined as player" err.log)" -ge $i ] && break; sleep 0.05; done
    [ "$(grep -c "joined as player" err.log)" -ge $i ] || fail "client p$i did not join"
done

settle_and_check traces 2 "a client's records disagree"
echo "net_late: ok ($(tail -1 relay.log))"
