#!/usr/bin/env bash
# The i686 Vantorel.exe, the release file: a 32-bit GUI program that carries
# its dialogs, string, icon group, version and an x86 manifest.
set -u
bin=$1
exe="$bin/Vantorel.exe"
fail=0
check() {  # check <what> <command...>
  local what=$1; shift
  if "$@" >/dev/null 2>&1; then echo "ok   Vantorel.exe: $what"; else echo "FAIL Vantorel.exe: $what"; fail=1; fi
}
if [ ! -f "$exe" ]; then echo "FAIL Vantorel.exe: missing"; exit 1; fi

headers=$(i686-w64-mingw32-objdump -f -p "$exe")
check "PE32 i386" grep -q 'file format pei-i386' <<<"$headers"
check "Windows GUI subsystem" grep -qE '^Subsystem[[:space:]]+00000002' <<<"$headers"

rc=$(i686-w64-mingw32-windres -J coff -i "$exe" -O rc 2>/dev/null)
has() { grep -qF -- "$1" <<<"$rc"; }
check "main dialog 102" has '102 DIALOGEX 0, 0, 330, 120'
check "main dialog caption" has 'CAPTION "Vantorel"'
check "main dialog list" has 'CONTROL "", 1000, "SYSLISTVIEW32", 0x50810805, 7, 7, 247, 106'
check "About box 100" has '100 DIALOGEX 0, 0, 235, 55'
check "About box version text" has 'CONTROL "0.0", 1003'
check "Add dialog 129" has '129 DIALOGEX 0, 0, 316, 71'
check "Add dialog caption" has 'CAPTION "New Python Environment"'
check "Add dialog path box read-only" has 'EDITTEXT 1001, 7, 22, 247, 16, 0x50810880'
check "About string 101" has '101, "&About Vantorel..."'
check "icon group 132" has '132 14 /* RT_GROUP_ICON */'
check "six icon images" grep -qF 'Has 6 elements' <<<"$rc"
check "32 bits per pixel" test "$(grep -cE '^ +"[^"]*", 1, 32, ' <<<"$rc")" -eq 6
check "file version 0.1" has 'VALUE "FileVersion", "0.1"'
check "product version 0.1" has 'VALUE "ProductVersion", "0.1"'
check "manifest" has '1 24 /* RT_MANIFEST */'
check "manifest for x86" has 'processorArchitecture=""x86""'
check "common controls 6" has 'name=""Microsoft.Windows.Common-Controls"" version=""6.0.0.0""'
check "asInvoker without uiAccess" has 'level=""asInvoker"" uiAccess=""false""'
exit $fail
