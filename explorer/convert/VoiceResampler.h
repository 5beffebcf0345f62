// The rate change of WAV to voice: 16-bit mono samples at any rate to the
// codec's 8000 Hz, one voice block at a time, through a band-limited
// (windowed-sinc) filter that low-passes and changes the rate in one pass.
//
// Output sample j stands at j * rate / 8000 source samples, exactly. It is
// the dot product of the source around that instant with one phase of the
// filter. The phases are worked out once, when the resampler is made: one
// row of taps for each phase of the exact ratio when there are few enough of
// them (every common rate), else a fine grid of phases between which the
// taps are interpolated.
#ifndef DOVREL_VOICE_RESAMPLER_H
#define DOVREL_VOICE_RESAMPLER_H

#include <cstdint>
#include <vector>

namespace dovrel {

// The filter for one source rate: a Kaiser-windowed sinc, `half` source
// samples either side of the output instant. Going down to 8000 Hz it keeps
// the voice band flat to 3450 Hz and takes out everything from 4000 Hz up,
// which would otherwise fold back into the band; going up it keeps the same
// share of the source's band and takes out its images above half the
// source's rate. Either way what it lets through beyond that is at least
// 100 dB down. At 8000 Hz it passes the samples unchanged.
struct VoiceFilter {
  double cutoff = 0.5;  // cycles per source sample
  int half = 1;         // source samples either side
  double beta = 0;      // the Kaiser window's shape
  // The impulse response `t` source samples from the centre (0 from `half`
  // on), before each phase is scaled to a gain of exactly 1 at 0 Hz.
  double At(double t) const;
};
VoiceFilter VoiceFilterFor(uint32_t rate);

class Resampler {
 public:
  Resampler(const int16_t* source, int32_t samples, uint32_t rate);
  // Fills `bytes` / 2 samples of dest, rounded halves to even. The block that
  // reaches the end of the source (the first output sample whose next source
  // sample lies past it) ends there: done() is then true and the rest of the
  // block is silence.
  void Block(int16_t* dest, int32_t bytes);
  bool done() const { return done_; }
  // Source bytes consumed: drives the progress.
  int64_t consumedBytes() const { return consumed_; }
  int64_t outSamples() const { return outSamples_; }

 private:
  // Output sample at source sample `i` plus `phase` / 8000.
  double Sample(int64_t i, uint32_t phase) const;
  // The dot product of one row of taps with the source from sample `first`.
  double Dot(const float* taps, int64_t first) const;

  const int16_t* source_;
  int64_t samples_;
  uint32_t rate_;
  VoiceFilter filter_;
  int width_;                // taps in a row: 2 * half
  uint32_t rows_;            // phases in the table
  uint32_t phaseDivisor_;    // exact table: a phase's row is phase / phaseDivisor_
  bool interpolated_;        // else the rows are a grid, interpolated between
  std::vector<float> taps_;  // rows_ (+1 when interpolated) rows of width_ taps
  int64_t outSamples_ = 0;
  int64_t consumed_ = 0;
  bool done_ = false;
};

}  // namespace dovrel

#endif
