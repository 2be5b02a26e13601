#!/usr/bin/env bash
# Checks of what `cmake --install` puts in a staging folder, one per mode:
#   check-install.sh stage      <build dir> <stage dir>   install into the stage
#   check-install.sh files      <stage dir> <manifest>    every expected file is there
#   check-install.sh desktop    <stage dir> <app id>      desktop-file-validate
#   check-install.sh metainfo   <stage dir> <app id>      appstreamcli validate
#   check-install.sh man        <stage dir>               the manual page renders cleanly
#   check-install.sh completion <stage dir> <completion>  bash completion offers options and keys
#   check-install.sh hardening  <stage dir>               the program carries the distribution's hardening
#   check-install.sh headers    <stage dir> <source dir> <build dir>
#                                                         each public header compiles on its own
#   check-install.sh symbols    <include dir> <library>[:<class>,...]...
#                                                         each library exports only public names
#                                                         (of these classes only, when named)
#   check-install.sh pkgconfig  <stage dir> <libdir> <example dir> <work dir> <source dir> <build dir>
#   check-install.sh cmake-package <same>                 the example builds and runs against the
#                                                         stage alone, with pkg-config or find_package
#   check-install.sh deb        <build dir> <out dir> <package list> <manifest> <stage dir> <updater>
#                                                         cpack -G DEB, lintian, and each installed
#                                                         file in exactly one package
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

# under <path> <folder>: whether path (made absolute, without . and ..) lies
# in folder.
under() {
    local path=$1 folder=$2
    # realpath only for paths that need it (it is called for each header).
    case $path/ in */./*|*/../*|*//*|[!/]*) path=$(realpath -m -- "$path") ;; esac
    case $folder/ in */./*|*/../*|*//*|[!/]*) folder=$(realpath -m -- "$folder") ;; esac
    [ "$path" = "$folder" ] || [ "${path#"$folder"/}" != "$path" ]
}
# outside_trees <what> <stage> <source dir> <build dir> <own file> <path>...:
# fails for a path in the source or build tree that is neither in the stage
# nor the program's own source file. Relative paths are from the current
# folder.
outside_trees() {
    local what=$1 stage=$2 source=$3 build=$4 own=$5 path
    shift 5
    for path in "$@"; do
        under "$path" "$stage" && continue
        [ -n "$own" ] && under "$path" "$own" && continue
        if under "$path" "$source" || under "$path" "$build"; then
            fail "$what reaches $path, outside the stage"
        fi
    done
}
# consumer_runs <program> <stage> <libdir> <source dir> <build dir>: the program
# finds devio in the stage only, and its simulated run describes the mouse.
consumer_runs() {
    local program=$1 stage=$2 libdir=$3 source=$4 build=$5 runpath entry library output
    need readelf binutils
    # No RPATH or RUNPATH into the trees: the stage's libraries or nothing.
    runpath=$(readelf -d "$program" | sed -n 's/.*(R\(UN\)\{0,1\}PATH).*\[\(.*\)\]$/\2/p')
    for entry in ${runpath//:/ }; do
        under "$entry" "$stage" || fail "$program has the run path $entry, outside the stage"
    done
    for library in libdevio.so.0 libdevio-sim.so.0; do
        entry=$(env -u LD_PRELOAD LD_LIBRARY_PATH="$stage$libdir" ldd "$program" | sed -n "s|^[[:space:]]*$library => \([^ ]*\) .*|\1|p")
        [ -n "$entry" ] || fail "$program does not link $library"
        under "$entry" "$stage" || fail "$program loads $library from $entry, not from the stage"
    done
    output=$(env -u LD_PRELOAD LD_LIBRARY_PATH="$stage$libdir" "$program" --simulate --once 2>&1) ||
        { status=$?; echo "$output"; fail "$program --simulate --once exited with $status"; }
    echo "$output"
    grep -qE '^(present|arrival): .+, firmware [0-9]+\.[0-9]+' <<<"$output" ||
        fail "$program described no device with its firmware"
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
    while read -r kind path _; do
        [ -z "$kind" ] && continue
        case $kind in
            exec) test -f "$stage$path" && test -x "$stage$path" ;;
            file) test -f "$stage$path" && test -s "$stage$path" ;;
            # A symbolic link to a file of the stage.
            link) test -L "$stage$path" && test -f "$stage$path" &&
                  under "$(realpath -- "$stage$path")" "$stage" ;;
            *) fail "unknown kind $kind in $manifest" ;;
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

headers)
    stage=$1 source=$2 build=$3
    need g++ g++
    include=$stage/usr/include
    [ -d "$include/devio" ] || fail "no headers in $include/devio"
    # Only the stage's include folder: none from the environment, and the
    # program's own folder (the stage's root) holds no headers.
    unset CPATH CPLUS_INCLUDE_PATH C_INCLUDE_PATH
    cd "$stage"
    deps=$(mktemp)
    trap 'rm -f "$deps"' EXIT
    count=0
    while IFS= read -r header; do
        name=${header#"$include"/}
        # As a program includes it: first and alone. Every header it reads
        # comes from the stage or the system.
        output=$(printf '#include <%s>\n' "$name" |
                 g++ -std=c++20 -fsyntax-only -Wall -Wextra -Wpedantic -Werror -I"$include" \
                     -MD -MT used -MF "$deps" -x c++ - 2>&1) ||
            { echo "$output"; fail "$name does not compile on its own"; }
        read -ra used <<<"$(sed 's/^used://; s/\\$//' "$deps" | tr '\n' ' ')"
        [ "${#used[@]}" -gt 0 ] || fail "no dependencies listed for $name"
        outside_trees "$name" "$stage" "$source" "$build" "" "${used[@]}"
        count=$((count + 1))
    done < <(find "$include/devio" -name '*.h' | sort)
    [ "$count" -gt 0 ] || fail "no headers in $include/devio"
    echo "$count headers compile on their own"
    ;;

symbols)
    include=$1; shift
    need nm binutils
    need perl perl-base
    need g++ g++
    [ -d "$include/devio" ] || fail "no headers in $include/devio"
    symbols=$(mktemp) declared=$(mktemp)
    trap 'rm -f "$symbols" "$declared"' EXIT
    # The installed headers, preprocessed (some declare their classes through
    # macros), with only what comes from the headers themselves kept.
    find "$include/devio" -name '*.h' | sort | sed "s|^$include/\(.*\)|#include <\1>|" |
        g++ -std=c++20 -E -I"$include" -x c++ - |
        awk -v root="$include/" '/^# [0-9]+ "/ { file = $3; gsub(/"/, "", file); next }
                                 index(file, root) == 1' >"$declared" ||
        fail "the headers of $include do not preprocess"
    [ -s "$declared" ] || fail "no declarations in the headers of $include"
    verdict=0
    for entry in "$@"; do
        library=${entry%%:*} owners=""
        [ "$library" = "$entry" ] || owners=${entry#*:}
        [ -f "$library" ] || fail "no library $library"
        nm -D --defined-only -C "$library" >"$symbols" || fail "nm $library"
        # The names the installed headers declare: classes, structs, unions and
        # enums, namespaces, and what a header names as a function or a
        # variable. Strings do not count.
        perl -0777 -e '
            my ($library, $symbols, @owners) = @ARGV;
            my $text = <STDIN>;
            $text =~ s{"(?:\\.|[^"\\\n])*"}{""}g;
            my (%types, %scopes, %names);
            while ($text =~ /\b(?:class|struct|union)\s+(?:__attribute__\s*\(\(.*?\)\)\s*|alignas\s*\([^)]*\)\s*|\[\[.*?\]\]\s*)*(\w+)\s*(?:<[^;{]*?>\s*)?(?:final\s*)?(?::(?!:)|\{|;)/g) { $types{$1} = 1 }
            while ($text =~ /\benum\s+(?:class\s+|struct\s+)?(\w+)\s*(?::[^;{]*)?\{/g) { $types{$1} = 1 }
            while ($text =~ /\bnamespace\s+([\w:]+)\s*\{/g) { $scopes{$_} = 1 for split /::/, $1 }
            while ($text =~ /\b(\w+)\s*(?:\(|\[[^\]]*\]\s*[;={]|[;={])/g) { $names{$1} = 1 }
            %scopes = (%scopes, %types);
            my %only = map { $_ => 1 } @owners;

            # The qualified name before the parameter list, in components; the
            # last is a function when the list follows.
            my $function;
            sub components {
                my ($name) = @_;
                $function = 0;
                $name =~ s/\[abi:[^\]]*\]//g;
                my (@parts, $part, $depth);
                $part = ""; $depth = 0;
                while (length $name) {
                    if ($depth == 0 && $part eq "" && $name =~ s/^(operator(?!\w)\s*(?:\(\)|\[\]|[^(]+))//) { $part = $1; $function = 1; last }
                    if ($depth == 0 && $part eq "" && $name =~ s/^(\((?:anonymous namespace)\))//) { $part = $1; next }
                    my $c = substr($name, 0, 1, "");
                    if ($depth == 0 && $c eq ":" && $name =~ s/^://) { push @parts, $part; $part = ""; next }
                    if ($depth == 0 && $c eq "(") { $function = 1; last }
                    $depth++ if $c eq "<" || $c eq "{";
                    $depth-- if $c eq ">" || $c eq "}";
                    $part .= $c;
                }
                push @parts, $part;
                s/^\s+|\s+$//g for @parts;
                return @parts;
            }
            sub base { my ($part) = @_; $part =~ s/<.*//s; return $part }
            # The name without the return type a template function shows.
            sub qualified {
                my ($name) = @_;
                my ($depth, $split) = (0, -1);
                for my $i (0 .. length($name) - 1) {
                    my $c = substr($name, $i, 1);
                    if ($c =~ /[<({\[]/) {
                        last if $c eq "(" && $depth == 0 && substr($name, 0, $i) !~ /operator\s*$/;
                        $depth++;
                    } elsif ($c =~ /[>)}\]]/) {
                        $depth--;
                    } elsif ($c eq " " && $depth == 0 && substr($name, 0, $i) !~ /\boperator$/) {
                        $split = $i;
                    }
                }
                return $split < 0 ? $name : substr($name, $split + 1);
            }

            local $/ = "\n";
            open my $in, "<", $symbols or die;
            my ($count, @offenders) = (0);
            while (my $line = <$in>) {
                chomp $line;
                my ($type, $name) = $line =~ /^\S*\s+(\S)\s+(.*)$/ or next;
                $name =~ s/@@?[\w.]+$//;
                # The version node of the version script.
                next if $type eq "A" && $name =~ /^[A-Z][A-Z0-9_]*_[0-9.]+$/;
                $count++;
                my $kind = "member";
                if ($name =~ s/^(?:typeinfo name for|typeinfo for|vtable for|VTT for|construction vtable for) //) {
                    $kind = "type";
                } else {
                    $name =~ s/^(?:non-virtual thunk to|virtual thunk to|covariant return thunk to|guard variable for) //;
                }
                $name = qualified($name);
                my $why;
                if ($name !~ s/^devio:://) {
                    $why = "not in namespace devio";
                } else {
                    my @parts = components($name);
                    # A type local to a function belongs to the function.
                    my $last = $kind eq "type" && !$function ? undef : pop @parts;
                    for my $part (@parts) {
                        next if $scopes{base($part)};
                        $why = "\x27" . base($part) . "\x27 is declared in no installed header";
                        last;
                    }
                    if (!$why && defined $last && !@parts) {
                        # A function or variable of the namespace itself.
                        $why = "\x27" . base($last) . "\x27 is declared in no installed header" unless $names{base($last)};
                    }
                    # The types it names in its template arguments and parameters.
                    if (!$why) {
                        while ($name =~ /devio::((?:\w+::)*\w+)/g) {
                            my ($unknown) = grep { !$scopes{$_} && !$names{$_} } split /::/, $1;
                            next unless defined $unknown;
                            $why = "\x27$unknown\x27 (in its arguments) is declared in no installed header";
                            last;
                        }
                    }
                    if (!$why && %only) {
                        my $owner = $kind eq "type" ? undef : base(@parts ? $parts[0] : $last);
                        $why = "not a name of " . join(", ", sort keys %only)
                            if defined $owner && !$only{$owner};
                    }
                }
                push @offenders, "$line\n    ($why)" if $why;
            }
            my $which = %only ? " (own names of " . join(", ", sort keys %only) . " only)" : "";
            print "$library exports $count names$which\n";
            if (@offenders) {
                print "not public:\n", map({ "  $_\n" } @offenders);
                print scalar(@offenders), " of them not public\n";
                exit 1;
            }
            exit($count > 0 ? 0 : 1);
        ' "$library" "$symbols" ${owners//,/ } <"$declared" || verdict=1
    done
    [ "$verdict" -eq 0 ] || fail "names exported that are not public"
    ;;

pkgconfig)
    stage=$1 libdir=$2 example=$3 work=$4 source=$5 build=$6
    need pkg-config pkg-config
    need g++ g++
    unset CPATH CPLUS_INCLUDE_PATH C_INCLUDE_PATH LIBRARY_PATH
    rm -rf "$work" && mkdir -p "$work" && cd "$work"
    export PKG_CONFIG_PATH="$stage$libdir/pkgconfig"
    for package in devio devio-sim; do
        found=$(pkg-config --variable=pcfiledir "$package") || fail "pkg-config does not find $package"
        under "$found" "$stage" || fail "pkg-config finds $package in $found, not in the stage"
    done
    read -ra flags <<<"$(pkg-config --cflags --libs devio-sim devio)"
    echo "pkg-config: ${flags[*]}"
    for flag in "${flags[@]}"; do
        case $flag in
            -I*|-L*) under "${flag:2}" "$stage" || fail "pkg-config gives $flag, outside the stage" ;;
        esac
    done
    g++ -std=c++20 -MD -MF main.d -o getting-started "$example/main.cpp" "${flags[@]}"
    read -ra used <<<"$(sed 's/^[^:]*://; s/\\$//' main.d | tr '\n' ' ')"
    outside_trees "the example's build" "$stage" "$source" "$build" "$example/main.cpp" "${used[@]}"
    consumer_runs "$work/getting-started" "$stage" "$libdir" "$source" "$build"
    ;;

cmake-package)
    stage=$1 libdir=$2 example=$3 work=$4 source=$5 build=$6
    need ninja ninja-build
    need g++ g++
    unset CPATH CPLUS_INCLUDE_PATH C_INCLUDE_PATH LIBRARY_PATH CMAKE_PREFIX_PATH
    rm -rf "$work"
    cmake -S "$example" -B "$work" -G Ninja -DCMAKE_PREFIX_PATH="$stage/usr" -DCMAKE_CXX_COMPILER=g++ >/dev/null
    found=$(sed -n 's/^devio_DIR:PATH=//p' "$work/CMakeCache.txt")
    [ "$found" = "$stage$libdir/cmake/devio" ] || fail "find_package(devio) took $found, not the stage's"
    cmake --build "$work"
    # What the compiler read: the stage's headers, not the trees'.
    cd "$work"
    read -ra used <<<"$(ninja -t deps | sed -n 's/^    //p' | tr '\n' ' ')"
    [ "${#used[@]}" -gt 1 ] || fail "no dependencies recorded in $work"
    outside_trees "the example's build" "$stage" "$source" "$build" "$example/main.cpp" "${used[@]}"
    consumer_runs "$work/devio-getting-started" "$stage" "$libdir" "$source" "$build"
    ;;

deb)
    build=$1 out=$2 packages=$3 manifest=$4 stage=$5 updater=$6
    need dpkg-shlibdeps dpkg-dev
    need lintian lintian
    rm -rf "$out" && mkdir -p "$out"
    (cd "$build" && cpack -G DEB -B "$out" >"$out/cpack.log") || { cat "$out/cpack.log"; fail "cpack"; }
    # One package per name of the list, and no other.
    made=$(for deb in "$out"/*.deb; do dpkg-deb --field "$deb" Package; done | sort)
    expected=$(sort "$packages")
    [ "$made" = "$expected" ] || fail "cpack made [$(echo $made)], not [$(echo $expected)]"
    verdict=0
    for deb in "$out"/*.deb; do
        echo "=== $(basename "$deb")"
        dpkg-deb --info "$deb"
        dpkg-deb --contents "$deb"
        # Errors fail; warnings are shown.
        lintian --fail-on error --display-info "$deb" || verdict=1
        # Its files and links, as "<path> <package>".
        package=$(dpkg-deb --field "$deb" Package)
        dpkg-deb --fsys-tarfile "$deb" | tar -t | sed -n "s|^\./\(.*[^/]\)$|/\1 $package|p" >>"$out/contents.txt"
    done
    [ "$verdict" -eq 0 ] || fail "lintian found errors"
    # Every installed file and link is in exactly one package.
    duplicates=$(cut -d' ' -f1 "$out/contents.txt" | sort | uniq -d)
    [ -z "$duplicates" ] || fail "in more than one package: $duplicates"
    unpackaged=$(comm -23 <(cd "$stage" && find . ! -type d | sed 's|^\.||' | sort) \
                          <(cut -d' ' -f1 "$out/contents.txt" | sort))
    [ -z "$unpackaged" ] || fail "installed, but in no package: $unpackaged"
    uninstalled=$(comm -13 <(cd "$stage" && find . ! -type d | sed 's|^\.||' | sort) \
                           <(cut -d' ' -f1 "$out/contents.txt" | sort))
    [ -z "$uninstalled" ] || fail "packaged, but not installed: $uninstalled"
    # Each file of the manifest is in its package; the updater's package
    # holds only files of the manifest.
    while read -r kind path package; do
        [ -n "$kind" ] || continue
        [ -n "$package" ] || fail "the manifest names no package for $path"
        grep -qxF "$path $package" "$out/contents.txt" || fail "$path is not in the package $package"
    done <"$manifest"
    while read -r path package; do
        [ "$package" = "$updater" ] || continue
        awk -v path="$path" -v package="$updater" '$2 == path && $3 == package { found = 1 } END { exit !found }' \
            "$manifest" || fail "$updater has $path, which is not its own"
    done <"$out/contents.txt"
    echo "packages: $(echo $made)"
    ;;

*)
    fail "unknown mode $mode"
    ;;
esac
