#!/usr/bin/env bash
# Builds and runs the whole test suite: the default build, then an
# AddressSanitizer+UndefinedBehaviorSanitizer pass, a ThreadSanitizer pass and
# the Windows build (cross-compiled, its tests run under Wine).
#   scripts/test.sh            everything
#   scripts/test.sh --quick    the default build only
#   R88_SKIP_WINDOWS=1 scripts/test.sh    everything but the Windows build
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
  # The test programs include a precompiled header by -include; ccache caches
  # such compiles only when told not to look for macros and time stamps in it.
  export CCACHE_SLOPPINESS="${CCACHE_SLOPPINESS:-pch_defines,time_macros}"
fi

# run_preset <preset> "<ctest args>" <cmake args>...
run_preset() {
  local preset=$1 ctest_args=$2; shift 2
  echo "== $preset =="
  cmake --preset "$preset" -DR88_WERROR=ON "$@" >/dev/null
  cmake --build --preset "$preset"
  # shellcheck disable=SC2086
  ${R88_CTEST_WRAPPER:-} ctest --preset "$preset" --progress $ctest_args
}

run_preset default ""
if [ "$quick" -eq 0 ]; then
  # The sanitizer passes build neither the benchmarks, the window nor the
  # Python module, and leave out the virtual-machine tests, which boot a kernel
  # rather than run our code, and the packaging checks, which look at files
  # rather than run our code.
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
    run_preset asan "-LE e2e|gui|packaging|python" -DR88_BUILD_QT=OFF -DR88_BUILD_PYTHON=OFF
  TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
    run_preset tsan "-LE e2e|gui|packaging|python" -DR88_BUILD_QT=OFF -DR88_BUILD_PYTHON=OFF
  if [ "${R88_SKIP_WINDOWS:-0}" != 1 ]; then
    # The dialog's tests need a display: a private Xvfb. The screenshots of
    # the Win32 dialog become PNG files under build/windows/screenshots.
    R88_CTEST_WRAPPER="xvfb-run -a" run_preset windows ""
    for shot in build/windows/screenshots/*.bmp build/windows/screenshots/*/*.bmp; do
      if [ -e "$shot" ]; then convert "$shot" "${shot%.bmp}.png" && rm -f "$shot"; fi
    done
  fi
fi
echo "== all tests passed =="
