#!/usr/bin/env bash
# Fuzzes every parser and kernel, and the stream: builds the fuzz targets of fuzz/ with clang,
# libFuzzer and the address and undefined-behaviour sanitizers in build-fuzz/, then runs each for
# SECONDS (default 60) from its seed corpus in fuzz/corpus/ and what earlier runs here found. Prints
# for each target the executions a second, the time and libFuzzer's coverage figure; fails when a
# target crashed or a check failed, leaving the input that shows it in build-fuzz/crashes/.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
if ! [[ $seconds =~ ^[0-9]+$ ]] || ((seconds == 0)); then
  echo "usage: $0 [SECONDS]" >&2
  exit 2
fi

# clang's sanitizer and libFuzzer runtimes come in libclang-rt, which clang only recommends.
scripts/deps.sh clang-14 libclang-rt-14-dev
build=build-fuzz
cmake -S . -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++-14 -DHALVIC_FUZZ=ON \
  -DHALVIC_BUILD_TESTS=OFF -DHALVIC_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" --target halvic_fuzz_targets -j8

mkdir -p "$build/crashes" "$build/logs"
# The store's targets write a key file at every run: memory, where there is some, not the disk.
if [ -d /dev/shm ] && [ -w /dev/shm ]; then export TMPDIR=/dev/shm; fi

failed=()
printf '%-12s %8s %10s %8s %8s  %s\n' target seconds exec/s cov ft result
for exe in "$build"/fuzz/fuzz_*; do
  [ -f "$exe" ] && [ -x "$exe" ] || continue
  name=${exe##*/fuzz_}
  work="$build/corpus/$name"
  log="$build/logs/$name.log"
  mkdir -p "$work"
  options=(-max_total_time="$seconds" -max_len=4096 -timeout=10 -rss_limit_mb=2048
           -print_final_stats=1 -artifact_prefix="$build/crashes/$name-")
  [ -f "fuzz/$name.dict" ] && options+=(-dict="fuzz/$name.dict")
  result=ok
  "$exe" "${options[@]}" "$work" "fuzz/corpus/$name" >"$log" 2>&1 || result=FAILED
  # libFuzzer's last status line: "#runs DONE cov: N ft: N corp: ... exec/s: N rss: ...".
  done_line=$(grep -E '^#[0-9]+[[:space:]]+DONE' "$log" | tail -1 || true)
  field() { sed -nE "s|.*[[:space:]]$1: ([0-9]+).*|\\1|p" <<<"$done_line"; }
  time=$(sed -nE 's/^Done [0-9]+ runs in ([0-9]+) second.*/\1/p' "$log" | tail -1)
  printf '%-12s %8s %10s %8s %8s  %s\n' "$name" "${time:--}" "$(field exec/s)" "$(field cov)" \
    "$(field ft)" "$result"
  if [ "$result" != ok ]; then
    failed+=("$name")
    grep -E 'ERROR|check failed|runtime error|Test unit written' "$log" | head -5 | sed 's/^/    /'
  fi
done
if ((${#failed[@]})); then
  echo "fuzzing failed: ${failed[*]} (logs in $build/logs, inputs in $build/crashes)" >&2
  exit 1
fi
