#!/usr/bin/env bash
# A test CA and a server certificate for https on loopback, in
# STATE-DIR/certificate; the CA becomes a trusted root of the session's
# prefix. Wine matches host names only against DNS subject-alternative names,
# so the loopback address is named there as a DNS name too.
#   make_test_ca.sh STATE-DIR TRUST-TOOL.exe
set -euo pipefail
state=$1 tool=$2
dir=$state/certificate
rm -rf "$dir" && mkdir -p "$dir"
cd "$dir"
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Pellumbra Test CA" \
  -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign \
  -keyout ca.key -out ca.pem 2>/dev/null
openssl req -newkey rsa:2048 -nodes -subj "/CN=127.0.0.1" -keyout server.key -out server.csr \
  2>/dev/null
printf 'subjectAltName=DNS:127.0.0.1,DNS:localhost,IP:127.0.0.1\nextendedKeyUsage=serverAuth\n' \
  > server.ext
openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 \
  -extfile server.ext -out server.pem 2>/dev/null
openssl x509 -in ca.pem -outform DER -out ca.der
"$(dirname "$0")/wine_session.sh" run "$state" "$tool" "Z:$dir/ca.der"
