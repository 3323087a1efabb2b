#!/bin/sh
# Installs the Debian packages that are missing: those the game needs to build and
# run, and with "test" (the default) also those of the tests and benchmarks.
#   tools/deps.sh [run|test|fuzz]
# Works as root, or as a user who may run sudo without a password; otherwise it
# says what to run and stops.
set -e
# Building and playing the game, its content included, and the tournament service.
PACKAGES="build-essential cmake ninja-build pkg-config git python3 \
  libsdl2-dev libstb-dev libdw-dev libminizip-dev zlib1g-dev \
  liblua5.1-0-dev libopenal-dev libvorbis-dev libcurl4-openssl-dev \
  libfreetype-dev libcairo2-dev fonts-dejavu-core fonts-lobster \
  libmicrohttpd-dev libsqlite3-dev libsodium-dev nlohmann-json3-dev"
# The tests and benchmarks, and the reference libraries they measure against; the C
# library's debug information, so that the crash reporter's tests meet its frames; a
# window manager that the game's window is tested under; the sqlite3 tool, with which
# the service's tests back its database up as its README says.
TEST_PACKAGES="googletest libgtest-dev libgmock-dev libbenchmark-dev \
  libpixman-1-dev libpugixml-dev libsdl2-ttf-dev libxdamage-dev xvfb xauth xdotool openbox libc6-dbg sqlite3"
case "${1:-test}" in
  run) ;;
  test) PACKAGES="$PACKAGES $TEST_PACKAGES" ;;
  # tools/fuzz also needs clang with its fuzzer and sanitizer run-time libraries.
  fuzz) PACKAGES="$PACKAGES $TEST_PACKAGES clang libclang-rt-dev" ;;
  *) echo "usage: $0 [run|test|fuzz]" >&2; exit 2 ;;
esac

missing=""
for p in $PACKAGES; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing="$missing $p"
  fi
done
[ -z "$missing" ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
  AS_ROOT="env"
elif command -v sudo >/dev/null 2>&1 && sudo -n true 2>/dev/null; then
  AS_ROOT="sudo -n env"
else
  echo "These Debian packages are missing:$missing" >&2
  echo "Install them as root, then run this again:" >&2
  echo "  apt-get update && apt-get install -y --no-install-recommends$missing" >&2
  exit 1
fi
echo "installing:$missing"
$AS_ROOT DEBIAN_FRONTEND=noninteractive apt-get update -q
$AS_ROOT DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends $missing
