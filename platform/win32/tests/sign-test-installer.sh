#!/bin/sh
# Makes the installers the signature tests check: the probe program unsigned, signed with
# a certificate made here and now, and signed and then changed.
#   sign-test-installer.sh PROBE_EXE OUT_DIR
set -eu
probe=$1
out=$2
for tool in openssl osslsigncode; do
    command -v $tool >/dev/null 2>&1 || {
        echo "sign-test-installer: $tool is not installed (scripts/setup installs it)" >&2
        exit 1
    }
done
rm -rf "$out"
mkdir -p "$out"
cd "$out"
openssl req -x509 -newkey rsa:2048 -nodes -sha256 -days 2 \
    -subj "/CN=Pelloria Test Publisher" \
    -addext "keyUsage=critical,digitalSignature,keyCertSign" \
    -addext "extendedKeyUsage=codeSigning" \
    -keyout publisher.key -out publisher.pem >/dev/null 2>&1
openssl x509 -in publisher.pem -outform DER -out publisher.cer
cp "$probe" unsigned.exe
osslsigncode sign -certs publisher.pem -key publisher.key -h sha256 -n "Pelloria" \
    -in unsigned.exe -out signed.exe >/dev/null
# One byte in the middle of the program's code, after it was signed.
cp signed.exe tampered.exe
offset=$(($(wc -c <unsigned.exe) / 2))
byte=$(od -An -tu1 -j "$offset" -N1 tampered.exe | tr -d ' ')
printf "$(printf '\\%03o' $(((byte + 1) % 256)))" |
    dd of=tampered.exe bs=1 seek="$offset" conv=notrunc 2>/dev/null
cmp -s signed.exe tampered.exe && { echo "sign-test-installer: the change did not take" >&2; exit 1; }
osslsigncode verify -in signed.exe -CAfile publisher.pem >/dev/null 2>&1 || {
    echo "sign-test-installer: the signed copy does not verify" >&2
    exit 1
}
rm -f publisher.key
