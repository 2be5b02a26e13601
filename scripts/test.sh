#!/usr/bin/env bash
# Builds and runs the whole test suite: the default build, then an
# AddressSanitizer+UndefinedBehaviorSanitizer pass and a ThreadSanitizer pass.
#   scripts/test.sh            everything
#   scripts/test.sh --quick    the default build only
set -euo pipefail
cd "$(dirname "$0")/.."

quick=0
for arg in "$@"; do
  case "$arg" in
    --quick) quick=1 ;;
    *) echo "usage: scripts/test.sh [--quick]" >&2; exit 2 ;;
  esac
done

bash scripts/install-deps.sh

run_preset() {
  local preset=$1; shift
  echo "== $preset =="
  cmake --preset "$preset" -DR88_WERROR=ON "$@" >/dev/null
  cmake --build --preset "$preset"
  ctest --preset "$preset"
}

run_preset default
if [ "$quick" -eq 0 ]; then
  # Sanitizer passes skip the benchmarks and GUI; ASan's leak checker needs ptrace-free runs.
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
    run_preset asan -DR88_BUILD_QT=OFF
  TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
    run_preset tsan -DR88_BUILD_QT=OFF
fi
echo "== all tests passed =="
