#!/usr/bin/env bash
# Certificates for a private server's TLS (the demo's and the tests'), made
# once with openssl in DIR:
#
#   scripts/tls-certs.sh DIR
#
#   ca.pem                     the authority the workstations are given (TlsCa)
#   server.pem, server.key     the server's: 127.0.0.1 and localhost, signed by ca.pem
#   client.pem, client.key     a client certificate signed by ca.pem (TlsCert, TlsKey)
#   expired.pem, expired.key   127.0.0.1 and localhost, signed by ca.pem, expired in 2020
#   foreign.pem, foreign.key   127.0.0.1 and localhost, signed by another authority
#   othername.pem, othername.key  signed by ca.pem for db.example.org only
#   selfsigned.pem, .key       127.0.0.1 and localhost, signed by itself (for a pin)
#   in-use/cert.pem, key.pem   what the server presents: a copy of server.pem and .key
#
# Each certificate says what it is for: the servers' for a server
# (serverAuth), the client's for a client (clientAuth). Nothing is made
# again while this set is there (the file "made" names its version).
set -euo pipefail

dir=${1:?usage: scripts/tls-certs.sh DIR}
mkdir -p "$dir/in-use"
cd "$dir"
version=2
[ "$(cat made 2>/dev/null)" = "$version" ] && [ -f in-use/cert.pem ] && exit 0
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

authority() { # name subject
  openssl req -x509 -newkey rsa:2048 -nodes -days 3650 -subj "$2" -keyout "$1.key" -out "$1.pem" 2>/dev/null
}
# signed NAME CA SUBJECT SAN PURPOSE [STARTDATE ENDDATE]
signed() {
  openssl req -newkey rsa:2048 -nodes -subj "$3" -keyout "$1.key" -out "$work/$1.csr" 2>/dev/null
  printf 'subjectAltName=%s\nextendedKeyUsage=%s\nbasicConstraints=CA:FALSE\n' "$4" "$5" >"$work/$1.ext"
  if [ -n "${6:-}" ]; then
    # openssl x509 cannot date a certificate in the past; openssl ca can.
    local ca="$work/ca-$1"
    mkdir -p "$ca"
    : >"$ca/index.txt"
    cat >"$ca/ca.cnf" <<EOF
[ca]
default_ca = own
[own]
database = $ca/index.txt
new_certs_dir = $ca
serial = $ca/serial
default_md = sha256
policy = any
copy_extensions = none
[any]
commonName = supplied
EOF
    openssl ca -batch -config "$ca/ca.cnf" -rand_serial -cert "$2.pem" -keyfile "$2.key" \
      -startdate "$6" -enddate "$7" -extfile "$work/$1.ext" -in "$work/$1.csr" -out "$1.pem" -notext 2>/dev/null
  else
    openssl x509 -req -in "$work/$1.csr" -CA "$2.pem" -CAkey "$2.key" -CAcreateserial -days 3650 \
      -extfile "$work/$1.ext" -out "$1.pem" 2>/dev/null
  fi
}

local_names='IP:127.0.0.1,DNS:localhost'
authority ca "/CN=Orvanta Slips private authority"
authority "$work/other-ca" "/CN=Another authority"
signed server ca "/CN=localhost" "$local_names" serverAuth
signed client ca "/CN=orvanta-client" "DNS:orvanta-client" clientAuth
signed expired ca "/CN=localhost" "$local_names" serverAuth 20200101000000Z 20200102000000Z
signed foreign "$work/other-ca" "/CN=localhost" "$local_names" serverAuth
signed othername ca "/CN=db.example.org" "DNS:db.example.org" serverAuth
openssl req -x509 -newkey rsa:2048 -nodes -days 3650 -subj "/CN=localhost" -keyout selfsigned.key \
  -out selfsigned.pem -addext "subjectAltName=$local_names" -addext "extendedKeyUsage=serverAuth" 2>/dev/null
rm -f ca.srl "$work"/*.srl
chmod 600 ./*.key
cp server.pem in-use/cert.pem
cp server.key in-use/key.pem
chmod 600 in-use/key.pem
echo "$version" >made
