/*
 * Tests the lookup of a serial port from a text and the listing of available ports. A simulator
 * supplies a path for the unlisted case, while the other tests compare against what Qt reports on
 * the machine, so their coverage depends on the ports present.
 */
#include "python/pythonutils.h"
#include "devices/propertieskor640.h"
#include "support/camerasimulator.h"

#include <QSerialPortInfo>

#include <gtest/gtest.h>

#include <tuple>

namespace ZAST_UNITY_ID {

TEST(SerialPorts, UnlistedPathBecomesTheSystemLocation) {
    testsupport::CameraSimulator simulator;
    const auto& path = simulator.slavePath();
    // The prefix must hold before going on, because substr(5) below cuts off exactly these five
    // characters: "/dev/pts/3" would give the port name "pts/3".
    ASSERT_EQ(path.rfind("/dev/", 0), 0u) << path;

    const auto info = python::pythonUtils::fromString(path);
    EXPECT_EQ(info.systemLocation, path);
    EXPECT_EQ(info.portName, path.substr(5));
    EXPECT_EQ(info.serialNumber, "");
    EXPECT_EQ(info.vendorIdentifier, 0);
    EXPECT_EQ(info.productIdentifier, 0);

    // Without the /dev/ prefix nothing is cut, and the text serves as both location and name, even
    // though no such port is listed.
    const auto bare = python::pythonUtils::fromString("ttyNOSUCHPORT9");
    EXPECT_EQ(bare.systemLocation, "ttyNOSUCHPORT9");
    EXPECT_EQ(bare.portName, "ttyNOSUCHPORT9");
}

TEST(SerialPorts, ListedPortsAreFoundByNameAndByLocation) {
    // Whatever this machine lists; an empty list passes.
    for (const auto& port : QSerialPortInfo::availablePorts()) {
        // Both spellings of a port must lead to the same full entry, including its serial number
        // and identifiers.
        for (const auto& name : {port.portName(), port.systemLocation()}) {
            const auto info = python::pythonUtils::fromString(name.toStdString());
            EXPECT_EQ(info.systemLocation, port.systemLocation().toStdString());
            EXPECT_EQ(info.portName, port.portName().toStdString());
            EXPECT_EQ(info.serialNumber, port.serialNumber().toStdString());
            EXPECT_EQ(info.vendorIdentifier, port.vendorIdentifier());
            EXPECT_EQ(info.productIdentifier, port.productIdentifier());
        }
    }
}

TEST(SerialPorts, AvailablePortsAreInThePortOrder) {
    // Whatever this machine lists; an empty list passes.
    std::vector<core::connection::SerialPortInfo> expected;
    for (const auto& port : QSerialPortInfo::availablePorts()) {
        expected.push_back(python::pythonUtils::fromString(port.systemLocation().toStdString()));
    }
    // Qt's own order is not relied on: the expected list goes through the sort that defines the
    // port order, and availablePorts() must match it position by position.
    core::PropertiesKor640::sortUarts(expected);

    const auto ports = python::pythonUtils::availablePorts();
    // Stops the test on different sizes, since the loop below indexes both lists with the same i.
    ASSERT_EQ(ports.size(), expected.size());
    // The tuple holds references into the port passed in, which lives in one of the two vectors,
    // so they stay valid during the comparison.
    const auto fields = [](const core::connection::SerialPortInfo& port) {
        return std::tie(port.systemLocation, port.portName, port.serialNumber, port.vendorIdentifier,
                        port.productIdentifier);
    };
    for (std::size_t i = 0; i < ports.size(); ++i) {
        EXPECT_EQ(fields(ports[i]), fields(expected[i])) << i;
    }
}

} // namespace
