#!/usr/bin/env bash
# Builds the API reference and checks what it must hold:
#   check-docs.sh <have target: 1|0> <cmake> <build dir> <html dir> <source dir>
# - the build passes (doxygen's warnings fail it);
# - the front page is the getting-started page;
# - devio::IDevice has its page, with its thread rules;
# - every header of devio/public-headers.txt has its page.
# Exit 77 (skipped) when the build has no devio_docs target (no doxygen).
set -euo pipefail

skip() { echo "SKIPPED: $*"; exit 77; }
fail() { echo "FAILED: $*" >&2; exit 1; }

[ "${1:-0}" = 1 ] || skip "no devio_docs target: doxygen 1.9.4 or later was not found at configure time"
[ $# -eq 5 ] || fail "usage: check-docs.sh 1 <cmake> <build dir> <html dir> <source dir>"
cmake=$2 build=$3 html=$4 source=$5

"$cmake" --build "$build" --target devio_docs || fail "devio_docs did not build"

index=$html/index.html
[ -s "$index" ] || fail "$index is missing"
grep -q "Getting started with devio" "$index" || fail "the front page is not the getting-started page"
grep -q "call_event_from_runloop" "$index" || fail "the front page lacks the threading rules"

device=$html/classdevio_1_1_i_device.html
[ -s "$device" ] || fail "no page for devio::IDevice ($device)"
grep -q "sendSynchronousCommand" "$device" || fail "the devio::IDevice page lacks its members"
grep -q "read thread" "$device" || fail "the devio::IDevice page lacks its thread rules"

# The file list names each public header (by its base name).
files=$html/files.html
[ -s "$files" ] || fail "$files is missing"
missing=0
while read -r entry; do
    entry=${entry%%#*}
    entry=$(echo "$entry" | tr -d '[:space:]')
    [ -n "$entry" ] || continue
    for header in "$source"/$entry; do
        name=$(basename "$header")
        grep -q ">$name<" "$files" || { echo "not documented: ${header#"$source"/}"; missing=1; }
    done
done <"$source/devio/public-headers.txt"
[ "$missing" -eq 0 ] || fail "public headers missing from the reference"
echo "API reference complete: $html"
