// Dwellin under the test kernel: plug and play, reads and writes, control
// codes and power, with the simulated bus and player below the driver.
#include "testkernel.h"
#include "vendorcodes.h"

extern "C" {
#include "dwellin.h"
}

#include <gtest/gtest.h>

#include <numeric>

namespace {

using kt::Piece;
using kt::Request;
using kt::W;
using Bytes = std::vector<uint8_t>;

// Tests compare this with `returned`, the value the dispatch routine gave back, to show that a
// request was left waiting rather than completed at once.
constexpr NTSTATUS kPending = STATUS_PENDING;

// The byte value changes with the index so that a byte moved, dropped or doubled shows in a
// comparison. The i >> 8 term adds 1 for each 256 bytes, so the blocks do not repeat: with seed 1,
// b[0] is 1 and b[256] is (1 + 1792 + 1) mod 256 = 2. Each sum is cut to its low byte.
Bytes Pattern(size_t n, uint8_t seed = 1) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = (uint8_t)(seed + i * 7 + (i >> 8));
  return b;
}

// Only the kernel rule breaks the test kernel recorded, one per line. An empty string means none,
// and TearDown expects exactly that.
std::string Faults() {
  std::string all;
  for (auto &f : W().faults) all += f + "\n";
  return all;
}

// Matches a whole log line anywhere in the log, not a prefix; use LogFrom for prefixes or for
// lines after a given point.
bool Logged(const std::string &line) {
  return std::find(W().log.begin(), W().log.end(), line) != W().log.end();
}

// Tests take W().log.size() just before an action and pass it as `from`, so only what that action
// logged is seen. An empty prefix matches every line, and compare(0, n, prefix) == 0 tests that
// the line starts with the prefix.
std::vector<std::string> LogFrom(size_t from, const std::string &prefix = "") {
  std::vector<std::string> out;
  for (size_t i = from; i < W().log.size(); ++i)
    if (W().log[i].compare(0, prefix.size(), prefix) == 0) out.push_back(W().log[i]);
  return out;
}

// Every test starts from a freshly reset test kernel. Add fills pdo, fdo and pdx, so they stay
// null in tests that never call it.
class Driver : public ::testing::Test {
protected:
  void SetUp() override { W().Reset(); }
  // The fault check has to come before Reset, because Reset clears the recorded faults.
  void TearDown() override {
    EXPECT_EQ("", Faults());
    W().Reset();
  }

  // Loads the driver and adds a device for `player`.
  void Add(const kt::Player &player = kt::StandardPlayer()) {
    // An ASSERT in this helper ends only the helper, not the calling test, so a caller goes on
    // even if a step here failed.
    NTSTATUS status;
    W().LoadDriver(&status);
    ASSERT_EQ(STATUS_SUCCESS, status);
    pdo = W().Plug(player);
    ASSERT_EQ(STATUS_SUCCESS, W().AddDevice(pdo));
    fdo = W().Fdo(pdo);
    ASSERT_NE(nullptr, fdo);
    // The extension is read directly so tests can check the driver's own state (power, queue,
    // remove lock) without asking the driver.
    pdx = static_cast<PDeviceExtension>(fdo->DeviceExtension);
  }

  // Tests that expect the start to fail call Add and send the start IRP themselves, since this
  // helper asserts success.
  void Start(const kt::Player &player = kt::StandardPlayer()) {
    Add(player);
    ASSERT_EQ(STATUS_SUCCESS, W().Pnp(fdo, IRP_MN_START_DEVICE));
  }

  // Removes the device and unplugs the player: nothing may stay behind.
  void RemoveAll() {
    // The order matters. The remove IRP must delete the FDO first. Run then drains any work or
    // completions still pending, and every request is freed through a copy of the list, so the
    // loop does not depend on how Free changes W().requests. Only then is the player unplugged and
    // the allocation count checked, with the names of live blocks printed on failure.
    EXPECT_EQ(STATUS_SUCCESS, W().Pnp(fdo, IRP_MN_REMOVE_DEVICE));
    EXPECT_FALSE(W().Exists(fdo));
    W().Run();
    for (Request *r : std::vector<Request *>(W().requests)) W().Free(r);
    W().Unplug(pdo);
    EXPECT_EQ(0u, W().LiveBlocks()) << ::testing::PrintToString(W().LiveBlockNames());
  }

  PDEVICE_OBJECT pdo = nullptr, fdo = nullptr;
  PDeviceExtension pdx = nullptr;
};

// ------------------------------------------------------ entry and devices

TEST_F(Driver, EntryNeedsDriverModel100) {
  // With this flag set the entry point refuses to load, reporting STATUS_UNSUCCESSFUL.
  W().noWdm = true;
  NTSTATUS status;
  W().LoadDriver(&status);
  EXPECT_EQ(STATUS_UNSUCCESSFUL, status);

  W().noWdm = false;
  // On a successful load, read and write share one dispatch routine and create and close share
  // another, while PnP and power are handled apart.
  PDRIVER_OBJECT drv = W().LoadDriver(&status);
  EXPECT_EQ(STATUS_SUCCESS, status);
  EXPECT_NE(nullptr, drv->DriverUnload);
  EXPECT_NE(nullptr, drv->DriverExtension->AddDevice);
  EXPECT_EQ(drv->MajorFunction[IRP_MJ_READ], drv->MajorFunction[IRP_MJ_WRITE]);
  EXPECT_EQ(drv->MajorFunction[IRP_MJ_CREATE], drv->MajorFunction[IRP_MJ_CLOSE]);
  EXPECT_NE(drv->MajorFunction[IRP_MJ_PNP], drv->MajorFunction[IRP_MJ_POWER]);
  // No device was added, so unload can be called straight away.
  drv->DriverUnload(drv);
}

TEST_F(Driver, AddDeviceCreatesTheNamedObjectAndInterface) {
  Add();
  std::u16string name = W().DeviceName(fdo);
  ASSERT_EQ(0u, name.find(u"\\DosDevices\\Dwellin"));
  int first = std::stoi(std::string(name.begin() + 19, name.end()));

  EXPECT_EQ(FILE_DEVICE_UNKNOWN, fdo->DeviceType);
  EXPECT_TRUE(fdo->Flags & DO_DIRECT_IO);
  EXPECT_TRUE(fdo->Flags & DO_POWER_PAGABLE);
  EXPECT_FALSE(fdo->Flags & DO_DEVICE_INITIALIZING);
  // After AddDevice the device is stopped, and the remove lock holds only its initial count. The
  // queue is stalled once, until the start releases it. The interface is registered but not yet
  // enabled.
  EXPECT_EQ(2, fdo->StackSize);
  EXPECT_EQ(pdo, pdx->LowerDeviceObject);
  EXPECT_EQ(pdo, pdx->Pdo);
  EXPECT_EQ((ULONG)DEVICE_STOPPED, pdx->State);
  EXPECT_EQ(1, pdx->RemoveLock.Count);
  EXPECT_EQ(1, pdx->Queue.StallCount);
  EXPECT_EQ(PowerDeviceD0, W().lastSetPowerState.DeviceState);
  EXPECT_EQ(name, std::u16string(reinterpret_cast<char16_t *>(pdx->DeviceName.Buffer),
                                 pdx->DeviceName.Length / 2));
  EXPECT_NE(std::u16string::npos,
            W().InterfaceLink(pdo).find(u"{640a6544-5077-4ee4-884c-3c713514b23d}"));
  EXPECT_EQ(0, W().InterfaceState(pdo)) << "registered, not yet enabled";

  // The next player gets the next number, also after the first has gone.
  RemoveAll();
  PDEVICE_OBJECT pdo2 = W().Plug(kt::StandardPlayer());
  ASSERT_EQ(STATUS_SUCCESS, W().AddDevice(pdo2));
  std::u16string name2 = W().DeviceName(W().Fdo(pdo2));
  // The number keeps counting after the first device was removed: it is not reused.
  EXPECT_EQ(first + 1, std::stoi(std::string(name2.begin() + 19, name2.end())));
  // The fixture fields are pointed at the second device so that RemoveAll removes this one.
  pdo = pdo2;
  fdo = W().Fdo(pdo2);
  RemoveAll();
}

// Each case resets the kernel and loads the driver anew, then makes one step of AddDevice fail. A
// failed attach is reported as STATUS_DEVICE_REMOVED, while a failed interface registration passes
// its own status through. Either way nothing may stay attached above the PDO or allocated after
// the unplug.
TEST_F(Driver, AddDeviceFailuresLeaveNothingBehind) {
  struct Case {
    const char *what;
    bool attachFails;
    NTSTATUS registerStatus;
    NTSTATUS expected;
  };
  const Case cases[] = {
      {"attach fails", true, STATUS_SUCCESS, STATUS_DEVICE_REMOVED},
      {"interface registration fails", false, STATUS_INVALID_DEVICE_REQUEST,
       STATUS_INVALID_DEVICE_REQUEST},
  };
  for (const Case &c : cases) {
    W().Reset();
    W().LoadDriver();
    W().attachFails = c.attachFails;
    W().registerStatus = c.registerStatus;
    PDEVICE_OBJECT p = W().Plug(kt::StandardPlayer());
    EXPECT_EQ(c.expected, W().AddDevice(p)) << c.what;
    EXPECT_EQ(nullptr, p->AttachedDevice) << c.what;
    W().Unplug(p);
    EXPECT_EQ(0u, W().LiveBlocks()) << c.what;
    // Faults are checked inside the loop because the next case's Reset clears them, and TearDown
    // would only see the last case.
    EXPECT_EQ("", Faults()) << c.what;
  }
}

// Only Add, not Start: create, cleanup and close must succeed with no data even before the device
// is started.
TEST_F(Driver, CreateCloseAndInternalControl) {
  Add();
  for (UCHAR major : {IRP_MJ_CREATE, IRP_MJ_CLEANUP, IRP_MJ_CLOSE}) {
    Request *r = W().Simple(fdo, major);
    EXPECT_TRUE(r->done);
    EXPECT_EQ(STATUS_SUCCESS, r->status);
    EXPECT_EQ(0u, r->information);
    W().Free(r);
  }
  // Internal control requests go to the bus unchanged, without the lock.
  ULONG bits = 0;
  // Custom lets the test fill the stack location itself. Argument1 points at `bits`, where the bus
  // writes the port status.
  Request *r = W().Custom(fdo, [&](PIRP, PIO_STACK_LOCATION s) {
    s->MajorFunction = IRP_MJ_INTERNAL_DEVICE_CONTROL;
    s->Parameters.DeviceIoControl.IoControlCode = IOCTL_INTERNAL_USB_GET_PORT_STATUS;
    s->Parameters.Others.Argument1 = &bits;
  });
  EXPECT_EQ(1, pdx->RemoveLock.Count);
  // Run lets the bus answer; it reports the port both enabled and connected.
  W().Run();
  EXPECT_EQ(STATUS_SUCCESS, r->status);
  EXPECT_EQ((ULONG)(USBD_PORT_ENABLED | USBD_PORT_CONNECTED), bits);
  EXPECT_TRUE(Logged("PORT_STATUS"));
  W().Free(r);
  RemoveAll();
}

// ----------------------------------------------------------------- start

TEST_F(Driver, StartConfiguresThePlayer) {
  // A good start enables the interface and selects the configuration. It sets a 4096-byte maximum
  // transfer both at the bus and in the extension, and takes 0x0409 as the language, the first one
  // in the player's table. The three debug lines come from the manufacturer, product and serial
  // number strings.
  Start();
  EXPECT_EQ((ULONG)DEVICE_WORKING, pdx->State);
  EXPECT_EQ(0, pdx->Queue.StallCount);
  EXPECT_EQ(1, W().InterfaceState(pdo));
  EXPECT_TRUE(W().Configured(pdo));
  EXPECT_EQ(4096u, W().MaxTransferSet(pdo));
  EXPECT_EQ(4096u, pdx->MaxTransferSize);
  EXPECT_EQ(0x0409, pdx->LanguageId);
  EXPECT_EQ(0x1234, pdx->DeviceDescriptor.idVendor);
  const std::vector<std::string> lines = {
      "Zombay12 - Configuring device from Brindle Works\n",
      "Zombay12 - Product is Brindle Player\n",
      "Zombay12 - Serial number is 0042\n",
  };
  EXPECT_EQ(lines, W().debugLines);

  // The standard configuration is 32 bytes long, so a 32-byte buffer receives exactly the player's
  // descriptor.
  Request *r = W().Ioctl(fdo, DWL_IOCTL_GET_CONFIG_DESCRIPTOR, 32);
  EXPECT_EQ(STATUS_SUCCESS, r->status);
  EXPECT_EQ(32u, r->information);
  EXPECT_EQ(W().PlayerOf(pdo).config, r->buffer);
  W().Free(r);
  RemoveAll();
}

TEST_F(Driver, ConfigurationAndInterfaceNamesAreShown) {
  kt::Player p = kt::StandardPlayer();
  // The interface descriptor follows the 9-byte configuration header, so its iInterface field, at
  // offset 8 of its own, is byte 9 + 8 = 17. Two more debug lines follow the three device lines,
  // five in all.
  p.config[6] = 4;   // iConfiguration
  p.config[17] = 5;  // iInterface
  p.strings[4] = kt::StringDescriptor(u"Standard");
  p.strings[5] = kt::StringDescriptor(u"Bulk data");
  Start(p);
  ASSERT_EQ(5u, W().debugLines.size());
  EXPECT_EQ("Zombay12 - Selecting configuration named Standard\n", W().debugLines[3]);
  EXPECT_EQ("Zombay12 - Selecting interface named Bulk data\n", W().debugLines[4]);
  RemoveAll();
}

// In each case a string or the language table cannot be used, yet the start still succeeds and the
// device ends up working. Only the lines for the strings that could be read are printed. Zeroing
// device bytes 14 to 16, the device descriptor's three string indexes, asks for no strings at all.
// When the language table is empty or shorter than its bLength, no string is read.
TEST_F(Driver, StringsThatCannotBeHadAreSkipped) {
  struct Case {
    const char *what;
    std::function<void(kt::Player &)> change;
    std::vector<std::string> lines;
  };
  const std::string product = "Zombay12 - Product is Brindle Player\n";
  const Case cases[] = {
      {"no string indexes",
       [](kt::Player &p) { p.device[14] = p.device[15] = p.device[16] = 0; },
       {}},
      {"manufacturer of bLength 1", [](kt::Player &p) { p.strings[1] = {1, 3, 'A', 0}; },
       {product, "Zombay12 - Serial number is 0042\n"}},
      {"manufacturer longer than returned",
       [](kt::Player &p) { p.strings[1] = {40, 3, 'A', 0}; },
       {product, "Zombay12 - Serial number is 0042\n"}},
      {"serial number missing", [](kt::Player &p) { p.strings.erase(3); },
       {"Zombay12 - Configuring device from Brindle Works\n", product}},
      {"empty language table", [](kt::Player &p) { p.languages = {2, 3}; }, {}},
      {"language table cut short", [](kt::Player &p) { p.languages = {4, 3, 9}; }, {}},
  };
  for (const Case &c : cases) {
    W().Reset();
    kt::Player p = kt::StandardPlayer();
    c.change(p);
    Start(p);
    EXPECT_EQ(c.lines, W().debugLines) << c.what;
    EXPECT_EQ((ULONG)DEVICE_WORKING, pdx->State) << c.what;
    RemoveAll();
    EXPECT_EQ("", Faults()) << c.what;
  }
}

TEST_F(Driver, UnsuitableConfigurationsAreRefused) {
  struct Case {
    const char *what;
    std::function<void(kt::Player &)> change;
    NTSTATUS expected;
  };
  // The standard configuration is a 9-byte header, a 9-byte interface at bytes 9 to 17, then two
  // 7-byte endpoints at bytes 18 and 25. This swaps the two endpoints in place, so the driver sees
  // them in the other order.
  auto endpointsSwapped = [](kt::Player &p) {
    std::swap_ranges(p.config.begin() + 18, p.config.begin() + 25, p.config.begin() + 25);
  };
  const Case cases[] = {
      {"endpoints swapped", endpointsSwapped, STATUS_DEVICE_CONFIGURATION_ERROR},
      {"512-byte packets", [](kt::Player &p) { p.config[22] = 0, p.config[23] = 2; },
       STATUS_DEVICE_CONFIGURATION_ERROR},
      {"a third endpoint",
       [](kt::Player &p) {
         // bNumEndpoints sits at byte 9 + 4 of the interface. The appended endpoint brings the
         // descriptor to 32 + 7 = 39 bytes, and byte 2, the low byte of wTotalLength, is set to
         // match.
         p.config[13] = 3;
         p.config.insert(p.config.end(), {7, 5, 0x81, 3, 8, 0, 10});
         p.config[2] = (uint8_t)p.config.size();
       },
       STATUS_DEVICE_CONFIGURATION_ERROR},
      {"interrupt instead of bulk", [](kt::Player &p) { p.config[28] = 3; },
       STATUS_DEVICE_CONFIGURATION_ERROR},
      {"no interface at all",
       [](kt::Player &p) {
         // Only the 9-byte header is left, and wTotalLength says 9, so the walk finds no
         // interface.
         p.config.resize(9);
         p.config[2] = 9;
       },
       STATUS_DEVICE_CONFIGURATION_ERROR},
      {"endpoint of bLength 0", [](kt::Player &p) { p.config[18] = 0; }, STATUS_DEVICE_DATA_ERROR},
      {"wTotalLength past what the device returns", [](kt::Player &p) { p.config[2] = 200; },
       STATUS_DEVICE_DATA_ERROR},
      {"configuration header of 4 bytes", [](kt::Player &p) { p.config.resize(4); },
       STATUS_DEVICE_DATA_ERROR},
      {"device descriptor cut short", [](kt::Player &p) { p.device.resize(8); },
       STATUS_DEVICE_DATA_ERROR},
      {"descriptor reads fail", [](kt::Player &p) { p.descriptorStatus = STATUS_UNSUCCESSFUL; },
       STATUS_UNSUCCESSFUL},
      {"selection fails", [](kt::Player &p) { p.selectStatus = STATUS_DEVICE_NOT_CONNECTED; },
       STATUS_DEVICE_NOT_CONNECTED},
  };
  // A write is queued before each failing start. It must stay stalled while the device is stopped,
  // and the descriptor request fails with a data error because nothing was kept. The removal then
  // completes the write with STATUS_DELETE_PENDING.
  for (const Case &c : cases) {
    W().Reset();
    kt::Player p = kt::StandardPlayer();
    c.change(p);
    Add(p);
    Request *queued = W().Write(fdo, Pattern(100));
    EXPECT_EQ(c.expected, W().Pnp(fdo, IRP_MN_START_DEVICE)) << c.what;
    EXPECT_EQ((ULONG)DEVICE_STOPPED, pdx->State) << c.what;
    EXPECT_EQ(0, W().InterfaceState(pdo)) << c.what;
    EXPECT_FALSE(queued->done) << c.what << ": the queue stays stalled";
    Request *config = W().Ioctl(fdo, DWL_IOCTL_GET_CONFIG_DESCRIPTOR, 256);
    EXPECT_EQ(STATUS_DEVICE_DATA_ERROR, config->status) << c.what;
    W().Free(config);
    RemoveAll();
    EXPECT_EQ(STATUS_DELETE_PENDING, queued->status) << c.what;
    EXPECT_EQ("", Faults()) << c.what;
  }
}

// The first start fails at configuration selection and leaves the write waiting. Once selection is
// allowed, a second start releases the write, which then goes out in full.
TEST_F(Driver, RequestsBeforeStartWaitForIt) {
  kt::Player bad = kt::StandardPlayer();
  bad.selectStatus = STATUS_UNSUCCESSFUL;
  Add(bad);
  Bytes data = Pattern(5000);
  Request *w = W().Write(fdo, data);
  EXPECT_EQ(kPending, w->returned);
  EXPECT_EQ(STATUS_UNSUCCESSFUL, W().Pnp(fdo, IRP_MN_START_DEVICE));
  W().Run();
  EXPECT_FALSE(w->done);
  W().PlayerOf(pdo).selectStatus = STATUS_SUCCESS;
  EXPECT_EQ(STATUS_SUCCESS, W().Pnp(fdo, IRP_MN_START_DEVICE));
  W().Run();
  ASSERT_TRUE(w->done);
  EXPECT_EQ(STATUS_SUCCESS, w->status);
  EXPECT_EQ(5000u, w->information);
  EXPECT_EQ(data, W().OutData(pdo));
  RemoveAll();
}

// ---------------------------------------------------- plug and play states

TEST_F(Driver, QueryStopThenStopKeepsQueuedRequests) {
  // A query-stop stalls the queue, so the write waits. The stop then frees the configuration
  // descriptor but keeps the write, and the next start sends it.
  Start();
  EXPECT_EQ(STATUS_SUCCESS, W().Pnp(fdo, IRP_MN_QUERY_STOP_DEVICE));
  EXPECT_EQ((ULONG)DEVICE_STOP_PENDING, pdx->State);
  Request *w = W().Write(fdo, Pattern(10));
  EXPECT_EQ(STATUS_SUCCESS, W().Pnp(fdo, IRP_MN_STOP_DEVICE));
  EXPECT_EQ((ULONG)DEVICE_STOPPED, pdx->State);
  EXPECT_EQ(nullptr, pdx->ConfigDescriptor);
  EXPECT_EQ(1, W().InterfaceState(pdo)) << "a stop leaves the interface enabled";
  EXPECT_FALSE(w->done);
  EXPECT_EQ(STATUS_SUCCESS, W().Pnp(fdo, IRP_MN_START_DEVICE));
  W().Run();
  EXPECT_EQ(STATUS_SUCCESS, w->status);
  EXPECT_EQ(Pattern(10), W().OutData(pdo));
  RemoveAll();
}

TEST_F(Driver, StopWithoutQueryStopFailsQueuedRequestsAndRestartsCleanly) {
  Start();
  // A Hold piece keeps the first transfer at the bus until ReleaseHeld, so `current` stays the
  // current request while `waiting` sits in the queue.
  W().Script(pdo).push_back({Piece::Hold});
  Request *current = W().Write(fdo, Pattern(10));
  Request *waiting = W().Write(fdo, Pattern(20));
  // A stop with no query-stop before it fails the queued request at once, but leaves the one
  // already at the bus to finish.
  EXPECT_EQ(STATUS_SUCCESS, W().Pnp(fdo, IRP_MN_STOP_DEVICE));
  EXPECT_EQ(STATUS_DELETE_PENDING, waiting->status);
  EXPECT_FALSE(current->done) << "the current request is not touched";
  W().ReleaseHeld();
  W().Run();
  EXPECT_EQ(STATUS_SUCCESS, current->status);

  // New requests are refused until the next start, which must leave the
  // queue able to run (its stall count never goes below zero).
  Request *refused = W().Write(fdo, Pattern(5));
  EXPECT_EQ(STATUS_DELETE_PENDING, refused->status);
  EXPECT_EQ(STATUS_SUCCESS, W().Pnp(fdo, IRP_MN_START_DEVICE));
  // A stall count of 0 after the start shows that the stop and the start balanced each other.
  EXPECT_EQ(0, pdx->Queue.StallCount);
  Request *after = W().Write(fdo, Pattern(30));
  W().Run();
  EXPECT_EQ(STATUS_SUCCESS, after->status);
  EXPECT_EQ(30u, after->information);
  // A query-stop and its cancel still balance.
  EXPECT_EQ(STATUS_SUCCESS, W().Pnp(fdo, IRP_MN_QUERY_STOP_DEVICE));
  // Each query-stop adds one stall, and its cancel takes it away.
  EXPECT_EQ(1, pdx->Queue.StallCount);
  EXPECT_EQ(STATUS_SUCCESS, W().Pnp(fdo, IRP_MN_CANCEL_STOP_DEVICE));
  EXPECT_EQ(0, pdx->Queue.StallCount);
  EXPECT_EQ((ULONG)DEVICE_WORKING, pdx->State);
  RemoveAll();
}

TEST_F(Driver, QueryStopWaitsForTheCurrentRequest) {
  kt::Player p = kt::StandardPlayer();
  Start(p);
  // 9000 bytes go out as pieces of 4096, 4096 and 808. No Run comes before the query-stop, so the
  // write is already finished when the query-stop returns.
  Request *w = W().Write(fdo, Pattern(9000));
  // The query-stop waits; the pieces finish while it waits.
  EXPECT_EQ(STATUS_SUCCESS, W().Pnp(fdo, IRP_MN_QUERY_STOP_DEVICE));
  EXPECT_TRUE(w->done);
  EXPECT_EQ(9000u, w->information);
  // A request that comes after the query-stop stays queued until the cancel lets the queue run
  // again.
  Request *later = W().Write(fdo, Pattern(1));
  W().Run();
  EXPECT_FALSE(later->done) << "stalled";
  EXPECT_EQ(STATUS_SUCCESS, W().Pnp(fdo, IRP_MN_CANCEL_STOP_DEVICE));
  W().Run();
  EXPECT_TRUE(later->done);
  RemoveAll();
}

TEST_F(Driver, QueryRemoveAndCancelRemove) {
  // While stopped: the queue is not touched and the stopped state returns.
  Add();
  EXPECT_EQ(STATUS_SUCCESS, W().Pnp(fdo, IRP_MN_QUERY_REMOVE_DEVICE));
  EXPECT_EQ((ULONG)DEVICE_REMOVE_PENDING, pdx->State);
  // The only stall is the one left from AddDevice, and neither the query nor the cancel touches
  // it.
  EXPECT_EQ(1, pdx->Queue.StallCount);
  EXPECT_EQ(STATUS_SUCCESS, W().Pnp(fdo, IRP_MN_CANCEL_REMOVE_DEVICE));
  EXPECT_EQ((ULONG)DEVICE_STOPPED, pdx->State);
  EXPECT_EQ(1, pdx->Queue.StallCount);
  // While working: stalled, then restarted.
  EXPECT_EQ(STATUS_SUCCESS, W().Pnp(fdo, IRP_MN_START_DEVICE));
  EXPECT_EQ(STATUS_SUCCESS, W().Pnp(fdo, IRP_MN_QUERY_REMOVE_DEVICE));
  // Started, the queue was at 0; the query-remove stalls it to 1.
  EXPECT_EQ(1, pdx->Queue.StallCount);
  EXPECT_EQ(STATUS_SUCCESS, W().Pnp(fdo, IRP_MN_CANCEL_REMOVE_DEVICE));
  EXPECT_EQ((ULONG)DEVICE_WORKING, pdx->State);
  EXPECT_EQ(0, pdx->Queue.StallCount);
  // A cancel that comes without a query is only passed down.
  EXPECT_EQ(STATUS_SUCCESS, W().Pnp(fdo, IRP_MN_CANCEL_REMOVE_DEVICE));
  // The stray cancel changes neither the state nor the queue.
  EXPECT_EQ((ULONG)DEVICE_WORKING, pdx->State);
  RemoveAll();
}

TEST_F(Driver, QueryRemoveWithOpenHandlesOnTheOldPlatform) {
  W().oldPlatform = true;
  Start();
  // A nonzero reference count stands for an open handle. On the old platform the driver refuses
  // the query-remove with STATUS_DEVICE_BUSY and does not pass it down, so no PNP line is logged.
  fdo->ReferenceCount = 1;
  size_t before = W().log.size();
  EXPECT_EQ(STATUS_DEVICE_BUSY, W().Pnp(fdo, IRP_MN_QUERY_REMOVE_DEVICE));
  EXPECT_EQ((ULONG)DEVICE_WORKING, pdx->State);
  EXPECT_TRUE(LogFrom(before, "PNP").empty()) << "not passed down";
  fdo->ReferenceCount = 0;
  EXPECT_EQ(STATUS_SUCCESS, W().Pnp(fdo, IRP_MN_QUERY_REMOVE_DEVICE));
  EXPECT_EQ((ULONG)DEVICE_REMOVE_PENDING, pdx->State);
  RemoveAll();
}

TEST_F(Driver, SurpriseRemovalThenRemoval) {
  Start();
  W().Script(pdo).push_back({Piece::Hold});
  Request *current = W().Read(fdo, 100);
  Request *waiting = W().Read(fdo, 100);
  size_t before = W().log.size();
  // The surprise removal disables the interface and deconfigures the player (DESELECT). It fails
  // the waiting read and frees the configuration descriptor, but leaves the current read, still
  // held at the bus, alone.
  EXPECT_EQ(STATUS_SUCCESS, W().Pnp(fdo, IRP_MN_SURPRISE_REMOVAL));
  EXPECT_EQ((ULONG)DEVICE_SURPRISE_REMOVED, pdx->State);
  EXPECT_EQ(0, W().InterfaceState(pdo));
  EXPECT_TRUE(Logged("DESELECT"));
  EXPECT_EQ(STATUS_DELETE_PENDING, waiting->status);
  EXPECT_EQ(nullptr, pdx->ConfigDescriptor);
  // The current request ends when the bus gives it back.
  W().Cancel(current);
  EXPECT_EQ(STATUS_CANCELLED, current->status);
  Request *late = W().Write(fdo, Pattern(4));
  EXPECT_EQ(STATUS_DELETE_PENDING, late->status);
  before = W().log.size();
  // The log is marked again so the check sees only what the removal itself logged.
  RemoveAll();
  EXPECT_TRUE(LogFrom(before, "DESELECT").empty()) << "deconfigured once only";
}

// The device was only added, never started, so the read waits in the stalled queue. The remove IRP
// itself must complete the read with no data before the device object is deleted.
TEST_F(Driver, RemovalFailsQueuedReadsBeforeTheDeviceGoes) {
  Add();
  Request *r = W().Read(fdo, 64);
  EXPECT_FALSE(r->done);
  EXPECT_EQ(STATUS_SUCCESS, W().Pnp(fdo, IRP_MN_REMOVE_DEVICE));
  EXPECT_TRUE(r->done);
  EXPECT_EQ(STATUS_DELETE_PENDING, r->status);
  EXPECT_EQ(0u, r->information);
  EXPECT_FALSE(W().Exists(fdo));
  EXPECT_EQ(0, W().InterfaceState(pdo)) << "disabled at removal";
  W().Free(r);
  W().Unplug(pdo);
  EXPECT_EQ(0u, W().LiveBlocks());
}

// A version 1 record comes back with SurpriseRemovalOK set. The same value shows in the copy kept
// in the extension, together with the bus's D3 for the deepest sleep state.
TEST_F(Driver, CapabilitiesAreKept) {
  Add();
  DEVICE_CAPABILITIES caps = {};
  caps.Size = sizeof caps;
  caps.Version = 1;
  EXPECT_EQ(STATUS_SUCCESS, W().Pnp(fdo, IRP_MN_QUERY_CAPABILITIES, &caps));
  EXPECT_TRUE(caps.SurpriseRemovalOK);
  EXPECT_TRUE(pdx->DeviceCaps.SurpriseRemovalOK);
  EXPECT_EQ(PowerDeviceD3, pdx->DeviceCaps.DeviceState[PowerSystemSleeping3]);
  // A record of version 0 is only passed down.
  DEVICE_CAPABILITIES old = {};
  old.Size = sizeof old;
  EXPECT_EQ(STATUS_SUCCESS, W().Pnp(fdo, IRP_MN_QUERY_CAPABILITIES, &old));
  // A version 0 record is handed back untouched, so the flag stays clear.
  EXPECT_FALSE(old.SurpriseRemovalOK);
  // Minor functions the driver does not handle go down unchanged.
  size_t before = W().log.size();
  W().Pnp(fdo, IRP_MN_QUERY_DEVICE_RELATIONS);
  W().Pnp(fdo, 0x18);
  // The log writes the minor code in decimal: IRP_MN_QUERY_DEVICE_RELATIONS is 7, and 0x18 is 24.
  EXPECT_EQ((std::vector<std::string>{"PNP 7", "PNP 24"}), LogFrom(before));
  RemoveAll();
}

// ------------------------------------------------------ reads and writes

TEST_F(Driver, WriteGoesDownInPiecesOf4096) {
  // 10000 bytes go out as 4096 + 4096 + 1808, each piece asked for in turn.
  Start();
  Bytes data = Pattern(10000);
  Request *w = W().Write(fdo, data);
  EXPECT_EQ(kPending, w->returned);
  W().Run();
  ASSERT_TRUE(w->done);
  EXPECT_EQ(STATUS_SUCCESS, w->status);
  EXPECT_EQ(10000u, w->information);
  std::vector<ULONG> asked;
  for (auto &t : W().Transfers(pdo)) asked.push_back(t.asked);
  EXPECT_EQ((std::vector<ULONG>{4096, 4096, 1808}), asked);
  EXPECT_EQ(data, W().OutData(pdo));
  RemoveAll();
}

TEST_F(Driver, ReadsAndWritesOfManySizes) {
  Start();
  // The sizes sit around the 64-byte packet and the 4096-byte piece. The piece count is n rounded
  // up to whole 4096s: 4097 takes 2 pieces and 65543 takes 17.
  const ULONG sizes[] = {1, 63, 64, 65, 4095, 4096, 4097, 8191, 8192, 12289, 65536 + 7};
  uint8_t seed = 1;
  for (ULONG n : sizes) {
    // The bus records are cleared for each size so each round checks only its own transfers. The
    // seed rises for every buffer so no two buffers are alike.
    W().OutData(pdo).clear();
    W().Transfers(pdo).clear();
    Bytes data = Pattern(n, seed++);
    Request *w = W().Write(fdo, data);
    W().Run();
    EXPECT_EQ(STATUS_SUCCESS, w->status) << n;
    EXPECT_EQ(n, w->information) << n;
    EXPECT_EQ(data, W().OutData(pdo)) << n;
    EXPECT_EQ((n + 4095) / 4096, W().Transfers(pdo).size()) << n;
    W().Free(w);

    Bytes in = Pattern(n, seed++);
    W().InData(pdo).assign(in.begin(), in.end());
    Request *r = W().Read(fdo, n);
    W().Run();
    EXPECT_EQ(STATUS_SUCCESS, r->status) << n;
    EXPECT_EQ(n, r->information) << n;
    EXPECT_EQ(in, r->buffer) << n;
    W().Free(r);
  }
  RemoveAll();
}

TEST_F(Driver, ShortPiecesLeaveNoGap) {
  Start();
  Bytes in = Pattern(10000, 9);
  W().InData(pdo).assign(in.begin(), in.end());
  // A short piece does not end this read: each next piece again asks for 4096 from where the last
  // one stopped. After 100 + 4096 + 1000 = 5196 bytes, 4804 remain, which go as 4096 and then 708,
  // and the sum is 10000.
  W().Script(pdo) = {{Piece::Short, 100}, {Piece::Full}, {Piece::Short, 1000}};
  Request *r = W().Read(fdo, 10000);
  W().Run();
  ASSERT_TRUE(r->done);
  EXPECT_EQ(STATUS_SUCCESS, r->status);
  EXPECT_EQ(10000u, r->information);
  EXPECT_EQ(in, r->buffer) << "every byte where it belongs";
  std::vector<std::pair<ULONG, ULONG>> pieces;
  for (auto &t : W().Transfers(pdo)) pieces.push_back({t.asked, t.moved});
  std::vector<std::pair<ULONG, ULONG>> expected = {
      {4096, 100}, {4096, 4096}, {4096, 1000}, {4096, 4096}, {708, 708}};
  EXPECT_EQ(expected, pieces);
  RemoveAll();
}

TEST_F(Driver, ReadEndsWhenThePlayerHasNoMore) {
  Start();
  Bytes in = Pattern(5000, 3);
  W().InData(pdo).assign(in.begin(), in.end());
  // The player holds only 5000 bytes, so the read of 10000 succeeds with 5000. The untouched rest
  // of the buffer must keep the 0xEE fill the kernel gave it.
  Request *r = W().Read(fdo, 10000);
  W().Run();
  ASSERT_TRUE(r->done);
  EXPECT_EQ(STATUS_SUCCESS, r->status);
  EXPECT_EQ(5000u, r->information);
  EXPECT_TRUE(std::equal(in.begin(), in.end(), r->buffer.begin()));
  EXPECT_EQ(Bytes(5000, 0xEE), Bytes(r->buffer.begin() + 5000, r->buffer.end()))
      << "nothing written past what came";
  RemoveAll();
}

TEST_F(Driver, EmptyRequestsCompleteAtOnceAndTheNextStarts) {
  Start();
  // A zero-length read completes at once with success, even though the queue handles requests one
  // at a time.
  Request *empty = W().Read(fdo, 0);
  EXPECT_TRUE(empty->done);
  EXPECT_EQ(STATUS_SUCCESS, empty->status);
  EXPECT_EQ(0u, empty->information);
  // The false argument sends the write without an MDL, and it completes with no data moved. The
  // real write after it still starts, as a single transfer.
  Request *noMdl = W().Write(fdo, Pattern(10), false);
  EXPECT_TRUE(noMdl->done);
  EXPECT_EQ(0u, noMdl->information);
  Request *w = W().Write(fdo, Pattern(10));
  W().Run();
  EXPECT_EQ(10u, w->information);
  EXPECT_TRUE(W().Transfers(pdo).size() == 1);
  RemoveAll();
}

TEST_F(Driver, ManyFinishedRequestsDoNotNestTheStack) {
  Add();
  // 2000 empty reads wait in the stalled queue, so the start releases them all at once. Each
  // completion starts the next request, and measuring from this frame's address shows whether that
  // chain nests its calls.
  for (int i = 0; i < 2000; ++i) W().Read(fdo, 0);
  Request *last = W().Write(fdo, Pattern(3));
  auto top = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
  W().stackDeepest = 0;
  EXPECT_EQ(STATUS_SUCCESS, W().Pnp(fdo, IRP_MN_START_DEVICE));
  W().Run();
  for (Request *r : W().requests) EXPECT_EQ(STATUS_SUCCESS, r->status);
  EXPECT_EQ(3u, last->information);
  // stackDeepest holds the deepest frame address the kernel saw, so top minus it is the stack the
  // start used, which must stay under 16 KB.
  EXPECT_LT(top - W().stackDeepest, 16384u) << "stack used while starting 2000 requests";
  RemoveAll();
}

TEST_F(Driver, RequestsRefusedByTheRemoveLockStillStartTheNext) {
  Start();
  // The stall is placed by hand so that all three requests queue up before the remove lock begins
  // to refuse holds.
  QueueStall(&pdx->Queue);
  Request *a = W().Write(fdo, Pattern(10));
  Request *b = W().Read(fdo, 10);
  Request *c = W().Write(fdo, Pattern(20));
  pdx->RemoveLock.Removing = TRUE;  // removal has begun
  // The restart hands each request to the start routine. Each one fails to take the remove lock
  // and is completed with STATUS_DELETE_PENDING, and the next is started all the same. The queue
  // ends empty, nothing reaches the bus, and the lock count stays at its initial 1.
  QueueRestart(&pdx->Queue, fdo);
  W().Run();
  for (Request *r : {a, b, c}) {
    EXPECT_TRUE(r->done);
    EXPECT_EQ(STATUS_DELETE_PENDING, r->status);
    EXPECT_EQ(0u, r->information);
  }
  EXPECT_EQ(1, pdx->RemoveLock.Count);
  EXPECT_EQ(nullptr, pdx->Queue.CurrentIrp);
  EXPECT_TRUE(W().Transfers(pdo).empty());
  // Removing is cleared again so that RemoveAll takes the normal removal path.
  pdx->RemoveLock.Removing = FALSE;
  RemoveAll();
}

TEST_F(Driver, WritesAreSentOneAfterTheOther) {
  Start();
  W().Script(pdo).push_back({Piece::Hold});
  Request *first = W().Write(fdo, Pattern(5000, 1));
  Request *second = W().Write(fdo, Pattern(300, 2));
  W().Run();
  // While the first piece is held the bus has finished no transfer, and the second write stays in
  // the queue with a cancel routine set.
  EXPECT_EQ(1u, W().PendingHeld()) << "only the first piece of the first write is down";
  EXPECT_TRUE(W().Transfers(pdo).empty());
  EXPECT_FALSE(first->done);
  EXPECT_FALSE(second->done);
  EXPECT_NE(nullptr, second->irp->CancelRoutine) << "waiting requests can be cancelled";
  W().ReleaseHeld();
  W().Run();
  EXPECT_EQ(5000u, first->information);
  EXPECT_EQ(300u, second->information);
  Bytes both = Pattern(5000, 1);
  Bytes tail = Pattern(300, 2);
  both.insert(both.end(), tail.begin(), tail.end());
  // Once released, both writes arrive whole and in order: all 5000 bytes of the first, then the
  // 300 of the second.
  EXPECT_EQ(both, W().OutData(pdo));
  RemoveAll();
}

TEST_F(Driver, CancellationAtEveryStage) {
  Start();
  // Waiting in the queue.
  W().Script(pdo).push_back({Piece::Hold});
  Request *current = W().Write(fdo, Pattern(5000));
  Request *waiting = W().Write(fdo, Pattern(10));
  // Cancel returns true when it cancelled something. A request still waiting in the queue is
  // completed as cancelled, with no data.
  EXPECT_TRUE(W().Cancel(waiting));
  EXPECT_EQ(STATUS_CANCELLED, waiting->status);
  EXPECT_EQ(0u, waiting->information);
  // Current, in the USB stack: the URB is cancelled, no pipe reset follows.
  size_t before = W().log.size();
  EXPECT_TRUE(W().Cancel(current));
  W().Run();
  EXPECT_EQ(STATUS_CANCELLED, current->status);
  EXPECT_TRUE(LogFrom(before, "RESET_PIPE").empty());
  // Current, in its second piece.
  W().Script(pdo) = {{Piece::Full}, {Piece::Hold}};
  Request *second = W().Write(fdo, Pattern(6000));
  W().Run();
  EXPECT_TRUE(W().Cancel(second));
  EXPECT_EQ(STATUS_CANCELLED, second->status);
  // Cancelled before it reaches the queue of a busy device: refused at once.
  W().Script(pdo).push_back({Piece::Hold});
  Request *busy = W().Write(fdo, Pattern(1));
  // cancelNext makes the next request arrive already cancelled. Since the device is busy with
  // `busy`, it would only be queued, so it must be completed as cancelled at once.
  W().cancelNext = true;
  Request *pre = W().Write(fdo, Pattern(1));
  EXPECT_TRUE(pre->done);
  EXPECT_EQ(STATUS_CANCELLED, pre->status);
  W().ReleaseHeld();
  W().Run();
  EXPECT_EQ(STATUS_SUCCESS, busy->status);
  EXPECT_FALSE(W().Cancel(busy)) << "a finished request cannot be cancelled";
  // After all that, the queue still runs.
  Request *w = W().Write(fdo, Pattern(4097));
  W().Run();
  EXPECT_EQ(4097u, w->information);
  RemoveAll();
}

TEST_F(Driver, AFailedPieceRecoversItsPipe) {
  struct Case {
    const char *what;
    bool read;
    ULONG portStatus;
    std::vector<std::string> recovery;
  };
  // The order of recovery steps depends on the port status. With the port enabled, or gone,
  // recovery only resets the failed pipe. With the port connected but not enabled, it aborts the
  // pipe, resets the port, then resets the pipe.
  const Case cases[] = {
      {"read, port enabled", true, USBD_PORT_CONNECTED | USBD_PORT_ENABLED,
       {"PORT_STATUS", "RESET_PIPE IN"}},
      {"write, port enabled", false, USBD_PORT_CONNECTED | USBD_PORT_ENABLED,
       {"PORT_STATUS", "RESET_PIPE OUT"}},
      {"read, port disabled", true, USBD_PORT_CONNECTED,
       {"PORT_STATUS", "ABORT_PIPE IN", "RESET_PORT", "RESET_PIPE IN"}},
      {"write, port gone", false, 0, {"PORT_STATUS", "RESET_PIPE OUT"}},
  };
  for (const Case &c : cases) {
    W().Reset();
    kt::Player p = kt::StandardPlayer();
    p.portStatus = c.portStatus;
    Start(p);
    W().InData(pdo).assign(9000, 1);
    // The first piece succeeds and the second fails, so the request has already moved data when it
    // fails.
    W().Script(pdo) = {{Piece::Full}, {Piece::Fail, 0, STATUS_DEVICE_DATA_ERROR}};
    Request *r = c.read ? W().Read(fdo, 9000) : W().Write(fdo, Pattern(9000));
    Request *next = W().Write(fdo, Pattern(7));
    size_t before = W().log.size();
    W().Run();
    EXPECT_EQ(STATUS_DEVICE_DATA_ERROR, r->status) << c.what;
    auto seen = LogFrom(before);
    // rfind(s, 0) == 0 is a prefix test: the bulk transfer lines are dropped, leaving only the
    // recovery steps.
    seen.erase(std::remove_if(seen.begin(), seen.end(),
                              [](const std::string &s) { return s.rfind("BULK", 0) == 0; }),
               seen.end());
    EXPECT_EQ(c.recovery, seen) << c.what;
    // The recovery runs as a work item on the critical work queue, not inside the completion.
    EXPECT_EQ(CriticalWorkQueue, W().workTypes.at(0)) << c.what;
    EXPECT_EQ(STATUS_SUCCESS, next->status) << c.what << ": the next request starts";
    RemoveAll();
    EXPECT_EQ("", Faults()) << c.what;
  }
}

// --------------------------------------------------------- control codes

TEST_F(Driver, VendorCodesSendTheirSetupPackets) {
  Start();
  // Each vendor code in the table must send exactly one setup packet, with its own bRequest,
  // wValue and wIndex and a wLength of 0. The request succeeds with no data, and the output buffer
  // keeps the kernel's 0xEE fill.
  for (const VendorCase &c : kVendorCases) {
    size_t from = W().Setups(pdo).size();
    Request *r = W().Ioctl(fdo, c.code, 16);
    EXPECT_EQ(STATUS_SUCCESS, r->status);
    EXPECT_EQ(0u, r->information);
    EXPECT_EQ(Bytes(16, 0xEE), r->buffer) << "the output buffer is not written";
    ASSERT_EQ(from + 1, W().Setups(pdo).size());
    const kt::Setup &s = W().Setups(pdo)[from];
    EXPECT_EQ(0x42, s.bmRequestType);
    EXPECT_EQ(c.request, s.bRequest);
    EXPECT_EQ(c.value, s.wValue);
    EXPECT_EQ(c.index, s.wIndex);
    EXPECT_EQ(0, s.wLength);
    W().Free(r);
  }
  // The whole conversation since the start, for a decoder of our choosing
  // (the capture check of the build reads it with tshark).
  EXPECT_TRUE(W().WriteCapture(pdo, "dwellin-setup.pcap"));
  // A stalled vendor request reports the stall, and nothing is reset.
  W().PlayerOf(pdo).vendorStatus = STATUS_UNSUCCESSFUL;
  size_t before = W().log.size();
  Request *r = W().Ioctl(fdo, 0x22000C, 0);
  EXPECT_EQ(STATUS_UNSUCCESSFUL, r->status);
  EXPECT_EQ((std::vector<std::string>{"VENDOR 10"}), LogFrom(before));
  RemoveAll();
}

TEST_F(Driver, OtherControlCodes) {
  Add();
  struct Case {
    const char *what;
    ULONG code, out;
    NTSTATUS status;
    ULONG_PTR information;
  };
  // Before the start only NOP succeeds. The descriptor request fails with a data error because no
  // descriptor is kept yet, and codes the driver does not know fail with
  // STATUS_INVALID_DEVICE_REQUEST.
  const Case before[] = {
      {"NOP before start", DWL_IOCTL_NOP, 0, STATUS_SUCCESS, 0},
      {"descriptor before start", DWL_IOCTL_GET_CONFIG_DESCRIPTOR, 64, STATUS_DEVICE_DATA_ERROR, 0},
      {"function 8", 0x220020, 0, STATUS_INVALID_DEVICE_REQUEST, 0},
      {"another device type", 0x2D0000, 0, STATUS_INVALID_DEVICE_REQUEST, 0},
  };
  for (const Case &c : before) {
    Request *r = W().Ioctl(fdo, c.code, c.out);
    EXPECT_EQ(c.status, r->status) << c.what;
    EXPECT_EQ(c.information, r->information) << c.what;
    W().Free(r);
  }
  ASSERT_EQ(STATUS_SUCCESS, W().Pnp(fdo, IRP_MN_START_DEVICE));
  // The descriptor request needs room for the whole 32 bytes: a larger buffer still gets 32, while
  // a smaller one or no buffer fails and nothing is copied.
  const Case after[] = {
      {"descriptor, exact buffer", DWL_IOCTL_GET_CONFIG_DESCRIPTOR, 32, STATUS_SUCCESS, 32},
      {"descriptor, larger buffer", DWL_IOCTL_GET_CONFIG_DESCRIPTOR, 100, STATUS_SUCCESS, 32},
      {"descriptor, one byte short", DWL_IOCTL_GET_CONFIG_DESCRIPTOR, 31, STATUS_INVALID_PARAMETER, 0},
      {"descriptor, no buffer", DWL_IOCTL_GET_CONFIG_DESCRIPTOR, 0, STATUS_INVALID_PARAMETER, 0},
      {"NOP", DWL_IOCTL_NOP, 0, STATUS_SUCCESS, 0},
      {"reset port", DWL_IOCTL_RESET_PORT, 0, STATUS_SUCCESS, 0},
  };
  for (const Case &c : after) {
    Request *r = W().Ioctl(fdo, c.code, c.out);
    EXPECT_EQ(c.status, r->status) << c.what;
    EXPECT_EQ(c.information, r->information) << c.what;
    if (c.status == STATUS_INVALID_PARAMETER) {
      EXPECT_EQ(Bytes(c.out, 0xEE), r->buffer) << c.what << ": nothing copied";
    }
    W().Free(r);
  }
  // A failed port reset is reported as failed.
  W().PlayerOf(pdo).resetPortStatus = STATUS_DEVICE_NOT_CONNECTED;
  Request *r = W().Ioctl(fdo, DWL_IOCTL_RESET_PORT, 0);
  EXPECT_EQ(STATUS_DEVICE_NOT_CONNECTED, r->status);
  EXPECT_TRUE(Logged("RESET_PORT"));
  RemoveAll();
}

TEST_F(Driver, ControlRequestsThatWaitForTheBus) {
  kt::Player p = kt::StandardPlayer();
  // The statuses are checked right after Ioctl returns, with no Run in between, so each request
  // must already carry the bus's later answer.
  p.asyncControl = true;  // every control transfer answers later
  Start(p);
  Request *r = W().Ioctl(fdo, 0x220018, 0);
  EXPECT_EQ(STATUS_SUCCESS, r->status);
  W().PlayerOf(pdo).resetPortStatus = STATUS_UNSUCCESSFUL;
  Request *reset = W().Ioctl(fdo, DWL_IOCTL_RESET_PORT, 0);
  EXPECT_EQ(STATUS_UNSUCCESSFUL, reset->status);
  RemoveAll();
}

// ----------------------------------------------------------------- power

struct PowerCase {
  const char *what;
  bool old;
  bool async;
  std::function<void(kt::Player &)> player;
  std::function<void(PDeviceExtension)> before;
  UCHAR minor;
  POWER_STATE_TYPE type;
  ULONG state;
  NTSTATUS status;
  std::vector<std::string> bus;  // power IRPs the bus saw, in order
  SYSTEM_POWER_STATE system;     // afterwards
  DEVICE_POWER_STATE device;
  bool viaWorker = false;        // passed down from a work item
};

// Each test instance takes its case by index into kPowerCases.
class Power : public Driver, public ::testing::WithParamInterface<int> {};

// For a system going to sleep, the device IRP goes down before the system IRP; on waking, the
// system IRP comes first. A query to sleep asks the device first and sends no system query if the
// device refuses. The two device query cases show the difference by direction: going down,
// STATUS_INVALID_PARAMETER counts as success, while going up the failure is passed back.
const PowerCase kPowerCases[] = {
    {"system sleeps", false, false, nullptr, nullptr, IRP_MN_SET_POWER, SystemPowerState,
     PowerSystemSleeping3, STATUS_SUCCESS, {"POWER D SET 4", "POWER S SET 4"},
     PowerSystemSleeping3, PowerDeviceD3},
    {"system wakes", false, false, nullptr,
     [](PDeviceExtension pdx) {
       pdx->SystemPower = PowerSystemSleeping3;
       pdx->DevicePower = PowerDeviceD3;
     },
     IRP_MN_SET_POWER, SystemPowerState, PowerSystemWorking, STATUS_SUCCESS,
     {"POWER S SET 1", "POWER D SET 1"}, PowerSystemWorking, PowerDeviceD0},
    {"waking asks for D0 whatever the capabilities say", false, false,
     [](kt::Player &p) { p.capsDeviceState[PowerSystemWorking] = PowerDeviceD2; },
     [](PDeviceExtension pdx) {
       pdx->SystemPower = PowerSystemHibernate;
       pdx->DevicePower = PowerDeviceD3;
     },
     IRP_MN_SET_POWER, SystemPowerState, PowerSystemWorking, STATUS_SUCCESS,
     {"POWER S SET 1", "POWER D SET 1"}, PowerSystemWorking, PowerDeviceD0},
    {"query to sleep", false, false, nullptr, nullptr, IRP_MN_QUERY_POWER, SystemPowerState,
     PowerSystemSleeping1, STATUS_SUCCESS, {"POWER D QUERY 4", "POWER S QUERY 2"},
     PowerSystemWorking, PowerDeviceD0},
    {"query to sleep refused by the device", false, false,
     [](kt::Player &p) { p.deviceQueryPowerStatus = STATUS_UNSUCCESSFUL; }, nullptr,
     IRP_MN_QUERY_POWER, SystemPowerState, PowerSystemSleeping1, STATUS_UNSUCCESSFUL,
     {"POWER D QUERY 4"}, PowerSystemWorking, PowerDeviceD0},
    {"device query down: invalid parameter counts as success", false, false,
     [](kt::Player &p) { p.deviceQueryPowerStatus = STATUS_INVALID_PARAMETER; }, nullptr,
     IRP_MN_QUERY_POWER, DevicePowerState, PowerDeviceD3, STATUS_SUCCESS, {"POWER D QUERY 4"},
     PowerSystemWorking, PowerDeviceD0},
    {"device query up fails as the bus says", false, false,
     [](kt::Player &p) { p.deviceQueryPowerStatus = STATUS_INVALID_PARAMETER; },
     [](PDeviceExtension pdx) { pdx->DevicePower = PowerDeviceD3; }, IRP_MN_QUERY_POWER,
     DevicePowerState, PowerDeviceD0, STATUS_INVALID_PARAMETER, {"POWER D QUERY 1"},
     PowerSystemWorking, PowerDeviceD3},
    {"device D3 while in D3", false, false, nullptr,
     [](PDeviceExtension pdx) { pdx->DevicePower = PowerDeviceD3; }, IRP_MN_SET_POWER,
     DevicePowerState, PowerDeviceD3, STATUS_SUCCESS, {"POWER D SET 4"}, PowerSystemWorking,
     PowerDeviceD3},
    {"device up fails below", false, false,
     [](kt::Player &p) { p.devicePowerStatus = STATUS_UNSUCCESSFUL; },
     [](PDeviceExtension pdx) { pdx->DevicePower = PowerDeviceD3; }, IRP_MN_SET_POWER,
     DevicePowerState, PowerDeviceD0, STATUS_UNSUCCESSFUL, {"POWER D SET 1"}, PowerSystemWorking,
     PowerDeviceD3},
    {"system sleep fails below", false, false,
     [](kt::Player &p) { p.systemPowerStatus = STATUS_UNSUCCESSFUL; }, nullptr, IRP_MN_SET_POWER,
     SystemPowerState, PowerSystemSleeping3, STATUS_UNSUCCESSFUL,
     {"POWER D SET 4", "POWER S SET 4"}, PowerSystemSleeping3, PowerDeviceD3},
    {"old platform: no device IRP for the state it is in", true, false, nullptr,
     [](PDeviceExtension pdx) { pdx->DevicePower = PowerDeviceD3; }, IRP_MN_SET_POWER,
     SystemPowerState, PowerSystemSleeping3, STATUS_SUCCESS, {"POWER S SET 4"},
     PowerSystemSleeping3, PowerDeviceD3},
    {"old platform: waking in D0 already", true, false, nullptr,
     [](PDeviceExtension pdx) { pdx->SystemPower = PowerSystemSleeping1; }, IRP_MN_SET_POWER,
     SystemPowerState, PowerSystemWorking, STATUS_SUCCESS, {"POWER S SET 1"}, PowerSystemWorking,
     PowerDeviceD0},
    {"old platform: passed down from a worker after a raised-IRQL callback", true, true, nullptr,
     nullptr, IRP_MN_SET_POWER, SystemPowerState, PowerSystemSleeping3, STATUS_SUCCESS,
     {"POWER D SET 4", "POWER S SET 4"}, PowerSystemSleeping3, PowerDeviceD3, true},
    {"old platform: waking with a bus that answers at raised IRQL", true, true, nullptr,
     [](PDeviceExtension pdx) {
       pdx->SystemPower = PowerSystemSleeping3;
       pdx->DevicePower = PowerDeviceD3;
     },
     IRP_MN_SET_POWER, SystemPowerState, PowerSystemWorking, STATUS_SUCCESS,
     {"POWER S SET 1", "POWER D SET 1"}, PowerSystemWorking, PowerDeviceD0},
    {"new platform, bus answers at raised IRQL", false, true, nullptr, nullptr, IRP_MN_SET_POWER,
     SystemPowerState, PowerSystemHibernate, STATUS_SUCCESS, {"POWER D SET 4", "POWER S SET 5"},
     PowerSystemHibernate, PowerDeviceD3},
};

TEST_P(Power, FollowsTheRoadsOfTheMachine) {
  const PowerCase &c = kPowerCases[GetParam()];
  W().oldPlatform = c.old;
  kt::Player p = kt::StandardPlayer();
  p.asyncPower = c.async;
  if (c.player) c.player(p);
  Start(p);
  DEVICE_CAPABILITIES caps = {};
  caps.Size = sizeof caps;
  caps.Version = 1;
  ASSERT_EQ(STATUS_SUCCESS, W().Pnp(fdo, IRP_MN_QUERY_CAPABILITIES, &caps));
  // The starting states are written after the capabilities query so that the query cannot
  // overwrite them.
  if (c.before) c.before(pdx);
  size_t from = W().log.size();
  long started = W().startNextPower;
  Request *r = W().Power(fdo, c.minor, c.type, c.state);
  W().Run();
  ASSERT_TRUE(r->done) << c.what;
  EXPECT_EQ(c.status, r->status) << c.what;
  EXPECT_EQ(c.bus, LogFrom(from, "POWER")) << c.what;
  EXPECT_EQ(c.system, pdx->SystemPower) << c.what;
  EXPECT_EQ(c.device, pdx->DevicePower) << c.what;
  // Back at 1, the remove lock shows that every hold taken for the power IRPs was given back.
  EXPECT_EQ(1, pdx->RemoveLock.Count) << c.what << ": every hold given back";
  // startNextPower must grow by at least one for each power IRP the bus saw.
  EXPECT_GE(W().startNextPower - started, (long)c.bus.size()) << c.what;
  // Only a case whose IRP is passed down from a work item may have queued delayed work.
  bool delayed = std::find(W().workTypes.begin(), W().workTypes.end(), DelayedWorkQueue) !=
                 W().workTypes.end();
  EXPECT_EQ(c.viaWorker, delayed) << c.what;
  RemoveAll();
}

// The range covers every case in kPowerCases, however many there are.
INSTANTIATE_TEST_SUITE_P(Roads, Power,
                         ::testing::Range(0, (int)(sizeof kPowerCases / sizeof kPowerCases[0])));

TEST_F(Driver, ARefusedDeviceIrpFailsTheSystemIrp) {
  for (bool wake : {true, false}) {
    W().Reset();
    Start();
    if (wake) {
      pdx->SystemPower = PowerSystemSleeping3;
      pdx->DevicePower = PowerDeviceD3;
    }
    // Asking for the device IRP fails, in both directions. The system IRP must then fail with that
    // same status and give back its remove lock hold.
    W().poRequestStatus = STATUS_INSUFFICIENT_RESOURCES;
    Request *r = W().Power(fdo, IRP_MN_SET_POWER, SystemPowerState,
                           wake ? PowerSystemWorking : PowerSystemSleeping3);
    W().Run();
    EXPECT_EQ(STATUS_INSUFFICIENT_RESOURCES, r->status) << (wake ? "waking" : "sleeping");
    EXPECT_EQ(1, pdx->RemoveLock.Count);
    RemoveAll();
    EXPECT_EQ("", Faults());
  }
}

TEST_F(Driver, OtherPowerIrpsArePassedDown) {
  Start();
  size_t from = W().log.size();
  // Wait-wake and power sequence IRPs go straight to the bus, in order, and leave the device in
  // D0.
  Request *wake = W().Power(fdo, IRP_MN_WAIT_WAKE, SystemPowerState, PowerSystemSleeping3);
  Request *seq = W().Power(fdo, IRP_MN_POWER_SEQUENCE, SystemPowerState, 0);
  W().Run();
  EXPECT_TRUE(wake->done && seq->done);
  EXPECT_EQ((std::vector<std::string>{"POWER OTHER 0", "POWER OTHER 1"}), LogFrom(from, "POWER"));
  EXPECT_EQ(PowerDeviceD0, pdx->DevicePower);
  RemoveAll();
}

// ----------------------------------------------- allocation failure sweep

// The main scenarios, tolerant of any step failing: nothing may crash,
// leak or break a kernel rule, whichever allocation fails.
void Scenario(bool old) {
  // On the old platform the bus answers power IRPs later, so the power paths that wait for the bus
  // are taken too.
  W().oldPlatform = old;
  W().LoadDriver();
  kt::Player p = kt::StandardPlayer();
  p.asyncPower = old;
  PDEVICE_OBJECT pdo = W().Plug(p);
  // With allocation failures injected, AddDevice may fail. Then only the PDO remains, and
  // unplugging it must free everything.
  if (!NT_SUCCESS(W().AddDevice(pdo))) {
    W().Unplug(pdo);
    return;
  }
  PDEVICE_OBJECT fdo = W().Fdo(pdo);
  W().Write(fdo, Pattern(100));  // queued before start
  W().Pnp(fdo, IRP_MN_START_DEVICE);
  DEVICE_CAPABILITIES caps = {};
  caps.Size = sizeof caps;
  caps.Version = 1;
  W().Pnp(fdo, IRP_MN_QUERY_CAPABILITIES, &caps);
  W().InData(pdo).assign(7000, 5);
  // The read's pieces are short, then full, then failing, so the pipe recovery path runs as well.
  W().Script(pdo) = {{Piece::Short, 10}, {Piece::Full}, {Piece::Fail}};
  W().Read(fdo, 7000);
  W().Write(fdo, Pattern(9000));
  W().Ioctl(fdo, DWL_IOCTL_GET_CONFIG_DESCRIPTOR, 64);
  W().Ioctl(fdo, DWL_IOCTL_VENDOR_0A, 0);
  W().Run();
  W().Power(fdo, IRP_MN_SET_POWER, SystemPowerState, PowerSystemSleeping3);
  W().Run();
  W().Power(fdo, IRP_MN_SET_POWER, SystemPowerState, PowerSystemWorking);
  W().Run();
  W().Pnp(fdo, IRP_MN_QUERY_STOP_DEVICE);
  W().Pnp(fdo, IRP_MN_STOP_DEVICE);
  W().Pnp(fdo, IRP_MN_START_DEVICE);
  W().Write(fdo, Pattern(5000));
  W().Run();
  W().Pnp(fdo, IRP_MN_SURPRISE_REMOVAL);
  W().Pnp(fdo, IRP_MN_REMOVE_DEVICE);
  W().Run();
  // Every request must be finished by the end. Only finished ones are freed, so an unfinished
  // request is also left behind as a live block.
  for (Request *r : std::vector<Request *>(W().requests)) {
    EXPECT_TRUE(r->done);
    if (r->done) {
      W().Free(r);
    }
  }
  W().Unplug(pdo);
}

TEST_F(Driver, EveryAllocationFailingInTurn) {
  for (bool old : {false, true}) {
    long n = 0;
    for (;; ++n) {
      W().Reset();
      // Round n fails the nth allocation of the scenario. The sweep stops when the scenario ends
      // before reaching that allocation (nothing was injected), or at the first failed check.
      W().FailAllocation(n);
      Scenario(old);
      EXPECT_EQ(0u, W().LiveBlocks()) << "allocation " << n << " failed: "
                                      << ::testing::PrintToString(W().LiveBlockNames());
      EXPECT_EQ("", Faults()) << "allocation " << n << " failed";
      if (!W().injected || HasFailure()) break;
    }
    // More than 20 rounds shows the scenario made at least 21 allocations, each of which failed in
    // one round.
    EXPECT_GT(n, 20) << "the scenario makes allocations to fail";
  }
}

}  // namespace
