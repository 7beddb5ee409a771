#!/usr/bin/env bash
# Eight downloads at once from one host: pelloria-cli (one process, all eight started
# together) beside eight curl processes in parallel, same files, same service. Also when the
# last of the CLI's eight had its first bytes on disk: every download must move from the start.
# Usage: concurrent.sh PELLORIA_CLI PELLORIA_DEVSERVICE [SIZE_MIB (default 128)] [RUNS (default 3)]
source "$(dirname "$0")/common.sh"
SIZE_MIB=${3:-128}
RUNS=${4:-3}
BYTES=$((SIZE_MIB * 1048576))
COUNT=8

store_copies "$COUNT" "$BYTES"
echo "$COUNT files of $SIZE_MIB MiB, $RUNS runs each, service $ORIGIN"

# Runs the CLI like measure() and also notes when the first and when all eight had bytes
# on disk (the time before the first includes the CLI's own start): a download
# creates its ".part" file as soon as the answer's headers arrive and writes the first
# bytes once a MiB has come in, so an empty ".part" is not yet a moving download. The
# watching stops once all eight move and never starts a process (it waits with read -t):
# curl's runs are not watched at all, and on two cores every sample the watcher took came out
# of the CLI's time. Peak memory comes from time(1) at the end.
measure_cli() {
  local start end pid first= moving= have f
  rm -rf "$WORK/out"
  mkdir -p "$WORK/out"
  sync
  start=$EPOCHREALTIME
  /usr/bin/time -f '%M' -o "$WORK/time.txt" \
    "${CLI_RUN[@]}" download "${KEYS[@]}" --out "$WORK/out" >"$WORK/last.out" 2>"$WORK/last.err" &
  pid=$!
  exec {pause}<> <(:)
  while [ -z "$moving" ] && kill -0 "$pid" 2>/dev/null; do
    have=0
    for f in "$WORK"/out/*; do
      [ -s "$f" ] && have=$((have + 1))
    done
    [ "$have" -gt 0 ] && [ -z "$first" ] && first=$EPOCHREALTIME
    [ "$have" -ge "$COUNT" ] && moving=$EPOCHREALTIME
    read -r -t 0.02 -u "$pause" _ || true
  done
  exec {pause}<&-
  wait "$pid" || { echo "failed: pelloria-cli download" >&2; cat "$WORK/last.err" >&2; exit 1; }
  end=$EPOCHREALTIME
  SECONDS_TAKEN=$(echo "$end - $start" | bc -l)
  PEAK_KB=$(tail -1 "$WORK/time.txt")
  FIRST_MOVING=$(echo "${first:-$end} - $start" | bc -l)
  ALL_MOVING=$(echo "${moving:-$end} - $start" | bc -l)
}

curl_all() {
  local pids=() i=0
  for key in "${KEYS[@]}"; do
    i=$((i + 1))
    curl -sf --cacert "$CA" -o "$WORK/curl-$i.bin" "${URLS[$((i - 1))]}" &
    pids+=($!)
  done
  for p in "${pids[@]}"; do wait "$p"; done
}

BEST_CURL=
BEST_CLI=
PEAK=0
for run in $(seq "$RUNS"); do
  URLS=()
  for key in "${KEYS[@]}"; do URLS+=("$(api /api/download "{\"fileId\":\"$key\"}" | json_url)"); done
  sync
  start=$(now)
  curl_all
  t=$(echo "$(now) - $start" | bc -l)
  rm -f "$WORK"/curl-*.bin
  [ -z "$BEST_CURL" ] || [ "$(echo "$t < $BEST_CURL" | bc -l)" = 1 ] && BEST_CURL=$t
  echo "  run $run  8 x curl GET          $(printf %6.2f "$t") s  $(mib_per_s $((BYTES * COUNT)) "$t") MiB/s"

  measure_cli
  for i in $(seq "$COUNT"); do
    cmp -s "$WORK/one.bin" "$WORK/out/f$i.bin" || { echo "downloaded bytes differ" >&2; exit 1; }
  done
  [ -z "$BEST_CLI" ] || [ "$(echo "$SECONDS_TAKEN < $BEST_CLI" | bc -l)" = 1 ] && BEST_CLI=$SECONDS_TAKEN
  [ "$PEAK_KB" -gt "$PEAK" ] && PEAK=$PEAK_KB
  echo "  run $run  pelloria-cli download $(printf %6.2f "$SECONDS_TAKEN") s  $(mib_per_s $((BYTES * COUNT)) "$SECONDS_TAKEN") MiB/s  bytes on disk: first $(printf %.2f "$FIRST_MOVING") s, all 8 $(printf %.2f "$ALL_MOVING") s  peak RSS $((PEAK_KB / 1024)) MiB"
done

echo
printf '%-22s %12s %12s %9s %8s %14s\n' "" "curl MiB/s" "cli MiB/s" "cli/curl" "target" "cli peak RSS"
printf '%-22s %12s %12s %9s %8s %11s MiB\n' "8 downloads at once" \
  "$(mib_per_s $((BYTES * COUNT)) "$BEST_CURL")" "$(mib_per_s $((BYTES * COUNT)) "$BEST_CLI")" \
  "$(echo "scale=3; $BEST_CURL / $BEST_CLI" | bc -l)" ">=0.95" "$((PEAK / 1024))"
echo "(memory target: < 64 MiB)"
