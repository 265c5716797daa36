#!/usr/bin/env bash
# Builds the Windows libraries the program needs, with MinGW-w64, from Debian's source packages,
# into a cache that later runs reuse:
#   tools/windows/build_deps.sh CACHE_DIR
# Leaves CACHE_DIR/prefix (headers, import libraries, DLLs, Qt's plugins) and one stamp per
# library in CACHE_DIR/stamps; a library whose stamp is there is not built again.
# The system's apt sources stay as they are: the source packages come through a private
# source list and state directory under CACHE_DIR/apt.
set -euo pipefail

HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
CACHE=${1:?usage: build_deps.sh CACHE_DIR}
mkdir -p "$CACHE"
CACHE=$(cd "$CACHE" && pwd)
PREFIX="$CACHE/prefix"
SRC="$CACHE/src"
STAMPS="$CACHE/stamps"
BUILD="$CACHE/build"
JOBS=$(nproc)
HOST=x86_64-w64-mingw32
export ZUDAZU_WIN_PREFIX="$PREFIX"
TOOLCHAIN="$HERE/toolchain.cmake"
mkdir -p "$PREFIX" "$SRC" "$STAMPS" "$BUILD"

log() { printf '==> %s\n' "$*" >&2; }

# apt with a private deb-src list naming the archive and suites of the system's own entries.
APT_DIR="$CACHE/apt"
apt_private() {
    local tool=$1
    shift
    "$tool" -o Dir::Etc::SourceList="$APT_DIR/sources.list" -o Dir::Etc::SourceParts=- \
        -o Dir::State::Lists="$APT_DIR/lists" -o Dir::Cache="$APT_DIR/cache" \
        -o Debug::NoLocking=1 -o APT::Sandbox::User=root "$@"
}

# Downloads one source package: the newest version the index names whose files the archive
# still serves (a mirror may list a security release before it carries its files).
fetch_source() {
    local name=$1 version
    for version in $(apt_private apt-cache showsrc "$name" 2>/dev/null | sed -n 's/^Version: //p' | sort -rV -u); do
        if (cd "$SRC" && apt_private apt-get -qq source --download-only "$name=$version" >/dev/null 2>&1); then
            return 0
        fi
        log "$name $version could not be fetched; trying an older version"
    done
    log "no version of the source package $name could be fetched"
    exit 1
}

# The Debian source packages the cache is built from.
SOURCES=(qt6-base qt6-httpserver libzip libsodium giflib mariadb googletest libdeflate libxlsxwriter curl)

# Fetches the source packages the cache does not have yet.
fetch_sources() {
    local p missing=()
    for p in "${SOURCES[@]}"; do
        compgen -G "$SRC/${p}_*.dsc" >/dev/null || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    mkdir -p "$APT_DIR/lists/partial" "$APT_DIR/cache/archives/partial"
    cat >"$APT_DIR/sources.list" <<'LIST'
deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian bookworm main
deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian bookworm-updates main
deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian-security bookworm-security main
LIST
    log "reading the Debian source index (private apt state in $APT_DIR)"
    apt_private apt-get -qq update
    for p in "${missing[@]}"; do
        fetch_source "$p"
    done
}

# Unpacks the Debian source package NAME (with Debian's patches) and prints its directory.
unpack() {
    local name=$1 dsc dir
    dsc=$(ls "$SRC"/"${name}"_*.dsc | tail -1)
    dir="$SRC/$(basename "$dsc" .dsc)"
    if [ ! -d "$dir" ]; then
        (cd "$SRC" && dpkg-source --no-check -x "$(basename "$dsc")" "$(basename "$dir")" >/dev/null)
    fi
    echo "$dir"
}

cmake_cross() {
    cmake -G Ninja -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_INSTALL_PREFIX="$PREFIX" -DCMAKE_PREFIX_PATH="$PREFIX" "$@"
}

# Configures, builds and installs one CMake project of the cache (NAME: its build directory and
# logs); the end of a failing step's log is shown.
cmake_project() {
    local name=$1 src=$2 b="$BUILD/$1"
    shift 2
    cmake_cross -S "$src" -B "$b" "$@" >"$BUILD/$name.configure.log" 2>&1 \
        || { tail -40 "$BUILD/$name.configure.log"; exit 1; }
    cmake --build "$b" --parallel "$JOBS" >"$BUILD/$name.build.log" 2>&1 || { tail -60 "$BUILD/$name.build.log"; exit 1; }
    cmake --install "$b" >/dev/null
}

# Qt's network module is the plant service's web server's (the web view is plain HTTP on
# the plant's network). A cache built before it had the network module rebuilds qtbase in place.
build_qtbase() {
    [ -f "$STAMPS/qtbase-network" ] && return 0
    local src
    src=$(unpack qt6-base)
    log "building qtbase for Windows (about 25 minutes on 2 cores)"
    cmake_project qtbase "$src" \
        -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
        -DBUILD_SHARED_LIBS=ON -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF \
        -DFEATURE_system_zlib=OFF -DFEATURE_system_png=OFF -DFEATURE_system_jpeg=OFF \
        -DFEATURE_system_pcre2=OFF -DFEATURE_system_harfbuzz=OFF -DFEATURE_system_freetype=OFF \
        -DFEATURE_system_doubleconversion=OFF \
        -DFEATURE_tabletevent=OFF -DFEATURE_opengl=OFF -DFEATURE_dynamicgl=OFF \
        -DFEATURE_network=ON -DFEATURE_ssl=ON -DFEATURE_sql=OFF -DFEATURE_dbus=OFF -DFEATURE_printsupport=OFF \
        -DFEATURE_concurrent=OFF -DFEATURE_xml=OFF -DFEATURE_vulkan=OFF -DFEATURE_sse4_1=ON
    touch "$STAMPS/qtbase-network"
}

# Qt HttpServer, the plant service's web view, on the qtbase above.
build_qthttpserver() {
    [ -f "$STAMPS/qthttpserver" ] && return 0
    local src
    src=$(unpack qt6-httpserver)
    log "building Qt HttpServer"
    cmake_project qthttpserver "$src" \
        -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
        -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF
    touch "$STAMPS/qthttpserver"
}

build_sodium() {
    [ -f "$STAMPS/libsodium" ] && return 0
    local src
    src=$(unpack libsodium)
    log "building libsodium"
    # Debian's source carries no generated configure script.
    [ -x "$src/configure" ] || (cd "$src" && autoreconf -fi >/dev/null 2>&1)
    rm -rf "$BUILD/libsodium" && mkdir -p "$BUILD/libsodium"
    (cd "$BUILD/libsodium" && "$src/configure" --host=$HOST --prefix="$PREFIX" --disable-static \
        CC=$HOST-gcc-posix >/dev/null && make -j"$JOBS" >/dev/null && make install >/dev/null)
    touch "$STAMPS/libsodium"
}

build_zip() {
    [ -f "$STAMPS/libzip" ] && return 0
    local src
    src=$(unpack libzip)
    log "building libzip"
    cmake_project libzip "$src" -DBUILD_SHARED_LIBS=ON -DENABLE_BZIP2=OFF -DENABLE_LZMA=OFF \
        -DENABLE_ZSTD=OFF -DENABLE_GNUTLS=OFF -DENABLE_OPENSSL=OFF -DENABLE_MBEDTLS=OFF \
        -DBUILD_TOOLS=OFF -DBUILD_REGRESS=OFF -DBUILD_EXAMPLES=OFF -DBUILD_DOC=OFF
    touch "$STAMPS/libzip"
}

# giflib's own makefile builds for Unix only; its library is eight C files.
build_gif() {
    [ -f "$STAMPS/giflib" ] && return 0
    local src f objs=()
    src=$(unpack giflib)
    log "building giflib"
    rm -rf "$BUILD/giflib" && mkdir -p "$BUILD/giflib" "$PREFIX/lib" "$PREFIX/include"
    for f in dgif_lib egif_lib gifalloc gif_err gif_font gif_hash openbsd-reallocarray quantize; do
        $HOST-gcc-posix -O2 -c "$src/$f.c" -o "$BUILD/giflib/$f.o"
        objs+=("$BUILD/giflib/$f.o")
    done
    $HOST-ar rcs "$PREFIX/lib/libgif.a" "${objs[@]}"
    cp "$src/gif_lib.h" "$PREFIX/include/"
    touch "$STAMPS/giflib"
}

# libdeflate (the PNG files' compression) is a handful of C files: a static library, and a
# pkg-config file for the project's build to find it.
build_deflate() {
    [ -f "$STAMPS/libdeflate" ] && return 0
    local src f o objs=()
    src=$(unpack libdeflate)
    log "building libdeflate"
    rm -rf "$BUILD/libdeflate" && mkdir -p "$BUILD/libdeflate" "$PREFIX/lib/pkgconfig" "$PREFIX/include"
    for f in "$src"/lib/*.c "$src"/lib/x86/*.c; do
        o="$BUILD/libdeflate/$(basename "$(dirname "$f")")_$(basename "$f" .c).o"
        $HOST-gcc-posix -O2 -I"$src" -c "$f" -o "$o"
        objs+=("$o")
    done
    $HOST-ar rcs "$PREFIX/lib/libdeflate.a" "${objs[@]}"
    cp "$src/libdeflate.h" "$PREFIX/include/"
    cat >"$PREFIX/lib/pkgconfig/libdeflate.pc" <<PC
prefix=$PREFIX
libdir=\${prefix}/lib
includedir=\${prefix}/include

Name: libdeflate
Description: whole-buffer DEFLATE, zlib and gzip compression
Version: $(sed -n 's/^#define LIBDEFLATE_VERSION_STRING[[:space:]]*"\(.*\)"/\1/p' "$src/libdeflate.h")
Libs: -L\${libdir} -ldeflate
Cflags: -I\${includedir}
PC
    touch "$STAMPS/libdeflate"
}

# libxlsxwriter (the report as a workbook): a static library over MinGW's zlib, with the
# minizip it carries, and a pkg-config file for the project's build to find it.
build_xlsxwriter() {
    [ -f "$STAMPS/libxlsxwriter" ] && return 0
    local src
    src=$(unpack libxlsxwriter)
    log "building libxlsxwriter"
    cmake_project libxlsxwriter "$src" -DBUILD_SHARED_LIBS=OFF -DBUILD_TESTS=OFF -DBUILD_EXAMPLES=OFF \
        -DUSE_SYSTEM_MINIZIP=OFF -DUSE_STANDARD_TMPFILE=OFF
    mkdir -p "$PREFIX/lib/pkgconfig"
    cat >"$PREFIX/lib/pkgconfig/xlsxwriter.pc" <<PC
prefix=$PREFIX
libdir=\${prefix}/lib
includedir=\${prefix}/include

Name: libxlsxwriter
Description: A C library for creating Excel XLSX files
Version: $(sed -n 's/^#define LXW_VERSION[[:space:]]*"\(.*\)"/\1/p' "$src/include/xlsxwriter.h")
Libs: -L\${libdir} -lxlsxwriter -lz
Cflags: -I\${includedir}
PC
    touch "$STAMPS/libxlsxwriter"
}

build_gtest() {
    [ -f "$STAMPS/googletest" ] && return 0
    local src
    src=$(unpack googletest)
    log "building googletest"
    cmake_project googletest "$src" -DBUILD_SHARED_LIBS=OFF -Dgtest_disable_pthreads=OFF
    touch "$STAMPS/googletest"
}

# The MariaDB client library (the libmariadb directory of the server's source), without the
# rest of the server's tree.
build_mariadb_client() {
    [ -f "$STAMPS/libmariadb" ] && return 0
    local tarball src="$SRC/libmariadb"
    tarball=$(ls "$SRC"/mariadb_*.orig.tar.* | grep -v '\.asc$' | tail -1)
    if [ ! -d "$src" ]; then
        log "unpacking the client library from $(basename "$tarball")"
        rm -rf "$SRC/mariadb-client-tree" && mkdir -p "$SRC/mariadb-client-tree"
        tar xf "$tarball" -C "$SRC/mariadb-client-tree" --strip-components=1 --wildcards '*/libmariadb/*'
        mv "$SRC/mariadb-client-tree/libmariadb" "$src"
        rm -rf "$SRC/mariadb-client-tree"
    fi
    log "building the MariaDB client library"
    cmake_project libmariadb "$src" -DWITH_SSL=SCHANNEL -DWITH_UNIT_TESTS=OFF \
        -DWITH_EXTERNAL_ZLIB=ON -DCLIENT_PLUGIN_DIALOG=STATIC -DCLIENT_PLUGIN_SHA256_PASSWORD=STATIC \
        -DCLIENT_PLUGIN_CACHING_SHA2_PASSWORD=STATIC -DCLIENT_PLUGIN_CLIENT_ED25519=STATIC \
        -DCLIENT_PLUGIN_MYSQL_CLEAR_PASSWORD=STATIC -DCLIENT_PLUGIN_AUTH_GSSAPI_CLIENT=OFF \
        -DCLIENT_PLUGIN_REMOTE_IO=OFF -DWITH_CURL=OFF
    touch "$STAMPS/libmariadb"
}

# libcurl for the plant service's mail and web hooks: TLS through Windows' own Schannel, which
# checks certificates against the system's store; nothing else (no zlib, IDN, SSH, LDAP).
build_curl() {
    [ -f "$STAMPS/curl" ] && return 0
    local src
    src=$(unpack curl)
    log "building libcurl"
    cmake_project curl "$src" -DBUILD_SHARED_LIBS=ON -DBUILD_CURL_EXE=OFF -DBUILD_TESTING=OFF \
        -DCURL_USE_SCHANNEL=ON -DCURL_USE_OPENSSL=OFF -DCURL_ZLIB=OFF -DCURL_BROTLI=OFF -DCURL_ZSTD=OFF \
        -DUSE_LIBIDN2=OFF -DUSE_NGHTTP2=OFF -DCURL_USE_LIBSSH2=OFF -DCURL_USE_LIBPSL=OFF \
        -DCURL_DISABLE_LDAP=ON -DCURL_DISABLE_LDAPS=ON -DENABLE_MANUAL=OFF -DCURL_CA_FALLBACK=OFF
    touch "$STAMPS/curl"
}

fetch_sources
build_curl
build_gif
build_deflate
build_xlsxwriter
build_gtest
build_zip
build_mariadb_client
build_sodium
build_qtbase
build_qthttpserver
log "Windows libraries ready in $PREFIX"
