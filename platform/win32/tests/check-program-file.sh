#!/bin/sh
# Checks the program file as Windows reads it:
#   check-program-file.sh OBJDUMP Pelloria.exe PRODUCT_VERSION
# a GUI program (no console window of its own), the icon 101 of its window class, a version
# record whose names decide the support folder, and the manifest that makes it DPI-aware,
# never elevated, for Windows 10 and later.
set -eu
objdump=$1
program=$2
version=$3
failed=0
fail() {
    echo "FAIL: $*" >&2
    failed=1
}

headers=$("$objdump" -p "$program")
echo "$headers" | grep -q 'Subsystem[[:space:]]*00000002[[:space:]]*(Windows GUI)' ||
    fail "not a GUI-subsystem program"

# The resource tree as type:name pairs (the first two levels of objdump's listing).
resources=$(echo "$headers" | awk '
    /The .rsrc Resource Directory section/ { inside = 1; next }
    inside && /^[0-9a-f]+   Entry: ID:/ { type = $4; sub(",", "", type); next }
    inside && /^[0-9a-f]+     Entry: ID:/ { name = $4; sub(",", "", name); print type ":" name }
    inside && /Resources start at/ { inside = 0 }')
for wanted in "0x00000e:0x000065 icon group 101" "0x000010:0x000001 version record" \
              "0x000018:0x000001 manifest"; do
    pair=${wanted%% *}
    echo "$resources" | grep -qx "$pair" || fail "no ${wanted#* } (resource $pair)"
done

# Version strings are UTF-16: each name is followed by its value.
strings16=$(strings -el "$program")
expect_value() {
    echo "$strings16" | grep -A1 -x "$1" | tail -n1 | grep -qx "$2" || fail "$1 is not \"$2\""
}
expect_value CompanyName Pelloria
expect_value ProductName Pelloria
expect_value OriginalFilename Pelloria.exe
expect_value ProductVersion "$version"

manifest=$(strings "$program" | tr -d '\r')
for wanted in 'level="asInvoker"' PerMonitorV2 '8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a'; do
    echo "$manifest" | grep -qF "$wanted" || fail "manifest lacks $wanted"
done

[ $failed -eq 0 ] && echo "program file: passed"
exit $failed
