#!/usr/bin/env bash
# Upload and download of one large file through pelloria-cli, side by side with curl against
# the same upload host and download address; peak memory of the CLI. Runs alternate so that
# a busy machine treats both alike; the best of each is compared.
# Usage: throughput.sh PELLORIA_CLI PELLORIA_DEVSERVICE [SIZE_MIB (default 1024)] [RUNS (default 3)]
source "$(dirname "$0")/common.sh"
SIZE_MIB=${3:-1024}
RUNS=${4:-3}
BYTES=$((SIZE_MIB * 1048576))

head -c "$BYTES" /dev/urandom >"$WORK/big.bin"
echo "file: $SIZE_MIB MiB, $RUNS runs each, service $ORIGIN"

best() { # best NAME: keeps the smallest time in BEST_<NAME>, the smallest CPU time in CPU_<NAME>
  local var="BEST_$1" cpu="CPU_$1" cur
  cur=${!var:-}
  if [ -z "$cur" ] || [ "$(echo "$SECONDS_TAKEN < $cur" | bc -l)" = 1 ]; then printf -v "$var" %s "$SECONDS_TAKEN"; fi
  cur=${!cpu:-}
  if [ -z "$cur" ] || [ "$(echo "$CPU_S < $cur" | bc -l)" = 1 ]; then printf -v "$cpu" %s "$CPU_S"; fi
}
cpu_line() { printf 'cpu %5.2f s, service %5.2f s' "$CPU_S" "$SERVICE_CPU_S"; }
PEAK_UP=0
PEAK_DOWN=0
for run in $(seq "$RUNS"); do
  url=$(api /api/files "{\"key\":\"curl/big-$run.bin\",\"size\":$BYTES}" | json_url)
  measure curl -sf --cacert "$CA" -T "$WORK/big.bin" -o /dev/null "$url"
  best curl_up
  echo "  run $run  curl PUT            $(printf %6.2f "$SECONDS_TAKEN") s  $(mib_per_s $BYTES "$SECONDS_TAKEN") MiB/s  $(cpu_line)"

  measure "${CLI_RUN[@]}" upload --to "cli-$run" "$WORK/big.bin"
  best cli_up
  [ "$PEAK_KB" -gt "$PEAK_UP" ] && PEAK_UP=$PEAK_KB
  echo "  run $run  pelloria-cli upload $(printf %6.2f "$SECONDS_TAKEN") s  $(mib_per_s $BYTES "$SECONDS_TAKEN") MiB/s  peak RSS $((PEAK_KB / 1024)) MiB  $(cpu_line)"

  url=$(api /api/download "{\"fileId\":\"cli-$run/big.bin\"}" | json_url)
  rm -f "$WORK/curl.bin"
  measure curl -sf --cacert "$CA" -o "$WORK/curl.bin" "$url"
  best curl_down
  echo "  run $run  curl GET            $(printf %6.2f "$SECONDS_TAKEN") s  $(mib_per_s $BYTES "$SECONDS_TAKEN") MiB/s  $(cpu_line)"

  rm -rf "$WORK/out"
  measure "${CLI_RUN[@]}" download "cli-$run/big.bin" --out "$WORK/out"
  best cli_down
  [ "$PEAK_KB" -gt "$PEAK_DOWN" ] && PEAK_DOWN=$PEAK_KB
  cmp -s "$WORK/big.bin" "$WORK/out/big.bin" || { echo "downloaded bytes differ" >&2; exit 1; }
  echo "  run $run  pelloria-cli download $(printf %4.2f "$SECONDS_TAKEN") s  $(mib_per_s $BYTES "$SECONDS_TAKEN") MiB/s  peak RSS $((PEAK_KB / 1024)) MiB  $(cpu_line)"
done
rm -f "$WORK/curl.bin"

echo
printf '%-10s %14s %14s %8s %8s %14s\n' "" "curl MiB/s" "cli MiB/s" "cli/curl" "target" "cli peak RSS"
printf '%-10s %14s %14s %8s %8s %11s MiB\n' upload "$(mib_per_s $BYTES "$BEST_curl_up")" \
  "$(mib_per_s $BYTES "$BEST_cli_up")" "$(echo "scale=3; $BEST_curl_up / $BEST_cli_up" | bc -l)" ">=0.95" \
  "$((PEAK_UP / 1024))"
printf '%-10s %14s %14s %8s %8s %11s MiB\n' download "$(mib_per_s $BYTES "$BEST_curl_down")" \
  "$(mib_per_s $BYTES "$BEST_cli_down")" "$(echo "scale=3; $BEST_curl_down / $BEST_cli_down" | bc -l)" ">=0.95" \
  "$((PEAK_DOWN / 1024))"
echo "(memory target: < 64 MiB; the upload goes through the multipart protocol, curl sends one PUT)"
echo
printf '%-10s %14s %14s %8s\n' "" "curl cpu s" "cli cpu s" "cli/curl"
printf '%-10s %14.2f %14.2f %8.2f\n' upload "$CPU_curl_up" "$CPU_cli_up" "$(echo "$CPU_cli_up / $CPU_curl_up" | bc -l)"
printf '%-10s %14.2f %14.2f %8.2f\n' download "$CPU_curl_down" "$CPU_cli_down" "$(echo "$CPU_cli_down / $CPU_curl_down" | bc -l)"
echo "(client CPU time for the whole file, best run: it does not depend on how busy the machine is)"
