# Shared by the scripts that run inside the test VM (busybox sh).
pass=0
fail=0

# check DESCRIPTION COMMAND...: counts and prints one result.
check() {
  desc=$1
  shift
  if "$@"; then
    pass=$((pass + 1)); echo "ok   $desc"
  else
    fail=$((fail + 1)); echo "FAIL $desc"
  fi
}

has() { grep -q -F -- "$2" "$1"; }
lacks() { [ -f "$1" ] && ! grep -q -F -- "$2" "$1"; }
count_is() { [ "$(grep -c -F -- "$2" "$1")" -eq "$3" ]; }
equals() { [ "$1" = "$2" ]; }

# Seconds since boot, with hundredths.
now() { cut -d' ' -f1 /proc/uptime; }
since() { awk -v a="$1" -v b="$(now)" 'BEGIN { printf "%.1f", b - a }'; }

# A user environment for the updater: settings, runtime folder, documents.
user_environment() {
  export HOME=/tmp/home XDG_RUNTIME_DIR=/tmp/run
  mkdir -p "$HOME" "$XDG_RUNTIME_DIR"
  chmod 700 "$HOME" "$XDG_RUNTIME_DIR"
}

# start_bridge SCENARIO LOG: the simulated mouse on /dev/uhid, in the background.
start_bridge() {
  ./e2e_uhid_bridge --scenario "$1" --seconds 300 >"$2" 2>&1 &
  bridge=$!
}

stop_bridge() {
  kill "$bridge" 2>/dev/null
  wait "$bridge" 2>/dev/null
}

# show LOG: prints a log indented, for the test output.
show() { sed 's/^/    /' "$1"; }

summary() {
  echo "$pass passed, $fail failed"
  [ "$fail" -eq 0 ]
}
