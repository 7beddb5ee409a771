#!/usr/bin/env bash
# Many small files: `pelloria-cli upload DIR` of 1,000, 2,000, 5,000 and 10,000 files of 4 to
# 64 KiB beside a minimal client doing the same requests (the address request, then the PUT)
# from two workers over kept-alive HTTPS (reference_upload.py), same files, same service, same
# run. Time, files per second, peak memory and CPU; the ratio is reference time / CLI time, so
# 1.0 or more means the CLI is at least as fast. Linear cost shows as a steady files/s.
# Usage: small_files.sh PELLORIA_CLI PELLORIA_DEVSERVICE [COUNTS (default "1000 2000 5000 10000")]
source "$(dirname "$0")/common.sh"
COUNTS=${3:-1000 2000 5000 10000}
REFERENCE="$(dirname "$0")/reference_upload.py"
# The CLI keeps its upload store in the per-user data folder: a fresh one for this run.
export HOME="$WORK/home" XDG_DATA_HOME="$WORK/home/.local/share"
mkdir -p "$XDG_DATA_HOME"

max=0
for n in $COUNTS; do [ "$n" -gt "$max" ] && max=$n; done
# One set of files; each folder of the run links the first n of them.
python3 - "$WORK/all" "$max" <<'EOF'
import os, random, sys
folder, count = sys.argv[1], int(sys.argv[2])
os.makedirs(folder)
rng = random.Random(29)
for i in range(count):
    with open(os.path.join(folder, f"f{i:05d}.bin"), "wb") as f:
        f.write(os.urandom(rng.randint(4 * 1024, 64 * 1024)))
EOF
echo "small files of 4-64 KiB, service $ORIGIN, $(nproc) cores"
printf '  %-7s %-10s %8s %9s %9s %8s  %s\n' files client seconds "files/s" "peak MiB" "CPU s" ratio
for n in $COUNTS; do
  dir="$WORK/set$n/files$n"
  mkdir -p "$dir"
  i=0
  for f in "$WORK"/all/*; do
    [ "$i" -lt "$n" ] || break
    ln "$f" "$dir/"
    i=$((i + 1))
  done

  measure python3 "$REFERENCE" "$ORIGIN" "$CA" "$dir" "ref$n"
  ref_s=$SECONDS_TAKEN
  printf '  %-7s %-10s %8.2f %9.0f %9.1f %8.2f\n' "$n" reference "$ref_s" \
    "$(echo "$n / $ref_s" | bc -l)" "$(echo "$PEAK_KB / 1024" | bc -l)" "$CPU_S"

  measure "${CLI_RUN[@]}" upload "$dir" --to "cli$n"
  printf '  %-7s %-10s %8.2f %9.0f %9.1f %8.2f  %.2f\n' "$n" pelloria-cli "$SECONDS_TAKEN" \
    "$(echo "$n / $SECONDS_TAKEN" | bc -l)" "$(echo "$PEAK_KB / 1024" | bc -l)" "$CPU_S" \
    "$(echo "$ref_s / $SECONDS_TAKEN" | bc -l)"
  grep -c '^SUCCEEDED' "$WORK/last.out" | grep -qx "$n" ||
    { echo "pelloria-cli did not store all $n files" >&2; exit 1; }
  rm -rf "$WORK/set$n"
done
