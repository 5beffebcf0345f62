// The character tables of the LED display control: 7-segment, 16-segment
// and 5 x 7 dot glyphs for the codes 0 to 127. Codes from 128 on are in no
// table and show nothing lit.
#pragma once

#include <cstdint>

namespace pellori {

constexpr int kFontCodes = 128;
constexpr int kDotRows = 7;

// Bit n lights segment n (7-segment: 0 top, 1 middle, 2 bottom, 3 upper
// left, 4 upper right, 5 lower left, 6 lower right).
uint16_t SevenSegmentBits(unsigned char code);
// Bit n lights segment n of the 16-segment layout.
uint16_t SixteenSegmentBits(unsigned char code);
// Seven rows from the top; in each, bit 4 is the leftmost dot.
const uint8_t* DotMatrixRows(unsigned char code);

}  // namespace pellori
