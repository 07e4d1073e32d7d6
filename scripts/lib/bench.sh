# What the benchmarks share: the simulator on a pty, a copy of the tool with a settings file of
# its own, its window found and 读取 pressed from outside. Sourced by bench/latency and
# scripts/bench, which set BUILD (the build folder) first.

# The pids this shell started, ended on exit by stop_started.
BENCH_PIDS=()

stop_started() {
  local pid
  # A stopped process takes its signal once it goes on.
  for pid in "${BENCH_PIDS[@]}"; do kill "$pid" 2>/dev/null || true; kill -CONT "$pid" 2>/dev/null || true; done
  for pid in "${BENCH_PIDS[@]}"; do wait "$pid" 2>/dev/null || true; done
  BENCH_PIDS=()
}

# The simulator's model: frozen unless a benchmark wants values that change at every reading
# (SIM_MODEL="--seed N").
SIM_MODEL=${SIM_MODEL:---frozen}

# start_sim LINK LOGFILE ARGS...: the simulator at address 1 on a pty behind LINK, frozen
# unless SIM_MODEL says otherwise. Sets SIM_PID.
start_sim() {
  local link=$1 out=$2
  shift 2
  # shellcheck disable=SC2086
  "$BUILD/capctl-sim" $SIM_MODEL --address 1 --pty "$link" "$@" >"$out" 2>&1 &
  SIM_PID=$!
  BENCH_PIDS+=("$SIM_PID")
  local _
  for _ in $(seq 200); do
    [ -e "$link" ] && return 0
    kill -0 "$SIM_PID" 2>/dev/null || break
    sleep 0.05
  done
  echo "the simulator did not start; see $out" >&2
  return 1
}

stop_pid() {
  kill "$1" 2>/dev/null || true
  wait "$1" 2>/dev/null || true
}

# tool_dir DIR LINK BAUD BLANK: a copy of the tool in DIR with a default.ini beside it (the
# tool reads its settings from its own folder).
tool_dir() {
  local dir=$1 link=$2 baud=$3 blank=$4
  mkdir -p "$dir"
  cp -f "$BUILD/capctl-commtest" "$dir/capctl-commtest"
  printf '[COMMSET]\nCOMMPORT=%s\nCOMMBAUD=%s\nCOMMPARITY=0\n[Auto]\nblank=%s\n' \
    "$link" "$baud" "$blank" >"$dir/default.ini"
}

# child_of PARENT PROGRAM: the pid of the child of PARENT that runs PROGRAM (a path), once it
# does; strace forks children of its own to probe the kernel before it starts the program.
child_of() {
  local parent=$1 program=$2 pid _
  for _ in $(seq 250); do
    for pid in $(cat "/proc/$parent/task/$parent/children" 2>/dev/null); do
      [ "$(readlink "/proc/$pid/exe" 2>/dev/null)" = "$program" ] && { echo "$pid"; return 0; }
    done
    sleep 0.02
  done
  return 1
}

# wait_window: waits for the tool's window on DISPLAY and prints its id. The first start on a
# new machine may spend a while building the font cache.
wait_window() {
  local window="" _
  for _ in $(seq 600); do
    window=$(xdotool search --onlyvisible --class capctl-commtest 2>/dev/null | head -1 || true)
    [ -n "$window" ] && { echo "$window"; return 0; }
    sleep 0.05
  done
  echo "the tool's window did not appear" >&2
  return 1
}

# press_read: waits for the tool's window and clicks 读取 (512, 64, 81 x 65 in the client area).
press_read() {
  local window
  window=$(wait_window) || return 1
  local X Y WIDTH HEIGHT SCREEN WINDOW
  eval "$(xdotool getwindowgeometry --shell "$window")"
  xdotool mousemove --sync $((X + 552)) $((Y + 96)) click 1
}

# cpu_ns PID: the CPU time all threads of a process have used, in nanoseconds.
cpu_ns() {
  cat /proc/"$1"/task/*/schedstat 2>/dev/null | awk '{ sum += $1 } END { printf "%.0f\n", sum }'
}

# status_field PID NAME: the number of a field of /proc/PID/status (VmRSS in kB, Threads).
status_field() {
  awk -v name="$2:" '$1 == name { print $2 }' /proc/"$1"/status
}

# median: the middle of the numbers on standard input (the mean of the two middle ones for an
# even count), or "-" for none.
median() {
  sort -g | awk '{ v[NR] = $1 } END {
    if (NR == 0) { print "-"; exit }
    if (NR % 2) printf "%.1f\n", v[(NR + 1) / 2]; else printf "%.1f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
