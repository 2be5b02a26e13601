#!/usr/bin/env bash
# The ABI of a shared library against its baseline (abidw's XML):
#   check-abi.sh <library> <baseline> <header>...           compare
#   check-abi.sh --update <library> <baseline> <header>...  write the baseline
# <header>: a public header of the library, or a folder of them. Only the
# types these headers define (and the system's, like the C++ library's) are
# part of the ABI; the library's own private types are left out.
#
# Verdict on a comparison:
#   no change                                   pass
#   only additions                              pass, with the report
#   any other change, same SONAME               FAIL, with the report
#   any other change, new SONAME                pass: regenerate the baseline
# Exit 0 pass, 1 fail or tool error, 2 usage, 77 abigail-tools missing.
# The baselines of libdevio are regenerated with update-baseline.sh.
set -euo pipefail

skip() { echo "SKIPPED: $*"; exit 77; }
fail() { echo "FAILED: $*" >&2; exit 1; }
usage() { echo "usage: check-abi.sh [--update] <library> <baseline> <header or folder>..." >&2; exit 2; }

update=0
if [ "${1:-}" = --update ]; then update=1; shift; fi
[ $# -ge 3 ] || usage
library=$1 baseline=$2
shift 2

for tool in abidw abidiff; do
    command -v "$tool" >/dev/null 2>&1 || skip "$tool is not installed (Debian package abigail-tools)"
done
[ -f "$library" ] || fail "no library at $library"
[ "$update" -eq 1 ] || [ -f "$baseline" ] || fail "no baseline at $baseline (write it with --update)"

source_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# libabigail takes a header given as a file by its full path, which is not the
# path the debug information names (the build includes headers through links
# of its own), but the headers found in a folder by their file names: single
# headers are copied into a folder.
header_args=()
mkdir "$work/headers"
for header in "$@"; do
    if [ -d "$header" ]; then
        header_args+=(--headers-dir "$header")
    elif [ -f "$header" ]; then
        cp "$header" "$work/headers/"
    else
        fail "no header at $header"
    fi
done
if [ -n "$(ls -A "$work/headers")" ]; then
    header_args+=(--headers-dir "$work/headers")
fi

# dump <out>: the library's ABI as XML. Private types are dropped here, in
# the XML, because abidiff cannot apply a header filter to XML without
# source locations: given one, it hides every type change. No locations, no
# build paths, type ids from hashes (an added type renumbers nothing), and
# the translation units named from the source root, whether the compiler
# was given absolute paths or, through ccache, paths relative to the build.
dump() {
    local root_re
    root_re=$(printf '%s' "$source_root" | sed 's/[][\.*^$#+?(){}|]/\\&/g')
    abidw "${header_args[@]}" --drop-private-types --exported-interfaces-only \
          --no-show-locs --no-comp-dir-path --no-corpus-path --type-id-style hash \
          --out-file "$work/raw.abi" "$library" ||
        fail "abidw could not read $library"
    sed -E "/^ *<abi-instr /{s#path='$root_re/#path='#;s#path='(\.\./)+#path='#}" \
        "$work/raw.abi" >"$1"
    # Without debug information abidw still writes the symbols, and a
    # comparison of names alone would miss every change of a type.
    grep -q '<abi-instr ' "$1" ||
        fail "$library has no debug information: build it with -g"
}

soname() { sed -n "s/^<abi-corpus [^>]*soname='\([^']*\)'.*/\1/p" "$1" | head -n 1; }

# A baseline named *.gz is kept compressed (gzip -n: the same XML gives the
# same bytes); the comparison reads it unpacked.
if [ "$update" -eq 1 ]; then
    dump "$work/new.abi"
    case $baseline in
        *.gz) gzip -9n -c "$work/new.abi" >"$baseline" ;;
        *) mv "$work/new.abi" "$baseline" ;;
    esac
    echo "wrote $baseline ($(wc -c <"$baseline") bytes, SONAME $(soname "$work/new.abi" 2>/dev/null || soname "$baseline"))"
    exit 0
fi

case $baseline in
    *.gz) gzip -dc "$baseline" >"$work/baseline.abi" || fail "cannot unpack $baseline"; baseline=$work/baseline.abi ;;
esac
dump "$work/current.abi"
old=$(soname "$baseline") new=$(soname "$work/current.abi")

# abidiff's status: bit 1 error, 2 usage error, 4 ABI change, 8 incompatible
# change. No user's suppression file may hide a change.
status=0
abidiff --no-default-suppression "$baseline" "$work/current.abi" >"$work/report" 2>&1 || status=$?
if (( status & 3 )); then
    cat "$work/report"
    fail "abidiff failed (status $status) on $baseline and $library"
fi
if (( status == 0 )); then
    echo "PASSED: no ABI change in $library (SONAME $new)"
    exit 0
fi

# abidiff calls incompatible only a removed symbol and a moved virtual
# table entry; a changed size, offset or type of what programs see it
# leaves to a person. So a change is taken as compatible only when nothing
# remains once additions are hidden.
change="incompatible ABI change"
if (( status & 8 )); then
    breaking=1
else
    rest=0
    abidiff --no-default-suppression --no-added-syms "$baseline" "$work/current.abi" >/dev/null 2>&1 || rest=$?
    if (( rest & 3 )); then
        fail "abidiff failed (status $rest) on $baseline and $library"
    fi
    breaking=$(( rest & 4 ? 1 : 0 ))
    change="ABI change beyond additions"
fi

cat "$work/report"
if [ "$breaking" -eq 0 ]; then
    echo "PASSED: compatible additions to the ABI of $library (SONAME $new); the baseline may be refreshed (packaging/abi/update-baseline.sh)"
elif [ "$old" != "$new" ]; then
    echo "PASSED: $change with a new SONAME ($old -> $new); regenerate the baseline for the new ABI (packaging/abi/update-baseline.sh)"
else
    echo "FAILED: $change with the same SONAME $new: bump DEVIO_SOVERSION in devio/SharedLibrary.cmake and regenerate the baseline (packaging/abi/update-baseline.sh), or restore the ABI"
    exit 1
fi
