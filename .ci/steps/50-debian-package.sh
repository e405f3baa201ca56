#!/usr/bin/env bash
# The Debian package: built from a copy of the tree (so the tree keeps no
# build files), checked by lintian, installed, each installed tool's help
# run from /usr/bin, and removed again. The tests have run already, hence
# nocheck.
set -euo pipefail
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/qtools"
tar --exclude=./.git --exclude='./build*' --exclude='./obj-*' -cf - . | tar -xf - -C "$work/qtools"
(cd "$work/qtools" && DEB_BUILD_OPTIONS="nocheck parallel=$(nproc)" dpkg-buildpackage -b -us -uc)

lintian --fail-on error,warning "$work"/qtools_*.changes
arch=$(dpkg --print-architecture)
deb=$(echo "$work"/qtools_*_"$arch".deb)
dpkg-deb -f "$deb" Package Version Depends Recommends

if dpkg-query -W -f='${Status}' qtools 2>/dev/null | grep -q 'install ok installed'; then
  echo "qtools is installed already; the step would replace it" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
apt-get install -y -qq "$deb"
trap 'apt-get remove -y -qq qtools; rm -rf "$work"' EXIT

contents=$(dpkg-deb -c "$deb")
for page in man1/qflag.1 man1/qstamp.1 man1/qspace.1 man1/qtoday.1 man7/qtools.7; do
  grep -q "usr/share/man/$page.gz" <<<"$contents" || { echo "the package lacks $page" >&2; exit 1; }
done

# Each help from /usr/bin, with no terminal (the pagers answer Escape at
# once), in an empty directory that must stay empty.
mkdir "$work/empty"
cd "$work/empty"
for tool in qflag qstamp qspace qtoday; do
  out=$(QTOOLS_TEXT=unix "/usr/bin/$tool" --help </dev/null)
  echo "$out" | head -n 1
  grep -q "^${tool^^} " <<<"$out" || { echo "$tool --help printed no title" >&2; exit 1; }
  "/usr/bin/$tool" --version </dev/null
done
test -z "$(ls -A .)" || { echo "the helps left files: $(ls -A .)" >&2; exit 1; }
