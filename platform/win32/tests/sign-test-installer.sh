#!/bin/sh
# Makes the installers the signature tests check, with certificates made here and now.
#   sign-test-installer.sh PROBE_EXE OUT_DIR
# PROBE_EXE is the probe program; the copies of it with a version record of builds 112, 113
# and 114 (pelloria-win32-probe-N.exe) sit beside it. In OUT_DIR:
#   unsigned.exe, signed.exe (self-signed: no root vouches for it), tampered.exe
#   root.cer, other-root.cer: the two test roots, which the trust tests add to the roots of
#     the test prefix while they run
#   older.exe, equal.exe, newer.exe (builds 112, 113, 114) and no-version.exe, signed by the
#     publisher's certificate "CN=Pelloria, O=Pelloria Test, C=DE" from "Pelloria Test Root"
#   other-key.exe: build 114, signed by a certificate with the same subject and issuer but
#     another key; other-issuer.exe: the same subject from "Pelloria Test Other Root"
#   publisher.sha256, publisher.subject, publisher.issuer: the publisher certificate as
#     openssl reads it, for the test to compare with what Windows reports
set -eu
probe=$1
out=$2
probes=$(dirname "$probe")
for tool in openssl osslsigncode; do
    command -v $tool >/dev/null 2>&1 || {
        echo "sign-test-installer: $tool is not installed (scripts/setup installs it)" >&2
        exit 1
    }
done
rm -rf "$out"
mkdir -p "$out"
cd "$out"

sign() { # CERTIFICATES KEY IN OUT
    osslsigncode sign -certs "$1" -key "$2" -h sha256 -n "Pelloria" -in "$3" -out "$4" >/dev/null
}

openssl req -x509 -newkey rsa:2048 -nodes -sha256 -days 2 \
    -subj "/CN=Pelloria Test Publisher" \
    -addext "keyUsage=critical,digitalSignature,keyCertSign" \
    -addext "extendedKeyUsage=codeSigning" \
    -keyout self.key -out self.pem >/dev/null 2>&1
cp "$probe" unsigned.exe
sign self.pem self.key unsigned.exe signed.exe
# One byte in the middle of the program's code, after it was signed.
cp signed.exe tampered.exe
offset=$(($(wc -c <unsigned.exe) / 2))
byte=$(od -An -tu1 -j "$offset" -N1 tampered.exe | tr -d ' ')
printf "$(printf '\\%03o' $(((byte + 1) % 256)))" |
    dd of=tampered.exe bs=1 seek="$offset" conv=notrunc 2>/dev/null
cmp -s signed.exe tampered.exe && { echo "sign-test-installer: the change did not take" >&2; exit 1; }
osslsigncode verify -in signed.exe -CAfile self.pem >/dev/null 2>&1 || {
    echo "sign-test-installer: the signed copy does not verify" >&2
    exit 1
}

root() { # NAME COMMON_NAME
    openssl req -x509 -newkey rsa:2048 -nodes -sha256 -days 2 -subj "/O=Pelloria Test/CN=$2" \
        -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" \
        -keyout "$1.key" -out "$1.pem" >/dev/null 2>&1
}
leaf() { # NAME ROOT: the same subject every time, a key of its own
    printf '%s\n' "basicConstraints=critical,CA:FALSE" "keyUsage=critical,digitalSignature" \
        "extendedKeyUsage=codeSigning" "subjectKeyIdentifier=hash" "authorityKeyIdentifier=keyid" >leaf.ext
    openssl req -newkey rsa:2048 -nodes -subj "/C=DE/O=Pelloria Test/CN=Pelloria" \
        -keyout "$1.key" -out "$1.csr" >/dev/null 2>&1
    openssl x509 -req -in "$1.csr" -CA "$2.pem" -CAkey "$2.key" -set_serial "0x$(openssl rand -hex 8)" \
        -days 2 -sha256 -extfile leaf.ext -out "$1.pem" >/dev/null 2>&1
    cat "$1.pem" "$2.pem" >"$1.chain.pem"
}
root root "Pelloria Test Root"
root other-root "Pelloria Test Other Root"
openssl x509 -in root.pem -outform DER -out root.cer
openssl x509 -in other-root.pem -outform DER -out other-root.cer
leaf publisher root
leaf other-key root
leaf other-issuer other-root

sign publisher.chain.pem publisher.key "$probes/pelloria-win32-probe-112.exe" older.exe
sign publisher.chain.pem publisher.key "$probes/pelloria-win32-probe-113.exe" equal.exe
sign publisher.chain.pem publisher.key "$probes/pelloria-win32-probe-114.exe" newer.exe
sign publisher.chain.pem publisher.key "$probe" no-version.exe
sign other-key.chain.pem other-key.key "$probes/pelloria-win32-probe-114.exe" other-key.exe
sign other-issuer.chain.pem other-issuer.key "$probes/pelloria-win32-probe-114.exe" other-issuer.exe

names="sep_comma_plus_space,dn_rev,use_quote"
openssl x509 -in publisher.pem -noout -fingerprint -sha256 | sed 's/.*=//; s/://g' >publisher.sha256
openssl x509 -in publisher.pem -noout -subject -nameopt "$names" | sed 's/^subject=//' >publisher.subject
openssl x509 -in publisher.pem -noout -issuer -nameopt "$names" | sed 's/^issuer=//' >publisher.issuer
rm -f ./*.key ./*.csr
