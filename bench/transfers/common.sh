# Shared by the transfer benchmarks: a fresh local service with one signed-in account, and
# helpers that time a command and read its peak resident memory and CPU time.
set -euo pipefail

CLI=${1:?usage: $0 PELLORIA_CLI PELLORIA_DEVSERVICE}
SERVICE=${2:?usage: $0 PELLORIA_CLI PELLORIA_DEVSERVICE}
WORK=$(mktemp -d "${TMPDIR:-/tmp}/pelloria-bench.XXXXXX")
SERVICE_PID=
cleanup() {
  [ -n "$SERVICE_PID" ] && kill "$SERVICE_PID" 2>/dev/null && wait "$SERVICE_PID" 2>/dev/null
  rm -rf "$WORK"
}
trap cleanup EXIT

"$SERVICE" --data "$WORK/service" --port 0 --upload-port 0 --test-mode >"$WORK/service.log" 2>&1 &
SERVICE_PID=$!
for _ in $(seq 100); do grep -q PELLORIA_DEVSERVICE_READY "$WORK/service.log" && break; sleep 0.1; done
READY=$(grep PELLORIA_DEVSERVICE_READY "$WORK/service.log")
ORIGIN=$(sed -n 's/.*origin=\([^ ]*\).*/\1/p' <<<"$READY")
CA=$(sed -n 's/.*ca=\([^ ]*\).*/\1/p' <<<"$READY")

admin() { curl -sf --cacert "$CA" -X "$1" -H 'Content-Type: application/json' -d "$3" "$ORIGIN$2"; }
admin POST /__test/accounts '{"email":"bench@pelloria.test","password":"bench-pw"}' >/dev/null
COOKIE=$(admin POST /__test/sessions '{"email":"bench@pelloria.test"}' | sed -n 's/.*"cookie":"\([^"]*\)".*/\1/p')

# The CLI with this service and session; an array, so that measure() samples the CLI itself.
# The session travels in the environment, not on the command line where any user sees it.
export PELLORIA_COOKIE=$COOKIE
CLI_RUN=("$CLI" --origin "$ORIGIN" --ca-file "$CA")

# POST a JSON body to the REST interface with the session, as the app would.
api() {
  curl -sf --cacert "$CA" -H "Cookie: $COOKIE" -H "Origin: $ORIGIN" -H 'Content-Type: application/json' \
    -d "$2" "$ORIGIN$1"
}
json_url() { sed -n 's/.*"url":"\([^"]*\)".*/\1/p'; }

# store_copies COUNT BYTES: stores COUNT files holding the same BYTES random bytes
# ($WORK/one.bin, kept to compare downloads with) as eight/f1.bin, ...; KEYS lists their keys.
store_copies() {
  local i url
  head -c "$2" /dev/urandom >"$WORK/one.bin"
  KEYS=()
  for i in $(seq "$1"); do
    url=$(api /api/files "{\"key\":\"eight/f$i.bin\",\"size\":$2}" | json_url)
    curl -sf --cacert "$CA" -T "$WORK/one.bin" -o /dev/null "$url"
    KEYS+=("eight/f$i.bin")
  done
}

now() { date +%s.%N; }

# CPU seconds (user + system) a running process has used so far.
cpu_of() {
  awk -v hz="$(getconf CLK_TCK)" '{ sub(/^.*\) /, ""); print ($12 + $13) / hz }' "/proc/$1/stat"
}

# measure CMD...: runs it, sets SECONDS_TAKEN, PEAK_KB (peak resident set), CPU_S (the command's
# user + system seconds) and SERVICE_CPU_S (what the service spent meanwhile). CPU time does not
# depend on how busy the machine is, so it compares the client with curl even where wall times
# are disturbed by other work.
measure() {
  local start end service_before
  # Every step starts with nothing left to write back: the kernel throttles a writer once
  # enough of the page cache is dirty, and the previous step's gigabyte would otherwise slow
  # down whichever step comes next.
  sync
  service_before=$(cpu_of "$SERVICE_PID")
  start=$(now)
  /usr/bin/time -f '%U %S %M' -o "$WORK/time.txt" "$@" >"$WORK/last.out" 2>"$WORK/last.err" ||
    { echo "failed: $*" >&2; cat "$WORK/last.err" >&2; exit 1; }
  end=$(now)
  SECONDS_TAKEN=$(echo "$end - $start" | bc -l)
  read -r user system PEAK_KB <"$WORK/time.txt"
  CPU_S=$(echo "$user + $system" | bc -l)
  SERVICE_CPU_S=$(echo "$(cpu_of "$SERVICE_PID") - $service_before" | bc -l)
}

mib_per_s() { echo "scale=1; $1 / 1048576 / $2" | bc -l; }
