#!/bin/sh
# Chaos runs of the updater against the simulated mouse (see chaos.py).
exec python3 "$(dirname "$0")/chaos.py" "$@"
