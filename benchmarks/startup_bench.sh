#!/usr/bin/env bash
# Start-up time to a mapped main window, with and without a JACK server.
#
#   bash benchmarks/startup_bench.sh [program ...]
#
# Each program (default: this checkout's build) is started STARTUP_RUNS times (default 7) on a
# private Xvfb display, alternately without a JACK server and with a JACK dummy server under a
# private name, each time with fresh settings (a first start, which picks JACK when its server
# runs). The time is taken from the start of the process until xwininfo reports its window
# viewable. Prints the median of each and the ratio with JACK / without JACK, the reference
# measured in the same run. Pass the programs of two builds to compare them in one run.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
runs="${STARTUP_RUNS:-7}"

programs=("$@")
if [ ${#programs[@]} -eq 0 ]; then
  programs=("${TANVO_BUILD_DIR:-$root/build}/Tanvo_artefacts/Release/Standalone/Tanvo")
fi

for tool in Xvfb xdotool jackd jack_wait; do
  command -v "$tool" >/dev/null || { echo "startup_bench: $tool is missing (scripts/setup.sh installs it)" >&2; exit 1; }
done

work="$(mktemp -d "${TMPDIR:-/tmp}/tanvo-startup-XXXXXX")"
xvfb_pid=""
jack_pid=""

stop_pid() {
  if [ -n "$1" ]; then
    kill "$1" 2>/dev/null || true
    wait "$1" 2>/dev/null || true
  fi
}

cleanup() {
  stop_pid "$jack_pid"
  stop_pid "$xvfb_pid"
  rm -rf "$work"
}
trap cleanup EXIT

# A private display: Xvfb picks a free number and writes it to the pipe.
exec 3<> <(:)
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
read -r -t 10 display_number <&3 || { echo "startup_bench: Xvfb did not start" >&2; cat "$work/xvfb.log" >&2; exit 1; }
exec 3>&-
export DISPLAY=":$display_number"

export JACK_NO_AUDIO_RESERVATION=1
jack_server="tanvo-startup-$$"
no_server="tanvo-startup-none-$$"
jackd -n "$jack_server" --no-realtime -d dummy -r 48000 -p 256 -C 4 -P 2 >"$work/jackd.log" 2>&1 &
jack_pid=$!
JACK_DEFAULT_SERVER="$jack_server" timeout 10 jack_wait -w >/dev/null 2>&1 \
  || { echo "startup_bench: the JACK dummy server did not start" >&2; cat "$work/jackd.log" >&2; exit 1; }

now_ns() { date +%s%N; }

# Milliseconds from starting the program to its window being viewable; the program is then
# interrupted (it quits on SIGINT) and waited for.
time_start() {
  local program="$1" server="$2" run="$3"
  local home="$work/home-$run"
  rm -rf "$home"
  mkdir -p "$home/.config"

  local start end pid
  start=$(now_ns)
  HOME="$home" XDG_CONFIG_HOME="$home/.config" JACK_DEFAULT_SERVER="$server" "$program" >"$work/app.log" 2>&1 &
  pid=$!

  # Without a pause: each look costs a process start already.
  local shown="" deadline=$(( start + 60000000000 ))
  while [ "$(now_ns)" -lt "$deadline" ]; do
    if xdotool search --onlyvisible --name '^Tanvo$' >/dev/null 2>&1; then
      shown=1
      break
    fi
    kill -0 "$pid" 2>/dev/null || break
  done
  end=$(now_ns)

  kill -INT "$pid" 2>/dev/null || true
  for _ in $(seq 200); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.05
  done
  kill -KILL "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true

  if [ -z "$shown" ]; then
    echo "startup_bench: no window from $program" >&2
    cat "$work/app.log" >&2
    exit 1
  fi

  echo $(( (end - start) / 1000000 ))
}

median() {
  sort -n | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

printf "%-60s %10s %10s %8s\n" "program" "no JACK" "JACK" "ratio"

for program in "${programs[@]}"; do
  [ -x "$program" ] || { echo "startup_bench: $program is not a program" >&2; exit 1; }
  : >"$work/without"
  : >"$work/with"

  # One start of each first, not counted: the first start of a binary reads it from disk.
  time_start "$program" "$no_server" warm >/dev/null
  time_start "$program" "$jack_server" warm >/dev/null

  for run in $(seq "$runs"); do
    time_start "$program" "$no_server" "$run" >>"$work/without"
    time_start "$program" "$jack_server" "$run" >>"$work/with"
  done

  without=$(median <"$work/without")
  with=$(median <"$work/with")
  ratio=$(awk -v a="$with" -v b="$without" 'BEGIN { printf "%.2f", a / b }')
  printf "%-60s %8s ms %8s ms %8s\n" "$program" "$without" "$with" "$ratio"
  echo "  without JACK (ms): $(tr '\n' ' ' <"$work/without")" >&2
  echo "  with JACK (ms):    $(tr '\n' ' ' <"$work/with")" >&2
done
