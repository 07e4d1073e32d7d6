#!/usr/bin/env bash
# The layers as the build keeps them: every project include of a source file names a folder its
# own folder may use, the frame rules of link/ include nothing of the link's global state, the
# reader and the protocol's core take of link/ the frame rules only and nothing of the
# protocol's window side, and nothing below ui/ includes a Qt header. Prints each include that
# runs up a layer.
#
#   include_layers_test.sh SOURCE_DIR
set -uo pipefail
root=$1

# What each folder may include besides itself.
declare -A may=(
  [platform]=""
  [link]="platform"
  [settings]="platform"
  [protocol]="link settings platform"
  [ui]="protocol link settings platform"
  [cli]="protocol link settings platform"
  [sim]="platform"
)
# The frame rules: the library the simulator links, and all of link/ it may include.
frame_rules="link/frame_text.h link/rtu_frame.h link/line.h link/serial_line.h link/network_line.h link/network_forms.h link/mbap_frame.h link/modbus_tcp_line.h link/frame_collector.h link/open_line.h"
frame_sources="frame_text rtu_frame line serial_line network_line network_forms listen_line com_port_line mbap_frame modbus_tcp_line frame_collector open_line"

# The window's side of protocol/ (its own library): the only part of it that reaches the link's
# global state, and none of the reader's.
protocol_window="protocol/requests.h protocol/responses.h protocol/answer_watch.h protocol/protocol_state.h protocol/protocol_testing.h protocol/traffic_tally.h"
protocol_window_sources="requests responses answer_watch protocol_state protocol_testing traffic_tally"

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

allowed() {  # folder, included path
  local folder=$1 included=$2 top=${2%%/*} other
  [[ $top == "$folder" ]] && return 0
  for other in ${may[$folder]}; do [[ $top == "$other" ]] && return 0; done
  [[ $folder == sim ]] && [[ " $frame_rules " == *" $included "* ]] && return 0
  return 1
}

for folder in "${!may[@]}"; do
  for file in "$root/$folder"/*.h "$root/$folder"/*.cpp; do
    [[ -e $file ]] || continue
    name=${file#"$root/"}
    base=$(basename "$file")
    base=${base%.*}
    while IFS= read -r included; do
      top=${included%%/*}
      [[ -n ${may[$top]+set} ]] || continue  # a system or third-party header
      allowed "$folder" "$included" || fail "$name includes $included"
      if [[ $folder == link && " $frame_sources " == *" $base "* && $top == link &&
            " $frame_rules " != *" $included "* ]]; then
        fail "$name (a frame rule) includes $included"
      fi
      if [[ $folder == cli || ($folder == protocol && " $protocol_window_sources " != *" $base "*) ]]; then
        if [[ $top == link && " $frame_rules " != *" $included "* ]]; then
          fail "$name (kept free of the link's global state) includes $included"
        elif [[ " $protocol_window " == *" $included "* ]]; then
          fail "$name (kept free of the protocol's window side) includes $included"
        fi
      fi
    done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$file")
    if [[ $folder != ui ]] && grep -qE '^[[:space:]]*#[[:space:]]*include[[:space:]]*<Q' "$file"; then
      fail "$name includes a Qt header below ui/"
    fi
  done
done

if ((failures)); then
  echo "$failures include(s) run up a layer"
  exit 1
fi
echo "ok: every include keeps to its layer"
