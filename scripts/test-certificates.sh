#!/usr/bin/env bash
# The certificates of the tests' TLS server, made with openssl into DIR (once; kept while they
# are valid for another day):
#   ca.pem, ca-key.pem            an authority of the tests' own
#   server-cert.pem, server-key.pem   the server's, signed by it, for localhost and 127.0.0.1
#   other-ca.pem                  another authority, which signed nothing of the server's
#
#   test-certificates.sh DIR
set -euo pipefail

dir=${1:?usage: test-certificates.sh DIR}
mkdir -p "$dir"
cd "$dir"
if [ -f server-cert.pem ] && openssl x509 -in server-cert.pem -noout -checkend 86400 >/dev/null; then
  exit 0
fi
rm -f ./*.pem ./*.srl ./*.csr
authority() {  # name subject
  openssl req -x509 -newkey rsa:2048 -nodes -days 3650 -subj "$2" \
    -keyout "$1-key.pem" -out "$1.pem" 2>/dev/null
}
authority ca "/CN=Tavrino tests CA"
authority other-ca "/CN=Tavrino tests other CA"
openssl req -newkey rsa:2048 -nodes -subj "/CN=localhost" -keyout server-key.pem \
  -out server.csr 2>/dev/null
printf 'subjectAltName=DNS:localhost,IP:127.0.0.1\n' >server.ext
openssl x509 -req -in server.csr -CA ca.pem -CAkey ca-key.pem -CAcreateserial -days 3650 \
  -extfile server.ext -out server-cert.pem 2>/dev/null
rm -f server.csr server.ext ca.srl other-ca-key.pem
