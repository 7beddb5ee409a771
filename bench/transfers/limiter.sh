#!/usr/bin/env bash
# Accuracy of the shared upload speed limit: two uploads at once, then one alone, under
# --limit (default 2048 KB/s) for about SECONDS (default 20); the rate is the bytes stored
# over the CLI's whole run, start-up included.
# Usage: limiter.sh PELLORIA_CLI PELLORIA_DEVSERVICE [LIMIT_KBPS] [SECONDS]
source "$(dirname "$0")/common.sh"
LIMIT=${3:-2048}
DURATION=${4:-20}
RATE=$((LIMIT * 1024))
TOTAL=$((RATE * DURATION))

# Two files of half the total each (single PUTs up to 20 MiB at the defaults), one of all.
head -c $((TOTAL / 2)) /dev/urandom >"$WORK/a.bin"
head -c $((TOTAL / 2)) /dev/urandom >"$WORK/b.bin"
head -c "$TOTAL" /dev/urandom >"$WORK/one.bin"
measure "${CLI_RUN[@]}" upload --to warm "$WORK/a.bin" # warms caches; not counted
echo "limit $LIMIT KB/s = $RATE bytes/s, about $DURATION s each"
printf '%-22s %10s %12s %12s %9s\n' case bytes seconds "bytes/s" "vs limit"
report() {
  local rate
  rate=$(echo "$2 / $3" | bc -l)
  printf '%-22s %10d %12.2f %12.0f %+8.2f%%\n' "$1" "$2" "$3" "$rate" "$(echo "($rate / $RATE - 1) * 100" | bc -l)"
}
measure "${CLI_RUN[@]}" upload --limit "$LIMIT" --to two "$WORK/a.bin" "$WORK/b.bin"
report "two uploads at once" "$TOTAL" "$SECONDS_TAKEN"
measure "${CLI_RUN[@]}" upload --limit "$LIMIT" --to one "$WORK/one.bin"
report "one upload alone" "$TOTAL" "$SECONDS_TAKEN"
echo "(target: within ±3 % of the limit)"
