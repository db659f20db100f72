#!/bin/sh
# Draws the program icon (16, 24, 32, 48 and 128 px) and the 74 x 22 feedback badge with
# ImageMagick. The pictures are committed; run this only to change them.
set -eu
cd "$(dirname "$0")"

# The icon on a 128-unit canvas: a blue tile holding a white page of grey text lines, one
# word of which is pure blue, the colour the program marks its replacements with.
icon() {
  size=$1
  scale=$(echo "$size / 128" | bc -l)
  convert -size "${size}x${size}" xc:none \
    -draw "affine $scale,0,0,$scale,0,0
           fill '#1d4f91' roundrectangle 4,4 123,123 26,26
           fill '#2f6fc4' roundrectangle 4,4 123,112 26,26
           fill white roundrectangle 28,18 100,110 8,8
           fill '#8d99a6' rectangle 40,34 88,43
           fill '#8d99a6' rectangle 40,54 54,63
           fill '#0000ff' rectangle 60,54 88,63
           fill '#8d99a6' rectangle 40,74 88,83
           fill '#8d99a6' rectangle 40,94 72,103" \
    -depth 8 "PNG32:icons/sorvanel-$size.png"
}
for s in 16 24 32 48 128; do icon "$s"; done

# The feedback badge: a rounded green label with a speech bubble and "意见反馈" (feedback),
# stored as an uncompressed 24-bit bitmap; feedback_en.bmp says "Feedback" for the English
# window.
badge() {
  font=$1 size=$2 x=$3 text=$4 out=$5
  convert -size 74x22 xc:'#f0f0f0' \
    -fill '#2e8b57' -draw "roundrectangle 0,0 73,21 5,5" \
    -fill white -draw "roundrectangle 5,5 18,14 3,3" \
    -fill white -draw "polygon 7,13 7,18 12,14" \
    -fill '#2e8b57' -draw "circle 8,9 8,10" -draw "circle 11.5,9 11.5,10" -draw "circle 15,9 15,10" \
    -font "$font" -pointsize "$size" -fill white -annotate "+$x+15" "$text" \
    -type TrueColor -compress None "BMP3:$out"
}
badge /usr/share/fonts/opentype/noto/NotoSansCJK-Bold.ttc 11 23 '意见反馈' feedback.bmp
badge /usr/share/fonts/truetype/dejavu/DejaVuSansCondensed-Bold.ttf 9 22 'Feedback' feedback_en.bmp
