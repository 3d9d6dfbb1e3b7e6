#!/bin/sh
# Stands in for the external flashing tool in tests: logs its arguments
# (separated by 0x1F, one call a line) to calls.log and answers from the
# scenario files next to it: <step>.out is printed (<step>.<n>.out on the
# step's n-th call when it exists; a FIFO there holds the step until the test
# writes it) and <step>.rc is the exit status (0 when absent). The steps:
# list (-l usb), identity (-c port=usb1), flash (--connect).
dir=$(dirname "$0")
for arg in "$@"; do printf '%s\037' "$arg"; done >> "$dir/calls.log"
printf '\n' >> "$dir/calls.log"
case "$1" in
  "-l usb") step=list ;;
  "-c port=usb1") step=identity ;;
  "--connect") step=flash ;;
  *) echo "stand-in tool: unexpected arguments" >&2; exit 99 ;;
esac
n=$(grep -c -e "^$1" "$dir/calls.log")
out="$dir/$step.out"
[ -e "$dir/$step.$n.out" ] && out="$dir/$step.$n.out"
[ -e "$out" ] && cat "$out"
rc=0
[ -f "$dir/$step.rc" ] && rc=$(cat "$dir/$step.rc")
exit "$rc"
