#!/usr/bin/env bash
# Bytes sent again after pelloria-cli is killed (SIGKILL) at about half of a large multipart
# upload and run again: only the parts that were in flight at the kill should go twice, at
# most one part per worker (3 x 19 MiB). Prints the figure; asserts nothing.
# Usage: resume.sh PELLORIA_CLI PELLORIA_DEVSERVICE [SIZE_MIB (default 1024)]
source "$(dirname "$0")/common.sh"
SIZE_MIB=${3:-1024}
BYTES=$((SIZE_MIB * 1048576))
PART=$((19 * 1048576))
PARTS=$(((BYTES + PART - 1) / PART))
export XDG_DATA_HOME=$WORK/data
STORE=$XDG_DATA_HOME/Pelloria/Pelloria/cli-uploads.json

head -c "$BYTES" /dev/urandom >"$WORK/big.bin"
echo "upload of $SIZE_MIB MiB in $PARTS parts of 19 MiB, service $ORIGIN"

# Part numbers of the part PUTs in the service's request log, one per line.
part_puts() {
  admin GET '/__test/requests?prefix=/u/' '' |
    grep -o '"method":"PUT","path":"/u/[0-9a-f]*/parts/[0-9]*"' | sed 's/.*\///; s/"//' | sort -n
}
confirmed() { if [ -f "$STORE" ]; then grep -o '"n":' "$STORE" | wc -l; else echo 0; fi; }

admin DELETE /__test/requests '' >/dev/null
start=$(now)
"${CLI_RUN[@]}" upload --to Bench "$WORK/big.bin" >"$WORK/run1.out" 2>&1 &
pid=$!
while kill -0 "$pid" 2>/dev/null && [ "$(confirmed)" -lt $((PARTS / 2)) ]; do sleep 0.02; done
kill -KILL "$pid" 2>/dev/null || true
wait "$pid" 2>/dev/null || true
killed_after=$(echo "$(now) - $start" | bc -l)
held=$(confirmed)
part_puts >"$WORK/run1.parts"

admin DELETE /__test/requests '' >/dev/null
start=$(now)
"${CLI_RUN[@]}" upload --to Bench "$WORK/big.bin" >"$WORK/run2.out" 2>&1 ||
  { echo "second run failed" >&2; cat "$WORK/run2.out" >&2; exit 1; }
second=$(echo "$(now) - $start" | bc -l)
part_puts >"$WORK/run2.parts"

# Sent again: parts whose PUT began in both runs.
again=$(comm -12 <(sort -u "$WORK/run1.parts") <(sort -u "$WORK/run2.parts"))
again_bytes=0
for n in $again; do
  if [ "$n" -eq "$PARTS" ]; then again_bytes=$((again_bytes + BYTES - (PARTS - 1) * PART))
  else again_bytes=$((again_bytes + PART)); fi
done

mkdir -p "$WORK/check"
"${CLI_RUN[@]}" download Bench/big.bin --out "$WORK/check" >/dev/null
if cmp -s "$WORK/big.bin" "$WORK/check/big.bin"; then same=identical; else same=DIFFERENT; fi

echo
echo "killed after                $(printf %.2f "$killed_after") s with $held of $PARTS parts confirmed"
echo "second run                  $(printf %.2f "$second") s, $(wc -l <"$WORK/run2.parts") part PUTs"
echo "parts sent again            $(echo $again | wc -w)  ($(echo $again | tr '\n' ' '))"
echo "bytes sent again            $again_bytes ($(echo "scale=1; $again_bytes / 1048576" | bc -l) MiB)  target <= $((3 * PART)) (3 x 19 MiB)"
echo "stored file                 $same"
