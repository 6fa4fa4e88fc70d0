#!/usr/bin/env bash
# Installs what the build, the tests and the demo need (the tests start a
# CUPS scheduler of their own; none of the machine's is started), and
# registers the MariaDB ODBC driver under the name the connection strings
# use.
# Safe to run again: it installs only what is missing.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev libqt6sql6-odbc qt6-qpa-plugins
  unixodbc unixodbc-dev odbc-mariadb
  libcups2-dev cups-daemon cups-client
  mariadb-server mariadb-client galera-4 rsync openssl ca-certificates
  xvfb xdotool imagemagick poppler-utils openbox
  fonts-smc-manjari fonts-noto-core
  dpkg-dev file lintian desktop-file-utils bash-completion systemd
)

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  if [ "$(id -u)" -ne 0 ]; then
    echo "Missing packages: ${missing[*]} (run as root to install them)" >&2
    exit 1
  fi
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The system's connection strings name the old MySQL 3.51 driver; MariaDB's
# connector understands them unchanged.
ODBCINST=/etc/odbcinst.ini
if ! grep -q '^\[MySQL ODBC 3.51 Driver\]' "$ODBCINST" 2>/dev/null; then
  if [ -w "$ODBCINST" ] || [ "$(id -u)" -eq 0 ]; then
    printf '\n[MySQL ODBC 3.51 Driver]\nDescription=MariaDB Connector/ODBC under the name the program uses\nDriver=libmaodbc.so\nThreading=0\n' >> "$ODBCINST"
  else
    echo "Cannot register the ODBC driver in $ODBCINST (run as root)" >&2
    exit 1
  fi
fi
