#!/usr/bin/env bash
# Installs what is missing, builds Tanvo with its tests and runs every test.
# A JACK server with the dummy driver is started for the tests that play through a real
# audio device, and stopped again afterwards.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="${TANVO_BUILD_DIR:-$root/build}"

bash "$root/scripts/setup.sh"
bash "$root/scripts/configure.sh"

work="$(mktemp -d "${TMPDIR:-/tmp}/tanvo-jack-XXXXXX")"
jack_pid=""
metro_pid=""

cleanup() {
  if [ -n "$metro_pid" ]; then
    kill "$metro_pid" 2>/dev/null || true
    wait "$metro_pid" 2>/dev/null || true
  fi
  if [ -n "$jack_pid" ]; then
    kill "$jack_pid" 2>/dev/null || true
    wait "$jack_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

# A private server name keeps the tests away from any JACK server the user runs.
export JACK_NO_AUDIO_RESERVATION=1
export TANVO_JACK_RATE=48000
export TANVO_JACK_PERIOD=256

# jackd keeps one list of the machine's servers with eight places, and a server killed outright
# keeps its place until a server of the same name starts again. So the name is one of a small set,
# held by this run alone (a lock in the user's own folder): a run after a killed one frees its place.
names="${XDG_RUNTIME_DIR:-$HOME/.cache}/tanvo-jack-names"
mkdir -p "$names"
chmod 0700 "$names"
name_number=0

# Takes the first name of the set from $name_number on that no other run holds.
take_name() {
  while [ "$name_number" -lt 16 ]; do
    exec {name_lock}>"$names/tanvo-test-$name_number.lock"
    if flock -n "$name_lock"; then
      export JACK_DEFAULT_SERVER="tanvo-test-$name_number"
      return 0
    fi
    exec {name_lock}>&-
    name_number=$((name_number + 1))
  done
  export JACK_DEFAULT_SERVER="tanvo-test-$$"
}

# Waits (for 30 s at most) until the server takes clients; fails as soon as it has ended.
server_answers() {
  for _ in $(seq 30); do
    kill -0 "$jack_pid" 2>/dev/null || return 1
    jack_wait -w -t 1 >/dev/null 2>&1 && return 0
  done
  return 1
}

# While other work holds every place, the start is tried again for a minute before the device
# tests are left to skip. A name whose stale place a running program's number now holds is passed
# for the next.
take_name
for _ in $(seq 60); do
  jackd -n "$JACK_DEFAULT_SERVER" --no-realtime -d dummy -r "$TANVO_JACK_RATE" -p "$TANVO_JACK_PERIOD" -C 4 -P 2 >"$work/jackd.log" 2>&1 &
  jack_pid=$!
  server_answers && break
  kill "$jack_pid" 2>/dev/null || true
  wait "$jack_pid" 2>/dev/null || true
  jack_pid=""
  if grep -q "Too many servers already active" "$work/jackd.log"; then
    sleep 1
  elif grep -q "server already active" "$work/jackd.log" && [ "$name_number" -lt 15 ]; then
    exec {name_lock}>&-
    name_number=$((name_number + 1))
    take_name
  else
    break
  fi
done

if [ -n "$jack_pid" ]; then
  export TANVO_JACK_SERVER_RUNNING=1
  # A metronome client for the end-to-end capture test: 80 clicks a minute of 20 ms at 0.5, far
  # enough apart that a take of one click ends before the next one.
  export TANVO_JACK_METRO="tanvo-metro"
  jack_metro -n "$TANVO_JACK_METRO" -b 80 -f 880 -A 0.5 -D 20 >"$work/metro.log" 2>&1 &
  metro_pid=$!
  # A busy machine can take seconds to start it: up to 30.
  for _ in $(seq 300); do
    jack_lsp 2>/dev/null | grep -q "^$TANVO_JACK_METRO:" && break
    sleep 0.1
  done
else
  echo "JACK dummy server did not start; device tests will be skipped" >&2
  cat "$work/jackd.log" >&2 || true
fi

cd "$build_dir"
# The unit tests run in parallel; the device tests run alone afterwards, so that a busy machine
# cannot make the JACK server drop their real-time client.
status=0
ctest --output-on-failure -j "${TANVO_TEST_JOBS:-$(nproc)}" -LE device "$@" || status=$?
ctest --output-on-failure -L device "$@" || status=$?
exit "$status"
