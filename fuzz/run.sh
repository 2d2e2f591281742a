#!/usr/bin/env bash
# Builds the libFuzzer targets (the fuzz preset) and runs each for a
# bounded time: fuzz/run.sh [SECONDS [TARGET...]] (default 60 s each, every
# target). Each run starts from the seeds in fuzz/corpus/<target> and keeps
# what it finds in build/fuzz/corpus/<target>; a crash or hang is saved as
# build/fuzz/artifacts/<target>-crash-... and fails the script.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
shift || true
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(telnet keys session ws csv csvfile dropfile flags http telnetdoor)

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j"$(nproc)" >/dev/null

failed=()
for t in "${targets[@]}"; do
  work=build/fuzz/corpus/$t
  artifacts=build/fuzz/artifacts
  mkdir -p "$work" "$artifacts"
  printf '%-10s %3s s ... ' "$t" "$seconds"
  log=build/fuzz/$t.log
  # One input taking over 10 s is a hang; a run is stopped by time only.
  if build/fuzz/fuzz_"$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -print_final_stats=1 -artifact_prefix="$artifacts/$t-" \
      "$work" "fuzz/corpus/$t" >"$log" 2>&1; then
    grep -E '^stat::number_of_executed_units' "$log" | awk '{print "ok, " $2 " runs"}'
  else
    echo "FAILED (log: $log)"
    tail -n 40 "$log"
    failed+=("$t")
  fi
done
if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzz targets failed: ${failed[*]}" >&2
  exit 1
fi
