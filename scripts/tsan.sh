#!/usr/bin/env bash
# Builds Tanvo and its tests with ThreadSanitizer into build-tsan/ and runs the whole suite under
# it, the threads stress test included. Not part of the regular test run: the instrumented build
# is slow. Extra arguments go to ctest (for example -R Threads).
# The suppression file silences only a race inside JUCE's own JACK device; any report about the
# program's code fails the run.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="${TANVO_TSAN_BUILD_DIR:-$root/build-tsan}"

bash "$root/scripts/setup.sh"
TANVO_BUILD_DIR="$build_dir" bash "$root/scripts/configure.sh" \
  -DTANVO_SANITIZE_THREAD=ON -DTANVO_BUILD_BENCHMARKS=OFF

# halt_on_error makes a report fail the test that caused it; exitcode keeps it apart from
# ordinary test failures in the output.
export TSAN_OPTIONS="suppressions=$root/scripts/sanitizers/tsan.supp halt_on_error=1 exitcode=66 second_deadlock_stack=1 ${TSAN_OPTIONS:-}"

# The instrumented tests are several times slower: fewer in parallel, the same runner otherwise.
TANVO_BUILD_DIR="$build_dir" TANVO_TEST_JOBS="${TANVO_TEST_JOBS:-2}" bash "$root/scripts/test.sh" "$@"
