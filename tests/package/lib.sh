# Helpers for the package tests: the package made by make_deb.sh and a scratch root it is
# unpacked into. Source tests/e2e/lib.sh first.
DEB=$(ls "$BUILD_DIR"/test-package/plumbline_*_amd64.deb 2>/dev/null | head -n1)
[ -n "$DEB" ] || fail "no package in $BUILD_DIR/test-package (make_deb.sh runs first)"
ROOT="$E2E_TMP/root"
dpkg-deb -x "$DEB" "$ROOT"
