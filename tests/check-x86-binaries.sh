#!/usr/bin/env bash
# The i686 build cannot run here; check its files instead: every program and
# library is a 32-bit PE file that needs no MinGW run-time DLL beside it.
set -u
bin=$1
dump=i686-w64-mingw32-objdump
fail=0
shopt -s nullglob
files=("$bin"/*.exe "$bin"/*.dll)
[ ${#files[@]} -gt 0 ] || { echo "no i686 binaries in $bin"; exit 1; }
for f in "${files[@]}"; do
  name=$(basename "$f")
  if ! $dump -f "$f" | grep -q 'file format pei-i386'; then
    echo "FAIL $name: not a PE32 i386 file"; fail=1; continue
  fi
  if $dump -p "$f" | grep -i 'DLL Name' | grep -i -E 'libstdc|libgcc|libwinpthread'; then
    echo "FAIL $name: needs a MinGW run-time DLL"; fail=1; continue
  fi
  echo "ok   $name: PE32 i386, static run-time"
done
for check in "$(dirname "$0")"/x86-checks/*.sh; do
  [ -f "$check" ] && { bash "$check" "$bin" || fail=1; }
done
exit $fail
