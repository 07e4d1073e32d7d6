# The fuzz targets of fuzz/, sourced by scripts/test: built with clang into build-fuzz/, each
# run for a bounded time from its seeds in fuzz/corpus/<target>/, all at once. What a run
# finds stays in build-fuzz/found/ (new inputs) and build-fuzz/crashes/ (crashes).
run_fuzzers() {
  local seconds=${CAPCTL_FUZZ_SECONDS:-45}
  local dir=build-fuzz
  CXX=clang++ cmake -S fuzz -B "$dir" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$dir" -j"$jobs"
  local targets=() t
  for t in fuzz/fuzz_*.cpp; do
    t=$(basename "$t" .cpp)
    targets+=("$t")
  done
  rm -rf "$dir/crashes"
  mkdir -p "$dir/crashes"
  for t in "${targets[@]}"; do
    mkdir -p "$dir/found/$t"
    (
      TIMEFORMAT="%U %S"
      { time "$dir/$t" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 -print_final_stats=1 \
          -artifact_prefix="$dir/crashes/$t-" "$dir/found/$t" "fuzz/corpus/$t" >"$dir/$t.log" 2>&1
        echo $? >"$dir/$t.status"; } 2>"$dir/$t.time"
    ) &
  done
  wait
  local failed=0 total=0 runs cpu
  for t in "${targets[@]}"; do
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$dir/$t.log")
    cpu=$(awk '{ printf "%.1f", $1 + $2 }' "$dir/$t.time")
    total=$(awk -v a="$total" -v b="$cpu" 'BEGIN { printf "%.1f", a + b }')
    if [ "$(cat "$dir/$t.status")" != 0 ]; then
      failed=1
      echo "fuzz: $t FAILED after ${runs:-?} runs; see $dir/$t.log and $dir/crashes/"
      grep -E "ERROR|SUMMARY|#[0-9]+ .* in " "$dir/$t.log" | head -20
    else
      echo "fuzz: $t: ${runs:-?} runs, ${cpu} s CPU"
    fi
  done
  echo "fuzz: ${#targets[@]} targets, ${total} s CPU in all"
  return $failed
}
