#!/usr/bin/env bash
# Transfers over a slow, lossy and interrupted link, pelloria-cli beside curl on the same link.
# The service runs in one network namespace, the clients in another; between them a vde2 hub
# and wirefilter add delay and loss (this kernel has no netem), and nftables in the client's
# namespace cuts the link or black-holes one connection. Every address lies inside the two
# namespaces this script makes; it removes them, and ends what it started, when it exits.
#
# For each link (40 ms RTT with 0.5 % loss, 150 ms with 1 %): upload and download of the file
# by curl and by the CLI; then, on the first link, a 20 s partition half-way through a CLI
# download and a CLI upload (each must finish in the same run), and one connection black-holed
# half-way (their packets dropped for good, new connections pass), which must recover in 60 s.
#
# Needs root, vde2 and nftables. Usage:
#   lossy.sh PELLORIA_CLI PELLORIA_DEVSERVICE [SIZE_MIB (default 64)] [RUNS (default 2)]
set -euo pipefail

CLI=$(realpath "${1:?usage: $0 PELLORIA_CLI PELLORIA_DEVSERVICE [SIZE_MIB]}")
SERVICE=$(realpath "${2:?usage: $0 PELLORIA_CLI PELLORIA_DEVSERVICE [SIZE_MIB]}")
SIZE_MIB=${3:-64}
RUNS=${4:-2}
BYTES=$((SIZE_MIB * 1048576))
[ "$(id -u)" = 0 ] || { echo "lossy.sh needs root (network namespaces)" >&2; exit 2; }
for tool in vde_switch wirefilter nft ip curl bc; do
  command -v "$tool" >/dev/null || { echo "missing $tool (apt-get install vde2 nftables curl bc)" >&2; exit 2; }
done

ID=$$
NS_S=pel-s-$ID # the service's namespace
NS_C=pel-c-$ID # the clients'
TAP_S=pls$ID
TAP_C=plc$ID
NET=10.231.$((ID % 200 + 20))
ADDR_S=$NET.1
ADDR_C=$NET.2
WORK=$(mktemp -d "${TMPDIR:-/tmp}/pelloria-lossy.XXXXXX")
SERVICE_PID=

in_s() { ip netns exec "$NS_S" "$@"; }
in_c() { ip netns exec "$NS_C" "$@"; }

link_down() {
  [ -f "$WORK/wf.pgid" ] && kill -- "-$(cat "$WORK/wf.pgid")" 2>/dev/null || true
  [ -f "$WORK/switch.pid" ] && kill "$(cat "$WORK/switch.pid")" 2>/dev/null || true
  rm -f "$WORK/wf.pgid" "$WORK/switch.pid"
  sleep 0.3
}
cleanup() {
  [ -n "$SERVICE_PID" ] && kill "$SERVICE_PID" 2>/dev/null && { wait "$SERVICE_PID" 2>/dev/null || true; }
  link_down
  ip netns del "$NS_S" 2>/dev/null || true
  ip netns del "$NS_C" 2>/dev/null || true
  rm -rf "$WORK"
}
trap cleanup EXIT

ip netns add "$NS_S"
ip netns add "$NS_C"
in_s ip link set lo up
in_c ip link set lo up

# link_up ONE_WAY_MS JITTER_MS LOSS_PERCENT: a hub with the service's tap, and wirefilter
# between it and the clients' tap; both taps move into their namespaces.
link_up() {
  vde_switch --daemon --hub --tap "$TAP_S" --sock "$WORK/vde" --pidfile "$WORK/switch.pid" \
    </dev/null >"$WORK/switch.log" 2>&1
  for _ in $(seq 50); do ip link show "$TAP_S" >/dev/null 2>&1 && break; sleep 0.1; done
  setsid -f sh -c 'echo $$ >"$1"; shift; sleep infinity | wirefilter "$@"' sh "$WORK/wf.pgid" \
    -v "$WORK/vde:tap://$TAP_C" -d "$1+$2" -l "$3" </dev/null >"$WORK/wf.log" 2>&1
  for _ in $(seq 50); do ip link show "$TAP_C" >/dev/null 2>&1 && break; sleep 0.1; done
  ip link set "$TAP_S" netns "$NS_S"
  ip link set "$TAP_C" netns "$NS_C"
  in_s ip addr add "$ADDR_S/24" dev "$TAP_S"
  in_c ip addr add "$ADDR_C/24" dev "$TAP_C"
  in_s ip link set "$TAP_S" up
  in_c ip link set "$TAP_C" up
}

# The service listens on its namespace's address (its certificate covers it); a later link
# gives the same address again, and the listening sockets go on.
link_up 20 2 0.5
LINK_IS_UP=1
in_s "$SERVICE" --data "$WORK/service" --host "$ADDR_S" --port 0 --upload-port 0 --test-mode \
  >"$WORK/service.log" 2>&1 &
SERVICE_PID=$!
for _ in $(seq 100); do grep -q PELLORIA_DEVSERVICE_READY "$WORK/service.log" && break; sleep 0.1; done
READY=$(grep PELLORIA_DEVSERVICE_READY "$WORK/service.log") || { cat "$WORK/service.log" >&2; exit 1; }
ORIGIN=$(sed -n 's/.*origin=\([^ ]*\).*/\1/p' <<<"$READY")
UPLOAD=$(sed -n 's/.*upload=\([^ ]*\).*/\1/p' <<<"$READY")
CA=$(sed -n 's/.*ca=\([^ ]*\).*/\1/p' <<<"$READY")
MAIN_PORT=${ORIGIN##*:}
UPLOAD_PORT=${UPLOAD##*:}

# Set-up requests stay inside the service's namespace, off the lossy link.
admin() { in_s curl -sf --cacert "$CA" -X "$1" -H 'Content-Type: application/json' -d "$3" "$ORIGIN$2"; }
admin POST /__test/accounts '{"email":"lossy@pelloria.test","password":"lossy-pw"}' >/dev/null
COOKIE=$(admin POST /__test/sessions '{"email":"lossy@pelloria.test"}' | sed -n 's/.*"cookie":"\([^"]*\)".*/\1/p')
api() {
  in_s curl -sf --cacert "$CA" -H "Cookie: $COOKIE" -H "Origin: $ORIGIN" -H 'Content-Type: application/json' \
    -d "$2" "$ORIGIN$1"
}
json_url() { sed -n 's/.*"url":"\([^"]*\)".*/\1/p'; }
export PELLORIA_COOKIE=$COOKIE
# A private home: the CLI's stores of interrupted transfers start empty.
export HOME=$WORK/home XDG_DATA_HOME=$WORK/home/.local/share
mkdir -p "$HOME"
CLI_RUN=("$CLI" --origin "$ORIGIN" --ca-file "$CA")

head -c "$BYTES" /dev/urandom >"$WORK/file.bin"
now() { date +%s.%N; }
since() { echo "$(now) - $1" | bc -l; }
ratio() { echo "scale=2; $1 / $2" | bc -l; }
fmt() { printf '%6.1f' "$1"; }

# timed CMD...: runs it in the clients' namespace; TAKEN is its wall time.
timed() {
  local start
  start=$(now)
  in_c "$@" >"$WORK/last.out" 2>"$WORK/last.err" || { echo "failed: $*" >&2; tail -5 "$WORK/last.err" >&2; return 1; }
  TAKEN=$(since "$start")
}

part_puts() { # upload-host PUTs the service saw since its log was last cleared
  in_s curl -sf --cacert "$CA" "$ORIGIN/__test/requests?prefix=/u/" |
    python3 -c 'import json,sys; print(sum(1 for r in json.load(sys.stdin)["requests"] if r["method"]=="PUT"))'
}

# curl as the reference does what the CLI does on the same link: it asks the service for the
# address, then moves the bytes (one PUT where the CLI sends parts).
export CA ORIGIN COOKIE BYTES WORK
CURL_UP='url=$(curl -sf --cacert "$CA" -H "Cookie: $COOKIE" -H "Origin: $ORIGIN" -H "Content-Type: application/json" \
  -d "{\"key\":\"$1\",\"size\":$BYTES}" "$ORIGIN/api/files" | sed -n "s/.*\"url\":\"\([^\"]*\)\".*/\1/p") &&
  curl -sf --cacert "$CA" -T "$WORK/file.bin" -o /dev/null "$url"'
CURL_DOWN='url=$(curl -sf --cacert "$CA" -H "Cookie: $COOKIE" -H "Origin: $ORIGIN" -H "Content-Type: application/json" \
  -d "{\"fileId\":\"$1\"}" "$ORIGIN/api/download" | sed -n "s/.*\"url\":\"\([^\"]*\)\".*/\1/p") &&
  curl -sf --cacert "$CA" -o "$WORK/curl.bin" "$url"'

RUN=0
# best VAR: keeps the smaller of VAR and TAKEN in VAR.
best() { if [ -z "${!1:-}" ] || [ "$(echo "$TAKEN < ${!1}" | bc -l)" = 1 ]; then printf -v "$1" %s "$TAKEN"; fi; }
compare_link() { # compare_link LABEL ONE_WAY JITTER LOSS: the best of RUNS runs of each, alternating
  if [ -z "${LINK_IS_UP:-}" ]; then link_up "$2" "$3" "$4"; fi
  LINK_IS_UP=
  local cu="" cd="" lu="" ld="" i
  for i in $(seq "$RUNS"); do
    RUN=$((RUN + 1))
    timed bash -c "$CURL_UP" curl-up "curl/$RUN.bin"; best cu
    timed "${CLI_RUN[@]}" upload --to "cli-$RUN" "$WORK/file.bin"; best lu
    timed bash -c "$CURL_DOWN" curl-down "cli-$RUN/file.bin"; best cd
    rm -rf "$WORK/out"
    timed "${CLI_RUN[@]}" download "cli-$RUN/file.bin" --out "$WORK/out"; best ld
    cmp -s "$WORK/file.bin" "$WORK/out/file.bin" || { echo "downloaded bytes differ" >&2; exit 1; }
    rm -f "$WORK/curl.bin"
  done
  printf '%-22s upload   curl %s s  cli %s s  cli speed / curl speed %s (target >= 0.95)\n' \
    "$1" "$(fmt "$cu")" "$(fmt "$lu")" "$(ratio "$cu" "$lu")"
  printf '%-22s download curl %s s  cli %s s  cli speed / curl speed %s (target >= 0.95)\n' \
    "$1" "$(fmt "$cd")" "$(fmt "$ld")" "$(ratio "$cd" "$ld")"
  BASE_UP=$lu
  BASE_DOWN=$ld
}

cut_link() { # all traffic of the clients' namespace dropped
  in_c nft -f - <<EOF
table inet pelloria_cut {
  chain in { type filter hook input priority 0; policy drop; }
  chain out { type filter hook output priority 0; policy drop; }
}
EOF
}
mend_link() { in_c nft delete table inet pelloria_cut; }

# black_hole PORT: every connection the clients hold to PORT now loses all its packets from
# now on, both ways; new connections pass.
black_hole() {
  local ports rule_in="" rule_out="" p
  ports=$(in_c ss -tnH state established "( dport = :$1 )" | awk '{ n = split($3, a, ":"); print a[n] }')
  [ -n "$ports" ] || { echo "no connection to port $1 to black-hole" >&2; return 1; }
  for p in $ports; do
    rule_in+="tcp dport $p drop; "
    rule_out+="tcp sport $p drop; "
  done
  in_c nft -f - <<EOF
table inet pelloria_hole {
  chain in { type filter hook input priority 0; $rule_in}
  chain out { type filter hook output priority 0; $rule_out}
}
EOF
  HOLED_AT=$(now)
}

# background CMD...: starts it in the clients' namespace; BG_PID, BG_START.
background() {
  BG_START=$(now)
  in_c "$@" >"$WORK/bg.out" 2>"$WORK/bg.err" &
  BG_PID=$!
}
finish_bg() { # waits; BG_TAKEN, and fails loudly when the command failed
  if ! wait "$BG_PID"; then echo "failed in the same run:" >&2; tail -5 "$WORK/bg.err" >&2; return 1; fi
  BG_TAKEN=$(since "$BG_START")
}
part_size() { stat -c %s "$WORK/out/file.bin.part" 2>/dev/null || echo 0; }

echo "file: $SIZE_MIB MiB; service at $ORIGIN in namespace $NS_S, clients in $NS_C"
compare_link "40 ms RTT, 0.5 % loss" 20 2 0.5
FIRST_UP=$BASE_UP
FIRST_DOWN=$BASE_DOWN
FIRST_RUN=$RUN

# A 20 s partition half-way through a download and through an upload, on the first link's
# figures; each must complete without a second run.
RUN=$((RUN + 1))
rm -rf "$WORK/out"
background "${CLI_RUN[@]}" download "cli-$FIRST_RUN/file.bin" --out "$WORK/out"
for _ in $(seq 600); do [ "$(part_size)" -ge $((BYTES / 2)) ] && break; sleep 0.1; done
cut_link; sleep 20; mend_link; MENDED=$(now)
finish_bg
cmp -s "$WORK/file.bin" "$WORK/out/file.bin" || { echo "downloaded bytes differ" >&2; exit 1; }
printf '%-22s download survived: %s s in all, done %s s after the link came back (%s s without the cut)\n' \
  "20 s partition" "$(fmt "$BG_TAKEN")" "$(fmt "$(since "$MENDED")")" "$(fmt "$FIRST_DOWN")"

admin DELETE /__test/requests '' >/dev/null
background "${CLI_RUN[@]}" upload --to "cut-$RUN" "$WORK/file.bin"
sleep "$(echo "$FIRST_UP / 2" | bc -l)"
cut_link; sleep 20; mend_link; MENDED=$(now)
finish_bg
grep -i "stalled\|fail" "$WORK/bg.err" | head -3 >&2 || true
parts=$(part_puts)
printf '%-22s upload survived:   %s s in all, done %s s after the link came back (%s s without the cut), %s part PUTs for %s parts\n' \
  "20 s partition" "$(fmt "$BG_TAKEN")" "$(fmt "$(since "$MENDED")")" "$(fmt "$FIRST_UP")" "$parts" \
  "$(((BYTES + 19922943) / 19922944))"

# One connection black-holed half-way: the download's, then an upload part's.
rm -rf "$WORK/out"
background "${CLI_RUN[@]}" download "cli-$FIRST_RUN/file.bin" --out "$WORK/out"
for _ in $(seq 600); do [ "$(part_size)" -ge $((BYTES / 2)) ] && break; sleep 0.1; done
black_hole "$MAIN_PORT"
held=$(part_size)
for _ in $(seq 1200); do [ "$(part_size)" -gt $((held + 4194304)) ] && break; kill -0 "$BG_PID" 2>/dev/null || break; sleep 0.1; done
moved=$(since "$HOLED_AT")
finish_bg
in_c nft delete table inet pelloria_hole
cmp -s "$WORK/file.bin" "$WORK/out/file.bin" || { echo "downloaded bytes differ" >&2; exit 1; }
printf '%-22s download moved again %s s after its connections went dark (target <= 60), done in %s s\n' \
  "black hole" "$(fmt "$moved")" "$(fmt "$BG_TAKEN")"

background "${CLI_RUN[@]}" upload --to "hole-$RUN" "$WORK/file.bin"
sleep "$(echo "$FIRST_UP / 2" | bc -l)"
black_hole "$UPLOAD_PORT"
finish_bg
in_c nft delete table inet pelloria_hole
printf '%-22s upload finished %s s after its connections went dark, %s s in all (%s s without it)\n' \
  "black hole" "$(fmt "$(since "$HOLED_AT")")" "$(fmt "$BG_TAKEN")" "$(fmt "$FIRST_UP")"

link_down
compare_link "150 ms RTT, 1 % loss" 75 5 1
