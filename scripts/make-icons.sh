#!/usr/bin/env bash
# Draws the application icon (a gold quill on a wooden tile, 16 × 16 pixel art) and writes every
# size and format the app ships: icons/32x32.png, 128x128.png, 128x128@2x.png, icon.icns, icon.ico.
# Pixels are scaled with nearest-neighbour so the art stays crisp. Needs ImageMagick and png2icns.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
out="$root/icons"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# One character a pixel; the palette is wood (W w d), outline (K), gold (G g D) and quill (S q).
cat >"$work/wrenfold.xpm" <<'XPM'
/* XPM */
static char *wrenfold[] = {
"16 16 10 1",
". c None",
"K c #2b1a0e",
"W c #7a4a24",
"w c #a0683a",
"d c #633a1b",
"G c #e0a526",
"g c #f6d36b",
"D c #a8741a",
"S c #fff1c2",
"q c #d9c7a0",
"..KKKKKKKKKKKK..",
".KwwwwwwwwwwwwK.",
"KwWWWWWWWWKKKKWK",
"KwWddWWWWKggggKK",
"KwWWWWWWKgGgGDKK",
"KwWWWWWKgGGSDDKK",
"KwWWddKgGGSDDKWK",
"KwWWWKgGGSDDKKWK",
"KwWWKKGGSDDKWWWK",
"KwWWKgGSDDKWddWK",
"KwWWKGSDDKWWWWWK",
"KwWKqSDKKWWWWWWK",
"KwKqKKKWWWddWWWK",
"KwKKWWWWWWWWWWWK",
".KKKKKKKKKKKKKK.",
"..KKKKKKKKKKKK.."
};
XPM

IM=convert
command -v magick >/dev/null 2>&1 && IM=magick

png() { # png SIZE FILE: the art scaled to SIZE × SIZE, RGBA, without time stamps
  "$IM" "$work/wrenfold.xpm" -filter point -resize "$1x$1" -strip \
    -define png:exclude-chunks=date,time "PNG32:$2"
}

mkdir -p "$out"
png 32 "$out/32x32.png"
png 128 "$out/128x128.png"
png 256 "$out/128x128@2x.png"

for size in 16 32 48 64 128 256 512 1024; do png "$size" "$work/$size.png"; done
png2icns "$out/icon.icns" "$work"/{16,32,48,128,256,512,1024}.png >/dev/null
"$IM" "$work"/{16,32,48,64,128,256}.png "$out/icon.ico"

echo "make-icons: wrote $(cd "$out" && ls | tr '\n' ' ')"
