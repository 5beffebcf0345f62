// G.729 frame decoder at 6.4 kbit/s (Annex D), 8 kbit/s (main body) and
// 11.8 kbit/s (Annex E, forward mode) in one state, bit-exact with the
// ITU-T fixed-point reference decoder (Annex I, which integrates the three
// rates). All state lives in FrameDecoder; decoding allocates nothing.
//
// Frames are never treated as erased and there is no silence compression:
// every frame of a voice block is a speech frame.
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace voicecodec {

enum class FrameRate : uint8_t {
  Low = 0,     // 6.4 kbit/s, 8-byte frames (Annex D)
  Normal = 1,  // 8 kbit/s, 10-byte frames (main body)
  High = 2,    // 11.8 kbit/s forward mode, 18-byte frames (Annex E)
};

constexpr int kFrameSamples = 80;
constexpr int kSubframeSamples = 40;
constexpr int kLpOrder = 10;
constexpr int kPitchMin = 20;
constexpr int kPitchMax = 143;
constexpr int kInterpolationLength = 11;  // taps either side + 1 of the pitch filter
constexpr int kExcitationHistory = kPitchMax + kInterpolationLength;  // 154
// Residual history of the post-filter's long-term search: the longest
// delay, one more for the fractional search, and half the long
// interpolation filter.
constexpr int kPostResidualHistory = kPitchMax + 1 + 8;  // 152
// The post-filter delay can be one above kPitchMax: the second subframe's
// delay reaches 144 (kPitchMax + 1), and after a parity error the next
// frame's first subframe repeats it. The fractional search then reads one
// sample further back than the reference decoder's buffer holds (an
// out-of-bounds read there); we keep that sample.
constexpr int kPostResidualKept = kPostResidualHistory + 1;

// Bytes of one frame at each rate.
size_t FrameBytes(FrameRate rate);

// The parameters of one frame as carried in its bits (names of G.729).
struct FrameParameters {
  FrameRate rate;
  uint16_t lsp[2];         // L0+L1 (8 bits), L2+L3 (10 bits)
  bool parity_error;       // pitch parity check of P1 failed (not at 6.4 kbit/s)
  struct Subframe {
    uint16_t pitch;        // P1 (8 bits) or P2 (4 or 5 bits)
    uint16_t code[5];      // C and S (code[0], code[1]); at 11.8 kbit/s the five track words
    uint16_t gain;         // GA+GB
  } subframe[2];
};

// Reads a frame's bits (each byte from its most significant bit, each
// parameter most significant bit first) and checks the pitch parity.
void UnpackFrame(const uint8_t* frame, FrameRate rate, FrameParameters* out);

struct PostFilterState {
  int16_t residual[kPostResidualKept + kSubframeSamples];  // of A(z/g2), with history
  int16_t short_term_memory[kLpOrder];  // 1/A(z/g1) output history
  int16_t gain;                         // adaptive gain control, Q14 (16384 = 1)
  int16_t Gamma1, Gamma2, GammaHarm;    // Q15 weightings, set per frame by its rate
  int PostFilterTaps;                   // length of the truncated impulse response
  int16_t voicing;                      // last non-zero delay of the harmonic filter
};

struct PostProcessState {
  int16_t y1_hi, y1_lo, y2_hi, y2_lo;  // past outputs, double precision
  int16_t x0, x1;                      // past inputs
};

struct PhaseDispersionState {  // Annex D anti-sparseness memory
  int16_t gain_history[6];     // last pitch gains, Q14
  int16_t previous_state;
  int16_t previous_code_gain;
  int16_t onset;
};

struct PitchTrackerState {  // Annex E pitch tracking
  int16_t previous_pitch;
  int16_t stable_count;
  int16_t stable_pitch, stable_fraction;
};

struct FrameDecoder {
  int16_t excitation[kExcitationHistory + kFrameSamples];  // past + current frame
  int16_t synthesis_memory[kLpOrder];
  // Synthesised speech: the last kLpOrder samples of the previous frame, then this frame.
  int16_t speech[kLpOrder + kFrameSamples];
  int16_t previous_lsp[kLpOrder];        // Q15, for interpolation
  int16_t lsf_history[4][kLpOrder];      // quantiser outputs of the last four frames, Q13
  int16_t past_energy[4];                // quantised fixed-codebook energies, Q10 dB
  int16_t sharpening;                    // pitch gain used to sharpen the fixed vector, Q14
  int16_t previous_delay;                // integer pitch delay for a parity error
  int16_t previous_fraction;
  PitchTrackerState tracker;
  PhaseDispersionState dispersion;
  PostFilterState post_filter;
  PostProcessState post_process;
};

// Writes a frame's parameters in the layout UnpackFrame reads, with a pitch
// parity bit that passes the check (parity_error is not read). The 28 bits
// that follow the parameters of an 11.8 kbit/s frame are zero.
void PackFrame(const FrameParameters& p, uint8_t* frame);

// Puts the decoder in the state of a freshly started reference decoder.
// Unlike the reference, also the memories that it sets only at load time
// (past energies, anti-sparseness memory, pitch tracker) start again, so that
// a stream decodes the same whatever was decoded before it.
void ResetFrameDecoder(FrameDecoder* d);

// Decodes one frame into 80 samples of 8 kHz speech.
void DecodeFrame(FrameDecoder* d, const FrameParameters& p, int16_t out[kFrameSamples]);

// DecodeFrame in its steps, for an encoder that runs the decoder in its
// analysis-by-synthesis loop:
//   DecodeFrameLp: the frame's LSP into the LP coefficients of both
//     subframes; without report, silently (an encoder's trial decoding).
//   DecodeSubframe: excitation and synthesis of subframe s (0 or 1) into
//     d->excitation and d->speech; *delay carries the first subframe's integer
//     pitch delay into the second, which is relative to it.
//   EndFrame: moves the excitation and speech histories on by one frame
//     (after the post-filter, which reads the speech history).
void DecodeFrameLp(FrameDecoder* d, const FrameParameters& p, int16_t a[2][kLpOrder + 1], bool report = true);
void DecodeSubframe(FrameDecoder* d, const FrameParameters& p, int s, const int16_t a[kLpOrder + 1], int16_t* delay);
void EndFrame(FrameDecoder* d);

// The current frame's excitation (two subframes) and its synthesised speech.
inline int16_t* FrameExcitation(FrameDecoder* d) { return d->excitation + kExcitationHistory; }
inline int16_t* FrameSpeech(FrameDecoder* d) { return d->speech + kLpOrder; }

// Unpacks and decodes one frame of the given rate.
inline void DecodeVoiceFrame(FrameDecoder* d, const uint8_t* frame, FrameRate rate,
                             int16_t out[kFrameSamples]) {
  FrameParameters p;
  UnpackFrame(frame, rate, &p);
  DecodeFrame(d, p, out);
}

}  // namespace voicecodec
