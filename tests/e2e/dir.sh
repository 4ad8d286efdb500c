#!/usr/bin/env bash
# Starts the program headless on a copy of the sample game and lists the game's root files with
# "+dir \": every DEFAULT resource and no file of a subfolder.
. "$(dirname "$0")/lib/game_dir.bash"
[ -f "$build/game/ZOR.MPK" ] || fail "no sample game in $build/game"

"$exe" -novideo -nosound -nonet -conecho +dir '\' >out.log 2>err.log &
pid=$!
wait_for "DEFAULT.WAV"
sleep 0.2
kill -TERM $pid
wait $pid
for ext in SFD TEX TBL LMP PAL WAV SEQ RPC MDS; do
  grep -q "^    DEFAULT.$ext" conout.txt || fail "DEFAULT.$ext not listed"
done
grep -q 'MENU.TXT' conout.txt && fail "a file of text\\ listed among the root files"
grep -q "Unable to open text" conout.txt && fail "a string table did not load"
echo "dir: ok"
