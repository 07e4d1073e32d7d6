#!/usr/bin/env bash
# The window program's entry as a program: --help and --version without a display (and the
# reader's and the simulator's --version), an unknown argument reported while the window
# starts all the same, and the settings file that a copy uses and seeds in a folder the user
# may write or may not.
#
#   program_entry_test.sh BUILD_DIR VERSION
set -uo pipefail
build=$1
version=$2
tool=$build/capctl-commtest

work=$(mktemp -d "${TMPDIR:-/tmp}/capctl-entry-test.XXXXXX")
chmod 755 "$work"
pids=()
cleanup() {
  local pid
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null; done
  chmod -R u+w "$work" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
ok() { echo "ok: $*"; }
# Polls a condition every tenth of a second until it holds or the deadline (seconds) passes.
wait_for() {
  local deadline=$(($(date +%s) + $1))
  shift
  until "$@"; do
    [ "$(date +%s)" -ge "$deadline" ] && return 1
    sleep 0.1
  done
}
no_display() { env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$@"; }

# ---- --help and --version need no display ------------------------------------------------
for args in "--help" "-h" "--bogus --help"; do
  # shellcheck disable=SC2086
  no_display "$tool" $args >"$work/out" 2>"$work/err"
  rc=$?
  if [ $rc -eq 0 ] && head -1 "$work/out" | grep -q '^Usage: capctl-commtest' && [ ! -s "$work/err" ]; then
    ok "'$args' prints the help and exits without a display"
  else
    fail "'$args': status $rc, $(head -1 "$work/out"), $(cat "$work/err")"
  fi
done
no_display "$tool" --version >"$work/out" 2>"$work/err"
rc=$?
if [ $rc -eq 0 ] && [ "$(cat "$work/out")" = "capctl-commtest $version" ] && [ ! -s "$work/err" ]; then
  ok "--version prints 'capctl-commtest $version' and exits without a display"
else
  fail "--version: status $rc, $(cat "$work/out"), $(cat "$work/err")"
fi

# The reader and the simulator answer --version the same way.
for program in capctl-read capctl-sim; do
  [ -x "$build/$program" ] || continue
  "$build/$program" --version >"$work/out" 2>"$work/err"
  rc=$?
  if [ $rc -eq 0 ] && [ "$(cat "$work/out")" = "$program $version" ] && [ ! -s "$work/err" ]; then
    ok "$program --version prints '$program $version'"
  else
    fail "$program --version: status $rc, $(cat "$work/out"), $(cat "$work/err")"
  fi
done

# ---- which settings file a copy uses -----------------------------------------------------
# Root may write any folder, so root runs the copies as nobody.
user_id=$(id -u)
as_user() {
  if [ "$user_id" -eq 0 ]; then
    setpriv --reuid=65534 --regid=65534 --clear-groups -- "$@"
  else
    "$@"
  fi
}
users_folder() {
  mkdir -p "$1"
  [ "$user_id" -eq 0 ] && chown 65534:65534 "$1"
}

no_port=$work/no-such-port
gbk_choice=$(printf '继电器方式' | iconv -f UTF-8 -t GBK)
readonly_dir=$work/readonly
mkdir -p "$readonly_dir"
cp "$tool" "$readonly_dir/"
printf '[COMMSET]\r\nCOMMPORT=%s\r\n[METERSET]\r\nCbox_109=%s\r\n' "$no_port" "$gbk_choice" >"$readonly_dir/default.ini"
chmod 555 "$readonly_dir"
writable_dir=$work/writable
users_folder "$writable_dir"
cp "$tool" "$writable_dir/"
cfg=$work/cfg
home=$work/home
users_folder "$cfg"
users_folder "$home"

uses() { sed -n 's/^This copy uses //p' "$work/out"; }
check_uses() {
  local what=$1 expected=$2
  shift 2
  as_user env -u DISPLAY -u QT_QPA_PLATFORM "$@" --help >"$work/out" 2>"$work/err"
  [ "$(uses)" = "$expected" ] && ok "$what: $expected" || fail "$what: '$(uses)' instead of '$expected' $(cat "$work/err")"
}
check_uses "a writable folder keeps it beside the program" "$writable_dir/default.ini" \
  HOME="$home" XDG_CONFIG_HOME="$cfg" "$writable_dir/capctl-commtest"
check_uses "a read-only folder with XDG_CONFIG_HOME gives the file under it" "$cfg/capctl-commtest/default.ini" \
  HOME="$home" XDG_CONFIG_HOME="$cfg" "$readonly_dir/capctl-commtest"
check_uses "a read-only folder without XDG_CONFIG_HOME gives ~/.config" "$home/.config/capctl-commtest/default.ini" \
  -u XDG_CONFIG_HOME HOME="$home" "$readonly_dir/capctl-commtest"
check_uses "a relative XDG_CONFIG_HOME counts as unset" "$home/.config/capctl-commtest/default.ini" \
  HOME="$home" XDG_CONFIG_HOME=relative/cfg "$readonly_dir/capctl-commtest"
[ -z "$(find "$cfg" "$home" -mindepth 1)" ] && ok "--help creates nothing" || fail "--help created: $(find "$cfg" "$home" -mindepth 1)"

# The first start copies the program's default.ini; the complaint about the extra argument
# comes once the settings file is ready. The port cannot open, so the tool waits in its box
# until it is ended here.
seeded=$cfg/capctl-commtest/default.ini
start_readonly_copy() {
  local what=$1
  set -- env HOME="$home" XDG_CONFIG_HOME="$cfg" QT_QPA_PLATFORM=offscreen "$readonly_dir/capctl-commtest" --started
  # A subshell that becomes the tool, so that the pid waited for and ended is the tool's own:
  # a function run in the background would leave the tool behind as its grandchild.
  (if [ "$user_id" -eq 0 ]; then exec setpriv --reuid=65534 --regid=65534 --clear-groups -- "$@"; else exec "$@"; fi) \
    >"$work/start.out" 2>"$work/start.err" &
  local pid=$!
  pids+=("$pid")
  if wait_for 120 grep -q "unknown argument '--started' ignored" "$work/start.err"; then
    ok "$what: the tool started and reported its extra argument"
  else
    fail "$what: the tool did not start: $(cat "$work/start.err")"
  fi
  kill "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
}
start_readonly_copy "first start"
cmp -s "$readonly_dir/default.ini" "$seeded" && ok "first start seeds the file byte for byte" ||
  fail "first start: $(ls -l "$seeded" 2>&1)"
[ "$(stat -c %a "$cfg/capctl-commtest")" = 700 ] && ok "the new folder is the user's alone" ||
  fail "folder mode $(stat -c %a "$cfg/capctl-commtest")"
grep -q "problem\|cannot" "$work/start.err" && fail "start reported: $(cat "$work/start.err")"
printf '[Auto]\r\nblank=7\r\n' | as_user tee -a "$seeded" >/dev/null
cp "$seeded" "$work/users-file"
start_readonly_copy "second start"
cmp -s "$work/users-file" "$seeded" && ok "a later start keeps the user's file" || fail "the user's file was replaced"

# ---- an unknown argument: reported, and the window starts all the same -------------------
for program in Xvfb xdotool; do
  command -v "$program" >/dev/null || fail "$program is missing (apt-get install xvfb xdotool)"
done
if command -v Xvfb >/dev/null && command -v xdotool >/dev/null; then
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
  pids+=($!)
  if wait_for 60 grep -q '[0-9]' "$work/display"; then
    export DISPLAY=:$(tr -dc 0-9 <"$work/display")
    window_dir=$work/window
    mkdir -p "$window_dir"
    cp "$tool" "$window_dir/"
    link=$window_dir/controller
    "$build/capctl-sim" --pty "$link" --frozen >"$work/sim.out" 2>&1 &
    pids+=($!)
    wait_for 60 test -e "$link" || fail "the simulator did not start: $(cat "$work/sim.out")"
    printf '[COMMSET]\r\nCOMMPORT=%s\r\n' "$link" >"$window_dir/default.ini"
    env -u QT_QPA_PLATFORM "$window_dir/capctl-commtest" --bogus extra >"$work/window.out" 2>"$work/window.err" &
    pids+=($!)
    find_window() { window=$(xdotool search --onlyvisible --class capctl-commtest 2>/dev/null | head -1) && [ -n "$window" ]; }
    if wait_for 120 find_window; then
      title=$(xdotool getwindowname "$window")
      [ "$title" = "TOLVEK21路控制器通讯测试软件" ] && ok "the main window starts despite unknown arguments" ||
        fail "the window that appeared is '$title'"
    else
      fail "no window appeared: $(cat "$work/window.err")"
    fi
    for arg in --bogus extra; do
      grep -qx "capctl-commtest: unknown argument '$arg' ignored (see --help)" "$work/window.err" &&
        ok "'$arg' is reported on standard error" || fail "'$arg' not reported: $(cat "$work/window.err")"
    done
  else
    fail "Xvfb did not start: $(cat "$work/xvfb.log")"
  fi
fi

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "all program entry checks passed"
