/*
 * Paints named button and drag pictures into bitmaps from character maps, where each character
 * picks a colour. Maps() builds the name-to-rows table once, as a function-local static, and every
 * PaintGlyph call reads it. PaintGlyph sizes the bitmap one pixel larger than the map on each side
 * and fills it with fuchsia. It then sets each coloured pixel and marks fuchsia as the transparent
 * colour, so '.' and any unlisted character show through.
 */
#include "Glyphs.h"

#include <cstring>
#include <map>
#include <vector>

namespace {

// '.' transparent; the other characters are colours.
TColor ColourOf(char c) {
  // Any character not listed yields clNone, which PaintGlyph skips, so that pixel keeps the
  // fuchsia fill and is transparent.
  switch (c) {
    case 'x': return clBlack;
    case 'r': return clRed;
    case 'R': return clMaroon;
    case 'b': return clNavy;
    case 'B': return clBlue;
    case 'w': return clWhite;
    case 'y': return clYellow;
    case 'Y': return clOlive;
    case 'g': return clGray;
    case 's': return clSilver;
    case 'G': return clGreen;
    default: return clNone;
  }
}

// Each entry is a list of equal-length rows, top to bottom; most maps are 13 by 12, while dvf and
// exe are 9 by 8.
const std::map<std::string, std::vector<const char*>>& Maps() {
  static const std::map<std::string, std::vector<const char*>> maps = {
      {"new", {"..xxxxxxx....", "..xwwwwwxx...", "..xwwwwwxwx..", "..xwwwwwxxxx.", "..xwwwwwwwwx.",
               "..xwwwwwwwwx.", "..xwwwwwwwwx.", "..xwwwwwwwwx.", "..xwwwwwwwwx.", "..xwwwwwwwwx.",
               "..xwwwwwwwwx.", "..xxxxxxxxxx."}},
      {"open", {".............", "........xxx..", ".......x...x.", "..........xx.", ".xxx.....xxx.",
                "xyyyxxxxxxx..", "xyyyyyyyyx...", "xyyyxxxxxxxxx", "xyyxYYYYYYYx.", "xyxYYYYYYYx..",
                "xxYYYYYYYx...", "xxxxxxxxx...."}},
      {"save", {"xxxxxxxxxxxx.", "xbxwwwwwwxbx.", "xbxwwwwwwxbx.", "xbxwwwwwwxbx.", "xbxwwwwwwxbx.",
                "xbbxxxxxxbbx.", "xbbbbbbbbbbx.", "xbbxxxxxxbbx.", "xbbxsxxsxbbx.", "xbbxsxxsxbbx.",
                "xbbxsxxsxbbx.", "xxxxxxxxxxxx."}},
      {"cutbefore", {".............", "..x......x...", "..x.....x....", "...x...x.....", "....x.x......",
                     ".....x.......", "....x.x......", "..xx...xx....", ".x..x.x..x.rr", ".x..x.x..xrrr",
                     "..xx...xx..rr", "............."}},
      {"cutafter", {".............", "...x......x..", "....x.....x..", ".....x...x...", "......x.x....",
                    ".......x.....", "......x.x....", "....xx...xx..", "rr.x..x.x..x.", "rrrx..x.x..x.",
                    "rr..xx...xx..", "............."}},
      {"voice", {"....xxxx.....", "...xyyyyx....", "..xyyyyyyx...", "..xyxyyxyx...", "..xyyyyyyx.B.",
                 "..xyyyyyyx..B", "..xyxxxxyx.B.", "..xyyxxyyx..B", "...xyyyyx..B.", "....xxxx.....",
                 ".............", "............."}},
      {"volume", {".............", "......x......", ".....xx...x..", "....xgx....x.", "xxxxggx..x..x",
                  "xgggggx...x.x", "xgggggx...x.x", "xxxxggx..x..x", "....xgx....x.", ".....xx...x..",
                  "......x......", "............."}},
      {"mail", {".............", ".............", "xxxxxxxxxxxxx", "xxwwwwwwwwwxx", "xwxwwwwwwwxwx",
                "xwwxwwwwwxwwx", "xwwwxwwwxwwwx", "xwwwwxxxwwwwx", "xwwwwwwwwwwwx", "xwwwwwwwwwwwx",
                "xxxxxxxxxxxxx", "............."}},
      {"mailplayer", {".............", "xxxxxxxxxx...", "xxwwwwwwxx...", "xwxwwwwxwx...", "xwwxwwxwwx...",
                      "xwwwxxwwwGG..", "xwwwwwwwwGGG.", "xxxxxxxxxGGGG", "........GGGG.", "........GGG..",
                      "........GG...", "............."}},
      {"back", {".............", ".............", "......x.....x", ".....xx....xx", "....xxx...xxx",
                "...xxxx..xxxx", "...xxxx..xxxx", "....xxx...xxx", ".....xx....xx", "......x.....x",
                ".............", "............."}},
      {"forward", {".............", ".............", "x.....x......", "xx....xx.....", "xxx...xxx....",
                   "xxxx..xxxx...", "xxxx..xxxx...", "xxx...xxx....", "xx....xx.....", "x.....x......",
                   ".............", "............."}},
      {"play", {".............", "...x.........", "...xx........", "...xxx.......", "...xxxx......",
                "...xxxxx.....", "...xxxxxx....", "...xxxxx.....", "...xxxx......", "...xxx.......",
                "...xx........", "...x........."}},
      {"stop", {".............", ".............", "..xxx...xxx..", "..xxx...xxx..", "..xxx...xxx..",
                "..xxx...xxx..", "..xxx...xxx..", "..xxx...xxx..", "..xxx...xxx..", "..xxx...xxx..",
                ".............", "............."}},
      {"record", {".............", ".............", "....RRRRR....", "...RrrrrrR...", "..RrrrrrrrR..",
                  "..RrrrrrrrR..", "..RrrrrrrrR..", "..RrrrrrrrR..", "...RrrrrrR...", "....RRRRR....",
                  ".............", "............."}},
      {"dvf", {"xxxxxxxx.", "xwwwwwxwx", "xwBwBwxxx", "xwBwBwwwx", "xwBBBwwwx", "xwwBwwwwx", "xwwwwwwwx",
               "xxxxxxxxx"}},
      {"exe", {"xxxxxxxxx", "xbbbbbbbx", "xxxxxxxxx", "xwwGwwwwx", "xwwGGwwwx", "xwwGGGwwx", "xwwGGwwwx",
               "xxxxxxxxx"}},
  };
  return maps;
}

}  // namespace

void PaintGlyph(TBitmap& bitmap, const std::string& name) {
  const auto& maps = Maps();
  const auto found = maps.find(name);
  // An unknown name returns at once and leaves the bitmap's size and contents as they were.
  if (found == maps.end()) return;
  const auto& rows = found->second;
  const int height = static_cast<int>(rows.size());
  // The width comes from the first row, while the inner loop below stops at each row's own
  // terminator.
  const int width = static_cast<int>(std::strlen(rows[0]));
  // One row and column of border, so that the lower-left pixel is the
  // transparent colour of the button's glyph.
  bitmap.SetSize(width + 2, height + 2);
  TCanvas& c = bitmap.Canvas();
  // Every pixel that is not painted afterwards keeps this fill and becomes transparent through
  // TransparentColor below.
  c.Brush.Color = clFuchsia;
  c.Brush.Style = bsSolid;
  c.FillRect(RECT{0, 0, width + 2, height + 2});
  // Pixels are offset by one in x and y to leave the border. For example, a 13 by 12 map fills
  // 1..13 by 1..12 of a 15 by 14 bitmap.
  for (int y = 0; y < height; ++y)
    for (int x = 0; rows[y][x]; ++x)
      if (ColourOf(rows[y][x]) != clNone) c.SetPixel(x + 1, y + 1, ColourOf(rows[y][x]));
  bitmap.TransparentColor = clFuchsia;
  bitmap.Transparent = true;
}
