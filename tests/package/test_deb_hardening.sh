#!/usr/bin/env bash
# The packaged program is built with Debian's hardening flags: hardening-check finds PIE, the
# stack protector, fortified libc calls, full RELRO and immediate binding. Control-flow
# protection is checked where the C library's start files carry it too (the linker marks a
# program only when every object in it is marked; Debian 12's glibc start files are not);
# elsewhere every object of the program's own is checked for the mark instead.
source "$SOURCE_DIR/tests/e2e/lib.sh"
source "$SOURCE_DIR/tests/package/lib.sh"
command -v hardening-check >/dev/null || fail "no hardening-check (devscripts; scripts/setup.sh installs it)"

exe="$ROOT/usr/bin/plumbline"
hardening-check --nocfprotection "$exe" >"$E2E_TMP/hardening.txt" 2>&1 || true
cat "$E2E_TMP/hardening.txt"
answer() { sed -n "s/^ $1: //p" "$E2E_TMP/hardening.txt"; }
for check in "Position Independent Executable" "Stack protected" "Fortify Source functions" \
             "Read-only relocations" "Immediate binding"; do
  [[ "$(answer "$check")" == yes* ]] || fail "hardening-check: $check: $(answer "$check")"
done
# Stack clash probes appear only in functions with large or variable frames: "unknown" is as
# good an answer as the program can give, "no" is not.
[[ "$(answer "Stack clash protection")" != no* ]] || fail "hardening-check: stack clash protection is off"

cet_marked() { readelf -n "$1" 2>/dev/null | grep -q 'x86 feature: IBT, SHSTK'; }
if [ "$(uname -m)" = x86_64 ]; then
  startfiles_marked=1
  for crt in Scrt1.o crti.o crtn.o; do cet_marked "$(g++ -print-file-name=$crt)" || startfiles_marked=0; done
  if [ "$startfiles_marked" = 1 ]; then
    [[ "$(answer "Control flow integrity")" == yes* ]] || fail "hardening-check: Control flow integrity: $(answer "Control flow integrity")"
  else
    echo "the C library's start files carry no control-flow mark; checking the program's own objects"
    objects=$(find "$BUILD_DIR/CMakeFiles/plumbline_core.dir" "$BUILD_DIR/CMakeFiles/plumbline.dir" -name '*.o')
    [ -n "$objects" ] || fail "no objects of the program in $BUILD_DIR"
    for object in $objects; do cet_marked "$object" || fail "$object is built without -fcf-protection"; done
  fi
fi
echo "ok: hardened"
