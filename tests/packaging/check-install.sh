#!/usr/bin/env bash
# Checks of what `cmake --install` puts in a staging folder, one per mode:
#   check-install.sh stage      <build dir> <stage dir>   install into the stage
#   check-install.sh files      <stage dir> <manifest>    every expected file is there
#   check-install.sh desktop    <stage dir> <app id>      desktop-file-validate
#   check-install.sh metainfo   <stage dir> <app id>      appstreamcli validate
#   check-install.sh man        <stage dir>               the manual page renders cleanly
#   check-install.sh completion <stage dir> <completion>  bash completion offers options and keys
#   check-install.sh hardening  <stage dir>               the program carries the distribution's hardening
#   check-install.sh deb        <build dir> <out dir>     cpack -G DEB, then lintian
# Exit 77 (skipped) names the missing tool.
set -euo pipefail

skip() { echo "SKIPPED: $*"; exit 77; }
fail() { echo "FAILED: $*" >&2; exit 1; }
need() { command -v "$1" >/dev/null 2>&1 || skip "$1 is not installed ($2)"; }
# The options the installed program's --help lists (long and slash names,
# without their values), one a line.
program_options() {
    "$1/usr/bin/r88vanta-update" --help |
        sed -n 's/^  \(-[A-Za-z], \)\{0,1\}\([-/][A-Za-z-]*\).*/\2/p'
}

mode=$1; shift
case $mode in
stage)
    build=$1 stage=$2
    rm -rf "$stage"
    DESTDIR="$stage" cmake --install "$build" --prefix /usr >/dev/null
    ;;

files)
    stage=$1 manifest=$2
    missing=0
    while read -r kind path; do
        [ -z "$kind" ] && continue
        case $kind in
            exec) test -f "$stage$path" && test -x "$stage$path" ;;
            file) test -f "$stage$path" && test -s "$stage$path" ;;
        esac || { echo "missing: $path"; missing=1; }
    done <"$manifest"
    [ "$missing" -eq 0 ] || fail "files missing from $stage"
    # Icon sizes: each PNG is as large as its folder says (width and height
    # are big-endian words at bytes 16 and 20).
    for png in "$stage"/usr/share/icons/hicolor/*x*/apps/*.png; do
        size=${png%/apps/*}; size=${size##*/}
        actual=$(od -An -tu1 -j16 -N8 "$png" | awk '{print $3*256+$4 "x" $7*256+$8}')
        [ "$actual" = "$size" ] || fail "$png is $actual"
    done
    ;;

desktop)
    stage=$1 id=$2
    need desktop-file-validate desktop-file-utils
    desktop-file-validate "$stage/usr/share/applications/$id.desktop"
    ;;

metainfo)
    stage=$1 id=$2
    need appstreamcli appstream
    appstreamcli validate --no-net --pedantic --explain "$stage/usr/share/metainfo/$id.metainfo.xml"
    ;;

man)
    stage=$1
    need groff groff-base
    page="$stage/usr/share/man/man1/r88vanta-update.1.gz"
    warnings=$(gzip -dc "$page" | LC_ALL=C.UTF-8 groff -man -Tutf8 -ww -z 2>&1)
    [ -z "$warnings" ] || fail "groff warns: $warnings"
    text=$(gzip -dc "$page" | LC_ALL=C.UTF-8 groff -man -Tutf8 -P-cbou 2>/dev/null)
    # Every option --help lists is documented, and nothing else is.
    help_options=$(program_options "$stage")
    [ -n "$help_options" ] || fail "--help lists no options"
    for option in $help_options "EXIT STATUS"; do
        grep -qF -- "$option" <<<"$text" || fail "the manual page does not mention $option"
    done
    page_options=$(sed -n '/^OPTIONS/,/^EXIT STATUS/ s/^       \(-[A-Za-z], \)\{0,1\}\([-/][A-Za-z-]*\).*/\2/p' <<<"$text" | sort -u)
    [ "$page_options" = "$(sort -u <<<"$help_options")" ] ||
        fail "the manual page's options ($page_options) are not those of --help ($help_options)" 
    ;;

completion)
    stage=$1 script=$2
    framework=/usr/share/bash-completion/bash_completion
    [ -r "$framework" ] || skip "bash-completion is not installed"
    # The completion runs the installed program for the simulation keys.
    PATH="$stage/usr/bin:$PATH" bash -c '
        set -u
        source "$1" && source "$3"
        # Only real completion may change readline options.
        compopt() { :; }
        complete_line() {
            COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1))
            COMP_LINE="$*"; COMP_POINT=${#COMP_LINE}; COMPREPLY=()
            _r88vanta_update r88vanta-update "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD-1]}"
            printf "%s\n" "${COMPREPLY[@]}"
        }
        expect() {  # expect <what> <candidate> <words...>
            local want=$2; shift 2
            complete_line "$@" | grep -qxF -- "$want" || {
                echo "completing [$*] gave:"; complete_line "$@"; exit 1; }
        }
        # Every option --help lists is offered (with its "=" when its value must follow one).
        for option in $2; do
            complete_line r88vanta-update "${option:0:3}" | grep -qxF -e "$option" -e "$option=" || {
                echo "completing ${option:0:3} does not offer $option:"; complete_line r88vanta-update "${option:0:3}"; exit 1; }
        done
        expect option --simulate= r88vanta-update --sim
        expect option /FORCEDIR= r88vanta-update /FORCED
        expect value recorded r88vanta-update --replay-speed=rec
        # Readline replaces the text after the last "=" only.
        expect "first key" "firmware=" r88vanta-update --simulate=fir
        expect "next key" "1.6,latency=" r88vanta-update --simulate=firmware=1.6,lat
    ' check "$framework" "$(program_options "$stage")" "$script"
    ;;

hardening)
    stage=$1
    need readelf binutils
    program="$stage/usr/bin/r88vanta-update"
    dynamic=$(readelf -d "$program")
    grep -qE 'BIND_NOW|Flags:.* NOW( |$)' <<<"$dynamic" || fail "no immediate binding (BIND_NOW)"
    readelf -lW "$program" | grep -q GNU_RELRO || fail "no RELRO segment"
    symbols=$(readelf --dyn-syms -W "$program")
    grep -q '__stack_chk_fail' <<<"$symbols" || fail "no stack protector"
    grep -qE '__[a-z_]+_chk(@|$| )' <<<"$(grep -v __stack_chk_fail <<<"$symbols")" || fail "no fortified functions"
    ;;

deb)
    build=$1 out=$2
    need dpkg-shlibdeps dpkg-dev
    need lintian lintian
    rm -rf "$out" && mkdir -p "$out"
    (cd "$build" && cpack -G DEB -B "$out" >"$out/cpack.log") || { cat "$out/cpack.log"; fail "cpack"; }
    deb=$(ls "$out"/*.deb)
    dpkg-deb --info "$deb"
    dpkg-deb --contents "$deb"
    # Errors fail; warnings are shown.
    lintian --fail-on error --display-info "$deb"
    ;;

*)
    fail "unknown mode $mode"
    ;;
esac
