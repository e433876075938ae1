#!/usr/bin/env bash
# Builds Tanvo and its tests with ThreadSanitizer into build-tsan/ and runs the whole suite under
# it, the threads stress test and the device tests included. Not part of CI: the instrumented build
# is slow. Extra arguments go to ctest (for example -R Threads).
# It ends with a summary and fails when any test fails or any process wrote a report, the
# program started as a child by a test included. The suppression file
# (scripts/sanitizers/tsan.supp) names only functions of JUCE's own.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="${TANVO_TSAN_BUILD_DIR:-$root/build-tsan}"
reports="$build_dir/tsan-reports"

# The instrumented build is heavy (about 50 minutes on four busy cores): four compilers at once
# unless told otherwise. The -O1 asked for here is overridden by the -O3 that JUCE's recommended
# flags add to the shared-code target; it is kept so that earlier runs' cache entries still match.
export TANVO_JOBS="${TANVO_JOBS:-4}"
bash "$root/scripts/setup.sh"
TANVO_WERROR=OFF TANVO_BUILD_DIR="$build_dir" bash "$root/scripts/configure.sh" \
  -DTANVO_SANITIZE_THREAD=ON -DTANVO_BUILD_BENCHMARKS=OFF \
  -DCMAKE_CXX_FLAGS_RELEASE="-O1 -DNDEBUG" -DCMAKE_C_FLAGS_RELEASE="-O1 -DNDEBUG"

# Every process writes its reports to a file of its own, so that a report from a child process
# or from a test that failed anyway is counted too; exitcode keeps a report apart from an
# ordinary failure in ctest's output.
rm -rf "$reports"
mkdir -p "$reports"
export TSAN_OPTIONS="suppressions=$root/scripts/sanitizers/tsan.supp log_path=$reports/report halt_on_error=1 exitcode=66 second_deadlock_stack=1 ${TSAN_OPTIONS:-}"

# Tests left out, each for a reason that has nothing to do with threads (ctest regular expression):
# - the two offscreen renders of every editor state paint on one thread and take 7 and 15 s in
#   the plain build, over ten minutes (their time limit) instrumented;
# - the first window of the started program: its message thread is still painting the window's
#   scaled images when the test's 20 s for quitting are over;
# - the killed-save test: it saves in forked children, and the save's read-back check reads on
#   several threads, which ThreadSanitizer does not allow in a child forked from a threaded process;
# - the joined-streams test, whose analyses run in forked children for the same reason.
excluded="^(CellPanelRenders\.PaintsThePanelInItsStates|EditorRenders\.PaintsEveryStateIntoAPng"
excluded+="|WindowApp\.MainWindowShowsTheEditorAtTheDesignSize|ProjectSaveOpen\.KilledSaveLeavesTheOldOrTheNewProject"
excluded+="|StemFiles\.JoinedStreamsAreReadOnlyWhenTheyShareAFormat)\$"

# The instrumented tests are several times slower: fewer in parallel, the same runner otherwise
# (test.sh builds again, which finds everything up to date).
run_log="$build_dir/tsan-run.log"
status=0
TANVO_BUILD_DIR="$build_dir" TANVO_WERROR=OFF TANVO_TEST_JOBS="${TANVO_TEST_JOBS:-3}" \
  bash "$root/scripts/test.sh" ${excluded:+-E "$excluded"} "$@" 2>&1 | tee "$run_log" || status=$?

echo
echo "ThreadSanitizer run summary"
grep -h -E '^[0-9]+% tests passed' "$run_log" | sed 's/^/  /' || true
grep -h -E '^[[:space:]]+[0-9]+ - .+ \((Failed|Timeout|SEGFAULT|Subprocess aborted|Exception|Not Run|Child aborted)' "$run_log" |
  sed -E 's/^[[:space:]]+/  failed: /' || true
[ -n "$excluded" ] && echo "  left out: $excluded"

report_files=("$reports"/report.*)

if [ -e "${report_files[0]}" ]; then
  echo "  reports: ${#report_files[@]} file(s) in $reports"
  grep -h '^SUMMARY: ThreadSanitizer' "${report_files[@]}" | sort | uniq -c | sed 's/^/  /' || true
  exit 1
fi

if [ "$status" -ne 0 ]; then
  echo "  no ThreadSanitizer reports, but the run failed (status $status)"
  exit "$status"
fi

echo "  passed: no ThreadSanitizer reports, every test passed"
