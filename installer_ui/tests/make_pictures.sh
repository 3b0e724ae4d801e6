#!/usr/bin/env bash
# Writes feature-1.bmp .. feature-5.bmp into $1: stand-in screenshots of the
# desktop program (a window with a title bar, a ribbon, a sidebar and a few
# panels), one layout per slide, as uncompressed 24-bit BMP files. Half size
# (480 by 300): Wine loads and scales large bitmaps slowly, and any positive
# size is scaled to fit the card anyway.
set -euo pipefail
out=$1
mkdir -p "$out"
for i in 1 2 3 4 5; do
  case $i in
    1) extra=(-fill '#46689F' -draw 'rectangle 330,210,580,560' -fill '#FFFFFF' -draw 'rectangle 600,210,920,380') ;;
    2) extra=(-fill '#FFFFFF' -draw 'rectangle 300,120,760,560' -fill '#46689F' -draw 'rectangle 780,270,940,430') ;;
    3) extra=(-fill '#FFFFFF' -draw 'rectangle 180,140,770,270' -fill '#DFE7F3' -draw 'rectangle 180,300,770,560') ;;
    4) extra=(-fill '#FFFFFF' -draw 'rectangle 180,140,940,460' -fill '#46689F' -draw 'rectangle 180,486,940,550') ;;
    5) extra=(-fill '#46689F' -draw 'rectangle 724,50,950,160' -fill '#FFFFFF' -draw 'rectangle 300,200,940,560') ;;
  esac
  convert -size 960x600 xc:'#F4F5F7' \
    -fill '#111418' -draw 'rectangle 0,0,960,36' \
    -fill '#FFFFFF' -draw 'rectangle 0,36,960,96' \
    -fill '#D8DCE2' -draw 'rectangle 0,96,960,98' \
    -fill '#ECEEF1' -draw 'rectangle 0,98,160,600' \
    -fill '#B9C0CA' -draw 'rectangle 20,120,140,132' -draw 'rectangle 20,150,120,162' -draw 'rectangle 20,180,130,192' \
    -fill '#46689F' -draw 'rectangle 20,50,60,82' \
    "${extra[@]}" \
    -resize 50% -type TrueColor BMP3:"$out/feature-$i.bmp"
done
