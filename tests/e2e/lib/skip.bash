# Sourced by the end-to-end scripts: "skip TEXT" ends a script that cannot run here with the exit
# code ctest reports as a skip (their SKIP_RETURN_CODE). Where every test must run (CINDER_NO_SKIP
# set, as CI sets it), a skip fails instead, so that a run that checked nothing never passes.
CINDER_SKIP_CODE=77
skip() {
    if [ -n "${CINDER_NO_SKIP:-}" ]; then
        echo "FAIL: $(basename "$0" .sh) did not run: $* (every test must run here: CINDER_NO_SKIP)"
        exit 1
    fi
    echo "$(basename "$0" .sh): skipped, $*"
    exit $CINDER_SKIP_CODE
}
