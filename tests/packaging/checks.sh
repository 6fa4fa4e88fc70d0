# What the packaging checks share, sourced by each: a scratch folder ($work),
# check NAME COMMAND... (runs one check, shows its output when it fails),
# same EXPECTED ACTUAL, and finish, which reports and sets the exit status.
set -uo pipefail

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

check() {
    local name=$1
    shift
    if "$@" >"$work/out" 2>&1; then
        echo "PASS $name"
    else
        echo "FAIL $name"
        sed 's/^/    /' "$work/out"
        failures=$((failures + 1))
    fi
}

same() {
    [ "$1" = "$2" ] && return
    printf 'expected: %s\nactual:   %s\n' "$1" "$2"
    return 1
}

finish() {
    if ((failures)); then
        echo "$failures check(s) failed"
        exit 1
    fi
    echo "All checks passed"
}
