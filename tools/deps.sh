#!/bin/sh
# Installs the Debian packages the build, the game and the tests need, when missing.
set -e
PACKAGES="build-essential cmake ninja-build pkg-config git python3 \
  googletest libgtest-dev libgmock-dev libbenchmark-dev \
  libsdl2-dev libstb-dev libdw-dev libminizip-dev zlib1g-dev \
  liblua5.1-0-dev libopenal-dev libvorbis-dev libcurl4-openssl-dev \
  libpixman-1-dev libpugixml-dev xvfb xauth \
  libfreetype-dev libcairo2-dev fonts-dejavu-core fonts-lobster libsdl2-ttf-dev"
# tools/fuzz also needs clang with its fuzzer and sanitizer run-time libraries.
if [ "$1" = "fuzz" ]; then PACKAGES="$PACKAGES clang libclang-rt-dev"; fi

missing=""
for p in $PACKAGES; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing="$missing $p"
  fi
done
[ -z "$missing" ] && exit 0

SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
echo "installing:$missing"
$SUDO apt-get update -q
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q --no-install-recommends $missing
