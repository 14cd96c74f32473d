// A simple device adapter end to end: hub, TCSI device interface, protocol engine and serial link to the camera
// simulator on a pseudo-terminal.

#include "connection/datalinkuart.h"
#include "connection/protocolinterfacetcsi.h"
#include "connection/resultdeviceinfo.h"
#include "connection/tcsipacket.h"
#include "properties/logging.h"
#include "properties/propertyadaptervaluedevicesimple.h"
#include "support/camerasimulator.h"
#include "support/simulatorlink.h"
#include "support/testhub.h"
#include "support/testmemoryspace.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace ZAST_UNITY_ID {

using core::connection::IDeviceInterface;
using Simple = core::PropertyAdapterValueDeviceSimple<unsigned int>;
using Status = core::PropertyAdapterBase::Status;

// Registered during static initialisation; the memory space and the hub are both given this same
// type.
const core::DeviceType DEVICE = core::DeviceType::createDeviceType();

// Start of the one 4-byte register used here; its inclusive range is 0x100 to 0x103.
constexpr std::uint32_t REGISTER = 0x100;

// Builds the whole chain for one test: the adapter calls the device interface, which goes through
// the protocol engine and the serial link to the simulator. Nothing between adapter and simulator
// is faked, so a value has to survive encoding, transfer and decoding.
class DeviceAdapterOverTheSimulator : public ::testing::Test {
protected:
    // The order follows the dependencies: the engine needs the open link, the hub needs the
    // device, and the adapter needs the hub's self reference for its task creator. The device type
    // is applied last, when the adapter is already registered.
    void SetUp() override {
        logging::initLogging(nullptr);
        logging::setChannelFilter(std::string(logging::CORE_CONNECTION_CHANNEL_NAME), logging::SEVERITY_NONE);
        logging::setChannelFilter(std::string(logging::CORE_PROPERTIES_CHANNEL_NAME), logging::SEVERITY_NONE);
        link = testsupport::openSimulatorLink(sim);
        // Without a link the rest of the setup has nothing to talk to, so it stops here.
        ASSERT_TRUE(link);
        engine->setDataLinkInterface(link);
        device->setMemorySpace(testsupport::TestMemorySpace::getDeviceSpace(DEVICE));

        hub = testsupport::TestHub::createInstance(device);
        adapter = std::make_shared<Simple>(
            core::PropertyId::getOrCreatePropertyId("TEST_DEVICE_ADAPTER_SIM_REGISTER", "", false),
            [](const std::optional<core::DeviceType>&) { return Status::READ_WRITE; },
            core::Properties::AdapterTaskCreator(hub->getSelfReference()),
            core::connection::AddressRanges(core::connection::AddressRange{REGISTER, REGISTER + 3}),
            [](IDeviceInterface* dev) -> core::ValueResult<unsigned int> {
                // Starts at zero, but is used only after a successful read; a failed read passes
                // on its error instead.
                std::array<unsigned int, 1> word{};
                const auto result = dev->readTypedData<unsigned int>(word, REGISTER, {});
                return result.isOk() ? core::ValueResult<unsigned int>(word[0])
                                     : core::ValueResult<unsigned int>::createFromError(result);
            },
            [](IDeviceInterface* dev, const unsigned int& value) {
                // Views the single value as a span of one element without copying it, so the span
                // is valid only during this call.
                return dev->writeTypedData<unsigned int>(std::span<const unsigned int>(&value, 1), REGISTER, {});
            },
            nullptr);
        // The property value is created under the adapter's own id, so the hub finds both by the
        // same key.
        hub->addValueAdapter(std::make_shared<core::PropertyValue<unsigned int>>(adapter->getPropertyId(), nullptr),
                             adapter);
        hub->applyDeviceType(DEVICE);
    }

    // Asks the simulator for the register directly, past the adapter and its cache, so a value
    // that was only cached cannot pass as stored.
    std::string storedHex() {
        return sim.call({{"cmd", "read_memory"}, {"address", REGISTER}, {"size", 4}}).get<std::string>();
    }

    testsupport::CameraSimulator sim;
    std::shared_ptr<core::connection::DataLinkUart> link;
    // Members are initialised in declaration order: status must come before the engine, and both
    // before the device that takes them.
    std::shared_ptr<core::connection::Status> status = std::make_shared<core::connection::Status>();
    std::shared_ptr<core::connection::ProtocolInterfaceTCSI> engine =
        std::make_shared<core::connection::ProtocolInterfaceTCSI>(status);
    std::shared_ptr<testsupport::TestDeviceInterface> device =
        std::make_shared<testsupport::TestDeviceInterface>(engine, status, testsupport::TestMemorySpace::STATUS_WORD);
    std::shared_ptr<testsupport::TestHub> hub;
    std::shared_ptr<Simple> adapter;
};

TEST_F(DeviceAdapterOverTheSimulator, AWrittenValueIsReadBackFromTheCamera) {
    {
        // The block closes this transaction before the register is inspected and the next one is
        // opened.
        const auto transaction = hub->createPropertiesTransaction();
        ASSERT_EQ(transaction.setValue<unsigned int>(adapter->getPropertyId(), 0x12345678).toString(), "OK");
        EXPECT_TRUE(transaction.getLastWriteResult(adapter->getPropertyId()).isOk());
    }
    // The register is little-endian: 0x12345678 is stored lowest byte first, as 78 56 34 12.
    EXPECT_EQ(storedHex(), testsupport::simulatorHex(std::array<std::uint8_t, 4>{0x78, 0x56, 0x34, 0x12}));

    const auto transaction = hub->createPropertiesTransaction();
    // Clears the value left by the write, so the one checked below must come from the refresh,
    // read back over the link.
    transaction.resetValue(adapter->getPropertyId());
    transaction.refreshValue(adapter->getPropertyId());
    const auto value = transaction.getValue<unsigned int>(adapter->getPropertyId());
    ASSERT_TRUE(value.has_value() && value->isOk()) << (value ? value->getDetailErrorMessage() : "not loaded");
    EXPECT_EQ(value->getValue(), 0x12345678U);
}

// The register is seeded with 4D 00 00 00, which is 0x4D in little-endian order, and the simulator
// is told to refuse a write. Writing 5 must then leave the device's error as the last write result
// and 0x4D as the value.
TEST_F(DeviceAdapterOverTheSimulator, ARefusedWriteKeepsTheDevicesErrorAndTheValueReadBack) {
    sim.call({{"cmd", "write_memory"}, {"address", REGISTER}, {"data", "4D 00 00 00"}});
    // The fault is tied to the write command, so the read-back after the refusal still gets
    // through.
    sim.call({{"cmd", "add_fault"},
              {"kind", "status"},
              {"status", static_cast<int>(core::connection::TCSIPacket::Status::WRONG_ADDRESS)},
              {"command", core::connection::TCSIPacket::CMD_WRITE}});

    const auto transaction = hub->createPropertiesTransaction();
    // The refusal does not show in this answer, only in the last write result fetched next.
    ASSERT_EQ(transaction.setValue<unsigned int>(adapter->getPropertyId(), 5).toString(), "OK");
    const auto last = transaction.getLastWriteResult(adapter->getPropertyId());
    EXPECT_EQ(last.getGeneralErrorMessage(), "Write error!");
    // The device's own status code is carried along with the general message, so a caller can tell
    // the cause of the refusal.
    EXPECT_EQ(core::connection::getDeviceInfoCode(last.getSpecificInfo()), 4U);
    const auto value = transaction.getValue<unsigned int>(adapter->getPropertyId());
    ASSERT_TRUE(value.has_value() && value->isOk());
    // The seed went in after the setup, behind the adapter's back, so 0x4D can only come from a
    // read made since then.
    EXPECT_EQ(value->getValue(), 0x4DU);
}

} // namespace
