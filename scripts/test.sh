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

# A compiler cache shared by every checkout: paths are taken relative to the
# checkout, so a fresh clone reuses what an earlier run compiled.
if [ -z "${CMAKE_CXX_COMPILER_LAUNCHER:-}" ] && command -v ccache >/dev/null; then
  export CMAKE_CXX_COMPILER_LAUNCHER=ccache CMAKE_C_COMPILER_LAUNCHER=ccache
  export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=true CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-20G}"
fi

# run_preset <preset> "<ctest args>" <cmake args>...
run_preset() {
  local preset=$1 ctest_args=$2; shift 2
  echo "== $preset =="
  cmake --preset "$preset" -DR88_WERROR=ON "$@" >/dev/null
  cmake --build --preset "$preset"
  # shellcheck disable=SC2086
  ctest --preset "$preset" --progress $ctest_args
}

run_preset default ""
if [ "$quick" -eq 0 ]; then
  # The sanitizer passes build neither the benchmarks nor the window, and leave
  # out the virtual-machine tests, which boot a kernel rather than run our code,
  # and the packaging checks, which look at files rather than run our code.
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
    run_preset asan "-LE e2e|gui|packaging" -DR88_BUILD_QT=OFF
  TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
    run_preset tsan "-LE e2e|gui|packaging" -DR88_BUILD_QT=OFF
fi
echo "== all tests passed =="
