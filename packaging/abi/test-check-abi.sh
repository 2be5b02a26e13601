#!/usr/bin/env bash
# That check-abi.sh catches what it must: versions of a tiny C++ library,
# each compared by the script against the first one's baseline.
#   test-check-abi.sh <c++ compiler> <work dir>
# Exit 77 (skipped) when abigail-tools is missing.
set -euo pipefail

[ $# -eq 2 ] || { echo "usage: test-check-abi.sh <c++ compiler> <work dir>" >&2; exit 2; }
cxx=$1 work=$2
for tool in abidw abidiff; do
    command -v "$tool" >/dev/null 2>&1 || { echo "SKIPPED: $tool is not installed (Debian package abigail-tools)"; exit 77; }
done
check=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/check-abi.sh

rm -rf "$work"
mkdir -p "$work/include" "$work/src"
cd "$work"

# Each variant is a macro; the private part sits in a header that is not
# handed to the check.
cat >include/tiny.h <<'EOF'
#pragma once
#include <memory>
#define TINY_API __attribute__((visibility("default")))
namespace tiny {
struct Impl;
class TINY_API Widget {
public:
    Widget();
    virtual ~Widget();
#ifdef VTABLE_INSERT
    virtual int weight() const;
#endif
    virtual int size() const;
    int value() const;
private:
#ifdef LAYOUT
    long extra_ = 0;
#endif
    int value_ = 1;
    std::unique_ptr<Impl> impl_;
};
TINY_API int answer();
#ifndef REMOVE
TINY_API int legacy();
#endif
#ifdef ADD
TINY_API int added();
#endif
}
EOF
cat >src/impl.h <<'EOF'
#pragma once
namespace tiny {
struct Impl {
    int state = 0;
#ifdef PRIVATE_CHANGE
    long more[4] = {};
#endif
};
}
EOF
cat >src/tiny.cpp <<'EOF'
#include "tiny.h"
#include "impl.h"
namespace tiny {
Widget::Widget() : impl_(new Impl) {}
Widget::~Widget() = default;
#ifdef VTABLE_INSERT
int Widget::weight() const { return 2; }
#endif
int Widget::size() const { return impl_->state; }
int Widget::value() const { return value_; }
int answer() { return 42; }
#ifndef REMOVE
int legacy() { return 1; }
#endif
#ifdef ADD
int added() { return 2; }
#endif
}
EOF

# build <name> <soname> [<flag>...]: libtiny as <name>.so.
build() {
    local name=$1 soname=$2
    shift 2
    "$cxx" -std=c++17 -O2 -fPIC -shared -fvisibility=hidden -Iinclude -Isrc "$@" \
           -Wl,-soname,"$soname" -o "$name.so" src/tiny.cpp
}
build v1 libtiny.so.1 -g
build removed libtiny.so.1 -g -DREMOVE
build layout libtiny.so.1 -g -DLAYOUT
build vtable libtiny.so.1 -g -DVTABLE_INSERT
build bumped libtiny.so.2 -g -DREMOVE -DLAYOUT
build added libtiny.so.1 -g -DADD
build private libtiny.so.1 -g -DPRIVATE_CHANGE
build nodebug libtiny.so.1

"$check" --update v1.so v1.abi include/tiny.h
echo 'not an ABI' >broken.abi

passed=0 failed=0
# expect <status> <line> <library> [<baseline>]: the check's exit status and
# a line of its output.
expect() {
    local want=$1 line=$2 library=$3 baseline=${4:-v1.abi} status=0
    "$check" "$library" "$baseline" include/tiny.h >"$library.out" 2>&1 || status=$?
    if [ "$status" -eq "$want" ] && grep -qF -- "$line" "$library.out"; then
        echo "ok: $library -> $status: $(grep -F -- "$line" "$library.out" | head -n 1)"
        passed=$((passed + 1))
    else
        echo "not ok: $library -> $status, expected $want and '$line'; its output:"
        sed 's/^/    /' "$library.out"
        failed=$((failed + 1))
    fi
}
expect 0 "PASSED: no ABI change" v1.so
expect 1 "FAILED: incompatible ABI change with the same SONAME libtiny.so.1" removed.so
expect 1 "FAILED: ABI change beyond additions with the same SONAME libtiny.so.1" layout.so
expect 1 "FAILED: incompatible ABI change with the same SONAME libtiny.so.1" vtable.so
expect 0 "PASSED: incompatible ABI change with a new SONAME (libtiny.so.1 -> libtiny.so.2)" bumped.so
expect 0 "PASSED: compatible additions" added.so
# A private type behind the public class: not part of the ABI.
expect 0 "PASSED: no ABI change" private.so
expect 1 "has no debug information" nodebug.so
expect 1 "abidiff failed" v1.so broken.abi

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
