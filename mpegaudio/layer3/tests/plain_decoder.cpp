#include "plain_decoder.h"

#include <algorithm>
#include <cstring>

#include "plain_reference.h"

namespace ambrel {
namespace testing {

using plain::Real;

Pcm DecodePlain(const std::vector<uint8_t>& data) {
  Pcm pcm;
  // The main data of every frame so far, each frame's behind the last.
  std::vector<uint8_t> reservoir;
  plain::Hybrid hybrid[2];
  plain::Synthesis synthesis[2];
  uint8_t long_sf[2][23] = {}, short_sf[2][3][13] = {}, limit_long[23] = {}, limit_short[13] = {};
  for (size_t pos : FindFrames(data)) {
    FrameHeader h;
    ParseHeader(&data[pos], h);
    if (pcm.channels == 0) {
      pcm.channels = h.mode == 3 ? 1 : 2;
      pcm.sample_rate = h.sample_rate;
    }
    const Layer3Frame frame = ToLayer3Frame(&data[pos], h);
    SideInfo side;
    const bool side_ok = layer3::ReadSideInfo(frame, side);
    const size_t frame_start = reservoir.size();
    if (frame.body_bytes > side.bytes)
      reservoir.insert(reservoir.end(), frame.body + side.bytes, frame.body + frame.body_bytes);
    // Damaged side information: a silent frame through the filter banks.
    if (!side_ok) std::memset(side.gr, 0, sizeof side.gr);
    // Main data that begins before the stream gives no frame.
    if (side_ok && size_t(side.main_data_begin) > frame_start) continue;

    std::vector<uint8_t> main(reservoir);
    main.resize(main.size() + 64);  // the decoder's readers look ahead
    const long data_bits = long(reservoir.size()) * 8;
    long bit = long(frame_start - (side_ok ? side.main_data_begin : 0)) * 8;
    const BandTable& bands = layer3::BandsFor(frame.version, frame.sample_rate_index);
    const bool mpeg1 = frame.version == MpegVersion::Mpeg1;
    const bool intensity = frame.mode == 1 && (frame.mode_extension & 1);
    for (int gr = 0; gr < side.granules; ++gr) {
      Real xr[2][576], lr[2][576];
      for (int ch = 0; ch < side.channels; ++ch) {
        const GranuleChannel& gi = side.gr[gr][ch];
        const long start = bit, end = std::min(start + gi.part2_3_length, data_bits);
        bit = start + gi.part2_3_length;
        int is[576] = {};
        if (side_ok && start < end) {
          layer3::BitReader reader(main.data(), int(start));
          if (mpeg1)
            layer3::ReadScaleFactors(reader, side, gr, ch, long_sf[ch], short_sf[ch]);
          else
            layer3::ReadLsfScaleFactors(reader, gi, intensity && ch == 1, long_sf[ch], short_sf[ch], limit_long,
                                        limit_short);
          plain::PlainBits bits(main.data(), reader.Position());
          plain::DecodeSpectrum(bits, end, gi, bands, is);
        }
        plain::Requantise(is, gi, bands, long_sf[ch], short_sf[ch], xr[ch]);
      }
      if (side.channels == 2 && frame.mode == 1) {
        // The second channel's scale factors are the intensity positions.
        const layer3::StereoParams sp = {(frame.mode_extension & 2) != 0,
                                         intensity,
                                         mpeg1,
                                         side.gr[gr][1].scalefac_compress & 1,
                                         long_sf[1],
                                         short_sf[1],
                                         mpeg1 ? nullptr : limit_long,
                                         mpeg1 ? nullptr : limit_short};
        plain::Stereo(xr[0], xr[1], side.gr[gr][1], bands, sp, lr[0], lr[1]);
      } else {
        std::copy(&xr[0][0], &xr[0][0] + 2 * 576, &lr[0][0]);
      }
      int16_t out[2][576];
      for (int ch = 0; ch < side.channels; ++ch) {
        Real slots[18][32], samples[32];
        hybrid[ch].Granule(lr[ch], side.gr[gr][ch], bands, slots);
        for (int t = 0; t < 18; ++t) {
          synthesis[ch].Slot(slots[t], samples);
          for (int k = 0; k < 32; ++k) out[ch][32 * t + k] = plain::ToPcm(samples[k].v);
        }
      }
      for (int i = 0; i < 576; ++i)
        for (int ch = 0; ch < pcm.channels; ++ch) pcm.samples.push_back(out[side.channels == 2 ? ch : 0][i]);
    }
  }
  return pcm;
}

}  // namespace testing
}  // namespace ambrel
