# An Xvfb of the caller's own on a display it picks itself; sourced by the benchmarks.
#
#   source scripts/lib/xvfb.sh
#   start_xvfb "$workdir" || exit 1   # sets DISPLAY and XVFB_PID
#   ...
#   stop_xvfb
#
# With -displayfd the server picks a free display and writes its number once it listens, so
# a server that already answers on some number is never taken for ours.

XVFB_PID=""

start_xvfb() {
  local dir=$1
  local fifo="$dir/xvfb.display"
  rm -f "$fifo"
  mkfifo "$fifo"
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$fifo" >"$dir/xvfb.log" 2>&1 &
  XVFB_PID=$!
  local number=""
  read -r -t 30 number <"$fifo" || true
  rm -f "$fifo"
  if ! [[ "$number" =~ ^[0-9]+$ ]] || ! kill -0 "$XVFB_PID" 2>/dev/null; then
    echo "Xvfb did not start; see $dir/xvfb.log" >&2
    return 1
  fi
  export DISPLAY=:$number
  local _
  for _ in $(seq 100); do
    kill -0 "$XVFB_PID" 2>/dev/null || break
    if xdpyinfo >/dev/null 2>&1; then return 0; fi
    sleep 0.05
  done
  echo "Xvfb on $DISPLAY does not answer; see $dir/xvfb.log" >&2
  return 1
}

stop_xvfb() {
  [ -n "$XVFB_PID" ] || return 0
  kill "$XVFB_PID" 2>/dev/null || true
  wait "$XVFB_PID" 2>/dev/null || true
  XVFB_PID=""
}
