// Dwellin under the test kernel: the driver entry, adding and starting
// devices, and the plug-and-play states.
#include "driver_fixture.h"

namespace dwellin_test {
namespace {

// ------------------------------------------------------ entry and devices

TEST_F(Driver, EntryNeedsDriverModel100) {
  // With noWdm set, loading must fail with STATUS_UNSUCCESSFUL and nothing else is checked; the
  // second load clears the flag and inspects the dispatch table and callbacks the entry fills in.
  W().noWdm = true;
  NTSTATUS status;
  W().LoadDriver(&status);
  EXPECT_EQ(STATUS_UNSUCCESSFUL, status);

  W().noWdm = false;
  PDRIVER_OBJECT drv = W().LoadDriver(&status);
  EXPECT_EQ(STATUS_SUCCESS, status);
  EXPECT_NE(nullptr, drv->DriverUnload);
  EXPECT_NE(nullptr, drv->DriverExtension->AddDevice);
  // Read and write share one dispatch routine, as do create and close, while PnP and power each
  // have their own; the unload routine is then called so the loaded driver does not outlive the
  // test.
  EXPECT_EQ(drv->MajorFunction[IRP_MJ_READ], drv->MajorFunction[IRP_MJ_WRITE]);
  EXPECT_EQ(drv->MajorFunction[IRP_MJ_CREATE], drv->MajorFunction[IRP_MJ_CLOSE]);
  EXPECT_NE(drv->MajorFunction[IRP_MJ_PNP], drv->MajorFunction[IRP_MJ_POWER]);
  drv->DriverUnload(drv);
}

TEST_F(Driver, AddDeviceCreatesTheNamedObjectAndInterface) {
  Add();
  std::u16string name = W().DeviceName(fdo);
  // find returning 0 means the name begins with the prefix, which the next line relies on when it
  // skips over it.
  ASSERT_EQ(0u, name.find(u"\\DosDevices\\Dwellin"));
  // 19 is the prefix length: one backslash, the 10 letters of DosDevices, another backslash and
  // the 7 of Dwellin, so what remains is the device's number, parsed by stoi.
  int first = std::stoi(std::string(name.begin() + 19, name.end()));

  EXPECT_EQ(FILE_DEVICE_UNKNOWN, fdo->DeviceType);
  EXPECT_TRUE(fdo->Flags & DO_DIRECT_IO);
  EXPECT_TRUE(fdo->Flags & DO_POWER_PAGABLE);
  EXPECT_FALSE(fdo->Flags & DO_DEVICE_INITIALIZING);
  EXPECT_EQ(2, fdo->StackSize);
  // The FDO sits directly on the PDO, which is both its lower device and its kept Pdo.
  EXPECT_EQ(pdo, pdx->LowerDeviceObject);
  EXPECT_EQ(pdo, pdx->Pdo);
  // A freshly added device is stopped, holds one reference on its remove lock and has its queue
  // stalled once; a successful start later brings the stall count to 0.
  EXPECT_EQ((ULONG)DEVICE_STOPPED, pdx->State);
  EXPECT_EQ(1, pdx->RemoveLock.Count);
  EXPECT_EQ(1, pdx->Queue.StallCount);
  // The add logs exactly one POWER entry, reporting D 1.
  EXPECT_EQ((std::vector<std::string>{"POWER REPORTED D 1"}), LogFrom(0, "POWER"));
  EXPECT_EQ(name, std::u16string(reinterpret_cast<char16_t *>(pdx->DeviceName.Buffer),
                                 pdx->DeviceName.Length / 2));
  // The interface link carries the class GUID; state 0 means registered but not enabled, and a
  // start later sets it to 1.
  EXPECT_NE(std::u16string::npos,
            W().InterfaceLink(pdo).find(u"{640a6544-5077-4ee4-884c-3c713514b23d}"));
  EXPECT_EQ(0, W().InterfaceState(pdo)) << "registered, not yet enabled";

  // The next player gets the next number, also after the first has gone.
  RemoveAll();
  // After RemoveAll the second player must get first + 1, so numbers keep counting up rather than
  // being reused when a device goes.
  PDEVICE_OBJECT pdo2 = W().Plug(kt::StandardPlayer());
  ASSERT_EQ(STATUS_SUCCESS, W().AddDevice(pdo2));
  std::u16string name2 = W().DeviceName(W().Fdo(pdo2));
  EXPECT_EQ(first + 1, std::stoi(std::string(name2.begin() + 19, name2.end())));
  // pdo and fdo are pointed at the new device so that RemoveAll tears it down.
  pdo = pdo2;
  fdo = W().Fdo(pdo2);
  RemoveAll();
}

TEST_F(Driver, AddDeviceFailuresLeaveNothingBehind) {
  struct Case {
    const char *what;
    bool attachFails;
    NTSTATUS registerStatus;
    NTSTATUS expected;
  };
  // Each case makes one step of AddDevice fail. A failed attach is reported as
  // STATUS_DEVICE_REMOVED, while a failed registration returns its own status unchanged.
  const Case cases[] = {
      {"attach fails", true, STATUS_SUCCESS, STATUS_DEVICE_REMOVED},
      {"interface registration fails", false, STATUS_INVALID_DEVICE_REQUEST,
       STATUS_INVALID_DEVICE_REQUEST},
  };
  // Each case starts from a reset and a fresh load, then requires that nothing stays attached to
  // the PDO, no allocated block outlives the unplug, and no fault was recorded.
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
    EXPECT_EQ("", Faults()) << c.what;
  }
}

TEST_F(Driver, CreateCloseAndInternalControl) {
  Add();
  // Create, cleanup and close complete at once with success and zero bytes.
  for (UCHAR major : {IRP_MJ_CREATE, IRP_MJ_CLEANUP, IRP_MJ_CLOSE}) {
    Request *r = W().Simple(fdo, major);
    EXPECT_TRUE(r->done);
    EXPECT_EQ(STATUS_SUCCESS, r->status);
    EXPECT_EQ(0u, r->information);
    W().Free(r);
  }
  // Internal control requests go to the bus unchanged, without the lock.
  ULONG bits = 0;
  // Custom lets the test fill the stack location by hand; Argument1 points at the ULONG into which
  // the bus writes the port status bits.
  Request *r = W().Custom(fdo, [&](PIRP, PIO_STACK_LOCATION s) {
    s->MajorFunction = IRP_MJ_INTERNAL_DEVICE_CONTROL;
    s->Parameters.DeviceIoControl.IoControlCode = IOCTL_INTERNAL_USB_GET_PORT_STATUS;
    s->Parameters.Others.Argument1 = &bits;
  });
  // Count still at 1 while the request is outstanding shows the dispatch took no reference on the
  // remove lock.
  EXPECT_EQ(1, pdx->RemoveLock.Count);
  W().Run();
  EXPECT_EQ(STATUS_SUCCESS, r->status);
  // Both the enabled and the connected bits come back from the bus, unchanged by the driver.
  EXPECT_EQ((ULONG)(USBD_PORT_ENABLED | USBD_PORT_CONNECTED), bits);
  EXPECT_TRUE(Logged("PORT_STATUS"));
  W().Free(r);
  RemoveAll();
}

// ----------------------------------------------------------------- start

TEST_F(Driver, StartConfiguresThePlayer) {
  Start();
  EXPECT_EQ((ULONG)DEVICE_WORKING, pdx->State);
  EXPECT_EQ(0, pdx->Queue.StallCount);
  EXPECT_EQ(1, W().InterfaceState(pdo));
  EXPECT_TRUE(W().Configured(pdo));
  // 4096 is both the size the driver set on the bus and the piece size it keeps; later tests see
  // writes split into pieces of this length.
  EXPECT_EQ(4096u, W().MaxTransferSet(pdo));
  EXPECT_EQ(4096u, pdx->MaxTransferSize);
  EXPECT_EQ(0x0409, pdx->LanguageId);
  EXPECT_EQ(0x1234, pdx->DeviceDescriptor.idVendor);
  // One debug line per string index in the device descriptor, in the order manufacturer, product,
  // serial number.
  const std::vector<std::string> lines = {
      "Zombay12 - Configuring device from Brindle Works\n",
      "Zombay12 - Product is Brindle Player\n",
      "Zombay12 - Serial number is 0042\n",
  };
  EXPECT_EQ(lines, W().debugLines);

  // A 32-byte buffer receives the standard player's whole configuration descriptor: a 9-byte
  // header, a 9-byte interface and two 7-byte endpoints.
  Request *r = W().Ioctl(fdo, DWL_IOCTL_GET_CONFIG_DESCRIPTOR, 32);
  EXPECT_EQ(STATUS_SUCCESS, r->status);
  EXPECT_EQ(32u, r->information);
  EXPECT_EQ(W().PlayerOf(pdo).config, r->buffer);
  W().Free(r);
  RemoveAll();
}

TEST_F(Driver, ConfigurationAndInterfaceNamesAreShown) {
  kt::Player p = kt::StandardPlayer();
  // Byte 6 of the header and byte 17, offset 8 of the interface that follows it, are set to string
  // indexes 4 and 5, which adds two lines after the usual three.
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

TEST_F(Driver, StringsThatCannotBeHadAreSkipped) {
  struct Case {
    const char *what;
    std::function<void(kt::Player &)> change;
    std::vector<std::string> lines;
  };
  const std::string product = "Zombay12 - Product is Brindle Player\n";
  // Bytes 14, 15 and 16 of the device descriptor hold the three string indexes, so zeroing them
  // drops every line. A string whose bLength is 1, or larger than what came back, is skipped like
  // a missing one. The language table is read as bLength, type, then 16-bit IDs: bLength 2 holds
  // no language, and one claiming 4 bytes with 3 returned is cut short, so no string is read at
  // all.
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
  // The start must succeed in every case, logging only the lines whose strings could be read, and
  // leave no fault behind.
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
  auto endpointsSwapped = [](kt::Player &p) {
    // Swapping bytes 18 to 24 with 25 to 31 exchanges the two 7-byte endpoint descriptors, so the
    // first endpoint is no longer the one the driver expects there.
    std::swap_ranges(p.config.begin() + 18, p.config.begin() + 25, p.config.begin() + 25);
  };
  // Bytes 22 and 23 are the first endpoint's wMaxPacketSize, here 0x0200, which is 512; byte 28 is
  // the second endpoint's bmAttributes, where 3 is interrupt. Descriptors of the wrong shape end
  // in STATUS_DEVICE_CONFIGURATION_ERROR, and lengths that do not add up end in
  // STATUS_DEVICE_DATA_ERROR. An endpoint of bLength 9 at offset 25 reaches 34, past wTotalLength
  // 32, and a wTotalLength of 30 ends inside the endpoint that runs to 32.
  const Case cases[] = {
      {"endpoints swapped", endpointsSwapped, STATUS_DEVICE_CONFIGURATION_ERROR},
      {"512-byte packets", [](kt::Player &p) { p.config[22] = 0, p.config[23] = 2; },
       STATUS_DEVICE_CONFIGURATION_ERROR},
      {"a third endpoint",
       [](kt::Player &p) {
         // Byte 13 is the interface's bNumEndpoints; a third 7-byte endpoint is appended, and
         // wTotalLength, byte 2, becomes the new size of 39, so the chain stays whole and only the
         // count is at fault.
         p.config[13] = 3;
         p.config.insert(p.config.end(), {7, 5, 0x81, 3, 8, 0, 10});
         p.config[2] = (uint8_t)p.config.size();
       },
       STATUS_DEVICE_CONFIGURATION_ERROR},
      {"interrupt instead of bulk", [](kt::Player &p) { p.config[28] = 3; },
       STATUS_DEVICE_CONFIGURATION_ERROR},
      {"no interface at all",
       [](kt::Player &p) {
         // The 9-byte header alone, with wTotalLength 9, is well formed but holds no interface.
         p.config.resize(9);
         p.config[2] = 9;
       },
       STATUS_DEVICE_CONFIGURATION_ERROR},
      {"endpoint of bLength 0", [](kt::Player &p) { p.config[18] = 0; }, STATUS_DEVICE_DATA_ERROR},
      // Chains that USBD, which follows every bLength, would walk out of.
      {"last endpoint running past wTotalLength", [](kt::Player &p) { p.config[25] = 9; },
       STATUS_DEVICE_DATA_ERROR},
      {"wTotalLength ending inside the last endpoint", [](kt::Player &p) { p.config[2] = 30; },
       STATUS_DEVICE_DATA_ERROR},
      {"a lone byte after the last endpoint",
       [](kt::Player &p) {
         p.config.push_back(7);
         // 33 covers the extra byte, and one byte is too short to be a descriptor.
         p.config[2] = 33;
       },
       STATUS_DEVICE_DATA_ERROR},
      {"last endpoint of 5 bytes",
       [](kt::Player &p) {
         // At 30 bytes with the last endpoint's bLength set to 5, the chain adds up (25 + 5 = 30),
         // but that endpoint is shorter than the 7 bytes it needs.
         p.config.resize(30);
         p.config[25] = 5;
         p.config[2] = 30;
       },
       STATUS_DEVICE_DATA_ERROR},
      {"interface of 4 bytes, the chain whole",
       [](kt::Player &p) {
         // Erasing bytes 13 to 17 leaves a 4-byte interface; bLength 4 and wTotalLength 27 (32 -
         // 5) keep the chain whole, so only the interface's size is at fault.
         p.config.erase(p.config.begin() + 13, p.config.begin() + 18);
         p.config[9] = 4;
         p.config[2] = 27;
       },
       STATUS_DEVICE_DATA_ERROR},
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
  // Each case queues a write on a freshly added device; the failed start must leave the device
  // stopped, the interface disabled and the write waiting in the stalled queue, and RemoveAll then
  // fails the write with STATUS_DELETE_PENDING.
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
    // Even with a 256-byte buffer, large enough for any case here, the descriptor request fails,
    // since no configuration came from the failed start.
    Request *config = W().Ioctl(fdo, DWL_IOCTL_GET_CONFIG_DESCRIPTOR, 256);
    EXPECT_EQ(STATUS_DEVICE_DATA_ERROR, config->status) << c.what;
    W().Free(config);
    RemoveAll();
    EXPECT_EQ(STATUS_DELETE_PENDING, queued->status) << c.what;
    EXPECT_EQ("", Faults()) << c.what;
  }
}

TEST_F(Driver, RequestsBeforeStartWaitForIt) {
  kt::Player bad = kt::StandardPlayer();
  bad.selectStatus = STATUS_UNSUCCESSFUL;
  Add(bad);
  Bytes data = Pattern(5000);
  Request *w = W().Write(fdo, data);
  // The write pends because the queue stays stalled until a start succeeds; the failed start
  // leaves it waiting, and only the second start lets all 5000 bytes out.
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

TEST_F(Driver, AnAbortThatMissesAPieceIsRepeated) {
  // A piece on its way down while the pipes are aborted reaches the bus
  // after the abort: the next abort ends it, and only then do the pipes
  // close.
  Start();
  // Hold keeps the first piece from completing, so it is still on the bus when the stop arrives.
  W().Script(pdo).push_back({Piece::Hold});
  Request *w = W().Write(fdo, Pattern(10));
  // The log then shows two rounds of aborts on both pipes, the held piece of 10 bytes completing
  // after them, the deselect, and PNP 4, the stop, passed down last.
  W().PlayerOf(pdo).abortsMissed = 2;
  size_t before = W().log.size();
  EXPECT_EQ(STATUS_SUCCESS, W().Pnp(fdo, IRP_MN_STOP_DEVICE));
  EXPECT_EQ(STATUS_CANCELLED, w->status);
  // Exactly one wait timed out, the one between the two rounds.
  EXPECT_EQ(1, W().timeouts);
  EXPECT_EQ((std::vector<std::string>{"ABORT_PIPE IN", "ABORT_PIPE OUT", "ABORT_PIPE IN",
                                      "ABORT_PIPE OUT", "BULK OUT 10", "DESELECT", "PNP 4"}),
            LogFrom(before));
  RemoveAll();
}

TEST_F(Driver, APieceThatMissesTheAbortSendsNoFurtherPiece) {
  // A long write whose piece on the bus misses the aborts completes in
  // full: the request sends nothing more and ends cancelled. Were it to go
  // on, every further piece would count as progress and the stop would
  // wait for the whole write.
  const size_t asked = 3u << 20;  // 768 pieces
  Start();
  Request *w = W().Write(fdo, Pattern(asked));
  // The piece on the bus misses the aborts and completes; the request must then end instead of
  // sending the remaining pieces.
  W().PlayerOf(pdo).abortsMissed = 2;
  EXPECT_EQ(STATUS_SUCCESS, W().Pnp(fdo, IRP_MN_STOP_DEVICE));
  EXPECT_TRUE(w->done);
  EXPECT_EQ(STATUS_CANCELLED, w->status);
  EXPECT_LT(w->information, asked);
  EXPECT_LT(W().OutData(pdo).size(), asked);
  // At most three transfers reach the bus, and no timeout shows that the first round of aborts
  // sufficed.
  EXPECT_LE(W().Transfers(pdo).size(), 3u) << "pieces sent after the abort";
  EXPECT_EQ(0, W().timeouts) << "the request ended without a further abort";
  EXPECT_TRUE(LogFrom(0, "RESET_PIPE").empty()) << "a cancelled request is not recovered";
  RemoveAll();
}

TEST_F(Driver, QueryStopThenStopKeepsQueuedRequests) {
  Start();
  EXPECT_EQ(STATUS_SUCCESS, W().Pnp(fdo, IRP_MN_QUERY_STOP_DEVICE));
  EXPECT_EQ((ULONG)DEVICE_STOP_PENDING, pdx->State);
  Request *w = W().Write(fdo, Pattern(10));
  EXPECT_EQ(STATUS_SUCCESS, W().Pnp(fdo, IRP_MN_STOP_DEVICE));
  EXPECT_EQ((ULONG)DEVICE_STOPPED, pdx->State);
  // The stop frees the kept configuration descriptor; the write queued after the query-stop
  // survives it and goes out after the next start.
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
  W().Script(pdo).push_back({Piece::Hold});
  Request *current = W().Write(fdo, Pattern(10));
  Request *waiting = W().Write(fdo, Pattern(20));
  size_t before = W().log.size();
  EXPECT_EQ(STATUS_SUCCESS, W().Pnp(fdo, IRP_MN_STOP_DEVICE));
  // Without a query-stop first, waiting requests are failed with STATUS_DELETE_PENDING, while
  // QueryStopThenStopKeepsQueuedRequests shows they are kept after a query.
  EXPECT_EQ(STATUS_DELETE_PENDING, waiting->status);
  // The current request is aborted and has ended before the pipes close.
  EXPECT_EQ(STATUS_CANCELLED, current->status);
  // The held piece ends after both pipes are aborted and before the deselect; PNP 4 is the stop
  // going down last.
  EXPECT_EQ((std::vector<std::string>{"ABORT_PIPE IN", "ABORT_PIPE OUT", "BULK OUT 10", "DESELECT",
                                      "PNP 4"}),
            LogFrom(before));
  EXPECT_TRUE(LogFrom(0, "RESET_PIPE").empty()) << "a cancelled piece is not recovered";
  EXPECT_EQ(1, pdx->Queue.StallCount) << "nothing starts on the unconfigured device";

  // New requests are refused until the next start, which must leave the
  // queue able to run (its stall count never goes below zero).
  Request *refused = W().Write(fdo, Pattern(5));
  // Between the stop and the next start, new requests are refused outright, not queued.
  EXPECT_EQ(STATUS_DELETE_PENDING, refused->status);
  EXPECT_EQ(STATUS_SUCCESS, W().Pnp(fdo, IRP_MN_START_DEVICE));
  // The start brings the stall count from 1 back to 0, not below it.
  EXPECT_EQ(0, pdx->Queue.StallCount);
  Request *after = W().Write(fdo, Pattern(30));
  W().Run();
  EXPECT_EQ(STATUS_SUCCESS, after->status);
  EXPECT_EQ(30u, after->information);
  // A query-stop and its cancel still balance.
  EXPECT_EQ(STATUS_SUCCESS, W().Pnp(fdo, IRP_MN_QUERY_STOP_DEVICE));
  // The query-stop raises the count from 0 to 1 and its cancel lowers it back.
  EXPECT_EQ(1, pdx->Queue.StallCount);
  EXPECT_EQ(STATUS_SUCCESS, W().Pnp(fdo, IRP_MN_CANCEL_STOP_DEVICE));
  EXPECT_EQ(0, pdx->Queue.StallCount);
  EXPECT_EQ((ULONG)DEVICE_WORKING, pdx->State);
  RemoveAll();
}

TEST_F(Driver, QueryStopWaitsForTheCurrentRequest) {
  kt::Player p = kt::StandardPlayer();
  Start(p);
  Request *w = W().Write(fdo, Pattern(9000));
  // The query-stop waits; the pieces finish while it waits, and only then
  // does it go down to the bus.
  size_t before = W().log.size();
  // The query-stop lets the write finish as 4096 + 4096 + 808 bytes, and only then is PNP 5, the
  // query-stop, passed down.
  EXPECT_EQ(STATUS_SUCCESS, W().Pnp(fdo, IRP_MN_QUERY_STOP_DEVICE));
  EXPECT_TRUE(w->done);
  EXPECT_EQ(9000u, w->information);
  EXPECT_EQ((std::vector<std::string>{"BULK OUT 4096", "BULK OUT 4096", "BULK OUT 808", "PNP 5"}),
            LogFrom(before));
  Request *later = W().Write(fdo, Pattern(1));
  W().Run();
  // A write sent after the query is held by the stall until the cancel releases it.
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
  EXPECT_EQ(1, pdx->Queue.StallCount);
  EXPECT_EQ(STATUS_SUCCESS, W().Pnp(fdo, IRP_MN_CANCEL_REMOVE_DEVICE));
  EXPECT_EQ((ULONG)DEVICE_STOPPED, pdx->State);
  EXPECT_EQ(1, pdx->Queue.StallCount);
  // While working: stalled, then restarted.
  EXPECT_EQ(STATUS_SUCCESS, W().Pnp(fdo, IRP_MN_START_DEVICE));
  EXPECT_EQ(STATUS_SUCCESS, W().Pnp(fdo, IRP_MN_QUERY_REMOVE_DEVICE));
  // While working, the query raises the stall count from 0 to 1, and the cancel restores both the
  // count and the working state.
  EXPECT_EQ(1, pdx->Queue.StallCount);
  EXPECT_EQ(STATUS_SUCCESS, W().Pnp(fdo, IRP_MN_CANCEL_REMOVE_DEVICE));
  EXPECT_EQ((ULONG)DEVICE_WORKING, pdx->State);
  EXPECT_EQ(0, pdx->Queue.StallCount);
  // A cancel that comes without a query is only passed down.
  EXPECT_EQ(STATUS_SUCCESS, W().Pnp(fdo, IRP_MN_CANCEL_REMOVE_DEVICE));
  EXPECT_EQ((ULONG)DEVICE_WORKING, pdx->State);
  RemoveAll();
}

TEST_F(Driver, QueryRemoveWithOpenHandlesOnTheOldPlatform) {
  W().oldPlatform = true;
  Start();
  // A reference count of 1 stands for an open handle; with oldPlatform set, the driver refuses the
  // query with STATUS_DEVICE_BUSY itself, stays working and sends nothing down.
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
  // A surprise removal comes after the player was pulled out, or for a
  // player that still answers (its device failed or was disabled). Either
  // way nothing is left in the pipes when the device is deconfigured.
  for (bool pulled : {true, false}) {
    W().Reset();
    Start();
    // Hold keeps the first read on the bus; after Run the second read waits in the queue behind
    // it.
    W().Script(pdo).push_back({Piece::Hold});
    Request *current = W().Read(fdo, 100);
    Request *waiting = W().Read(fdo, 100);
    W().Run();
    if (pulled) W().PullOut(pdo);
    size_t before = W().log.size();
    // In both cases the removal disables the interface, fails the waiting read and frees the kept
    // configuration descriptor.
    EXPECT_EQ(STATUS_SUCCESS, W().Pnp(fdo, IRP_MN_SURPRISE_REMOVAL));
    EXPECT_EQ((ULONG)DEVICE_SURPRISE_REMOVED, pdx->State);
    EXPECT_EQ(0, W().InterfaceState(pdo));
    EXPECT_EQ(STATUS_DELETE_PENDING, waiting->status);
    EXPECT_EQ(nullptr, pdx->ConfigDescriptor);
    if (pulled) {
      // The bus failed the read as the player went; its pipe's recovery
      // finds the player gone.
      EXPECT_EQ(STATUS_NO_SUCH_DEVICE, current->status);
      EXPECT_FALSE(W().Configured(pdo));
    } else {
      // The driver aborts its read before the pipes are closed.
      EXPECT_EQ(STATUS_CANCELLED, current->status);
      // The IN pipe is aborted first, which ends the held 100-byte read, then the OUT pipe, then
      // the deselect, and last PNP 23, the surprise removal.
      EXPECT_EQ((std::vector<std::string>{"ABORT_PIPE IN", "BULK IN 100", "ABORT_PIPE OUT",
                                          "DESELECT", "PNP 23"}),
                LogFrom(before));
    }
    Request *late = W().Write(fdo, Pattern(4));
    EXPECT_EQ(STATUS_DELETE_PENDING, late->status);
    before = W().log.size();
    RemoveAll();
    // The removal that follows a surprise removal must not deselect a second time.
    EXPECT_TRUE(LogFrom(before, "DESELECT").empty()) << "deconfigured once only";
    EXPECT_EQ("", Faults()) << (pulled ? "pulled out" : "still answering");
  }
}

TEST_F(Driver, RemovalWaitsForThePowerIrpItHolds) {
  // The player is pulled out and the power manager turns it off; the bus
  // has not answered yet when the removal comes. The removal waits for
  // that IRP before the device object goes (the kernel reports a device
  // detached or deleted while it holds an IRP).
  kt::Player p = kt::StandardPlayer();
  // With asyncPower the D3 request is not answered at once, so the driver still holds it when the
  // removal comes.
  p.asyncPower = true;
  Start(p);
  W().PullOut(pdo);
  EXPECT_EQ(STATUS_SUCCESS, W().Pnp(fdo, IRP_MN_SURPRISE_REMOVAL));
  Request *off = W().Power(fdo, IRP_MN_SET_POWER, DevicePowerState, PowerDeviceD3);
  EXPECT_FALSE(off->done);
  // The held power IRP is a second reference on the remove lock (1 becomes 2), and the removal
  // must wait for it to be released.
  EXPECT_EQ(2, pdx->RemoveLock.Count);
  EXPECT_EQ(STATUS_SUCCESS, W().Pnp(fdo, IRP_MN_REMOVE_DEVICE));
  // By the time the removal returns, the device object is gone and the power IRP has completed
  // with success.
  EXPECT_FALSE(W().Exists(fdo));
  ASSERT_TRUE(off->done);
  EXPECT_EQ(STATUS_SUCCESS, off->status);
  W().Free(off);
  W().Unplug(pdo);
  // LiveBlockNames is printed only on failure, to name whatever leaked.
  EXPECT_EQ(0u, W().LiveBlocks()) << ::testing::PrintToString(W().LiveBlockNames());
}

TEST_F(Driver, RemovalFailsQueuedReadsBeforeTheDeviceGoes) {
  Add();
  // The read waits in the stalled queue of a device that was added but never started; the removal
  // must complete it with STATUS_DELETE_PENDING and zero bytes before deleting the object.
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

TEST_F(Driver, CapabilitiesAreKept) {
  Add();
  DEVICE_CAPABILITIES caps = {};
  caps.Size = sizeof caps;
  // Version 1 is set because a record of version 0 is left as it is, as the end of this test
  // shows.
  caps.Version = 1;
  EXPECT_EQ(STATUS_SUCCESS, W().Pnp(fdo, IRP_MN_QUERY_CAPABILITIES, &caps));
  // The driver sets SurpriseRemovalOK on the way back and keeps a copy, which maps sleeping state
  // 3 to D3.
  EXPECT_TRUE(caps.SurpriseRemovalOK);
  EXPECT_TRUE(pdx->DeviceCaps.SurpriseRemovalOK);
  EXPECT_EQ(PowerDeviceD3, pdx->DeviceCaps.DeviceState[PowerSystemSleeping3]);
  // Each query is passed down and waited for; the bus answers at once. A
  // long run of them is no waiter stuck in a loop.
  for (int i = 0; i < 1200; ++i) {
    DEVICE_CAPABILITIES again = {};
    again.Size = sizeof again;
    again.Version = 1;
    // ASSERT stops at the first failing round and reports its index.
    ASSERT_EQ(STATUS_SUCCESS, W().Pnp(fdo, IRP_MN_QUERY_CAPABILITIES, &again)) << i;
    ASSERT_TRUE(again.SurpriseRemovalOK) << i;
  }
  // A record of version 0 is only passed down.
  DEVICE_CAPABILITIES old = {};
  old.Size = sizeof old;
  EXPECT_EQ(STATUS_SUCCESS, W().Pnp(fdo, IRP_MN_QUERY_CAPABILITIES, &old));
  EXPECT_FALSE(old.SurpriseRemovalOK);
  // Minor functions the driver does not handle go down unchanged.
  size_t before = W().log.size();
  W().Pnp(fdo, IRP_MN_QUERY_DEVICE_RELATIONS);
  W().Pnp(fdo, 0x18);
  // The log gives minor codes in decimal: 7 for IRP_MN_QUERY_DEVICE_RELATIONS and 24 for 0x18.
  EXPECT_EQ((std::vector<std::string>{"PNP 7", "PNP 24"}), LogFrom(before));
  RemoveAll();
}

// ------------------------------------------- requests the player never answers

TEST_F(Driver, QueryRemoveEndsAReadThePlayerNeverAnswers) {
  Start();
  Request *r = W().Read(fdo, 4096);
  W().Run();
  // After Run one read waits on the IN pipe, and the player never sends anything for it.
  ASSERT_EQ(1u, W().WaitingIn(pdo));
  size_t before = W().log.size();
  EXPECT_EQ(STATUS_SUCCESS, W().Pnp(fdo, IRP_MN_QUERY_REMOVE_DEVICE));
  // The read gets one grace period, which ends in a timeout; both pipes are then aborted, the read
  // ends cancelled, and no pipe is reset afterwards.
  EXPECT_EQ(1, W().timeouts) << "the read had its grace";
  ASSERT_TRUE(r->done);
  EXPECT_EQ(STATUS_CANCELLED, r->status);
  EXPECT_EQ((std::vector<std::string>{"ABORT_PIPE IN", "ABORT_PIPE OUT"}), LogFrom(before, "ABORT"));
  EXPECT_TRUE(LogFrom(before, "RESET_PIPE").empty());
  EXPECT_EQ((ULONG)DEVICE_REMOVE_PENDING, pdx->State);
  // The removal is cancelled: the pipes serve the next requests as before,
  // those longer than one piece to their ends.
  EXPECT_EQ(STATUS_SUCCESS, W().Pnp(fdo, IRP_MN_CANCEL_REMOVE_DEVICE));
  Request *next = W().Read(fdo, 4096);
  // 10 bytes arrive for a 4096-byte read, which completes with those 10.
  W().PlayerSends(pdo, Pattern(10));
  W().Run();
  EXPECT_EQ(STATUS_SUCCESS, next->status);
  EXPECT_EQ(10u, next->information);
  // A 9000-byte write and read each take three pieces, showing that both aborted pipes work again
  // after the cancel.
  Request *write = W().Write(fdo, Pattern(9000));
  Request *read = W().Read(fdo, 9000);
  W().PlayerSends(pdo, Pattern(9000, 3));
  W().Run();
  EXPECT_EQ(STATUS_SUCCESS, write->status);
  EXPECT_EQ(9000u, write->information);
  EXPECT_EQ(Pattern(9000), W().OutData(pdo));
  EXPECT_EQ(STATUS_SUCCESS, read->status);
  EXPECT_EQ(9000u, read->information);
  RemoveAll();
}

TEST_F(Driver, QueryRemoveLetsATransferUnderWayFinish) {
  Start();
  Request *w = W().Write(fdo, Pattern(9000));
  size_t before = W().log.size();
  EXPECT_EQ(STATUS_SUCCESS, W().Pnp(fdo, IRP_MN_QUERY_REMOVE_DEVICE));
  ASSERT_TRUE(w->done);
  EXPECT_EQ(STATUS_SUCCESS, w->status);
  EXPECT_EQ(9000u, w->information);
  EXPECT_EQ(0, W().timeouts);
  // No timeout and no abort: the write runs to its end and PNP 1, the query-remove, goes down
  // after its last piece.
  EXPECT_EQ((std::vector<std::string>{"BULK OUT 4096", "BULK OUT 4096", "BULK OUT 808", "PNP 1"}),
            LogFrom(before))
      << "the write ends before the query goes down";
  // A read that the player answers while the query waits is not cut off.
  EXPECT_EQ(STATUS_SUCCESS, W().Pnp(fdo, IRP_MN_CANCEL_REMOVE_DEVICE));
  Request *r = W().Read(fdo, 4096);
  W().Run();
  // Later makes the player answer while the query waits, so the read completes with 30 bytes
  // before PNP 1 goes down.
  W().Later("the player answers", [this] { W().PlayerSends(pdo, Pattern(30)); });
  size_t query = W().log.size();
  EXPECT_EQ(STATUS_SUCCESS, W().Pnp(fdo, IRP_MN_QUERY_REMOVE_DEVICE));
  EXPECT_EQ(STATUS_SUCCESS, r->status);
  EXPECT_EQ(30u, r->information);
  EXPECT_EQ((std::vector<std::string>{"BULK IN 4096", "PNP 1"}), LogFrom(query));
  EXPECT_TRUE(LogFrom(before, "ABORT").empty());
  RemoveAll();
}

TEST_F(Driver, TheRemovalGraceCountsFromTheLastPiece) {
  // Kernel time is counted in 100-nanosecond units, so 10,000,000 is one second.
  constexpr LONGLONG kSecond = 10000000;
  constexpr ULONG kBig = 3 << 20;  // about 2.6 s at full speed
  Start();
  // A long write that keeps moving is not cut off, however long it takes.
  Request *w = W().Write(fdo, Pattern(kBig));
  size_t before = W().log.size();
  EXPECT_EQ(STATUS_SUCCESS, W().Pnp(fdo, IRP_MN_QUERY_REMOVE_DEVICE));
  ASSERT_TRUE(w->done);
  EXPECT_EQ(STATUS_SUCCESS, w->status);
  EXPECT_EQ(kBig, w->information);
  // The clock passed 2 s during the write, longer than the grace, yet no timeout occurred because
  // pieces kept completing.
  EXPECT_GT(W().now, 2 * kSecond);
  EXPECT_EQ(0, W().timeouts);
  EXPECT_TRUE(LogFrom(before, "ABORT").empty());

  // One that stops moving is cut 2 s after its last piece, not 2 s after
  // the query.
  EXPECT_EQ(STATUS_SUCCESS, W().Pnp(fdo, IRP_MN_CANCEL_REMOVE_DEVICE));
  W().Transfers(pdo).clear();
  // 700 ordinary pieces and then a Hold: pieces 0 to 699 complete and piece 700 hangs.
  W().Script(pdo).assign(700, Piece{});
  W().Script(pdo).push_back({Piece::Hold});
  Request *stuck = W().Write(fdo, Pattern(kBig));
  EXPECT_EQ(STATUS_SUCCESS, W().Pnp(fdo, IRP_MN_QUERY_REMOVE_DEVICE));
  ASSERT_TRUE(stuck->done);
  EXPECT_EQ(STATUS_CANCELLED, stuck->status);
  const auto &pieces = W().Transfers(pdo);
  // 701 transfers: the 700 that completed plus the held one.
  ASSERT_EQ(701u, pieces.size()) << "every piece that moved went down";
  EXPECT_EQ(STATUS_SUCCESS, pieces[699].status);
  EXPECT_EQ(STATUS_CANCELLED, pieces[700].status);
  // The held piece was cancelled exactly 2 s after piece 699 ended, so the grace runs from the
  // last piece and not from the query.
  EXPECT_EQ(2 * kSecond, pieces[700].time - pieces[699].time);
  RemoveAll();
}

TEST_F(Driver, QueryStopWaitsForAReadUntilItEnds) {
  // The query-stop waits as long as the read lasts: until its caller
  // cancels it, or the player is pulled out and the bus fails it.
  for (bool pulled : {false, true}) {
    W().Reset();
    Start();
    Request *r = W().Read(fdo, 4096);
    Request *queued = W().Write(fdo, Pattern(8));
    W().Run();
    // Later ends the read while the query-stop waits, either by pulling the player out or by the
    // caller cancelling.
    if (pulled)
      W().Later("the player is pulled out", [this] { W().PullOut(pdo); });
    else
      W().Later("the caller cancels", [r] { W().Cancel(r); });
    size_t before = W().log.size();
    EXPECT_EQ(STATUS_SUCCESS, W().Pnp(fdo, IRP_MN_QUERY_STOP_DEVICE));
    // The read ended (and its pipe was seen to) before the query went down.
    std::vector<std::string> seen = LogFrom(before);
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ("BULK IN 4096", seen.front());
    EXPECT_EQ("PNP 5", seen.back());
    EXPECT_EQ(1, std::count(seen.begin(), seen.end(), "PNP 5"));
    EXPECT_EQ((ULONG)DEVICE_STOP_PENDING, pdx->State);
    // No timeout: unlike the query-remove, the query-stop gives no grace and simply waits.
    EXPECT_EQ(0, W().timeouts);
    ASSERT_TRUE(r->done);
    EXPECT_EQ(pulled ? STATUS_NO_SUCH_DEVICE : STATUS_CANCELLED, r->status);
    EXPECT_FALSE(queued->done) << "stalled behind the query-stop";
    // After a pull-out, the surprise removal fails the stalled write; after a cancel, the
    // cancel-stop lets it run.
    if (pulled) {
      EXPECT_EQ(STATUS_SUCCESS, W().Pnp(fdo, IRP_MN_SURPRISE_REMOVAL));
      EXPECT_EQ(STATUS_DELETE_PENDING, queued->status);
    } else {
      EXPECT_EQ(STATUS_SUCCESS, W().Pnp(fdo, IRP_MN_CANCEL_STOP_DEVICE));
      W().Run();
      EXPECT_EQ(STATUS_SUCCESS, queued->status);
    }
    RemoveAll();
    EXPECT_EQ("", Faults()) << (pulled ? "pulled out" : "cancelled");
  }
}

TEST_F(Driver, APlayerPulledOutFailsTheReadsInFlight) {
  Start();
  Request *r = W().Read(fdo, 4096);
  Request *next = W().Read(fdo, 64);
  W().Run();
  W().PullOut(pdo);
  // The in-flight read fails with STATUS_NO_SUCH_DEVICE, and the next queued read starts and fails
  // the same way on the bus; only after the surprise removal are new reads refused with
  // STATUS_DELETE_PENDING.
  W().Run();
  ASSERT_TRUE(r->done);
  EXPECT_EQ(STATUS_NO_SUCH_DEVICE, r->status);
  ASSERT_TRUE(next->done) << "the next read starts, and fails on the bus";
  EXPECT_EQ(STATUS_NO_SUCH_DEVICE, next->status);
  EXPECT_EQ(STATUS_SUCCESS, W().Pnp(fdo, IRP_MN_SURPRISE_REMOVAL));
  Request *late = W().Read(fdo, 64);
  EXPECT_EQ(STATUS_DELETE_PENDING, late->status);
  RemoveAll();
}

// ------------------------------------------------------ stop and failed start

TEST_F(Driver, AFailedStartAfterAStopQueuesNewRequests) {
  Start();
  EXPECT_EQ(STATUS_SUCCESS, W().Pnp(fdo, IRP_MN_STOP_DEVICE));
  W().PlayerOf(pdo).selectStatus = STATUS_DEVICE_NOT_CONNECTED;
  // The failed start leaves the device stopped with its queue stalled, and requests sent now wait
  // there instead of being refused as they are right after a stop.
  EXPECT_EQ(STATUS_DEVICE_NOT_CONNECTED, W().Pnp(fdo, IRP_MN_START_DEVICE));
  EXPECT_EQ((ULONG)DEVICE_STOPPED, pdx->State);
  Bytes data = Pattern(300);
  Request *w = W().Write(fdo, data);
  Request *r = W().Read(fdo, 64);
  W().Run();
  EXPECT_FALSE(w->done) << "queued, not refused";
  EXPECT_FALSE(r->done) << "queued, not refused";
  EXPECT_TRUE(W().Transfers(pdo).empty()) << "nothing reaches the unconfigured device";
  // The queued read has a cancel routine, so its caller can still cancel it while it waits.
  EXPECT_NE(nullptr, r->irp->CancelRoutine) << "waiting requests can be cancelled";
  // The next start that succeeds runs them.
  W().PlayerOf(pdo).selectStatus = STATUS_SUCCESS;
  EXPECT_EQ(STATUS_SUCCESS, W().Pnp(fdo, IRP_MN_START_DEVICE));
  W().PlayerSends(pdo, Pattern(20));
  W().Run();
  EXPECT_EQ(STATUS_SUCCESS, w->status);
  EXPECT_EQ(data, W().OutData(pdo));
  EXPECT_EQ(STATUS_SUCCESS, r->status);
  EXPECT_EQ(20u, r->information);
  // The stall count is 0 after the successful start, so the failed one left it no higher than a
  // plain stop does.
  EXPECT_EQ(0, pdx->Queue.StallCount);
  RemoveAll();
}

// ------------------------------------------------------------ management

TEST_F(Driver, ManagementRequestsArePassedDown) {
  Add();
  size_t before = W().log.size();
  // WMI 0 is IRP_MN_QUERY_ALL_DATA passed down, and the bus's STATUS_NOT_SUPPORTED comes back
  // unchanged.
  Request *r = W().Simple(fdo, IRP_MJ_SYSTEM_CONTROL, IRP_MN_QUERY_ALL_DATA);
  ASSERT_TRUE(r->done);
  EXPECT_EQ((std::vector<std::string>{"WMI 0"}), LogFrom(before));
  EXPECT_EQ(STATUS_NOT_SUPPORTED, r->status) << "as the bus answered";
  // The count back at 1 shows the lock was taken and released again.
  EXPECT_EQ(1, pdx->RemoveLock.Count);
  W().Free(r);
  // Once the removal has begun, they are refused.
  pdx->RemoveLock.Removing = TRUE;
  r = W().Simple(fdo, IRP_MJ_SYSTEM_CONTROL, IRP_MN_QUERY_ALL_DATA);
  EXPECT_EQ(STATUS_DELETE_PENDING, r->status);
  EXPECT_EQ((std::vector<std::string>{"WMI 0"}), LogFrom(before));
  // Removing is cleared so that RemoveAll can run the real removal.
  pdx->RemoveLock.Removing = FALSE;
  RemoveAll();
}

}  // namespace
}  // namespace dwellin_test
