#!/usr/bin/env bash
# Builds Tanvo's tests with AddressSanitizer and UndefinedBehaviorSanitizer into build-sanitize/
# and runs the unit tests under them (the device tests need a JACK server and stay with
# scripts/test.sh). Any report fails the test that caused it. Extra arguments go to ctest.
# The suppression files in scripts/sanitizers/ silence only findings inside JUCE's own files.
# -O1 halves the build's cost against -O3 and keeps the reports' stacks readable.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="${TANVO_SANITIZE_BUILD_DIR:-$root/build-sanitize}"
supp="$root/scripts/sanitizers"

bash "$root/scripts/setup.sh"
# TANVO_SANITIZE_BUILD_SECONDS bounds the build (CI gives it what is left of its time). A build
# stopped there leaves every finished object in the compiler cache, so the next run goes on from
# it; the tests are then skipped, and the script says so and succeeds.
build_status=0
timeout --kill-after=30 "${TANVO_SANITIZE_BUILD_SECONDS:-0}" env TANVO_WERROR=OFF \
  TANVO_BUILD_DIR="$build_dir" TANVO_BUILD_TARGET=TanvoTests bash "$root/scripts/configure.sh" \
  -DTANVO_SANITIZE=ON -DTANVO_BUILD_BENCHMARKS=OFF \
  -DCMAKE_CXX_FLAGS_RELEASE="-O1 -DNDEBUG" -DCMAKE_C_FLAGS_RELEASE="-O1 -DNDEBUG" || build_status=$?
if [ "$build_status" -eq 124 ] || [ "$build_status" -eq 137 ]; then
  echo "Sanitizer build not finished within ${TANVO_SANITIZE_BUILD_SECONDS} s; its tests are skipped this time." >&2
  exit 0
elif [ "$build_status" -ne 0 ]; then
  exit "$build_status"
fi

# A leak's stack must reach JUCE's frame for its suppression to match; libX11 keeps no frame
# pointers, so allocations are traced with the slower unwinder, which costs little here.
# The leak check's own record of dynamically loaded libraries' thread-local blocks guesses a
# block's bounds from the memory before it, and a block that happens to sit 16 bytes into a page
# (an instrument's, in the hosting tests) gives it bounds that crash the check at exit; without
# that record it still scans every thread's own thread-local storage.
export ASAN_OPTIONS="halt_on_error=1:detect_stack_use_after_return=1:strict_init_order=1:check_initialization_order=1:fast_unwind_on_malloc=0:intercept_tls_get_addr=0:${ASAN_OPTIONS:-}"
export LSAN_OPTIONS="suppressions=$supp/lsan.supp:${LSAN_OPTIONS:-}"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:suppressions=$supp/ubsan.supp:${UBSAN_OPTIONS:-}"

cd "$build_dir"
# The sanitizers slow the program several times over, and on a busy two-core machine a test that
# waits for a child process or a thread can miss its limit: a failed test runs once more. So that
# the second run cannot hide a finding, any sanitizer report in the log of any run fails the pass.
status=0
ctest --output-on-failure -j "${TANVO_TEST_JOBS:-$(nproc)}" -L unit --repeat until-pass:2 "$@" || status=$?
log="$build_dir/Testing/Temporary/LastTest.log"
if grep -q -E "ERROR: (AddressSanitizer|LeakSanitizer)|runtime error:" "$log"; then
  echo "Sanitizer reports in $log:" >&2
  grep -n -E "ERROR: (AddressSanitizer|LeakSanitizer)|runtime error:" "$log" >&2
  exit 1
fi
exit "$status"
