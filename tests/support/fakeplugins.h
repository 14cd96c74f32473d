#pragma once

#include "connection/connectionrecords.h"
#include "connection/datalinkinterface.h"
#include "connection/plugininterfaces.h"
#include "support/camerasimulator.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace testsupport {

// A link that forwards every call to another: what a plug-in hands out, neither serial nor a stream source.
class ForwardingDataLink : public core::connection::IDataLinkInterface {
public:
    // The inner link must not be null, as the forwarding methods use it without a check.
    explicit ForwardingDataLink(std::shared_ptr<core::connection::IDataLinkInterface> inner)
        : m_inner(std::move(inner)) {}

    bool isOpened() const override { return m_inner->isOpened(); }
    void closeConnection() override { m_inner->closeConnection(); }
    std::uint64_t getMaxDataSize() const override { return m_inner->getMaxDataSize(); }
    core::VoidResult read(std::span<unsigned char> data, const std::chrono::nanoseconds& timeout) override {
        return m_inner->read(data, timeout);
    }
    core::VoidResult write(std::span<const unsigned char> data, const std::chrono::nanoseconds& timeout) override {
        return m_inner->write(data, timeout);
    }
    void dropPendingData() override { m_inner->dropPendingData(); }
    bool isConnectionLost() const override { return m_inner->isConnectionLost(); }

private:
    // Shared ownership keeps the real link alive as long as the wrapper, even after the connect
    // that opened it has returned.
    std::shared_ptr<core::connection::IDataLinkInterface> m_inner;
};

// The plug-ins' connect records its arguments and opens the simulator's slave at 921600 bit/s behind a
// forwarding link; the simulator must outlive the plug-in.
class FakeEbusPlugin : public core::connection::IEbusPlugin {
public:
    // The arguments of one connect, in parameter order; connect fills it by position, so fields
    // and parameters must be changed together.
    struct Call {
        core::connection::EbusDevice device;
        core::Baudrate::Item baudrate;
        std::uint32_t value;
        core::Size streamSize;
        unsigned frameRate;
    };

    explicit FakeEbusPlugin(const CameraSimulator& simulator) : m_simulator(simulator) {}

    std::vector<core::connection::EbusDevice> findDevices() override { return devices; }
    core::ValueResult<std::shared_ptr<core::connection::IDataLinkInterface>> connect(
        const core::connection::EbusDevice& device, core::Baudrate::Item baudrate, std::uint32_t value,
        core::Size streamSize, unsigned frameRate) override;

    // What findDevices returns. A test fills it beforehand; left empty, no device is found. It
    // does not limit connect, which accepts devices that are not listed here.
    std::vector<core::connection::EbusDevice> devices;
    // Grows by one entry per connect, in call order, and is not cleared by the plug-in.
    std::vector<Call> calls;

private:
    // Held by reference and used on each connect, not just in the constructor.
    const CameraSimulator& m_simulator;
};

class FakeQdjPlugin : public core::connection::IQdjPlugin {
public:
    // Unlike the Ebus call it has no baud rate or value, because this connect takes none.
    struct Call {
        core::connection::QdjDevice device;
        core::Size streamSize;
        unsigned frameRate;
    };

    explicit FakeQdjPlugin(const CameraSimulator& simulator) : m_simulator(simulator) {}

    core::ValueResult<std::shared_ptr<core::connection::IDataLinkInterface>> connect(
        const core::connection::QdjDevice& device, core::Size streamSize, unsigned frameRate) override;

    std::vector<Call> calls;

private:
    const CameraSimulator& m_simulator;
};

} // namespace testsupport
