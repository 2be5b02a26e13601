#!/usr/bin/env bash
# Regenerates the ABI baselines of libdevio and libdevio-sim from a build:
#   packaging/abi/update-baseline.sh [<build dir>]    (default: build/default)
# The build must be a configured RelWithDebInfo one (-O2 -g), the one
# packaging.abi checks and the package ships; the two libraries are brought
# up to date first (CMAKE_BUILD_PARALLEL_LEVEL sets the jobs). Run it after
# an intended change of the public ABI (with DEVIO_SOVERSION bumped in
# devio/SharedLibrary.cmake when the change breaks programs) and commit the
# baselines with the change.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
build=$(cd "${1:-$here/../../build/default}" && pwd)

type=$(sed -n 's/^CMAKE_BUILD_TYPE:STRING=//p' "$build/CMakeCache.txt" 2>/dev/null || true)
if [ "$type" != RelWithDebInfo ]; then
    echo "FAILED: $build is not a configured RelWithDebInfo build ('$type')" >&2
    exit 1
fi

cmake --build "$build" --target devio_shared devio_sim_shared

# The configure writes, per library, what its packaging.abi test compares:
# the library, its baseline and its public headers, one a line.
shopt -s nullglob
inputs=("$build"/tests/packaging/abi/*.inputs)
if [ ${#inputs[@]} -eq 0 ]; then
    echo "FAILED: no ABI inputs under $build/tests/packaging/abi (configure with R88_BUILD_TESTS=ON)" >&2
    exit 1
fi
for file in "${inputs[@]}"; do
    mapfile -t args <"$file"
    "$here/check-abi.sh" --update "${args[@]}"
done
