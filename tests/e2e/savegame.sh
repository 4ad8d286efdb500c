#!/usr/bin/env bash
# Save games in the program: a new game saves its level into the working slot, "quicksave" writes
# slot 9 whole, "WARPTO" saves the level left and starts the next, and "quickload" puts slot 9 back
# as the working slot and loads its level.
. "$(dirname "$0")/lib/game_dir.bash"

printf 'map demo\nquicksave\nWARPTO vents\nquickload\n' > play.cfg
"$exe" -novideo -nosound -conecho +exec play.cfg >out.log 2>err.log &
pid=$!
wait_for "Loading game from ./0/demo.sav"
sleep 0.2
kill -TERM $pid
wait $pid
grep -q "Saving level to ./9/demo.sav" conout.txt || fail "quicksave wrote no level"
grep -q "Loading game from ./0/vents.sav" conout.txt || fail "WARPTO did not go to the next level"
[ "$(ls 9 | tr '\n' ' ')" = "demo.sav descript gameinfo levname " ] || fail "slot 9 holds $(ls 9)"
[ "$(ls 0 | tr '\n' ' ')" = "demo.sav descript gameinfo levname " ] || fail "the working slot holds $(ls 0)"
cmp -s 0/demo.sav 9/demo.sav || fail "the loaded working slot differs from slot 9"
[ "$(printf 'demo\n\n')" = "$(cat 9/levname)" ] || fail "levname: $(cat 9/levname)"
[ "$(cat 9/descript)" = "Quicksave" ] || fail "descript: $(cat 9/descript)"
ls -d 9.new 9.old 2>/dev/null && fail "a scratch slot was left"
echo "savegame: ok"
