#!/usr/bin/env bash
# The i686 extension, VTLShellExtensions.dll: a PE32 i386 DLL whose export
# table carries its own name and the four entry points by name and ordinal,
# with the registry script, the string, the menu icon, the version block and
# the manifest among its resources.
set -u
bin=$1
dll="$bin/VTLShellExtensions.dll"
dump=i686-w64-mingw32-objdump
fail=0
check() { if [ "$2" = yes ]; then echo "ok   VTLShellExtensions.dll: $1"; else echo "FAIL VTLShellExtensions.dll: $1"; fail=1; fi; }
has() { grep -q -E "$1" <<<"$2" && echo yes || echo no; }

if [ ! -f "$dll" ]; then
  echo "FAIL VTLShellExtensions.dll: missing"; exit 1
fi
header=$($dump -f "$dll")
private=$($dump -p "$dll")
check "PE32 i386" "$(has 'file format pei-i386' "$header")"
check "a DLL" "$(has '^[[:space:]]+DLL$' "$private")"
check "export table named VTLShellExtensions.dll" "$(has '^Name[[:space:]]+[0-9a-f]+ VTLShellExtensions\.dll$' "$private")"
check "ordinal base 1" "$(has 'Export Address Table -- Ordinal Base 1' "$private")"
# [Ordinal/Name Pointer] rows: index n is ordinal n+1 with ordinal base 1.
names=$(awk '/\[Ordinal\/Name Pointer\] Table/ {t=1; next} t && NF==0 {t=0} t {print}' <<<"$private")
i=0
for name in DllCanUnloadNow DllGetClassObject DllRegisterServer DllUnregisterServer; do
  check "export $name at ordinal $((i + 1))" "$(has "\[ +$i\] $name$" "$names")"
  i=$((i + 1))
done
check "no other export" "$( [ "$(grep -c '\[' <<<"$names")" -eq 4 ] && echo yes || echo no)"
# Resource directory: type entries (three blanks in) and their ids (five).
resources=$(awk '
  /^[0-9a-f]+   Entry: / {
    if ($3 == "name:") { match($0, /\]: [^,]+/); type = substr($0, RSTART + 3, RLENGTH - 3) }
    else { type = $3 " " $4; sub(/,$/, "", type) }
    next
  }
  /^[0-9a-f]+     Entry: ID: / { id = $4; sub(/,$/, "", id); print type " / " id }' <<<"$private" | sed 's/, Value: [0-9a-fx]*//')
check "registry script REGISTRY 101" "$(has 'REGISTRY / 0x000065' "$resources")"
check "string table block of string 100" "$(has 'ID: 0x000006 / 0x000007' "$resources")"
check "icon group 219" "$(has 'ID: 0x00000e / 0x0000db' "$resources")"
check "version block 1" "$(has 'ID: 0x000010 / 0x000001' "$resources")"
check "manifest 2" "$(has 'ID: 0x000018 / 0x000002' "$resources")"
exit $fail
