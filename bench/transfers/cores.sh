#!/usr/bin/env bash
# What the transfer threads give on this machine: a 1 GiB multipart upload beside one curl
# PUT and eight 128 MiB downloads at once beside eight curl processes, with every core and
# pinned to two (taskset -c 0,1; curl pinned the same way), each with the transfer threads
# on and off (0): on is what the client picks for that many cores (one per core, at most 8),
# or PELLORIA_TRANSFER_THREADS for every core. Runs alternate so that a busy
# machine treats all alike; the best of each is compared.
# Usage: cores.sh PELLORIA_CLI PELLORIA_DEVSERVICE [UPLOAD_MIB (1024)] [DOWNLOAD_MIB (128)] [RUNS (3)]
source "$(dirname "$0")/common.sh"
UP_MIB=${3:-1024}
DOWN_MIB=${4:-128}
RUNS=${5:-3}
UP_BYTES=$((UP_MIB * 1048576))
DOWN_BYTES=$((DOWN_MIB * 1048576))
COUNT=8
ON_all=${PELLORIA_TRANSFER_THREADS:-$(( $(nproc) < 8 ? $(nproc) : 8 ))}
[ "$ON_all" = 0 ] && ON_all=1
ON_two=2

# The file to send, the eight stored, what they come back as and one upload at a time.
NEED_MIB=$((UP_MIB * 3 + DOWN_MIB * COUNT * 3))
AVAIL_MIB=$(($(df --output=avail -k "$WORK" | tail -1) / 1024))
if [ "$AVAIL_MIB" -lt "$NEED_MIB" ]; then
  echo "needs about $NEED_MIB MiB free in $WORK, has $AVAIL_MIB MiB" >&2
  exit 1
fi
head -c "$UP_BYTES" /dev/urandom >"$WORK/big.bin"
store_copies "$COUNT" "$DOWN_BYTES"
# Uploads are thrown away as soon as they are measured: runs of a gigabyte each would fill
# the disk. The downloads' files, stored before the mark, stay.
touch "$WORK/mark"
forget_uploads() { find "$WORK/service" -type f -newer "$WORK/mark" ! -name 'service.db*' -delete; }
# Each upload goes to an account of its own, so that no storage quota fills up.
DOWN_COOKIE=$COOKIE
fresh_account() {
  admin POST /__test/accounts "{\"email\":\"up$1@pelloria.test\",\"password\":\"bench-pw\"}" >/dev/null
  COOKIE=$(admin POST /__test/sessions "{\"email\":\"up$1@pelloria.test\"}" | sed -n 's/.*"cookie":"\([^"]*\)".*/\1/p')
  export PELLORIA_COOKIE=$COOKIE
}
echo "cores: $(nproc); upload $UP_MIB MiB, $COUNT downloads of $DOWN_MIB MiB, $RUNS runs; transfer threads on: $ON_all with every core, $ON_two on two"

best() { # best NAME: keeps the smallest time in BEST_<NAME>
  local var="BEST_$1" cur
  cur=${!var:-}
  if [ -z "$cur" ] || [ "$(echo "$SECONDS_TAKEN < $cur" | bc -l)" = 1 ]; then printf -v "$var" %s "$SECONDS_TAKEN"; fi
}

eight_curls() {
  local pids=() i=0
  for url in "${URLS[@]}"; do
    i=$((i + 1))
    "${PIN[@]}" curl -sf --cacert "$CA" -o "$WORK/curl-$i.bin" "$url" &
    pids+=($!)
  done
  for p in "${pids[@]}"; do wait "$p"; done
}

n=0
for pin in all two; do
  if [ "$pin" = two ]; then PIN=(taskset -c 0,1); else PIN=(); fi
  on="ON_$pin"
  THREADS_ON=${!on}
  for run in $(seq "$RUNS"); do
    n=$((n + 1))
    fresh_account "$n"
    url=$(api /api/files "{\"key\":\"curl/big-$n.bin\",\"size\":$UP_BYTES}" | json_url)
    measure "${PIN[@]}" curl -sf --cacert "$CA" -T "$WORK/big.bin" -o /dev/null "$url"
    best "${pin}_curl_up"
    forget_uploads
    echo "  $pin cores, run $run  curl PUT              $(printf %6.2f "$SECONDS_TAKEN") s"
    for threads in 0 "$THREADS_ON"; do
      [ "$threads" = 0 ] || fresh_account "$n-$threads"
      PELLORIA_TRANSFER_THREADS=$threads measure "${PIN[@]}" "${CLI_RUN[@]}" upload --to "cli-$n-$threads" "$WORK/big.bin"
      best "${pin}_up_$threads"
      echo "  $pin cores, run $run  cli upload, threads $threads $(printf %6.2f "$SECONDS_TAKEN") s  peak RSS $((PEAK_KB / 1024)) MiB"
      forget_uploads
    done

    COOKIE=$DOWN_COOKIE
    export PELLORIA_COOKIE=$COOKIE
    URLS=()
    for key in "${KEYS[@]}"; do URLS+=("$(api /api/download "{\"fileId\":\"$key\"}" | json_url)"); done
    sync
    start=$(now)
    eight_curls
    SECONDS_TAKEN=$(echo "$(now) - $start" | bc -l)
    rm -f "$WORK"/curl-*.bin
    best "${pin}_curl_down"
    echo "  $pin cores, run $run  8 x curl GET          $(printf %6.2f "$SECONDS_TAKEN") s"
    for threads in 0 "$THREADS_ON"; do
      rm -rf "$WORK/out"
      PELLORIA_TRANSFER_THREADS=$threads measure "${PIN[@]}" "${CLI_RUN[@]}" download "${KEYS[@]}" --out "$WORK/out"
      for i in $(seq "$COUNT"); do
        cmp -s "$WORK/one.bin" "$WORK/out/f$i.bin" || { echo "downloaded bytes differ" >&2; exit 1; }
      done
      best "${pin}_down_$threads"
      echo "  $pin cores, run $run  cli 8 downloads, threads $threads $(printf %6.2f "$SECONDS_TAKEN") s  peak RSS $((PEAK_KB / 1024)) MiB"
    done
  done
done
rm -rf "$WORK/out"

ratio() { echo "scale=3; $1 / $2" | bc -l; }
echo
printf '%-26s %10s %12s %12s %10s %10s %8s\n' "" "curl s" "threads 0 s" "threads on s" "0/curl" "on/curl" "target"
for pin in all two; do
  on="ON_$pin"
  THREADS_ON=${!on}
  c="BEST_${pin}_curl_up" a="BEST_${pin}_up_0" b="BEST_${pin}_up_$THREADS_ON"
  target=">=1.3"; [ "$pin" = two ] && target="as 0"
  printf '%-26s %10.2f %12.2f %12.2f %10s %10s %8s\n' "upload 1 file, $pin cores" "${!c}" "${!a}" "${!b}" \
    "$(ratio "${!c}" "${!a}")" "$(ratio "${!c}" "${!b}")" "$target"
  c="BEST_${pin}_curl_down" a="BEST_${pin}_down_0" b="BEST_${pin}_down_$THREADS_ON"
  target=">=1.0"; [ "$pin" = two ] && target="as 0"
  printf '%-26s %10.2f %12.2f %12.2f %10s %10s %8s\n' "8 downloads, $pin cores" "${!c}" "${!a}" "${!b}" \
    "$(ratio "${!c}" "${!a}")" "$(ratio "${!c}" "${!b}")" "$target"
done
echo "(threads on: $ON_all with every core, $ON_two on two; ratios are speed against curl: curl's time over the CLI's; curl pinned as the CLI is)"
