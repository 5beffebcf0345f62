// Dwellin under the test kernel: the power state machine, and every
// allocation failing in turn.
#include "driver_fixture.h"

namespace dwellin_test {
namespace {

// ----------------------------------------------------------------- power

struct PowerCase {
  // Printed with every failed expectation, so a broken row names itself.
  const char *what;
  // Copied into W().oldPlatform before Start; the old-platform rows expect no device IRP when the
  // device is already in the state it would ask for.
  bool old;
  // Sets the player's asyncPower, so the bus answers later on the test clock rather than inside
  // the call, which is the raised-IRQL answer the row names describe.
  bool async;
  // Optional tweak of the standard player before Start, such as the capability map or the status
  // the bus gives device IRPs.
  std::function<void(kt::Player &)> player;
  // Optional change to the device extension made just before the IRP is sent, so the IRP starts
  // from chosen states, for example S3 and D3 for a wake.
  std::function<void(PDeviceExtension)> before;
  UCHAR minor;
  POWER_STATE_TYPE type;
  ULONG state;
  // Expected final status of the power IRP, not of the device IRPs it causes.
  NTSTATUS status;
  // The power IRPs the bus saw and the device states the power manager was
  // told (PoSetPowerState), in order.
  std::vector<std::string> bus;
  SYSTEM_POWER_STATE system;     // afterwards
  DEVICE_POWER_STATE device;
  // When true the test expects exactly one work item, "system delayed"; otherwise it expects none.
  bool viaWorker = false;        // passed down from a work item
};

// Parameterised by an index into kPowerCases, so each row runs as its own test.
class Power : public Driver, public ::testing::WithParamInterface<int> {};

// The numbers in the log lines are the WDK enum values: D0 and S0 log as 1, D3 and S3 as 4, S1 as
// 2 and hibernate as 5. Going to sleep, the new D state is reported before the device and system
// IRPs reach the bus; waking runs the other way round.
const PowerCase kPowerCases[] = {
    {"system sleeps", false, false, nullptr, nullptr, IRP_MN_SET_POWER, SystemPowerState,
     PowerSystemSleeping3, STATUS_SUCCESS, {"POWER REPORTED D 4", "POWER D SET 4", "POWER S SET 4"},
     PowerSystemSleeping3, PowerDeviceD3},
    {"system wakes", false, false, nullptr,
     [](PDeviceExtension pdx) {
       // With these states, the SystemPowerState IRP to PowerSystemWorking is a wake from S3 and
       // D3.
       pdx->SystemPower = PowerSystemSleeping3;
       pdx->DevicePower = PowerDeviceD3;
     },
     IRP_MN_SET_POWER, SystemPowerState, PowerSystemWorking, STATUS_SUCCESS,
     {"POWER S SET 1", "POWER D SET 1", "POWER REPORTED D 1"}, PowerSystemWorking, PowerDeviceD0},
    {"waking asks for D0 whatever the capabilities say", false, false,
     [](kt::Player &p) { p.capsDeviceState[PowerSystemWorking] = PowerDeviceD2; },
     [](PDeviceExtension pdx) {
       // Waking from hibernate while the capability map pairs S0 with D2; the row still expects a
       // D0 device IRP.
       pdx->SystemPower = PowerSystemHibernate;
       pdx->DevicePower = PowerDeviceD3;
     },
     IRP_MN_SET_POWER, SystemPowerState, PowerSystemWorking, STATUS_SUCCESS,
     {"POWER S SET 1", "POWER D SET 1", "POWER REPORTED D 1"}, PowerSystemWorking, PowerDeviceD0},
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
     {"POWER REPORTED D 4", "POWER D SET 4", "POWER S SET 4"}, PowerSystemSleeping3, PowerDeviceD3},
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
     {"POWER REPORTED D 4", "POWER D SET 4", "POWER S SET 4"}, PowerSystemSleeping3, PowerDeviceD3,
     true},
    {"old platform: waking with a bus that answers at raised IRQL", true, true, nullptr,
     [](PDeviceExtension pdx) {
       // The same wake as the second row, but on the old platform with a bus that answers later.
       pdx->SystemPower = PowerSystemSleeping3;
       pdx->DevicePower = PowerDeviceD3;
     },
     IRP_MN_SET_POWER, SystemPowerState, PowerSystemWorking, STATUS_SUCCESS,
     {"POWER S SET 1", "POWER D SET 1", "POWER REPORTED D 1"}, PowerSystemWorking, PowerDeviceD0},
    {"new platform, bus answers at raised IRQL", false, true, nullptr, nullptr, IRP_MN_SET_POWER,
     SystemPowerState, PowerSystemHibernate, STATUS_SUCCESS,
     {"POWER REPORTED D 4", "POWER D SET 4", "POWER S SET 5"}, PowerSystemHibernate, PowerDeviceD3},
};

TEST_P(Power, FollowsTheRoadsOfTheMachine) {
  const PowerCase &c = kPowerCases[GetParam()];
  // Chosen before Start, like the player, so the whole run sees one platform.
  W().oldPlatform = c.old;
  kt::Player p = kt::StandardPlayer();
  p.asyncPower = c.async;
  if (c.player) c.player(p);
  Start(p);
  // Capabilities are queried before any power IRP and before the row's before hook.
  DEVICE_CAPABILITIES caps = {};
  caps.Size = sizeof caps;
  caps.Version = 1;
  ASSERT_EQ(STATUS_SUCCESS, W().Pnp(fdo, IRP_MN_QUERY_CAPABILITIES, &caps));
  // Applied last, so the power IRP starts from exactly the states the row sets.
  if (c.before) c.before(pdx);
  // Only log lines written after this mark are compared, so lines from start-up are left out.
  size_t from = W().log.size();
  Request *r = W().Power(fdo, c.minor, c.type, c.state);
  // Run keeps stepping until nothing is pending, so bus completions and work items the IRP queued
  // have all run.
  W().Run();
  // ASSERT rather than EXPECT: the checks after it read the status of a completed IRP.
  ASSERT_TRUE(r->done) << c.what;
  EXPECT_EQ(c.status, r->status) << c.what;
  EXPECT_EQ(c.bus, LogFrom(from, "POWER")) << c.what;
  EXPECT_EQ(c.system, pdx->SystemPower) << c.what;
  EXPECT_EQ(c.device, pdx->DevicePower) << c.what;
  // A count of 1 is taken as the lock with no IRP holding it, so a hold missed on any path shows
  // here.
  EXPECT_EQ(1, pdx->RemoveLock.Count) << c.what << ": every hold given back";
  EXPECT_EQ(c.viaWorker ? std::vector<std::string>{"system delayed"} : std::vector<std::string>{},
            W().workItems)
      << c.what;
  RemoveAll();
}

// The range is the table's row count, so a new row becomes a new test.
INSTANTIATE_TEST_SUITE_P(Roads, Power,
                         ::testing::Range(0, (int)(sizeof kPowerCases / sizeof kPowerCases[0])));

// Fails the device IRP request with poRequestStatus, both waking and sleeping, and expects the
// system IRP to carry that status.
TEST_F(Driver, ARefusedDeviceIrpFailsTheSystemIrp) {
  for (bool wake : {true, false}) {
    // Reset each pass, since both passes share the one world.
    W().Reset();
    Start();
    if (wake) {
      pdx->SystemPower = PowerSystemSleeping3;
      pdx->DevicePower = PowerDeviceD3;
    }
    // Set after Start, so only the power IRP below meets the failing request.
    W().poRequestStatus = STATUS_INSUFFICIENT_RESOURCES;
    Request *r = W().Power(fdo, IRP_MN_SET_POWER, SystemPowerState,
                           wake ? PowerSystemWorking : PowerSystemSleeping3);
    W().Run();
    EXPECT_EQ(STATUS_INSUFFICIENT_RESOURCES, r->status) << (wake ? "waking" : "sleeping");
    EXPECT_EQ(1, pdx->RemoveLock.Count);
    RemoveAll();
    // An empty fault list means no kernel rule was broken during the pass.
    EXPECT_EQ("", Faults());
  }
}

// Wait-wake and power-sequence IRPs go down untouched; their log lines carry the minor codes, 0
// and 1.
TEST_F(Driver, OtherPowerIrpsArePassedDown) {
  Start();
  size_t from = W().log.size();
  Request *wake = W().Power(fdo, IRP_MN_WAIT_WAKE, SystemPowerState, PowerSystemSleeping3);
  Request *seq = W().Power(fdo, IRP_MN_POWER_SEQUENCE, SystemPowerState, 0);
  W().Run();
  EXPECT_TRUE(wake->done && seq->done);
  EXPECT_EQ((std::vector<std::string>{"POWER OTHER 0", "POWER OTHER 1"}), LogFrom(from, "POWER"));
  EXPECT_EQ(PowerDeviceD0, pdx->DevicePower);
  RemoveAll();
}

TEST_F(Driver, APowerIrpOfAKindWaitsUntilTheOneBeforeIsDone) {
  // The power manager hands the driver the next power IRP of a kind once
  // the driver has started it, which it does as the IRP before completes:
  // until then that IRP decides the device's power state alone.
  struct Case {
    const char *what;
    POWER_STATE_TYPE type;
    // first and second are the target states of the two SET_POWER IRPs, which share one type.
    ULONG first, second;
    // beforeFirstDone is the log once both IRPs are sent but nothing has run; all is the log after
    // Run.
    std::vector<std::string> beforeFirstDone, all;
  };
  const Case cases[] = {
      {"device off, then on", DevicePowerState, PowerDeviceD3, PowerDeviceD0,
       {"POWER REPORTED D 4", "POWER D SET 4"},
       {"POWER REPORTED D 4", "POWER D SET 4", "POWER D SET 1", "POWER REPORTED D 1"}},
      {"system asleep, then awake", SystemPowerState, PowerSystemSleeping3, PowerSystemWorking,
       {"POWER REPORTED D 4", "POWER D SET 4"},
       {"POWER REPORTED D 4", "POWER D SET 4", "POWER S SET 4", "POWER S SET 1", "POWER D SET 1",
        "POWER REPORTED D 1"}},
  };
  for (const Case &c : cases) {
    W().Reset();
    kt::Player p = kt::StandardPlayer();
    p.asyncPower = true;  // the bus answers later
    Start(p);
    size_t from = W().log.size();
    // Both IRPs are sent before Run; with the bus answering later, the first cannot finish yet, so
    // only its early lines appear.
    Request *first = W().Power(fdo, IRP_MN_SET_POWER, c.type, c.first);
    Request *second = W().Power(fdo, IRP_MN_SET_POWER, c.type, c.second);
    EXPECT_EQ(c.beforeFirstDone, LogFrom(from, "POWER")) << c.what;
    EXPECT_FALSE(first->done) << c.what;
    // The test kernel marks the second IRP as held back until the driver started the next power
    // IRP.
    EXPECT_TRUE(second->waitedForItsTurn) << c.what << ": held back by the power manager";
    W().Run();
    ASSERT_TRUE(first->done && second->done) << c.what;
    EXPECT_EQ(STATUS_SUCCESS, first->status) << c.what;
    EXPECT_EQ(STATUS_SUCCESS, second->status) << c.what;
    // For the system row: S3 first logs "REPORTED D 4", "D SET 4" and "S SET 4"; the wake then
    // logs "S SET 1", "D SET 1" and "REPORTED D 1".
    EXPECT_EQ(c.all, LogFrom(from, "POWER")) << c.what;
    EXPECT_EQ(PowerSystemWorking, pdx->SystemPower) << c.what;
    EXPECT_EQ(PowerDeviceD0, pdx->DevicePower) << c.what;
    RemoveAll();
    EXPECT_EQ("", Faults()) << c.what;
  }
}

TEST_F(Driver, PowerIrpsRefusedDuringRemovalLetTheNextOneIn) {
  // The removal waits for the remove lock, which another processor's
  // dispatch routine holds; meanwhile the power manager sends power IRPs.
  // Each is refused, and lets the next of its kind reach the driver.
  Start();
  // Holding the lock here is the other processor's hold the comment above describes, so the
  // removal must wait for it.
  ASSERT_EQ(STATUS_SUCCESS, AcquireRemoveLock(&pdx->RemoveLock));
  std::vector<Request *> refused;
  // Queued with Later, not run here; the check inside shows it runs only after the removal has
  // begun.
  W().Later("power IRPs while the removal waits", [this, &refused] {
    EXPECT_TRUE(pdx->RemoveLock.Removing) << "the removal is under way";
    refused.push_back(W().Power(fdo, IRP_MN_SET_POWER, DevicePowerState, PowerDeviceD3));
    refused.push_back(W().Power(fdo, IRP_MN_QUERY_POWER, DevicePowerState, PowerDeviceD2));
    refused.push_back(W().Power(fdo, IRP_MN_SET_POWER, SystemPowerState, PowerSystemSleeping1));
    refused.push_back(W().Power(fdo, IRP_MN_SET_POWER, SystemPowerState, PowerSystemSleeping3));
    // Giving the hold back lets the waiting removal finish.
    ReleaseRemoveLock(&pdx->RemoveLock);
  });
  size_t from = W().log.size();
  EXPECT_EQ(STATUS_SUCCESS, W().Pnp(fdo, IRP_MN_REMOVE_DEVICE));
  // ASSERT, so the loop below never runs over a closure that did not run.
  ASSERT_EQ(4u, refused.size());
  for (Request *r : refused) {
    EXPECT_TRUE(r->done);
    // Both the completion status and the dispatch routine's return value must be
    // STATUS_DELETE_PENDING.
    EXPECT_EQ(STATUS_DELETE_PENDING, r->status);
    EXPECT_EQ(STATUS_DELETE_PENDING, r->returned);
  }
  EXPECT_TRUE(LogFrom(from, "POWER").empty()) << "none went down";
  // Iterates over a copy of the request list, so freeing cannot disturb the loop.
  for (Request *r : std::vector<Request *>(W().requests)) W().Free(r);
  W().Unplug(pdo);
  // Every pool block must be freed once the device is unplugged; on failure the names of the live
  // blocks are printed.
  EXPECT_EQ(0u, W().LiveBlocks()) << ::testing::PrintToString(W().LiveBlockNames());
}

// ----------------------------------------------- allocation failure sweep

// The main scenarios, tolerant of any step failing: nothing may crash,
// leak or break a kernel rule, whichever allocation fails.
void Scenario(bool old) {
  W().oldPlatform = old;
  W().LoadDriver();
  kt::Player p = kt::StandardPlayer();
  // The old platform runs with a bus that answers later, so the worker path is part of the sweep.
  p.asyncPower = old;
  PDEVICE_OBJECT pdo = W().Plug(p);
  // AddDevice can fail when the injected allocation falls inside it; then only the unplug is left
  // to do.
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
  W().PlayerSends(pdo, Bytes(7000, 5));
  // Scripted answers from the bus for the read: a short piece of 10 bytes, a full piece, then a
  // failure.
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
  // A stop and a restart with a write between, then a pull-out followed by surprise removal and
  // removal.
  W().Pnp(fdo, IRP_MN_QUERY_STOP_DEVICE);
  W().Pnp(fdo, IRP_MN_STOP_DEVICE);
  W().Pnp(fdo, IRP_MN_START_DEVICE);
  W().Write(fdo, Pattern(5000));
  W().Run();
  W().Read(fdo, 64);
  W().PullOut(pdo);
  W().Pnp(fdo, IRP_MN_SURPRISE_REMOVAL);
  W().Pnp(fdo, IRP_MN_REMOVE_DEVICE);
  W().Run();
  // Only completed requests are freed; a request left pending fails the expectation and stays for
  // Reset.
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
    // Each pass makes the n-th allocation fail, counting from 0, since TakeAllocation compares the
    // running count with failAt.
    for (;; ++n) {
      W().Reset();
      W().FailAllocation(n);
      Scenario(old);
      EXPECT_EQ(0u, W().LiveBlocks()) << "allocation " << n << " failed: "
                                      << ::testing::PrintToString(W().LiveBlockNames());
      EXPECT_EQ("", Faults()) << "allocation " << n << " failed";
      // The sweep ends once a pass made no injection, meaning it made n or fewer allocations and
      // every earlier one was failed, or at the first failure, so a fault is not repeated pass
      // after pass.
      if (!W().injected || HasFailure()) break;
    }
    // Guards against a sweep that ended early and tested almost nothing.
    EXPECT_GT(n, 20) << "the scenario makes allocations to fail";
  }
}

}  // namespace
}  // namespace dwellin_test
