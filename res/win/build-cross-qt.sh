#!/bin/sh
# Builds Qt's base module for 64-bit Windows with Debian's MinGW-w64
# compilers, from Debian's own source package, into a prefix that the
# Windows build of Lumeo configures with (PREFIX/bin/qt-cmake).
#   build-cross-qt.sh PREFIX
# The source comes through an apt configuration of this script's own, so
# that the system's sources and lists stay as they are. The host tools
# (moc, rcc, uic) are Debian's, from qt6-base-dev-tools: their version
# must be the source's. Takes 20 to 40 minutes on 8 cores, longer on fewer.
set -eu

prefix=${1:?usage: build-cross-qt.sh PREFIX}
jobs=${LUMEO_BUILD_JOBS:-$(nproc)}

host_version=$(dpkg-query -W -f='${Version}' qt6-base-dev 2>/dev/null || true)
if [ -z "$host_version" ]; then
    echo "qt6-base-dev is not installed: its host tools build the cross Qt" >&2
    exit 1
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM

# A private apt: its own source list (source packages only), lists and
# cache; the keys that check the archive are the system's.
mkdir -p "$work/apt/lists/partial" "$work/apt/cache/archives/partial" "$work/apt/sources.d"
echo "deb-src http://deb.debian.org/debian bookworm main" >"$work/apt/sources.list"
touch "$work/apt/status"
cat >"$work/apt/apt.conf" <<EOF
Dir::Etc::SourceList "$work/apt/sources.list";
Dir::Etc::SourceParts "$work/apt/sources.d";
Dir::State::Lists "$work/apt/lists";
Dir::State::status "$work/apt/status";
Dir::Cache "$work/apt/cache";
APT::Sandbox::User "";
EOF
export APT_CONFIG="$work/apt/apt.conf"

echo "Fetching the source of qt6-base (host tools: $host_version)"
apt-get -q update
mkdir "$work/src"
# The source of the host tools' own version where the archive still has
# it, else the archive's current one of the same release.
(cd "$work/src" && { apt-get -q source "qt6-base=$host_version" || apt-get -q source qt6-base; })
src=$(find "$work/src" -mindepth 1 -maxdepth 1 -type d -name 'qt6-base-*' | head -n 1)
[ -n "$src" ] || { echo "apt-get source gave no qt6-base folder" >&2; exit 1; }

# The toolchain lives in the prefix: Qt's own toolchain file names it by a
# path relative to itself, so the prefix can move.
mkdir -p "$prefix"
cat >"$prefix/mingw-w64-x86_64.cmake" <<'EOF'
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
EOF

# No path of this build stays in the binaries.
map="-ffile-prefix-map=$src=qtbase -ffile-prefix-map=$work=."
echo "Configuring Qt for Windows in $work/build"
cmake -S "$src" -B "$work/build" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$prefix/mingw-w64-x86_64.cmake" \
    -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_C_FLAGS="$map" -DCMAKE_CXX_FLAGS="$map" \
    -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
    -DBUILD_SHARED_LIBS=ON -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF \
    -DFEATURE_sql=OFF -DFEATURE_dbus=OFF \
    -DFEATURE_openssl=OFF -DFEATURE_schannel=ON \
    -DFEATURE_system_zlib=OFF -DFEATURE_system_pcre2=OFF -DFEATURE_system_harfbuzz=OFF \
    -DFEATURE_system_freetype=OFF -DFEATURE_system_png=OFF -DFEATURE_system_jpeg=OFF \
    -DFEATURE_tabletevent=OFF \
    -DFEATURE_opengl=ON -DFEATURE_opengl_desktop=ON

echo "Building Qt for Windows with $jobs jobs: this takes 20 to 40 minutes on 8 cores"
cmake --build "$work/build" -j "$jobs"
cmake --install "$work/build"
[ -x "$prefix/bin/qt-cmake" ] || { echo "the build installed no bin/qt-cmake" >&2; exit 1; }
echo "Qt for Windows is in $prefix"
