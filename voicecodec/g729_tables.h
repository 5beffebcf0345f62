// Tables of the G.729 decoder; the values and their formats are described
// in g729_tables.cpp.
#pragma once

#include <stdint.h>

namespace voicecodec {

// Row chosen by L1 (index[0] & 127); added entry by entry to a kLspStage2 row to give the Q13
// prediction residual.
extern const int16_t kLspStage1[128][10];
// Row L2 supplies LSFs 0 to 4 and row L3 LSFs 5 to 9; each index has five bits, hence 32 rows.
extern const int16_t kLspStage2[32][10];
// Chosen by L0 (bit 7 of index[0]); [k][j] weights LSF j of the residual from k frames back.
extern const int16_t kLspMaPredictor[2][4][10];
extern const int16_t kLspMaPredictorSum[2][10];
extern const int16_t kLspInitialLsf[10];
// Indexed by the scaled LSF's integer part, clamped to 63; kCosineSlope times the 8-bit fraction
// refines it.
extern const int16_t kCosineTable[64];
extern const int16_t kCosineSlope[64];
extern const int16_t kPitchInterpolation[31];
extern const int16_t kGainPredictor[4];
extern const int16_t kGainBook1[8][2];
extern const int16_t kGainBook2[16][2];
extern const int16_t kGainMap1[8];
extern const int16_t kGainMap2[16];
extern const int16_t kGainBook1Low[8][2];
extern const int16_t kGainBook2Low[8][2];
extern const int16_t kGainMap1Low[8];
extern const int16_t kGainMap2Low[8];
extern const int16_t kPow2Table[33];
extern const int16_t kLog2Table[33];
extern const int16_t kPostHpNumerator[3];
extern const int16_t kPostHpDenominator[3];
// Seven phases of four taps each, row phi-1 serving phase phi; kPostUpsampleLong is seven rows of
// sixteen taps.
extern const int16_t kPostUpsampleShort[28];
extern const int16_t kPostUpsampleLong[112];
extern const int16_t kLowRateTrack0[16];
extern const int16_t kLowRateTrack1[32];
extern const int16_t kGrayDecode[32];
extern const int16_t kDispersionLow[40];
extern const int16_t kDispersionMid[40];

}  // namespace voicecodec
