#!/usr/bin/env bash
# Start-up time to a mapped main window, with and without a JACK server.
#
#   bash benchmarks/startup_bench.sh [--held-locks] [program ...]
#
# Each program (default: this checkout's build) is started STARTUP_RUNS times (default 7) on a
# private Xvfb display, alternately without a JACK server and with a JACK dummy server under a
# private name, each time with fresh settings (a first start, which picks JACK when its server
# runs). The time is taken from the start of the process until xwininfo reports its window
# viewable. Prints the median of each and the ratio with JACK / without JACK, the reference
# measured in the same run. Pass the programs of two builds to compare them in one run.
#
# With --held-locks, each start (without a JACK server) finds the four per-user files it reads
# (settings, UI settings, presets, recent projects) in its home, alternately free and with their
# locks held by another process, as an instance stopped in a save holds them; prints the median of
# each and the ratio held / free.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
runs="${STARTUP_RUNS:-7}"

held_locks=""
if [ "${1:-}" = "--held-locks" ]; then
  held_locks=1
  shift
fi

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
  stop_pid "${holder_pid:-}"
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

# The per-user files a start reads, written into a home.
write_user_files() {
  local config="$1/.config"
  mkdir -p "$config/Tanvo" "$config/Morvel Sound/Tanvo" "$config/Morvel/Tanvo"
  echo '<PROPERTIES><VALUE name="shouldMuteInput" val="0"/></PROPERTIES>' >"$config/Tanvo/Tanvo.settings"
  echo '<PROPERTIES><VALUE name="uiScalePreset" val="0"/></PROPERTIES>' >"$config/Morvel Sound/Tanvo/Tanvo UI.settings"
  echo '<TANVO_USER_PRESETS><PRESET name="Snare"><TANVO_STATE/></PRESET></TANVO_USER_PRESETS>' >"$config/Morvel/Tanvo/UserPresets.xml"
  echo '<RECENT_PROJECTS><FILE path="/kits/snare.tanvo"/></RECENT_PROJECTS>' >"$config/Morvel/Tanvo/RecentProjects.xml"
}

# Holds the inter-process locks of the home's per-user files (POSIX record locks on the lock file
# beside each, as the program takes them) until it is killed; returns once they are held.
holder_pid=""
hold_user_file_locks() {
  local config="$1/.config" ready="$1/held"
  python3 - "$ready" "$config/Tanvo/Tanvo.settings" "$config/Morvel Sound/Tanvo/Tanvo UI.settings" \
    "$config/Morvel/Tanvo/UserPresets.xml" "$config/Morvel/Tanvo/RecentProjects.xml" <<'PYTHON' &
import fcntl, os, signal, sys
held = []
for path in sys.argv[2:]:
    lock = os.path.join (os.path.dirname (path), "." + os.path.basename (path) + ".lock")
    handle = os.open (lock, os.O_RDWR | os.O_CREAT, 0o600)
    fcntl.lockf (handle, fcntl.LOCK_EX | fcntl.LOCK_NB)
    held.append (handle)
open (sys.argv[1], "w").close()
signal.pause()
PYTHON
  holder_pid=$!
  while [ ! -e "$ready" ]; do
    kill -0 "$holder_pid" 2>/dev/null || { echo "startup_bench: the lock holder did not start" >&2; exit 1; }
    sleep 0.01
  done
}

# Milliseconds from starting the program to its window being viewable; the program is then
# interrupted (it quits on SIGINT) and waited for. A fourth argument: the per-user files are in the
# home ("free"), their locks held by another process too ("held").
time_start() {
  local program="$1" server="$2" run="$3" files="${4:-}"
  local home="$work/home-$run"
  rm -rf "$home"
  mkdir -p "$home/.config"

  if [ -n "$files" ]; then
    write_user_files "$home"
  fi

  if [ "$files" = "held" ]; then
    hold_user_file_locks "$home"
  fi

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
  stop_pid "$holder_pid"
  holder_pid=""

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

# Times each program's starts of two kinds in turn and prints the median of each and the ratio of
# the second to the first. A kind: its heading, the JACK server name and the per-user files
# (time_start's fourth argument).
compare() {
  local heading_a="$1" server_a="$2" files_a="$3" heading_b="$4" server_b="$5" files_b="$6"
  printf "%-60s %10s %10s %8s\n" "program" "$heading_a" "$heading_b" "ratio"

  for program in "${programs[@]}"; do
    [ -x "$program" ] || { echo "startup_bench: $program is not a program" >&2; exit 1; }
    : >"$work/a"
    : >"$work/b"

    # One start of each first, not counted: the first start of a binary reads it from disk.
    time_start "$program" "$server_a" warm "$files_a" >/dev/null
    time_start "$program" "$server_b" warm "$files_b" >/dev/null

    for run in $(seq "$runs"); do
      time_start "$program" "$server_a" "$run" "$files_a" >>"$work/a"
      time_start "$program" "$server_b" "$run" "$files_b" >>"$work/b"
    done

    local a b ratio
    a=$(median <"$work/a")
    b=$(median <"$work/b")
    ratio=$(awk -v a="$b" -v b="$a" 'BEGIN { printf "%.2f", a / b }')
    printf "%-60s %8s ms %8s ms %8s\n" "$program" "$a" "$b" "$ratio"
    echo "  $heading_a (ms): $(tr '\n' ' ' <"$work/a")" >&2
    echo "  $heading_b (ms): $(tr '\n' ' ' <"$work/b")" >&2
  done
}

if [ -n "$held_locks" ]; then
  compare "free" "$no_server" free "held" "$no_server" held
else
  compare "no JACK" "$no_server" "" "JACK" "$jack_server" ""
fi
