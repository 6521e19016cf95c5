#!/usr/bin/env bash
# The i686 build cannot run here; check its files instead: every program and
# library is a 32-bit PE file that needs no MinGW run-time DLL beside it and
# carries no debug sections. The second argument, the x86_64 extension of the
# release set, is checked for debug sections too.
set -u
root=$1
x64_dll=${2:-}
bin=$root/bin
dump=i686-w64-mingw32-objdump
fail=0
shopt -s nullglob
# The core library is compiled for i686 as well: its objects are i386 code.
core="$root/core/libvtl_core.a"
if [ ! -f "$core" ] || $dump -f "$core" | grep 'file format' | grep -v -q 'pe-i386'; then
  echo "FAIL libvtl_core.a: missing or not i386 objects"; fail=1
else
  echo "ok   libvtl_core.a: i386 objects"
fi
files=("$bin"/*.exe "$bin"/*.dll)
for f in "${files[@]}"; do
  name=$(basename "$f")
  if ! $dump -f "$f" | grep -q 'file format pei-i386'; then
    echo "FAIL $name: not a PE32 i386 file"; fail=1; continue
  fi
  if $dump -p "$f" | grep -i 'DLL Name' | grep -i -E 'libstdc|libgcc|libwinpthread'; then
    echo "FAIL $name: needs a MinGW run-time DLL"; fail=1; continue
  fi
  if $dump -h "$f" | grep -q ' \.debug_'; then
    echo "FAIL $name: carries debug sections"; fail=1; continue
  fi
  echo "ok   $name: PE32 i386, static run-time, no debug sections"
done
if [ -n "$x64_dll" ]; then
  name=$(basename "$x64_dll")
  if [ ! -f "$x64_dll" ]; then
    echo "FAIL $name: missing"; fail=1
  elif x86_64-w64-mingw32-objdump -h "$x64_dll" | grep -q ' \.debug_'; then
    echo "FAIL $name: carries debug sections"; fail=1
  else
    echo "ok   $name: no debug sections"
  fi
fi
for check in "$(dirname "$0")"/x86-checks/*.sh; do
  [ -f "$check" ] && { bash "$check" "$bin" || fail=1; }
done
exit $fail
