#!/usr/bin/env bash
# Builds the updater and runs it against the simulated mouse.
# Extra arguments go to the updater (try --help).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake --preset default >/dev/null
cmake --build --preset default --target r88vanta-update
exec build/default/app/r88vanta-update --simulate "$@"
