// The driver's kernel-free logic: descriptor checks, the device name, the
// control-code and power tables.
#include "dwlcore.h"
#include "vendorcodes.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// The same code with 32-bit sizes, as the 32-bit image runs it
// (dwlcore_narrow.c).
extern "C" uint32_t NarrowFindExport(const uint8_t *image, uint32_t size, const char *name);

namespace {

using Bytes = std::vector<uint8_t>;

// Runs a check that walks a descriptor chain, with a bound on its time: a
// walk that stops advancing (a bLength of 0) never returns, and the test
// program then ends with a message instead of hanging until ctest's
// time-out. The walk runs on the test's thread; one watchdog thread, started
// with the first walk, ends the program when a walk has lasted 10 s. (A
// thread started for each walk was itself at times never run under wine on
// a loaded machine, which read as a walk that did not end.)
std::mutex gWalkLock;
std::string gWalking;  // the walk under way, empty between walks
std::chrono::steady_clock::time_point gWalkBegan;

void Watchdog() {
  for (;;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::lock_guard<std::mutex> hold(gWalkLock);
    if (!gWalking.empty() && std::chrono::steady_clock::now() - gWalkBegan > std::chrono::seconds(10)) {
      std::fprintf(stderr, "FAILED: %s: the descriptor walk did not end within 10 s\n",
                   gWalking.c_str());
      std::fflush(stderr);
      std::_Exit(1);
    }
  }
}

long Bounded(const std::string &what, const std::function<long()> &check) {
  static const bool watching = (std::thread(Watchdog).detach(), true);
  (void)watching;
  {
    std::lock_guard<std::mutex> hold(gWalkLock);
    gWalking = what;
    gWalkBegan = std::chrono::steady_clock::now();
  }
  long result = check();
  std::lock_guard<std::mutex> hold(gWalkLock);
  gWalking.clear();
  return result;
}

Bytes PlayerConfig() {
  return {9, 2, 32, 0, 1, 1, 0, 0x80, 50,  //
          9, 4, 0, 0, 2, 0xFF, 0, 0, 0,     //
          7, 5, 0x02, 2, 64, 0, 0,          //
          7, 5, 0x83, 2, 64, 0, 0};
}

TEST(DescriptorChecks, ConfigurationChains) {
  struct Case {
    const char *what;
    Bytes bytes;
    size_t got;  // bytes returned; SIZE_MAX: all
    bool ok;
  };
  Bytes zeroLength = PlayerConfig();
  zeroLength[18] = 0;  // first endpoint bLength 0: a walk would never end
  Bytes pastEnd = PlayerConfig();
  pastEnd[25] = 9;  // last descriptor runs past wTotalLength
  Bytes shortEndpoint = PlayerConfig();
  shortEndpoint[18] = 2;  // an "endpoint" of two bytes
  Bytes totalTooBig = PlayerConfig();
  totalTooBig[2] = 64;
  Bytes totalBelowHeader = PlayerConfig();
  totalBelowHeader[2] = 4;
  Bytes notConfig = PlayerConfig();
  notConfig[1] = 4;
  Bytes oneByteTail = PlayerConfig();
  oneByteTail.push_back(1);
  oneByteTail[2] = 33;
  // A descriptor of bLength 1 whose next byte begins a sound chain: only
  // the bLength check refuses it.
  Bytes lengthZero = PlayerConfig();
  lengthZero.insert(lengthZero.begin() + 9, {0, 0x21});  // a class descriptor of bLength 0
  lengthZero[2] = 34;
  Bytes lengthOne = PlayerConfig();
  lengthOne.insert(lengthOne.begin() + 9, 1);
  lengthOne[2] = 33;
  // The last descriptor an interface of 5 bytes: bNumEndpoints and
  // iInterface would be read past the end.
  Bytes shortInterface = {9, 2, 14, 0, 1, 1, 0, 0x80, 50, 5, 4, 0, 0, 2};
  // An endpoint cut to 4 bytes, the chain still whole: its packet size
  // would be read from the next descriptor.
  Bytes cutEndpoint = {9, 2, 29, 0, 1, 1, 0, 0x80, 50,  //
                       9, 4, 0, 0, 2, 0xFF, 0, 0, 0,    //
                       4, 5, 0x02, 2,                   //
                       7, 5, 0x83, 2, 64, 0, 0};
  Bytes interfaceOfEight = PlayerConfig();
  interfaceOfEight.erase(interfaceOfEight.begin() + 17);
  interfaceOfEight[9] = 8;
  interfaceOfEight[2] = 31;
  Bytes endpointOfSix = PlayerConfig();
  endpointOfSix.pop_back();
  endpointOfSix[25] = 6;
  endpointOfSix[2] = 31;
  // Longer descriptors than the standard ones are sound.
  Bytes longer = PlayerConfig();
  longer.insert(longer.begin() + 18, {0, 0});
  longer[9] = 11;
  longer[2] = 34;
  const Case cases[] = {
      {"the player's configuration", PlayerConfig(), SIZE_MAX, true},
      {"endpoint of bLength 0", zeroLength, SIZE_MAX, false},
      {"descriptor running past the end", pastEnd, SIZE_MAX, false},
      {"endpoint shorter than 7 bytes", shortEndpoint, SIZE_MAX, false},
      {"wTotalLength larger than returned", totalTooBig, SIZE_MAX, false},
      {"wTotalLength below the header", totalBelowHeader, SIZE_MAX, false},
      {"not a configuration descriptor", notConfig, SIZE_MAX, false},
      {"a lone trailing byte", oneByteTail, SIZE_MAX, false},
      {"fewer bytes returned than asked", PlayerConfig(), 20, false},
      {"class descriptor of bLength 0", lengthZero, SIZE_MAX, false},
      {"descriptor of bLength 1", lengthOne, SIZE_MAX, false},
      {"last descriptor an interface of 5 bytes", shortInterface, SIZE_MAX, false},
      {"endpoint cut to 4 bytes", cutEndpoint, SIZE_MAX, false},
      {"interface of 8 bytes", interfaceOfEight, SIZE_MAX, false},
      {"last endpoint of 6 bytes", endpointOfSix, SIZE_MAX, false},
      {"an interface longer than 9 bytes", longer, SIZE_MAX, true},
  };
  for (const Case &c : cases) {
    size_t got = c.got == SIZE_MAX ? c.bytes.size() : c.got;
    uint16_t total = (uint16_t)(c.bytes[2] | c.bytes[3] << 8);
    // An exact copy, so that the sanitizers see a read past the end.
    std::unique_ptr<uint8_t[]> exact(new uint8_t[c.bytes.size()]);
    std::copy(c.bytes.begin(), c.bytes.end(), exact.get());
    const uint8_t *p = exact.get();
    long ok = Bounded(c.what, [p, got, total] { return (long)DwlConfigDescriptorOk(p, got, total); });
    EXPECT_EQ(c.ok, ok != 0) << c.what;
  }
}

TEST(DescriptorChecks, ConfigurationHeader) {
  Bytes cfg = PlayerConfig();
  uint16_t total = 0;
  EXPECT_TRUE(DwlConfigHeaderOk(cfg.data(), 9, &total));
  EXPECT_EQ(32, total);
  EXPECT_FALSE(DwlConfigHeaderOk(cfg.data(), 8, &total)) << "short read";
  cfg[0] = 8;
  EXPECT_FALSE(DwlConfigHeaderOk(cfg.data(), 9, &total)) << "bLength below 9";
  cfg[0] = 9;
  cfg[2] = 5;
  EXPECT_FALSE(DwlConfigHeaderOk(cfg.data(), 9, &total)) << "wTotalLength below bLength";
  EXPECT_FALSE(DwlConfigHeaderOk(nullptr, 9, &total));
}

TEST(DescriptorChecks, DeviceDescriptor) {
  Bytes dev = {18, 1, 0x10, 1, 0, 0, 0, 64, 0x34, 0x12, 0x78, 0x56, 0, 1, 1, 2, 3, 1};
  EXPECT_TRUE(DwlDeviceDescriptorOk(dev.data(), 18));
  EXPECT_FALSE(DwlDeviceDescriptorOk(dev.data(), 17));
  dev[1] = 2;
  EXPECT_FALSE(DwlDeviceDescriptorOk(dev.data(), 18));
  dev[1] = 1;
  dev[0] = 12;
  EXPECT_FALSE(DwlDeviceDescriptorOk(dev.data(), 18));
}

TEST(DescriptorChecks, StringDescriptors) {
  struct Case {
    const char *what;
    Bytes bytes;
    size_t got;
    int chars;
  };
  const Case cases[] = {
      {"two characters", {6, 3, 'A', 0, 'B', 0}, 6, 2},
      {"empty string", {2, 3}, 2, 0},
      {"bLength 0", {0, 3, 'A', 0}, 4, -1},
      {"bLength 1", {1, 3, 'A', 0}, 4, -1},
      {"longer than returned", {10, 3, 'A', 0}, 4, -1},
      {"odd length drops the half character", {5, 3, 'A', 0, 'B'}, 5, 1},
      {"not a string descriptor", {4, 2, 'A', 0}, 4, -1},
      {"nothing returned", {4, 3, 'A', 0}, 0, -1},
      {"one byte returned", {4, 3, 'A', 0}, 1, -1},
  };
  for (const Case &c : cases)
    EXPECT_EQ(c.chars, DwlStringDescriptorChars(c.bytes.data(), c.got)) << c.what;

  Bytes languages = {4, 3, 0x09, 0x04};
  EXPECT_EQ(0x0409, DwlFirstLanguageId(languages.data(), 4));
  EXPECT_EQ(0, DwlFirstLanguageId(languages.data(), 3)) << "table cut short";
  Bytes none = {2, 3};
  EXPECT_EQ(0, DwlFirstLanguageId(none.data(), 2)) << "no language";
  Bytes half = {3, 3, 0x09};
  EXPECT_EQ(0, DwlFirstLanguageId(half.data(), 3)) << "half a language id";
}

TEST(DescriptorChecks, PlayerInterface) {
  Bytes cfg = PlayerConfig();
  const uint8_t *iface = &cfg[9], *out = &cfg[18], *in = &cfg[25];
  EXPECT_TRUE(DwlPlayerInterfaceOk(iface, out, in));
  EXPECT_FALSE(DwlPlayerInterfaceOk(iface, in, out)) << "endpoints swapped";
  EXPECT_FALSE(DwlPlayerInterfaceOk(iface, out, nullptr)) << "second endpoint missing";
  EXPECT_FALSE(DwlPlayerInterfaceOk(nullptr, out, in));

  struct Change {
    const char *what;
    size_t at;
    uint8_t value;
  };
  const Change changes[] = {
      {"three endpoints", 9 + 4, 3},       {"one endpoint", 9 + 4, 1},
      {"OUT endpoint 0x01", 18 + 2, 0x01}, {"IN endpoint 0x81", 25 + 2, 0x81},
      {"OUT interrupt", 18 + 3, 3},        {"IN isochronous", 25 + 3, 1},
      {"512-byte OUT packets", 18 + 5, 2}, {"32-byte IN packets", 25 + 4, 32},
  };
  for (const Change &c : changes) {
    Bytes b = PlayerConfig();
    b[c.at] = c.value;
    EXPECT_FALSE(DwlPlayerInterfaceOk(&b[9], &b[18], &b[25])) << c.what;
  }
}

TEST(DeviceName, FormatsTheNumber) {
  uint16_t buf[32];
  struct Case {
    int32_t number;
    const char *name;
  };
  const Case cases[] = {{0, "\\DosDevices\\Dwellin0"},
                        {1, "\\DosDevices\\Dwellin1"},
                        {42, "\\DosDevices\\Dwellin42"},
                        {2147483647, "\\DosDevices\\Dwellin2147483647"},
                        {-2147483647 - 1, "\\DosDevices\\Dwellin-2147483648"}};
  for (const Case &c : cases) {
    size_t n = DwlFormatDeviceName(buf, 32, c.number);
    std::string got(buf, buf + n);
    EXPECT_EQ(c.name, got);
    EXPECT_EQ(0, buf[n]);
  }
  EXPECT_EQ(0u, DwlFormatDeviceName(buf, 20, 0)) << "no room for the terminating zero";
  EXPECT_EQ(20u, DwlFormatDeviceName(buf, 21, 0));
}

TEST(ControlCodes, VendorRequests) {
  for (const VendorCase &c : kVendorCases) {
    DwlVendorRequest r{};
    ASSERT_TRUE(DwlVendorRequestFor(c.code, &r)) << std::hex << c.code;
    EXPECT_EQ(c.request, r.request);
    EXPECT_EQ(c.value, r.value);
    EXPECT_EQ(c.index, r.index);
  }
  for (uint32_t other : {0x220000u, 0x220004u, 0x220008u, 0x220020u, 0x22000Du, 0u})
    EXPECT_FALSE(DwlVendorRequestFor(other, nullptr)) << std::hex << other;
}

TEST(PowerTable, ActionsOfTheMachine) {
  struct Case {
    int state, event;
    DwlPowerAction action;
  };
  const Case cases[] = {
      {PowerIdle, EVENT_NEW_IRP, ActTriageIrp},
      {SysUpForwarded, EVENT_MAIN_IRP_DONE, ActSysUpDone},
      {SysUpDeviceRequested, EVENT_DEVICE_IRP_DONE, ActDeviceForSysUpDone},
      {SysDownDeviceRequested, EVENT_DEVICE_IRP_DONE, ActDeviceForSysDownDone},
      {SysDownForwarded, EVENT_MAIN_IRP_DONE, ActSysDownDone},
      {DevUpForwarded, EVENT_MAIN_IRP_DONE, ActDevUpDone},
      {DevDownForwarded, EVENT_MAIN_IRP_DONE, ActCompleteMainIrp},
      {DevQueryUpForwarded, EVENT_MAIN_IRP_DONE, ActCompleteMainIrp},
      {DevQueryDownForwarded, EVENT_MAIN_IRP_DONE, ActDevQueryDownDone},
  };
  int actions = 0;
  for (int s = 0; s < DwlPowerStateCount; ++s)
    for (int e = 0; e < DwlPowerEventCount; ++e) actions += DwlPowerTable(s, e) != ActNone;
  EXPECT_EQ((int)(sizeof cases / sizeof cases[0]), actions) << "every other pair holds nothing";
  for (const Case &c : cases) EXPECT_EQ(c.action, DwlPowerTable(c.state, c.event));
  EXPECT_EQ(ActNone, DwlPowerTable(DevTriage, EVENT_NEW_IRP));
  EXPECT_EQ(ActNone, DwlPowerTable(PowerDone, EVENT_MAIN_IRP_DONE));
  EXPECT_EQ(ActNone, DwlPowerTable(-1, 0));
  EXPECT_EQ(ActNone, DwlPowerTable(DwlPowerStateCount, 0));
  EXPECT_EQ(ActNone, DwlPowerTable(0, DwlPowerEventCount));
}

TEST(PowerTable, DeviceStateForTheSystemState) {
  EXPECT_EQ(1, DwlSelectDeviceState(1)) << "working asks for D0";
  for (int s = 2; s <= 6; ++s) EXPECT_EQ(4, DwlSelectDeviceState(s)) << "sleeping asks for D3";
}

TEST(Pieces, SplitAtTheMaximum) {
  EXPECT_EQ(4096u, DwlPieceLength(10000, 4096));
  EXPECT_EQ(1808u, DwlPieceLength(1808, 4096));
  EXPECT_EQ(4096u, DwlPieceLength(4096, 4096));
  EXPECT_EQ(0u, DwlPieceLength(0, 4096));
}

// ------------------------------------------------------------ export table

// A mapped image exporting Alpha, Beta and Gamma (a forwarder to another
// image), its names sorted as a linker writes them.
struct ExportImage {
  Bytes bytes = Bytes(0x400, 0);
  size_t nt = 0x80, opt = 0x98, dir = 0x200;
  void Put32(size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = (uint8_t)(v >> (8 * i));
  }
  void Put16(size_t at, uint16_t v) { bytes[at] = (uint8_t)v, bytes[at + 1] = (uint8_t)(v >> 8); }
  void PutText(size_t at, const char *text) {
    for (size_t i = 0; text[i]; ++i) bytes[at + i] = (uint8_t)text[i];
  }
  explicit ExportImage(bool wide = true) {
    bytes[0] = 'M', bytes[1] = 'Z';
    Put32(0x3C, (uint32_t)nt);
    PutText(nt, "PE");
    Put16(opt, wide ? 0x20B : 0x10B);
    size_t dirs = opt + (wide ? 112 : 96);
    Put32(dirs - 4, 16);             // data directories
    Put32(dirs, (uint32_t)dir);      // the export directory's address
    Put32(dirs + 4, 0x98);           // and size
    Put32(dir + 0x14, 3);            // functions
    Put32(dir + 0x18, 3);            // names
    Put32(dir + 0x1C, 0x240);        // function addresses
    Put32(dir + 0x20, 0x260);        // name addresses
    Put32(dir + 0x24, 0x280);        // ordinals of the names
    Put32(0x240, 0x300), Put32(0x244, 0x310), Put32(0x248, 0x288);
    Put32(0x260, 0x2A0), Put32(0x264, 0x2B0), Put32(0x268, 0x2C0);
    Put16(0x280, 0), Put16(0x282, 1), Put16(0x284, 2);
    PutText(0x2A0, "Alpha"), PutText(0x2B0, "Beta"), PutText(0x2C0, "Gamma");
    PutText(0x288, "OTHER.Gamma");  // inside the export directory
  }
  uint32_t Find(const char *name) const { return DwlFindExport(bytes.data(), bytes.size(), name); }
  uint32_t FindNarrow(const char *name) const {
    return NarrowFindExport(bytes.data(), (uint32_t)bytes.size(), name);
  }
};

TEST(ExportTable, FindsTheRoutinesByName) {
  for (bool wide : {true, false}) {
    ExportImage image(wide);
    EXPECT_EQ(0x300u, image.Find("Alpha")) << wide;
    EXPECT_EQ(0x310u, image.Find("Beta")) << wide;
    EXPECT_EQ(0u, image.Find("Gamma")) << "a forwarder names a routine of another image";
    for (const char *absent : {"Alph", "Alphab", "alpha", "", "Delta"})
      EXPECT_EQ(0u, image.Find(absent)) << absent;
  }
}

TEST(ExportTable, ImagesThatDoNotHoldTogether) {
  struct Case {
    const char *what;
    std::function<void(ExportImage &)> change;
  };
  const Case cases[] = {
      {"not MZ", [](ExportImage &i) { i.bytes[1] = 'X'; }},
      {"NT headers past the end", [](ExportImage &i) { i.Put32(0x3C, 0x3F0); }},
      {"no PE signature", [](ExportImage &i) { i.bytes[i.nt + 1] = 'F'; }},
      {"unknown optional header", [](ExportImage &i) { i.Put16(i.opt, 0x107); }},
      {"no data directories", [](ExportImage &i) { i.Put32(i.opt + 108, 0); }},
      {"export directory past the end", [](ExportImage &i) { i.Put32(i.opt + 112, 0x3F0); }},
      {"export directory too short", [](ExportImage &i) { i.Put32(i.opt + 116, 20); }},
      {"export directory's size past the end", [](ExportImage &i) { i.Put32(i.opt + 116, 0x300); }},
      {"function table past the end", [](ExportImage &i) { i.Put32(i.dir + 0x14, 0x40000000); }},
      {"name table past the end", [](ExportImage &i) { i.Put32(i.dir + 0x20, 0x3FE); }},
      {"ordinal table past the end", [](ExportImage &i) { i.Put32(i.dir + 0x24, 0xFFFFFFFF); }},
      {"name past the end", [](ExportImage &i) { i.Put32(0x260, 0x7FFFFFFF); }},
      {"ordinal past the functions", [](ExportImage &i) { i.Put16(0x280, 3); }},
      {"routine past the end", [](ExportImage &i) { i.Put32(0x240, 0x400); }},
  };
  for (const Case &c : cases) {
    ExportImage image;
    c.change(image);
    EXPECT_EQ(0u, image.Find("Alpha")) << c.what;
  }
  // A name that runs to the image's end without its terminating zero.
  ExportImage open;
  open.Put32(0x240, 0x100);
  open.bytes.resize(0x2A5);
  EXPECT_EQ(0u, open.Find("Alpha"));
  open.bytes.push_back(0);
  EXPECT_EQ(0x100u, open.Find("Alpha"));
  // Every shorter image: nothing is read past its end (the sanitizers
  // watch), and nothing is found.
  ExportImage whole;
  for (size_t n = 0; n <= 0x300; ++n) {
    Bytes cut(whole.bytes.begin(), whole.bytes.begin() + n);
    EXPECT_EQ(0u, DwlFindExport(cut.data(), cut.size(), "Alpha")) << n;
  }
}

TEST(ExportTable, TableCountsAreHeldAgainstTheImageAtEveryWidth) {
  // Counts whose table lengths wrap where sizes are 32 bits wide: 0x80000001
  // names are 4 bytes of name addresses and 2 bytes of ordinals there,
  // 0x40000001 functions 4 bytes of addresses. Each is refused by the
  // reader with 32-bit sizes (as the 32-bit image runs) and with 64-bit
  // ones, whatever name is asked for; nothing is read past the image.
  struct Case {
    const char *what;
    std::function<void(ExportImage &)> change;
    uint32_t alpha;  // what "Alpha" is found at
  };
  const Case cases[] = {
      {"0x80000001 names", [](ExportImage &i) { i.Put32(i.dir + 0x18, 0x80000001u); }, 0},
      {"0xC0000001 names", [](ExportImage &i) { i.Put32(i.dir + 0x18, 0xC0000001u); }, 0},
      {"0xFFFFFFFF names", [](ExportImage &i) { i.Put32(i.dir + 0x18, 0xFFFFFFFFu); }, 0},
      {"0x40000001 functions", [](ExportImage &i) { i.Put32(i.dir + 0x14, 0x40000001u); }, 0},
      {"0xFFFFFFFF functions", [](ExportImage &i) { i.Put32(i.dir + 0x14, 0xFFFFFFFFu); }, 0},
      // The exact bounds: a table that ends at the image's last byte is
      // read, one entry more is refused.
      {"function table to the last byte",
       [](ExportImage &i) { i.Put32(i.dir + 0x14, (0x400 - 0x240) / 4); }, 0x300},
      {"function table one entry past the end",
       [](ExportImage &i) { i.Put32(i.dir + 0x14, (0x400 - 0x240) / 4 + 1); }, 0},
      {"name table to the last byte",
       [](ExportImage &i) { i.Put32(i.dir + 0x18, (0x400 - 0x260) / 4); }, 0x300},
      {"name table one entry past the end",
       [](ExportImage &i) { i.Put32(i.dir + 0x18, (0x400 - 0x260) / 4 + 1); }, 0},
      {"ordinal table to the last byte",
       [](ExportImage &i) {
         i.Put32(i.dir + 0x24, 0x400 - 6);
         i.Put16(0x400 - 6, 0), i.Put16(0x400 - 4, 1), i.Put16(0x400 - 2, 2);
       },
       0x300},
      {"ordinal table one entry past the end",
       [](ExportImage &i) {
         i.Put32(i.dir + 0x24, 0x400 - 4);
         i.Put16(0x400 - 4, 0), i.Put16(0x400 - 2, 1);
       },
       0},
  };
  for (const Case &c : cases) {
    ExportImage image;
    c.change(image);
    for (const char *name : {"Alpha", "Delta"}) {
      uint32_t expected = std::string(name) == "Alpha" ? c.alpha : 0;
      EXPECT_EQ(expected, image.Find(name)) << c.what << ", 64-bit sizes, " << name;
      EXPECT_EQ(expected, image.FindNarrow(name)) << c.what << ", 32-bit sizes, " << name;
    }
  }
  // The narrow reader is the same reader: it finds what the other finds.
  ExportImage whole;
  for (const char *name : {"Alpha", "Beta", "Gamma", "Delta"})
    EXPECT_EQ(whole.Find(name), whole.FindNarrow(name)) << name;
}

}  // namespace
