#!/bin/bash
# The manual pages and the bash completion against the program itself: every
# command, option and layout that orvanta-slips offers, and every settings
# key the sources read or write, is in them, and the completion offers
# nothing the program does not know.
#   check_docs.sh BUILD_DIR SOURCE_DIR
source "$(dirname "$0")/checks.sh"

build=$(cd "$1" && pwd)
tree=$(cd "$2" && pwd)
program=$build/src/orvanta-slips
completion=$tree/packaging/orvanta-slips.bash-completion

same_lists() { # same_lists WHAT EXPECTED ACTUAL (one item a line, any order)
    diff <(sort -u <<<"$2") <(sort -u <<<"$3") >"$work/diff" && return
    echo "$1 differ (< from the program, > from the file):"
    cat "$work/diff"
    return 1
}

# What the completion offers for a command line whose last word is being typed.
complete_line() {
    bash -c '
        source /usr/share/bash-completion/bash_completion
        source "$1"
        shift
        COMP_WORDS=("$@")
        COMP_CWORD=$(($# - 1))
        COMP_LINE="$*"
        COMP_POINT=${#COMP_LINE}
        _orvanta_slips orvanta-slips "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
        printf "%s\n" "${COMPREPLY[@]}"' _ "$completion" "$@"
}

man_text() { MANWIDTH=200 man -E ascii -l "$build/packaging/$1.1" 2>/dev/null | col -b; }
man_text orvanta-slips >"$work/orvanta-slips.txt"
man_text orvanta >"$work/orvanta.txt"

commands=$("$program" help | awk '/^Commands:/ { on = 1; next } on && /^  [a-z]/ { print $1 }')
check "the program lists its commands" test -n "$commands"
check "completion: commands" same_lists "commands" "$commands"$'\nhelp\n--help\n--version' \
    "$(complete_line orvanta-slips '')"

options_of() { "$program" "$1" --help | grep -oE '^ +(-h, )?--[a-z-]+' | grep -oE -- '--[a-z-]+'; }
in_manual() { # in_manual PAGE WORD...: each word is in the page's text
    local missing=()
    for w in "${@:2}"; do grep -qF -- "$w" "$work/$1.txt" || missing+=("$w"); done
    ((${#missing[@]} == 0)) || { echo "not in $1(1): ${missing[*]}"; return 1; }
}
for command in $commands; do
    options=$(options_of "$command")
    check "$command: the program lists its options" test -n "$options"
    check "$command: completion offers its options" same_lists "options" "$options" \
        "$(complete_line orvanta-slips "$command" -)"
    # shellcheck disable=SC2086
    check "$command: manual page has the command and its options" in_manual orvanta-slips $command $options
done

# The help may wrap the list onto the next line.
layouts=$("$program" print --help | tr -s ' \n' ' ' | sed -n 's/.*What to print: \([a-z|]*\)\..*/\1/p' | tr '|' '\n')
check "print: the program lists its layouts" test -n "$layouts"
check "completion: layouts" same_lists "layouts" "$layouts" "$(complete_line orvanta-slips print --layout '')"
# shellcheck disable=SC2086
check "manual page: layouts" in_manual orvanta-slips $layouts

# Every settings key the sources name, as "[Section] Key" in both pages.
keys=$(find "$tree/src" -name '*.cpp' -o -name '*.h' | xargs perl -0777 -ne '
    while (/Settings::(?:read|write)\(\s*QStringLiteral\("([^"]+)"\),\s*QStringLiteral\("([^"]+)"\)/g) {
        print "$1 $2\n"
    }' | sort -u)
check "the sources name settings keys" test -n "$keys"
key_documented() { # key_documented PAGE: each key on the line of its section
    local missing=()
    while read -r section key; do
        grep -E "^ *\[$section\] .*\b$key\b" "$work/$1.txt" >/dev/null || missing+=("[$section] $key")
    done <<<"$keys"
    ((${#missing[@]} == 0)) || { echo "not in $1(1): ${missing[*]}"; return 1; }
}
# A section read with keys worked out at run time is checked by its name.
sections=$(find "$tree/src" -name '*.cpp' -o -name '*.h' | xargs perl -0777 -ne '
    print "$1\n" while /Settings::(?:read|write)\(\s*QStringLiteral\("([^"]+)"\)/g' | sort -u)
section_documented() {
    local missing=()
    for section in $sections; do grep -qE "^ *\[$section\] " "$work/$1.txt" || missing+=("[$section]"); done
    ((${#missing[@]} == 0)) || { echo "not in $1(1): ${missing[*]}"; return 1; }
}
check "orvanta(1): every settings section" section_documented orvanta
check "orvanta-slips(1): every settings section" section_documented orvanta-slips
check "orvanta(1): every settings key" key_documented orvanta
check "orvanta-slips(1): every settings key" key_documented orvanta-slips
check "orvanta(1): its options" in_manual orvanta --version --help

finish
