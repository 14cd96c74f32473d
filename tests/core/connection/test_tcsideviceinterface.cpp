/*
 * Runs reads and writes of the device interfaces through a real ProtocolInterfaceTCSI onto a
 * scripted link. A test first scripts the requests it expects and their answers, then calls the
 * device and compares results, collected data, progress values, delays and counters. Script order
 * is part of the expectation, because packet ids are counted along with the scripted requests. The
 * tests move from the memory map and the checks before a transfer to frame sizes, repeats after
 * errors, cancellation, the collected status word and flash bursts with their locking.
 */
#include "connection/memoryspace.h"
#include "connection/protocolinterfacetcsi.h"
#include "connection/resultdeviceinfo.h"
#include "connection/tcsideviceinterfacebase.h"
#include "connection/tcsipacket.h"
#include "properties/logging.h"
#include "properties/progress.h"
#include "support/scripteddatalink.h"
#include "support/testmemoryspace.h"

#include "core/properties/logcapture.h"

#include <gtest/gtest.h>

#include <future>
#include <numeric>
#include <shared_mutex>
#include <thread>

namespace ZAST_UNITY_ID {

using namespace std::chrono_literals;
using core::connection::AddressRange;
using core::connection::getDeviceInfoCode;
using core::connection::ProtocolInterfaceTCSI;
using core::connection::Status;
using core::connection::TCSIPacket;
using testsupport::Bytes;
using testsupport::pattern;
using testsupport::ScriptedDataLink;
using testsupport::TestDeviceInterface;
using testsupport::TestFlashDeviceInterface;
using testsupport::TestMemoryDescriptor;
using testsupport::TestMemorySpace;
using testsupport::TestMemoryType;
using PacketStatus = TCSIPacket::Status;

// With this device type the test map has its five generic regions; with std::nullopt it has two.
const core::DeviceType DEVICE = core::DeviceType::createDeviceType();

// These are the codes that failRequest takes and infoCode returns.
constexpr std::uint32_t NO_CONNECTION = 0;
constexpr std::uint32_t NO_RESPONSE = 1;
constexpr std::uint32_t TRANSMISSION_FAILED = 2;
constexpr std::uint32_t DEVICE_IS_BUSY = 3;
constexpr std::uint32_t ACCESS_DENIED = 4;
constexpr std::uint32_t USER_CANCELLED = 7;

constexpr std::uint32_t FLASH = 0x20000000;
constexpr std::uint32_t BLOCKS = 0x10000000;

// Copies count bytes starting at from. There is no range check, so from + count must not exceed
// the size of bytes.
Bytes slice(const Bytes& bytes, std::size_t from, std::size_t count) {
    return Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(from),
                 bytes.begin() + static_cast<std::ptrdiff_t>(from + count));
}

// Empty when the result has no specific info or one that is not a ResultDeviceInfo.
std::optional<std::uint32_t> infoCode(const core::Result& result) {
    return getDeviceInfoCode(result.getSpecificInfo());
}

// A progress task whose advances are recorded; it cancels itself once its value reaches cancelAt.
class ObservedTask {
public:
    explicit ObservedTask(int total, std::optional<int> cancelAt = std::nullopt) : m_cancelAt(cancelAt) {
        m_connection = m_notifier->taskAdvancedSignal.connect([this](int value, const std::string&, const int&, bool) {
            // The value is recorded before the cancel check, so the advance that triggers the
            // cancellation is still in the list.
            values.push_back(value);
            if (m_cancelAt && value >= *m_cancelAt) {
                cancel();
            }
        });
        // The member task is declared before m_controller, so it starts out empty and is assigned
        // here, when the controller exists.
        task = m_controller.createTaskBound("transfer", total, true);
    }
    void cancel() { m_notifier->cancelProgress(); }

    core::ProgressTask task;
    std::vector<int> values;

private:
    std::shared_ptr<core::ProgressNotifier> m_notifier = core::ProgressNotifier::createProgressNotifier();
    core::ProgressController m_controller = m_notifier->getOrCreateProgressController();
    std::optional<int> m_cancelAt;
    // Declared last and therefore destroyed first: the slot, which captures this, is disconnected
    // before values goes away.
    boost::signals2::scoped_connection m_connection;
};

// The engine over a scripted link, with the device interface of the test map; every exchange is
// scripted to the byte, packet ids included.
class ScriptedDevice : public ::testing::Test {
protected:
    void SetUp() override {
        logging::initLogging(nullptr);
        logging::setChannelFilter(std::string(logging::CORE_CONNECTION_CHANNEL_NAME), logging::SEVERITY_NONE);
        engine->setDataLinkInterface(link);
        device.setMemorySpace(TestMemorySpace::getDeviceSpace(DEVICE));
        // Replaces the real waiting, so that busy delays cost no time and can be counted and
        // compared.
        device.setBusySleeper([this](const std::chrono::nanoseconds& delay) { sleeps.push_back(delay); });
    }
    void TearDown() override {
        // Some tests raise the filter to DEBUG; this silences the channel again for the next test.
        logging::setChannelFilter(std::string(logging::CORE_CONNECTION_CHANNEL_NAME), logging::SEVERITY_NONE);
        // Steps left over mean that the device sent fewer requests than the test scripted.
        EXPECT_EQ(link->getPendingSteps(), 0U) << "script not used up";
    }

    // Mirrors the engine's packet ids, which have four bits: 1, 2, ... 15, then (15 + 1) & 0x0F =
    // 0. It has to be called once per request and in sending order, or all later scripted packets
    // carry the wrong id.
    std::uint8_t takeId() {
        const auto id = m_nextId;
        m_nextId = static_cast<std::uint8_t>((m_nextId + 1) & 0x0F);
        return id;
    }
    void exchange(const TCSIPacket& request, const TCSIPacket& answer) {
        link->expectRequest(request.getPacketData());
        link->respond(answer.getPacketData());
    }
    // The length of the answer is also the size requested. It is narrowed to one byte, so an
    // answer may have 255 bytes at most.
    void expectRead(std::uint32_t address, const Bytes& answer) {
        const auto id = takeId();
        exchange(TCSIPacket::createReadRequest(id, address, static_cast<std::uint8_t>(answer.size())),
                 TCSIPacket::createOkResponse(id, address, answer));
    }
    void expectReadAnswered(std::uint32_t address, std::uint8_t size, PacketStatus status) {
        const auto id = takeId();
        exchange(TCSIPacket::createReadRequest(id, address, size), TCSIPacket::createErrorResponse(id, address, status));
    }
    // Without a status the write is acknowledged by an OK response with no data; with one it gets
    // an error response under the same id and address.
    void expectWrite(std::uint32_t address, const Bytes& data, std::optional<PacketStatus> status = std::nullopt) {
        const auto id = takeId();
        exchange(TCSIPacket::createWriteRequest(id, address, data),
                 status ? TCSIPacket::createErrorResponse(id, address, *status)
                        : TCSIPacket::createOkResponse(id, address, {}));
    }
    // The count is in words of 4 bytes, not in bytes: a burst of 16 bytes is announced with 4.
    void expectBurstStart(std::uint32_t address, std::uint32_t count) {
        const auto id = takeId();
        exchange(TCSIPacket::createFlashBurstStartRequest(id, address, count),
                 TCSIPacket::createOkResponse(id, address, {}));
    }
    void expectBurstEnd(std::uint32_t address, std::optional<PacketStatus> status = std::nullopt) {
        const auto id = takeId();
        exchange(TCSIPacket::createFlashBurstEndRequest(id, address),
                 status ? TCSIPacket::createErrorResponse(id, address, *status)
                        : TCSIPacket::createOkResponse(id, address, {}));
    }
    // The request goes out, and writing it fails with an info of the code: no sleeping in the engine.
    void failRequest(std::uint32_t code) {
        // A request that fails on the link has used up its id all the same, so the id is taken and
        // dropped to keep the following ones in step.
        takeId();
        link->failWrite(code);
    }
    // Frames of the given size for the data at the address.
    void expectReadFrames(std::uint32_t address, const Bytes& data, std::size_t frame) {
        // The last frame carries what is left: 600 bytes in frames of 248 become 248, 248 and 104.
        for (std::size_t at = 0; at < data.size(); at += frame) {
            expectRead(static_cast<std::uint32_t>(address + at), slice(data, at, std::min(frame, data.size() - at)));
        }
    }
    void expectWriteFrames(std::uint32_t address, const Bytes& data, std::size_t frame) {
        for (std::size_t at = 0; at < data.size(); at += frame) {
            expectWrite(static_cast<std::uint32_t>(address + at), slice(data, at, std::min(frame, data.size() - at)));
        }
    }

    // Shared by engine and device, so both count into the same statistics. It must stay declared
    // before them, as their initialisers use it.
    std::shared_ptr<Status> status = std::make_shared<Status>();
    std::shared_ptr<ProtocolInterfaceTCSI> engine = std::make_shared<ProtocolInterfaceTCSI>(status);
    std::shared_ptr<ScriptedDataLink> link = std::make_shared<ScriptedDataLink>();
    TestFlashDeviceInterface device{engine, status, TestMemorySpace::STATUS_WORD};
    std::vector<std::chrono::nanoseconds> sleeps;

private:
    // The first id a new engine sends. Each test has its own fixture, so engine and script start
    // together.
    std::uint8_t m_nextId = 1;
};

// --- The memory map contract

struct MissingDeviceSpace {
    // Offers the lookup and the conversion but no getDeviceSpace, so the concept has to refuse it.
    // Declarations suffice, since nothing calls them.
    core::ValueResult<TestMemoryDescriptor> getMemoryDescriptor(const AddressRange&) const;
    core::connection::MemorySpace toCommonMemorySpace() const;
};
struct NoDataSizes {
    // Has a range and a type but no minimum and maximum data size, without which no frame size
    // could be worked out.
    AddressRange range;
    TestMemoryType memoryType;
};

TEST(TcsiMemoryMap, TheContractOfAModelMap) {
    static_assert(core::connection::TcsiMemoryMap<TestMemorySpace, TestMemoryDescriptor>);
    // The common types that a model map converts to do not meet the contract themselves.
    static_assert(!core::connection::TcsiMemoryMap<core::connection::MemorySpace, core::connection::MemoryDescriptor>);
    static_assert(!core::connection::TcsiMemoryMap<MissingDeviceSpace, TestMemoryDescriptor>);
    static_assert(!core::connection::TcsiMemoryDescriptor<NoDataSizes>);

    const auto identify = TestMemorySpace::getDeviceSpace(std::nullopt);
    // Without a device type the map is reduced to what is needed to identify one, the status word
    // included.
    ASSERT_EQ(identify.getMemoryDescriptors().size(), 2U);
    EXPECT_TRUE(identify.getMemoryDescriptor(TestMemorySpace::STATUS_WORD).isOk());
    EXPECT_EQ(identify.getMemoryDescriptor({0x10, 0x13}).getDetailErrorMessage(), "range: [0x00000010 - 0x00000013]");

    const auto common = TestMemorySpace::getDeviceSpace(DEVICE).toCommonMemorySpace();
    std::vector<std::uint32_t> types;
    for (const auto& descriptor : common.getMemoryDescriptors()) {
        types.push_back(descriptor.memoryType);
    }
    // The numbers stand in region order, so equal types may be apart; the flash region comes last
    // with type 2.
    EXPECT_EQ(types, (std::vector<std::uint32_t>{0, 1, 0, 3, 2}));
    EXPECT_EQ(common.getMemoryDescriptors().back(),
              (core::connection::MemoryDescriptor{TestMemorySpace::FLASH, 2, 4, 252}));
}

TEST_F(ScriptedDevice, TheOwnerReachesMapEngineStatusAndLock) {
    EXPECT_EQ(TestDeviceInterface::TIMEOUT_DEFAULT, 1s);
    EXPECT_EQ(TestDeviceInterface::BUSY_DEVICE_DELAY, 500ms);
    EXPECT_EQ(TestDeviceInterface::READ_ERROR, "Read error!");
    EXPECT_EQ(TestDeviceInterface::WRITE_ERROR, "Write error!");
    EXPECT_EQ(TestFlashDeviceInterface::TIMEOUT_WRITING_FLASH, 5s);

    const TestDeviceInterface fresh(engine, status, TestMemorySpace::STATUS_WORD);
    EXPECT_EQ(fresh.getDeviceEndianity(), core::connection::IDeviceInterface::DeviceEndianity::LITTLE);
    // A new interface starts with the map for an unknown device and keeps it until setMemorySpace
    // is called, as SetUp does for the fixture's device.
    EXPECT_EQ(fresh.getMemorySpace().getMemoryDescriptors(),
              TestMemorySpace::getDeviceSpace(std::nullopt).getMemoryDescriptors());
    EXPECT_EQ(fresh.getProtocolInterface(), engine);
    EXPECT_EQ(fresh.getStatus(), status);
    EXPECT_EQ(fresh.getStatusWordRange(), TestMemorySpace::STATUS_WORD);
    EXPECT_EQ(device.getMemorySpace().getMemoryDescriptors(), TestMemorySpace::genericRegions());
    // Compiles only if the mutex is reachable from outside and can be held exclusively.
    std::unique_lock lock(device.getTransferMutex());
}

// --- Checks

TEST_F(ScriptedDevice, ChecksRunInOrderAndSendNothing) {
    struct Case {
        std::uint32_t address;
        std::optional<unsigned long> size;
        std::string detail;
    };
    // Several cases break more than one rule, which pins the order of the checks: size zero,
    // overflow, region, alignment of the address, alignment of the size. 0xFFFFFFFF with size 0
    // reports the size though the address is in no usable place, and 0x0E with size 10 reports the
    // address though 10 is no multiple of 4 either. Four bytes from 0xFFFFFFFE would end at
    // 0x100000001, beyond 32 bits. Without a size the range is the single address.
    const std::vector<Case> cases{
        {0x0C, 0, "Data size = 0"},
        {0xFFFFFFFF, 0, "Data size = 0"},
        {0xFFFFFFFE, 4, "Memory overflow"},
        {0x00005000, 4, "range: [0x00005000 - 0x00005003]"},
        {0x00005000, std::nullopt, "range: [0x00005000 - 0x00005000]"},
        // from one region into the touching next
        {0x00000FFC, 8, "range: [0x00000FFC - 0x00001003]"},
        {0x0000000E, 4, "Invalid alignment - address: 0x0000000E (must be multiple of 4)"},
        {0x0000000E, 10, "Invalid alignment - address: 0x0000000E (must be multiple of 4)"},
        {0x0000000E, std::nullopt, "Invalid alignment - address: 0x0000000E (must be multiple of 4)"},
        {0x0000000C, 10, "Invalid alignment - size: 10 (must be multiple of 4)"},
        {BLOCKS + 4, 8, "Invalid alignment - address: 0x10000004 (must be multiple of 8)"},
        {BLOCKS, 12, "Invalid alignment - size: 12 (must be multiple of 8)"},
    };
    for (const auto& c : cases) {
        // The caller supplies the general message and the check supplies the detail, so the same
        // detail must appear under both.
        for (const auto* general : {&TestDeviceInterface::READ_ERROR, &TestDeviceInterface::WRITE_ERROR}) {
            const auto checked = device.getMemoryDescriptorWithChecks(c.address, c.size, *general);
            EXPECT_EQ(core::VoidResult::createFromError(checked), core::VoidResult::createError(*general, c.detail, nullptr))
                << c.detail;
        }
        // Cases with a size go through readData and writeData; those without one fit readSomeData,
        // which works out its own size.
        if (c.size) {
            Bytes data(*c.size);
            EXPECT_EQ(device.readData(data, c.address, {}).getDetailErrorMessage(), c.detail);
            EXPECT_EQ(device.writeData(data, c.address, {}), core::VoidResult::createError("Write error!", c.detail, nullptr));
        } else {
            EXPECT_EQ(device.readSomeData(c.address, {}).getDetailErrorMessage(), c.detail);
        }
    }
    // A refused transfer leaves no trace: no call on the link and no counted operation.
    EXPECT_TRUE(link->getCalls().empty());
    EXPECT_EQ(status->getStatsCopy().operationsCount, 0U);

    // Address and size are both multiples of 8, the minimum of this region, so the descriptor
    // comes back.
    const auto found = device.getMemoryDescriptorWithChecks(BLOCKS + 8, 16, TestDeviceInterface::READ_ERROR);
    ASSERT_TRUE(found.isOk());
    EXPECT_EQ(found.getValue(), TestMemorySpace::genericRegions()[3]);
}

TEST_F(ScriptedDevice, WithoutAnEngineOrItsPayloadNothingIsChecked) {
    const std::string detail = "No connection! No protocol interface set or max packet size 0";
    TestFlashDeviceInterface engineless(nullptr, status, TestMemorySpace::STATUS_WORD);
    Bytes data(4);
    EXPECT_EQ(engineless.readData(data, 0x0C, {}), core::VoidResult::createError("Read error!", detail, nullptr));
    // Without a link the engine reports no usable packet size, which ends the call like a missing
    // engine does.
    engine->setDataLinkInterface(nullptr);
    // 0x5000 lies in no region, yet the connection is what gets reported: this check comes before
    // those of address and size.
    EXPECT_EQ(device.writeData(data, 0x5000, {}), core::VoidResult::createError("Write error!", detail, nullptr));
    EXPECT_EQ(device.readSomeData(0x0C, {}).getDetailErrorMessage(), detail);
    engine->setDataLinkInterface(link);
    // A packet needs 8 bytes besides its data, so a limit of 8 leaves a payload of 0.
    link->setMaxDataSize(8);
    EXPECT_EQ(device.readData(data, 0, {}).getDetailErrorMessage(), detail);
}

TEST_F(ScriptedDevice, ARegionWhoseMinimumTheLinkCannotCarryIsRefused) {
    // 10-byte frames: a payload of 2 bytes
    link->setMaxDataSize(10);
    Bytes data(4);
    // The frame has to be a multiple of the region's minimum. The largest multiple of 4 that fits
    // into 2 bytes is 0, and a transfer with frames of 0 would never advance, so it is refused
    // before anything is sent.
    EXPECT_EQ(device.readData(data, 0x0C, {}),
              core::VoidResult::createError("Read error!", "frame size 0 - max packet size: 2 below min data size: 4",
                                            nullptr));
    EXPECT_EQ(device.writeData(data, FLASH, {}).getDetailErrorMessage(),
              "frame size 0 - max packet size: 2 below min data size: 4");
    EXPECT_EQ(device.readSomeData(BLOCKS, {}).getDetailErrorMessage(),
              "frame size 0 - max packet size: 2 below min data size: 8");
    // a region without sizes neither divides by zero nor loops
    device.setMemorySpace(TestMemorySpace({{{0x0, 0xFF}, TestMemoryType::REGISTERS, 0, 0}}));
    EXPECT_EQ(device.readData(data, 0x03, {}).getDetailErrorMessage(),
              "frame size 0 - max packet size: 2 below min data size: 0");
    EXPECT_TRUE(link->getCalls().empty());

    // byte-wide areas still work
    device.setMemorySpace(TestMemorySpace::getDeviceSpace(DEVICE));
    const Bytes stored{1, 2, 3, 4};
    // The minimum here is 1, so the payload of 2 can be used in full and 4 bytes travel as two
    // frames.
    expectReadFrames(0x2000, stored, 2);
    ASSERT_TRUE(device.readData(data, 0x2000, {}).isOk());
    EXPECT_EQ(data, stored);
}

TEST_F(ScriptedDevice, ChecksTakeNoLock) {
    // Held exclusively by this thread while another one makes a call that the checks refuse. That
    // call can only return if it does not ask for the lock first.
    std::unique_lock lock(device.getTransferMutex());
    auto refused = std::async(std::launch::async, [this] {
        Bytes data(10);
        return device.readData(data, 0x0C, {});
    });
    ASSERT_EQ(refused.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(refused.get().getDetailErrorMessage(), "Invalid alignment - size: 10 (must be multiple of 4)");
}

// --- Frames

TEST_F(ScriptedDevice, FramesAreAsLargeAsRegionAndLinkAllow) {
    const auto regions = TestMemorySpace::genericRegions();
    std::vector<std::uint32_t> frames;
    for (const auto& region : regions) {
        frames.push_back(device.getFrameSize(region));
    }
    // With the full link size the maximum of each region decides.
    EXPECT_EQ(frames, (std::vector<std::uint32_t>{4, 1, 128, 248, 252}));
    // 18-byte frames: a payload of 10 bytes
    link->setMaxDataSize(18);
    frames.clear();
    for (const auto& region : regions) {
        frames.push_back(device.getFrameSize(region));
    }
    // The smaller of region maximum and payload, rounded down to a multiple of the region's
    // minimum. A payload of 10 stays 10 where the minimum is 1, but becomes 8 for minimums of 8
    // and 4; the first two regions have maximums below 10 and keep them.
    EXPECT_EQ(frames, (std::vector<std::uint32_t>{4, 1, 10, 8, 8}));
}

TEST_F(ScriptedDevice, ATransferGoesFrameByFrameThroughTheCallersBuffer) {
    const Bytes stored = pattern(600);
    expectReadFrames(BLOCKS, stored, 248);
    ObservedTask reading(600);
    Bytes data(600);
    ASSERT_TRUE(device.readData(data, BLOCKS, reading.task).isOk());
    EXPECT_EQ(data, stored);
    // Progress advances by the size of each finished frame, so the values are running sums: 248,
    // 248 + 248, then the remaining 104.
    EXPECT_EQ(reading.values, (std::vector<int>{248, 496, 600}));

    const Bytes sent = pattern(12, 3);
    expectWriteFrames(0x100, sent, 4);
    ObservedTask writing(12);
    ASSERT_TRUE(device.writeData(sent, 0x100, writing.task).isOk());
    EXPECT_EQ(writing.values, (std::vector<int>{4, 8, 12}));

    std::vector<std::chrono::nanoseconds> timeouts;
    for (const auto& call : link->getCalls()) {
        if (call.kind == testsupport::LinkScript::Call::Kind::WRITE) {
            timeouts.push_back(call.timeout);
        }
    }
    // Three read requests and three write requests, all sent with the default timeout.
    EXPECT_EQ(timeouts, std::vector<std::chrono::nanoseconds>(6, 1s));
    EXPECT_EQ(status->getStatsCopy().operationsCount, 6U);
}

TEST_F(ScriptedDevice, TypedAccessGoesThroughTheChecksAndFrames) {
    expectRead(0x0C, {0x78, 0x56, 0x34, 0x12});
    const auto word = device.readTypedDataFromRange<unsigned int>(TestMemorySpace::STATUS_WORD, {});
    ASSERT_TRUE(word.isOk());
    // The bytes arrive lowest first, so 78 56 34 12 becomes 0x12345678.
    EXPECT_EQ(word.getValue(), (std::vector<unsigned int>{0x12345678}));
    // last address one below the first: 0 bytes
    EXPECT_EQ(core::VoidResult::createFromError(device.readAddressRange({0x10, 0x0F}, {})),
              core::VoidResult::createError("Read error!", "Data size = 0", nullptr));
}

TEST_F(ScriptedDevice, ReadSomeDataReadsOneFrameUpToTheEndOfItsRegion) {
    struct Case {
        std::uint32_t address;
        std::size_t count;
    };
    // The count is the smaller of the frame size and the bytes left in the region. From 0x2FF0
    // only 16 bytes remain up to 0x2FFF, although the frame could hold 128; at 0xFF0 the frame of
    // 4 is the limit.
    const std::vector<Case> cases{{0xFF0, 4}, {0x2000, 128}, {0x2FF0, 16}, {0x2FFF, 1}, {0x10FF, 1}, {0x203FFF00, 252}};
    for (const auto& c : cases) {
        const Bytes stored = pattern(c.count, static_cast<std::uint8_t>(c.address));
        expectRead(c.address, stored);
        const auto read = device.readSomeData(c.address, {});
        ASSERT_TRUE(read.isOk()) << c.address;
        EXPECT_EQ(read.getValue(), stored);
    }

    // regions that reach the top of the address space, or are all of it
    device.setMemorySpace(TestMemorySpace({{{0xFFFFFF00, 0xFFFFFFFF}, TestMemoryType::PACKETS, 1, 128},
                                           {{0x00000000, 0xFFFFFFFF}, TestMemoryType::PACKETS, 1, 128}}));
    // 0xFFFFFFF0 to 0xFFFFFFFF are 16 bytes. The address after the region's end would wrap to 0 in
    // 32 bits, so the remainder must not be computed from it in that width.
    expectRead(0xFFFFFFF0, pattern(16));
    EXPECT_EQ(device.readSomeData(0xFFFFFFF0, {}).getValue(), pattern(16));
    // This region has 2^32 bytes, a size that 32 bits cannot hold; the read still gets one full
    // frame.
    expectRead(0x0, pattern(128));
    EXPECT_EQ(device.readSomeData(0x0, {}).getValue(), pattern(128));

    device.setMemorySpace(TestMemorySpace::getDeviceSpace(DEVICE));
    // On an error answer the caller gets no value, and the status of the response shows both in
    // the detail and as an info code.
    expectReadAnswered(0x2000, 128, PacketStatus::WRONG_ADDRESS);
    const auto refused = device.readSomeData(0x2000, {});
    EXPECT_FALSE(refused.hasValue());
    EXPECT_EQ(refused.getGeneralErrorMessage(), "Read error!");
    EXPECT_EQ(refused.getDetailErrorMessage(), "TCSI response error code: 0x04 - WRONG ADDRESS address: 0x00002000");
    EXPECT_EQ(infoCode(refused), ACCESS_DENIED);
}

// --- Error window and busy answers

TEST_F(ScriptedDevice, FiveLostFramesAmongTheLastEightEndTheTransfer) {
    Bytes data(4);
    for (int i = 0; i < 5; ++i) {
        // Both kinds of loss are repeated and count alike. Four bytes make a single frame here, so
        // all five requests are attempts at the same one.
        failRequest(i % 2 == 0 ? NO_RESPONSE : TRANSMISSION_FAILED);
    }
    const auto failed = device.readData(data, 0x10, {});
    EXPECT_EQ(failed.getGeneralErrorMessage(), "Too many errors!");
    EXPECT_EQ(failed.getDetailErrorMessage(), "5 errors in last 8 packets");
    EXPECT_EQ(failed.getSpecificInfo(), testsupport::freshDeviceInfo(NO_RESPONSE));
    // Giving up also marks the engine's connection as lost; setting the link again below clears
    // that.
    EXPECT_TRUE(engine->isConnectionLost());

    // the window lives for one transfer: four more failures and a success pass
    engine->setDataLinkInterface(link);
    // Four failures stay below the limit of five. Packet ids run on across the reset of the link,
    // so the script simply continues.
    for (int i = 0; i < 4; ++i) {
        failRequest(NO_RESPONSE);
    }
    expectRead(0x10, {1, 2, 3, 4});
    ASSERT_TRUE(device.readData(data, 0x10, {}).isOk());
    EXPECT_EQ(data, (Bytes{1, 2, 3, 4}));
    EXPECT_FALSE(engine->isConnectionLost());
}

TEST_F(ScriptedDevice, TheWindowHoldsTheLastEightFrames) {
    const Bytes stored = pattern(20);
    // four failures, then four clean frames push the first failure out
    for (int i = 0; i < 4; ++i) {
        failRequest(NO_RESPONSE);
    }
    expectReadFrames(0x100, slice(stored, 0, 16), 4);
    // This is the ninth request. The last eight are three failures, four successes and this
    // failure, which makes four, and the transfer goes on.
    failRequest(TRANSMISSION_FAILED);
    expectRead(0x110, slice(stored, 16, 4));
    Bytes data(20);
    ASSERT_TRUE(device.readData(data, 0x100, {}).isOk());
    EXPECT_EQ(data, stored);

    // after only three clean frames the fifth failure is still within the window
    for (int i = 0; i < 4; ++i) {
        failRequest(NO_RESPONSE);
    }
    expectReadFrames(0x100, slice(stored, 0, 12), 4);
    // Now it is the eighth request: four failures, three successes and this one. None has left the
    // window, so five are counted.
    failRequest(NO_RESPONSE);
    // The filler shows which bytes were never written.
    Bytes partly(20, 0xEE);
    const auto failed = device.readData(partly, 0x100, {});
    EXPECT_EQ(failed.getDetailErrorMessage(), "5 errors in last 8 packets");
    // the frames read so far stay in the buffer
    EXPECT_EQ(slice(partly, 0, 12), slice(stored, 0, 12));
    EXPECT_EQ(slice(partly, 12, 8), Bytes(8, 0xEE));
}

// A busy answer is not an error but takes a place among the last eight. Four failures, four busy
// answers and a fifth failure make nine requests; the first failure has dropped out and only four
// are counted. If busy answers were skipped, the fifth failure would end the write.
TEST_F(ScriptedDevice, BusyAnswersWaitAndTakeAPlaceOfTheWindow) {
    for (int i = 0; i < 4; ++i) {
        failRequest(NO_RESPONSE);
    }
    for (int i = 0; i < 4; ++i) {
        expectWrite(0x10, {1, 2, 3, 4}, PacketStatus::CAMERA_NOT_READY);
    }
    failRequest(NO_RESPONSE);
    expectWrite(0x10, {1, 2, 3, 4});
    const Bytes data{1, 2, 3, 4};
    ASSERT_TRUE(device.writeData(data, 0x10, {}).isOk());
    // One delay for each busy answer and none for the failed requests.
    EXPECT_EQ(sleeps, std::vector<std::chrono::nanoseconds>(4, 500ms));
}

TEST_F(ScriptedDevice, TwentyBusyAnswersEndTheTransfer) {
    for (int i = 0; i < 20; ++i) {
        expectReadAnswered(0x10, 4, PacketStatus::CAMERA_NOT_READY);
    }
    Bytes data(4);
    const auto failed = device.readData(data, 0x10, {});
    // The total in the message is 20 * 500 ms, counted by answers.
    EXPECT_EQ(failed, core::VoidResult::createError("Camera is busy!", "busyDelayTotal: 10000ms",
                                                    &core::connection::INFO_DEVICE_IS_BUSY));
    // The twentieth answer ends the transfer at once, so there is one delay fewer than answers.
    EXPECT_EQ(sleeps.size(), 19U);
    // A busy camera still answers, so the connection does not count as lost, unlike after too many
    // errors.
    EXPECT_FALSE(engine->isConnectionLost());
}

TEST_F(ScriptedDevice, OtherFailuresEndTheTransferAtOnceWithTheEnginesDetail) {
    Bytes data(8);
    expectRead(0x10, {1, 2, 3, 4});
    // A wrong address would be refused again, so there is no repeat: the script holds just this
    // one answer for the second frame.
    expectReadAnswered(0x14, 4, PacketStatus::WRONG_ADDRESS);
    const auto refused = device.readData(data, 0x10, {});
    EXPECT_EQ(refused.getGeneralErrorMessage(), "Read error!");
    EXPECT_EQ(refused.getDetailErrorMessage(), "TCSI response error code: 0x04 - WRONG ADDRESS address: 0x00000014");
    EXPECT_EQ(refused.getSpecificInfo(), &core::connection::INFO_ACCESS_DENIED);

    // Unlike the codes 1 and 2, a missing connection is not repeated; a single failed request ends
    // the write under the caller's general message.
    failRequest(NO_CONNECTION);
    const auto gone = device.writeData(data, 0x10, {});
    EXPECT_EQ(gone, core::VoidResult::createError("Write error!", "scripted write failure",
                                                  testsupport::freshDeviceInfo(NO_CONNECTION)));
    EXPECT_TRUE(sleeps.empty());
}

// --- Cancellation

TEST_F(ScriptedDevice, AReadChecksCancellationBeforeAndAfterEveryFrame) {
    Bytes data(8);
    ObservedTask cancelled(8);
    cancelled.cancel();
    EXPECT_EQ(device.readData(data, 0x10, cancelled.task),
              core::VoidResult::createError("Read error!", "User cancelled", &core::connection::INFO_USER_CANCELLED));
    // The check before the first frame keeps a cancelled read off the link entirely.
    EXPECT_TRUE(link->getCalls().empty());

    // cancelled while its last frame was on the way: all bytes arrived, still cancelled
    const Bytes stored = pattern(8);
    expectReadFrames(0x10, stored, 4);
    // The task cancels itself in the advance to 8, when the second and last frame has been read.
    // Only a check after that frame can see it.
    ObservedTask lastFrame(8, 8);
    const auto failed = device.readData(data, 0x10, lastFrame.task);
    EXPECT_EQ(failed.getDetailErrorMessage(), "User cancelled");
    EXPECT_EQ(infoCode(failed), USER_CANCELLED);
    EXPECT_EQ(data, stored);

    // cancelled while waiting for a busy camera: no repeat
    expectReadAnswered(0x10, 4, PacketStatus::CAMERA_NOT_READY);
    ObservedTask busy(4);
    // Cancels in place of waiting. One busy answer is scripted, so a second request would find no
    // step for it.
    device.setBusySleeper([&](const std::chrono::nanoseconds&) { busy.cancel(); });
    EXPECT_EQ(device.readData(std::span(data).first(4), 0x10, busy.task).getDetailErrorMessage(), "User cancelled");
}

TEST_F(ScriptedDevice, AWriteChecksCancellationBeforeEachFrameOnly) {
    const Bytes sent = pattern(8);
    expectWrite(0x10, slice(sent, 0, 4));
    // Cancelled in the advance to 4, after the first frame; the check before the second one stops
    // the write, and one request has gone out.
    ObservedTask firstFrame(8, 4);
    EXPECT_EQ(device.writeData(sent, 0x10, firstFrame.task),
              core::VoidResult::createError("Write error!", "User cancelled", &core::connection::INFO_USER_CANCELLED));
    EXPECT_EQ(link->getWrites().size(), 1U);

    // a cancellation during the last frame is not seen: the write is complete
    expectWriteFrames(0x10, sent, 4);
    // The same cancellation that makes a read fail after its last frame leaves the write
    // successful, since no further frame follows whose check could see it.
    ObservedTask lastFrame(8, 8);
    EXPECT_TRUE(device.writeData(sent, 0x10, lastFrame.task).isOk());
}

// --- Status word

TEST_F(ScriptedDevice, EveryReadOfTheStatusWordIsCollectedUntilTaken) {
    EXPECT_EQ(device.takeStatusWord(), std::nullopt);
    Bytes word(4);
    expectRead(0x0C, {0x01, 0, 0, 0});
    expectRead(0x0C, {0x10, 0, 0, 0x80});
    ASSERT_TRUE(device.readData(word, 0x0C, {}).isOk());
    ASSERT_TRUE(device.readData(word, 0x0C, {}).isOk());
    // Words read in between are combined by OR, so no flag is lost before it is taken: 0x01 |
    // 0x80000010 = 0x80000011. Taking empties the store.
    EXPECT_EQ(device.takeStatusWord(), 0x80000011U);
    EXPECT_EQ(device.takeStatusWord(), std::nullopt);

    // only the frame that holds it counts; reads elsewhere bring nothing
    Bytes twelve(12);
    // The 12 bytes go in three frames of 4. The neighbours are all ones, so a single bit taken
    // from them would spoil the expected 0x02.
    expectRead(0x08, {0xFF, 0xFF, 0xFF, 0xFF});
    expectRead(0x0C, {0x02, 0, 0, 0});
    expectRead(0x10, {0xFF, 0xFF, 0xFF, 0xFF});
    ASSERT_TRUE(device.readData(twelve, 0x08, {}).isOk());
    EXPECT_EQ(device.takeStatusWord(), 0x02U);
    expectRead(0x100, {0xFF, 0xFF, 0xFF, 0xFF});
    ASSERT_TRUE(device.readData(word, 0x100, {}).isOk());
    EXPECT_EQ(device.takeStatusWord(), std::nullopt);

    // a failed frame brings nothing, a zero word makes it present
    expectReadAnswered(0x0C, 4, PacketStatus::WRONG_ADDRESS);
    // The failed read must not leave behind a word, not even an older one from the caller's
    // buffer.
    EXPECT_FALSE(device.readData(word, 0x0C, {}).isOk());
    EXPECT_EQ(device.takeStatusWord(), std::nullopt);
    expectRead(0x0C, {0, 0, 0, 0});
    ASSERT_TRUE(device.readData(word, 0x0C, {}).isOk());
    // Drops what has been collected without returning it, so the next take finds nothing.
    device.clearStatusWord();
    EXPECT_EQ(device.takeStatusWord(), std::nullopt);
}

TEST_F(ScriptedDevice, AStatusWordInsideALargerFrameIsTakenFromItsOwnPlace) {
    // in a region of byte granularity the frame from the region's start holds the word at offset 0x10
    TestDeviceInterface packets(engine, status, {0x2010, 0x2013});
    packets.setMemorySpace(TestMemorySpace::getDeviceSpace(DEVICE));
    Bytes frame = pattern(64);
    // Offset 0x10 is 0x2010 - 0x2000. The bytes stand lowest first and give 0x01020304, while the
    // rest of the pattern must be ignored.
    frame[0x10] = 0x04;
    frame[0x11] = 0x03;
    frame[0x12] = 0x02;
    frame[0x13] = 0x01;
    expectRead(0x2000, frame);
    Bytes data(64);
    ASSERT_TRUE(packets.readData(data, 0x2000, {}).isOk());
    EXPECT_EQ(packets.takeStatusWord(), 0x01020304U);

    // frames holding only part of it add nothing
    expectRead(0x2000, pattern(0x12));
    // The first frame ends at 0x2011 and this one begins at 0x2012, so each holds half of the
    // word. Halves from different frames are not put together.
    expectRead(0x2012, {0xFF, 0xFF, 0xFF, 0xFF});
    ASSERT_TRUE(packets.readData(std::span(data).first(0x12), 0x2000, {}).isOk());
    ASSERT_TRUE(packets.readData(std::span(data).first(4), 0x2012, {}).isOk());
    EXPECT_EQ(packets.takeStatusWord(), std::nullopt);
}

// --- Flash

TEST_F(ScriptedDevice, FlashGoesInBurstsOfOneSectorAtMost) {
    // 0x20000 bytes from 0x8000 below a 64 KiB boundary
    const std::uint32_t start = FLASH + 0x8000;
    const Bytes image = pattern(0x20000, 5);
    // Bursts are cut at multiples of 0x10000. From offset 0x8000 the first burst has the 0x8000
    // bytes up to the boundary, the second a whole sector and the third the remaining 0x8000.
    const std::vector<std::pair<std::uint32_t, std::size_t>> sectors{
        {start, 0x8000}, {FLASH + 0x10000, 0x10000}, {FLASH + 0x20000, 0x8000}};
    std::size_t at = 0;
    for (const auto& [address, size] : sectors) {
        // 0x8000 bytes are announced as 0x2000 words, the full sector as 0x4000.
        expectBurstStart(address, static_cast<std::uint32_t>(size / 4));
        expectWriteFrames(address, slice(image, at, size), 252);
        expectBurstEnd(address);
        at += size;
    }
    // The burst messages have DEBUG level and would be dropped by the filter set in SetUp.
    logging::setChannelFilter(std::string(logging::CORE_CONNECTION_CHANNEL_NAME), logging::severityLevel::DEBUG);
    LogCapture capture;
    ObservedTask writing(0x20000);
    ASSERT_TRUE(device.writeData(image, start, writing.task).isOk());
    // Counted by sector and not by call or by frame.
    EXPECT_EQ(status->getStatsCopy().flashBurstWritesCount, 3U);
    EXPECT_EQ(writing.values.back(), 0x20000);

    std::vector<std::string> debug;
    for (const auto& line : capture.takeChannelLines(logging::CORE_CONNECTION_CHANNEL_NAME)) {
        if (line.rfind("DEBUG] burst", 0) == 0) {
            debug.push_back(line);
        }
    }
    // The message is written when moving on to another sector, so three sectors bring two of them.
    EXPECT_EQ(debug, (std::vector<std::string>{"DEBUG] burst next sector", "DEBUG] burst next sector"}));
    for (const auto& call : link->getCalls()) {
        if (call.kind == testsupport::LinkScript::Call::Kind::WRITE) {
            // The longer flash timeout applies to the start and end requests as well as to the
            // data frames.
            ASSERT_EQ(call.timeout, 5s);
        }
    }
}

TEST_F(ScriptedDevice, AFailedSectorIsSentAgainFromItsStartUpToFourTimes) {
    const Bytes image = pattern(16);
    // attempt 1 loses its second frame for good, attempt 2 succeeds
    expectBurstStart(FLASH, 4);
    // The sector has 16 bytes in two frames of 8. The first is accepted and the second refused,
    // which ends this attempt without a burst end.
    expectWrite(FLASH, slice(image, 0, 8));
    expectWrite(FLASH + 8, slice(image, 8, 8), PacketStatus::INCORRECT_VALUE);
    // The repeat opens a new burst and sends both frames, including the one already accepted.
    expectBurstStart(FLASH, 4);
    expectWriteFrames(FLASH, image, 8);
    // A busy answer to the end request repeats that request alone after one delay; the data is not
    // sent again.
    expectBurstEnd(FLASH, PacketStatus::CAMERA_NOT_READY);
    expectBurstEnd(FLASH);
    // A maximum of 8 makes the small image span two frames, so that an attempt can fail halfway.
    device.setMemorySpace(TestMemorySpace({{TestMemorySpace::FLASH, TestMemoryType::FLASH, 4, 8}}));
    logging::setChannelFilter(std::string(logging::CORE_CONNECTION_CHANNEL_NAME), logging::severityLevel::DEBUG);
    LogCapture capture;
    ObservedTask writing(16);
    ASSERT_TRUE(device.writeData(image, FLASH, writing.task).isOk());
    // Progress counts accepted frames, repeated ones too: 8 from the first attempt, then 16 and 24
    // from the second. After a repeat it can therefore exceed the total of 16.
    EXPECT_EQ(writing.values, (std::vector<int>{8, 16, 24}));
    EXPECT_EQ(sleeps.size(), 1U);
    EXPECT_EQ(status->getStatsCopy().flashBurstWritesCount, 1U);
    std::vector<std::string> retries;
    for (const auto& line : capture.takeChannelLines(logging::CORE_CONNECTION_CHANNEL_NAME)) {
        if (line.rfind("DEBUG] burst", 0) == 0) {
            retries.push_back(line);
        }
    }
    // The address is printed in decimal: 536870912 is 0x20000000. The number names the attempt
    // about to start, so the first repeat is number 2.
    EXPECT_EQ(retries, (std::vector<std::string>{"DEBUG] burst write failed in sector with address - 536870912, "
                                                 "trying failed sector again, retry number: 2"}));

    // four failed data phases end the write with the fourth failure, the sector counted once
    for (int attempt = 0; attempt < 4; ++attempt) {
        expectBurstStart(FLASH, 4);
        // The last attempt fails with a different status, which shows that the result reports the
        // final failure and not the first.
        expectWrite(FLASH, slice(image, 0, 8), attempt == 3 ? PacketStatus::WRONG_ADDRESS : PacketStatus::INCORRECT_VALUE);
    }
    const auto failed = device.writeData(image, FLASH, {});
    EXPECT_EQ(failed.getGeneralErrorMessage(), "Write error!");
    EXPECT_EQ(failed.getSpecificInfo(), &core::connection::INFO_ACCESS_DENIED);
    EXPECT_EQ(status->getStatsCopy().flashBurstWritesCount, 2U);
}

TEST_F(ScriptedDevice, BurstRequestsShareTheErrorWindow) {
    // a camera that never takes the burst start ends the write instead of being asked forever
    for (int i = 0; i < 5; ++i) {
        // All five are burst start requests, so the limit is reached before any data is sent.
        failRequest(NO_RESPONSE);
    }
    const Bytes image = pattern(8);
    const auto failed = device.writeData(image, FLASH, {});
    EXPECT_EQ(failed.getGeneralErrorMessage(), "Too many errors!");
    EXPECT_EQ(failed.getDetailErrorMessage(), "5 errors in last 8 packets");
    EXPECT_TRUE(engine->isConnectionLost());
    EXPECT_EQ(link->getWrites().size(), 5U);

    // failures of start, data and end count together for the whole write
    engine->setDataLinkInterface(link);
    // One failure at the start, two in the data phase and two at the end make five among seven
    // requests. A window for each phase would never see more than two. Reaching the limit also
    // rules out another attempt at the sector, for which the script has no steps.
    failRequest(NO_RESPONSE);
    expectBurstStart(FLASH, 2);
    failRequest(TRANSMISSION_FAILED);
    failRequest(TRANSMISSION_FAILED);
    expectWrite(FLASH, image);
    failRequest(NO_RESPONSE);
    failRequest(NO_RESPONSE);
    EXPECT_EQ(device.writeData(image, FLASH, {}).getGeneralErrorMessage(), "Too many errors!");
}

TEST_F(ScriptedDevice, OrdinaryWritesThroughTheFlashInterfaceShareTheLock) {
    // A shared lock held here stands for another transfer in progress. The writes run in other
    // threads, because this one must not ask for the same mutex again.
    std::shared_lock reader(device.getTransferMutex());
    const Bytes data{1, 2, 3, 4, 5, 6, 7, 8};
    expectWriteFrames(0x100, data, 4);
    auto ordinary = std::async(std::launch::async, [&] { return device.writeData(data, 0x100, {}); });
    ASSERT_EQ(ordinary.wait_for(10s), std::future_status::ready);
    EXPECT_TRUE(ordinary.get().isOk());
    EXPECT_EQ(status->getStatsCopy().flashBurstWritesCount, 0U);

    // a flash write waits for the lock to itself
    expectBurstStart(FLASH, 2);
    expectWrite(FLASH, data);
    expectBurstEnd(FLASH);
    auto flash = std::async(std::launch::async, [&] { return device.writeData(data, FLASH, {}); });
    // The burst needs the mutex exclusively and cannot get it while the reader holds its share, so
    // it is still waiting after 200 ms.
    EXPECT_EQ(flash.wait_for(200ms), std::future_status::timeout);
    // Both requests belong to the ordinary write; the lock is taken before the burst start goes
    // out.
    EXPECT_EQ(link->getWrites().size(), 2U);
    // Has to come before get(), which would otherwise wait forever for the blocked write.
    reader.unlock();
    EXPECT_TRUE(flash.get().isOk());
}

TEST_F(ScriptedDevice, TheBaseInterfaceWritesFlashLikeAnyMemory) {
    TestDeviceInterface plain(engine, status, TestMemorySpace::STATUS_WORD);
    plain.setMemorySpace(TestMemorySpace::getDeviceSpace(DEVICE));
    const Bytes data = pattern(300);
    // 300 bytes become frames of 252 and 48 with no burst start or end around them: bursts belong
    // to the flash interface, not to the memory type alone.
    expectWriteFrames(FLASH, data, 252);
    ASSERT_TRUE(plain.writeData(data, FLASH, {}).isOk());
    EXPECT_EQ(status->getStatsCopy().flashBurstWritesCount, 0U);
}

} // namespace
