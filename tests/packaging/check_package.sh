#!/bin/bash
# Builds the Debian package from a built tree and checks it as an
# administrator meets it: its files, its Depends, lintian, the programs
# unpacked from it, the night-run units, and the maintainer scripts run
# against a scratch odbcinst.ini (ODBCSYSINI), never the machine's own.
#   check_package.sh BUILD_DIR VERSION SOURCE_DIR
source "$(dirname "$0")/checks.sh"

build=$(cd "$1" && pwd)
version=$2
tree=$(cd "$3" && pwd)
package=orvanta-slips
driver="MySQL ODBC 3.51 Driver"

echo "Building the package..."
cpack --config "$build/CPackConfig.cmake" -B "$work/pkg" >"$work/cpack.log" 2>&1 || {
    cat "$work/cpack.log"
    echo "FAIL cpack"
    exit 1
}
deb=$work/pkg/${package}_${version}-1_$(dpkg --print-architecture).deb

one_package() {
    local debs=("$work"/pkg/*.deb)
    same "$deb" "${debs[*]}"
}
check "one package, named for its version" one_package

# Every file the package holds, with its mode; nothing from the build tree's
# tests, benchmarks or demo.
contents() {
    dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { sub(/^\./, "", $6); print $1, $2, $6 }' | sort >"$work/contents"
    sort >"$work/expected" <<'EOF'
-rwxr-xr-x root/root /usr/bin/orvanta
-rwxr-xr-x root/root /usr/bin/orvanta-slips
-rwxr-xr-x root/root /usr/libexec/orvanta-slips/orvanta-night-slips
-rwxr-xr-x root/root /usr/libexec/orvanta-slips/orvanta-slips-draw
-rw-r--r-- root/root /usr/share/applications/orvanta.desktop
-rw-r--r-- root/root /usr/share/bash-completion/completions/orvanta-slips
-rw-r--r-- root/root /usr/share/doc/orvanta-slips/changelog.Debian.gz
-rw-r--r-- root/root /usr/share/doc/orvanta-slips/copyright
-rw-r--r-- root/root /usr/share/doc/orvanta-slips/examples/KTM-DLY.conf
-rw-r--r-- root/root /usr/share/doc/orvanta-slips/examples/Orvanta.ini
-rw-r--r-- root/root /usr/share/doc/orvanta-slips/examples/orvanta-night-slips@.service
-rw-r--r-- root/root /usr/share/doc/orvanta-slips/examples/orvanta-night-slips@.timer
-rw-r--r-- root/root /usr/share/icons/hicolor/scalable/apps/orvanta.svg
-rw-r--r-- root/root /usr/share/lintian/overrides/orvanta-slips
-rw-r--r-- root/root /usr/share/man/man1/orvanta-slips.1.gz
-rw-r--r-- root/root /usr/share/man/man1/orvanta.1.gz
EOF
    diff "$work/expected" "$work/contents"
}
check "contents and modes" contents

field() { dpkg-deb -f "$deb" "$1"; }
control_fields() {
    same "$package" "$(field Package)" &&
        same "$version-1" "$(field Version)" &&
        same "$(dpkg --print-architecture)" "$(field Architecture)" &&
        same "Orvanta Circulation IT <circulation-it@orvanta.in>" "$(field Maintainer)"
}
check "control fields" control_fields

# What the programs load at run time: the Qt libraries, libcups and the
# driver manager (from their ELF headers), the driver and odbcinst
# (postinst), the fonts the slips name, and the system's authorities.
depends() {
    local depends missing=()
    depends=$(field Depends | tr ',' '\n' | sed 's/^ *//; s/ .*//')
    for p in libqt6core6 libqt6gui6 libqt6widgets6 libqt6sql6 libqt6printsupport6 libcups2 libodbc2 \
        unixodbc odbcinst odbc-mariadb fonts-smc-manjari fonts-noto-core ca-certificates; do
        grep -qx "$p" <<<"$depends" || missing+=("$p")
    done
    ((${#missing[@]} == 0)) || { echo "missing from Depends: ${missing[*]}"; field Depends; return 1; }
}
check "Depends" depends

# Overrides carry their reasons in the package; anything else fails.
check "lintian: no errors, no unexplained warnings" lintian --fail-on error,warning --info "$deb"

mkdir "$work/root"
dpkg-deb -x "$deb" "$work/root"
root=$work/root

# No display, no Qt platform: --version is answered before Qt starts.
version_of() { env -i PATH=/usr/bin:/bin HOME="$work" "$root/usr/bin/$1" --version; }
check "orvanta-slips --version" same "orvanta-slips $version" "$(version_of orvanta-slips)"
check "orvanta --version without a display" same "orvanta $version" "$(version_of orvanta)"

# The commands that draw nothing load neither Qt's GUI stack nor the print
# system; one that draws is handed to the drawing program the package holds.
light_program() {
    local needed
    needed=$(readelf -d "$root/usr/bin/orvanta-slips" | sed -n 's/.*Shared library: \[\(.*\)\]/\1/p')
    ! grep -E '^lib(Qt6Gui|cups|EGL|GLX|X11)' <<<"$needed" || { echo "orvanta-slips needs the libraries above"; return 1; }
}
check "orvanta-slips loads no GUI stack and no print system" light_program
drawing_handed_over() {
    local said
    said=$(env -i PATH=/usr/bin:/bin HOME="$work" "$root/usr/bin/orvanta-slips" print --help) || return 1
    grep -q '^Usage: orvanta-slips print ' <<<"$said"
}
check "a drawing command runs the package's drawing program" drawing_handed_over

changelog_version() { zcat "$root/usr/share/doc/$package/changelog.Debian.gz" | sed -n '1s/.*(\(.*\)).*/\1/p'; }
check "changelog names the version" same "$version-1" "$(changelog_version)"

man_version() { zcat "$root/usr/share/man/man1/$1.1.gz" | sed -n '1s/.*"Orvanta Slips \([^"]*\)".*/\1/p'; }
check "manual pages name the version" same "$version $version" "$(man_version orvanta) $(man_version orvanta-slips)"

check "desktop entry" desktop-file-validate "$root/usr/share/applications/orvanta.desktop"
desktop_names_icon() {
    grep -qx 'Exec=orvanta' "$root/usr/share/applications/orvanta.desktop" &&
        grep -qx 'Icon=orvanta' "$root/usr/share/applications/orvanta.desktop" &&
        grep -qx 'Categories=Office;' "$root/usr/share/applications/orvanta.desktop"
}
check "desktop entry: program, icon, menu Office" desktop_names_icon

# The example units installed as the README says, checked by systemd against
# the unpacked tree (so the script they start must be in the package).
night_units() {
    local units=$root/etc/systemd/system
    mkdir -p "$units" "$root/etc/orvanta-slips/night" "$root/usr/lib/systemd"
    cp -a /usr/lib/systemd/system "$root/usr/lib/systemd/"
    # The service's check for a removed package runs /bin/sh, which every
    # system has and the package does not carry.
    mkdir -p "$root/bin" && cp /bin/sh "$root/bin/sh"
    cp "$root/usr/share/doc/$package/examples/"*@* "$units/"
    cp "$root/usr/share/doc/$package/examples/KTM-DLY.conf" "$root/etc/orvanta-slips/night/"
    local said
    said=$(systemd-analyze --man=no --root="$root" verify orvanta-night-slips@KTM-DLY.service \
        orvanta-night-slips@KTM-DLY.timer 2>&1) && [ -z "$said" ] || { echo "$said"; return 1; }
}
check "night-run units verify" night_units

# The service as a batch job that talks to a database and writes its own
# files: each of these settings is there, and systemd rates the whole "OK".
service=$root/usr/share/doc/$package/examples/orvanta-night-slips@.service
hardened() {
    local missing=() key
    for key in NoNewPrivileges=yes CapabilityBoundingSet= ProtectSystem=strict ProtectHome=yes PrivateTmp=yes \
        PrivateDevices=yes ProtectKernelTunables=yes ProtectKernelModules=yes ProtectKernelLogs=yes \
        ProtectControlGroups=yes ProtectClock=yes ProtectHostname=yes \
        'RestrictAddressFamilies=AF_INET AF_INET6 AF_UNIX' RestrictNamespaces=yes RestrictRealtime=yes \
        RestrictSUIDSGID=yes LockPersonality=yes MemoryDenyWriteExecute=yes SystemCallArchitectures=native \
        SystemCallFilter=@system-service UMask=0027; do
        grep -qxF -- "$key" "$service" || missing+=("$key")
    done
    ((${#missing[@]} == 0)) || { echo "not in the service: ${missing[*]}"; return 1; }
    systemd-analyze security --offline=yes --threshold=20 --no-pager "$service"
}
check "night-run service hardened" hardened

# Left behind by a removed package, the service fails at once and says what
# to do; with the program there it goes on.
left_behind() {
    local pre
    pre=$(sed -n 's/^ExecStartPre=//p' "$service" | sed 's/%i/KTM-DLY/g')
    [ -n "$pre" ] || { echo "no ExecStartPre= check"; return 1; }
    eval "${pre//\/usr\/bin\/orvanta-slips/$root/usr/bin/orvanta-slips}" || { echo "refused an installed program"; return 1; }
    local said status=0
    said=$(eval "${pre//\/usr\/bin\/orvanta-slips/$work/none/orvanta-slips}" 2>&1) || status=$?
    same 1 "$status" &&
        same "orvanta-slips is not installed (the package was removed): disable this night run with systemctl disable --now orvanta-night-slips@KTM-DLY.timer" "$said"
}
check "night-run service after the package is gone" left_behind

# The package's build needs neither the tests nor the benchmarks.
lean_tree() {
    cmake -S "$tree" -B "$work/lean" -G Ninja -DORVANTA_BUILD_TESTS=OFF -DORVANTA_BUILD_BENCH=OFF >"$work/lean.log" 2>&1 ||
        { cat "$work/lean.log"; return 1; }
    local targets
    targets=$(ninja -C "$work/lean" -t targets all | sed 's/:.*//')
    grep -qx package <<<"$targets" && grep -qx src/orvanta-slips <<<"$targets" && grep -qx src/orvanta <<<"$targets" ||
        { echo "the programs or the package target are missing"; return 1; }
    ! grep -E '^(tests|bench)/' <<<"$targets"
}
check "a tree without tests and benchmarks builds the package" lean_tree

# The maintainer scripts against a scratch odbcinst.ini.
mkdir "$work/control"
dpkg-deb -e "$deb" "$work/control"
maint() { # maint DIR SCRIPT ARGUMENT [PATH]
    ODBCSYSINI=$1 PATH=${4:-$PATH} /bin/sh "$work/control/$2" "$3"
}
sections() { grep -c "^\[$driver\]" "$1/odbcinst.ini"; }
start_ini() { # a file written by odbcinst, as odbc-mariadb leaves it
    mkdir -p "$1"
    printf '[MariaDB Unicode]\nDriver=libmaodbc.so\nDescription=MariaDB Connector/ODBC(Unicode)\nThreading=0\n' |
        ODBCSYSINI=$1 odbcinst -i -d -r >/dev/null
    cp "$1/odbcinst.ini" "$1/before"
}

added_then_purged() {
    local d=$work/odbc-added
    start_ini "$d"
    maint "$d" postinst configure && maint "$d" postinst configure || return 1
    same 1 "$(sections "$d")" || return 1
    ODBCSYSINI=$d odbcinst -q -d -n "$driver" | grep -qx 'Driver=libmaodbc.so' || return 1
    ODBCSYSINI=$d odbcinst -q -d -n "$driver" | grep -qx 'UsageCount=1' || return 1
    maint "$d" postrm remove && same 1 "$(sections "$d")" || return 1
    maint "$d" postrm purge && cmp "$d/before" "$d/odbcinst.ini"
}
check "driver: added once, kept on remove, gone on purge" added_then_purged

theirs_untouched() {
    local d=$work/odbc-theirs
    mkdir -p "$d"
    printf '[%s]\nDescription=set up by hand\nDriver=/opt/odbc/libmyodbc.so\n' "$driver" >"$d/odbcinst.ini"
    cp "$d/odbcinst.ini" "$d/before"
    maint "$d" postinst configure && maint "$d" postrm purge && cmp "$d/before" "$d/odbcinst.ini"
}
check "driver: an entry already there is left alone" theirs_untouched

no_file_at_first() {
    local d=$work/odbc-none
    mkdir -p "$d"
    maint "$d" postinst configure && same 1 "$(sections "$d")" || return 1
    maint "$d" postrm purge && same 0 "$(sections "$d")"
}
check "driver: no odbcinst.ini at first" no_file_at_first

# odbcinst may be gone before purge; our entry goes all the same, the other
# drivers and an entry we did not add stay.
purge_without_odbcinst() {
    local d=$work/odbc-gone bin=$work/bin-without-odbcinst
    start_ini "$d"
    maint "$d" postinst configure || return 1
    mkdir -p "$bin"
    for tool in awk cat rm grep; do ln -sf "$(command -v "$tool")" "$bin/$tool"; done
    maint "$d" postrm purge "$bin" || return 1
    diff <(grep -v '^$' "$d/before") <(grep -v '^$' "$d/odbcinst.ini") || return 1
    printf '[%s]\nDescription=set up by hand\nDriver=libmaodbc.so\n' "$driver" >>"$d/odbcinst.ini"
    cp "$d/odbcinst.ini" "$d/before"
    maint "$d" postrm purge "$bin" && cmp "$d/before" "$d/odbcinst.ini"
}
check "driver: purge without odbcinst" purge_without_odbcinst

finish
