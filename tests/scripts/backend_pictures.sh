#!/usr/bin/env bash
# Draws every page of the updater's window and its box, in every language, off
# screen with both drawing backends (cairo and pango here, GDI+ in the Windows
# tree under wine) and compares the two pictures of each: the same size, and
# nearly every pixel the same. Images, fills and borders are drawn from the
# same layout at the same places, so what differs is how the two engines set
# the text (their glyph outlines and anti-aliasing). Prints a line of figures
# per page; keeps the pictures and a picture of their differences in the
# output folder.
#
# Usage: backend_pictures.sh <Linux tree> <Windows tree> <output folder>
# Exit status: 0 when every page matches, 1 when one does not, 77 when the
# Windows tree holds no renderer yet.
set -euo pipefail
linux=$1 windows=$2 out=$3
render=$linux/bin/dui_render
wrender=$windows/bin/dui_render.exe
[ -x "$windows/wine-run" ] && [ -e "$wrender" ] || exit 77
[ -x "$render" ] || { echo "no $render" >&2; exit 1; }
skin=$linux/skin.zip
rm -rf "$out"
mkdir -p "$out"

# The Windows programs draw off screen, but wine's desktop process, which the
# first of them starts, stays on the display it found for as long as the wine
# server lives: with none, no later program of the prefix could show a
# window. A private X server of this run's own, ended with it, as each window
# test has.
: >"$out/xvfb.display"
Xvfb -displayfd 3 -noreset -nolisten tcp -screen 0 1280x1024x24 3>"$out/xvfb.display" \
  >"$out/xvfb.log" 2>&1 &
xvfb=$!
trap 'kill "$xvfb" 2>/dev/null || true; wait "$xvfb" 2>/dev/null || true' EXIT
for _ in $(seq 200); do
  if [ -s "$out/xvfb.display" ] || ! kill -0 "$xvfb" 2>/dev/null; then break; fi
  sleep 0.05
done
[ -s "$out/xvfb.display" ] || { echo "cannot start Xvfb (see $out/xvfb.log)" >&2; exit 77; }
export DISPLAY=":$(head -n1 "$out/xvfb.display")"
winpath() { local p=${1//\//\\}; printf 'Z:%s' "$p"; }

# The most a page may differ, in parts per thousand of its pixels: text is a
# few percent of a page, and the engines' glyphs differ at their edges.
limit=40
status=0
printf '%-10s %-9s %-8s %s\n' page language size "pixels that differ"
for lang in "" _en _hk _ja _vi _id; do
  for page in confirm:UpdaterWnd:0 download:UpdaterWnd:1 finish:UpdaterWnd:2 box:TipsBoxWnd:; do
    IFS=: read -r name layout index <<<"$page"
    select=()
    [ -z "$index" ] || select=("page:updaterTab:$index")
    tag=${lang#_}
    tag=${tag:-zh}-$name
    "$render" "$skin" "$layout$lang.xml" "$out/$tag-cairo.png" "${select[@]}"
    "$windows/wine-run" "$wrender" "$(winpath "$skin")" "$layout$lang.xml" \
      "$(winpath "$out/$tag-gdiplus.png")" "${select[@]}" </dev/null
    a=$(identify -format '%wx%h' "$out/$tag-cairo.png")
    b=$(identify -format '%wx%h' "$out/$tag-gdiplus.png")
    if [ "$a" != "$b" ]; then
      printf '%-10s %-9s %s\n' "$name" "${tag%%-*}" "cairo $a, GDI+ $b: not the same size"
      status=1
      continue
    fi
    # Over white, as the window shows over a light desktop; a channel may be
    # 8% off before the pixel counts as different.
    for f in cairo gdiplus; do
      convert "$out/$tag-$f.png" -background white -flatten "$out/$tag-$f-white.png"
    done
    differ=$(compare -metric AE -fuzz 8% "$out/$tag-cairo-white.png" "$out/$tag-gdiplus-white.png" \
      "$out/$tag-differences.png" 2>&1 || true)
    rm -f "$out/$tag-cairo-white.png" "$out/$tag-gdiplus-white.png"
    all=$(( ${a%x*} * ${a#*x} ))
    permille=$(( differ * 1000 / all ))
    verdict=""
    if [ "$permille" -gt "$limit" ]; then verdict="  more than $limit per thousand"; status=1; fi
    printf '%-10s %-9s %-8s %6d of %6d (%d.%d%%)%s\n' "$name" "${tag%%-*}" "$a" "$differ" "$all" \
      $((permille / 10)) $((permille % 10)) "$verdict"
  done
done
exit $status
