#!/bin/sh
# Installs what the build needs on Debian, or with "test" runs the whole
# check (.ci/run, which installs what the tests need). Both need root: as
# root they run as they are, as any other user through sudo.
set -e
cd "$(dirname "$0")"
as_root() {
    if [ "$(id -u)" -eq 0 ]; then
        "$@"
    elif command -v sudo >/dev/null 2>&1; then
        sudo "$@"
    else
        echo "setup.sh: run this as root, or install sudo" >&2
        exit 1
    fi
}
case "${1:-build}" in
build)
    # A fresh system has no package lists yet.
    as_root apt-get update -qq
    as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq cmake g++ make libasound2-dev libsmbclient-dev
    ;;
test)
    as_root bash .ci/run
    ;;
*)
    echo "usage: setup.sh [build|test]" >&2
    exit 2
    ;;
esac
