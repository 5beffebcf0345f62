#include "mmtools/mmcdatyp.h"

namespace {

const char* const kDeviceTypeNames[kCDDeviceTypeCount] = {
    "AutoDetect", "ATAPI",  "CYBER",    "DEC",     "GRUNDIG", "HITACHI", "HP",      "IBM",
    "IMS",        "KODAK",  "MATSHITA", "MITSUMI", "MP",      "MS",      "NEC",     "PHILIPS",
    "PIONEER",    "PLASMON", "PLEXTOR", "RICOH",   "SONY",    "TOSHIBA", "TEAC",    "YAMAHA"};

const TMMCDTrackEntry kNoTrack{};

}  // namespace

const char* CDDeviceTypeName(int type) {
  return type >= 0 && type < kCDDeviceTypeCount ? kDeviceTypeNames[type] : "";
}

const TMMCDTrackEntry& TMMCDTrackList::Track(int i) const {
  return i >= 0 && i < Count() ? toc_.Tracks[i] : kNoTrack;
}

void TMMCDTrackList::GetTrack(int i, TMMCDTrackEntry& entry) const { entry = Track(i); }
