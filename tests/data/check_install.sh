#!/bin/sh
# Installs the build into a scratch prefix and checks that the programs,
# the menu entry, the description, every icon size and the manual pages
# land where desktops and man look for them, the icons in their own size;
# that the installed tree passes AppStream's check as a whole; and that a
# file manager's "Open With" finds the window for the videos it converts.
# Usage: check_install.sh CMAKE APPSTREAMCLI BUILD_DIR APP_ID WITH_MAN_PAGES(0|1)
set -eu
cmake=$1 appstreamcli=$2 build=$3 id=$4 man=$5
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
"$cmake" --install "$build" --prefix "$prefix" >/dev/null

missing=0
expect() {
    if [ ! -s "$prefix/$1" ]; then
        echo "not installed: $1"
        missing=1
    fi
}
# A PNG's width and height stand big-endian in its header, bytes 16 to 23.
png_size() {
    od -An -tu1 -j16 -N8 "$1" | awk '{ printf "%dx%d", $3 * 256 + $4, $7 * 256 + $8 }'
}

for program in movlark movlark-convert rvfinfo; do
    expect "bin/$program"
    [ "$man" = 1 ] && expect "share/man/man1/$program.1"
done
expect "share/applications/$id.desktop"
expect "share/metainfo/$id.metainfo.xml"
expect "share/icons/hicolor/scalable/apps/$id.svg"
for size in 16 22 24 32 48 64 128 256; do
    png="share/icons/hicolor/${size}x${size}/apps/$id.png"
    expect "$png"
    if [ -s "$prefix/$png" ]; then
        got=$(png_size "$prefix/$png")
        if [ "$got" != "${size}x${size}" ]; then
            echo "$png is $got"
            missing=1
        fi
    fi
done

if ! "$appstreamcli" validate-tree --no-net "$prefix" >"$prefix/validate.log" 2>&1; then
    cat "$prefix/validate.log"
    missing=1
fi

# What desktops read to offer a program for a type of file.
update-desktop-database "$prefix/share/applications"
for type in video/x-msvideo video/mpeg video/mp4 video/x-matroska video/webm application/vnd.ms-asf; do
    if ! grep -q "^$type=.*$id.desktop" "$prefix/share/applications/mimeinfo.cache"; then
        echo "not offered for $type"
        missing=1
    fi
done
exit $missing
