#include "python/pythonutils.h"
#include "support/camerasimulator.h"

#include <QSerialPortInfo>

#include <gtest/gtest.h>

namespace {

TEST(SerialPorts, UnlistedPathBecomesTheSystemLocation) {
    testsupport::CameraSimulator simulator;
    const auto& path = simulator.slavePath();
    ASSERT_EQ(path.rfind("/dev/", 0), 0u) << path;

    const auto info = python::pythonUtils::fromString(path);
    EXPECT_EQ(info.systemLocation, path);
    EXPECT_EQ(info.portName, path.substr(5));
    EXPECT_EQ(info.serialNumber, "");
    EXPECT_EQ(info.vendorIdentifier, 0);
    EXPECT_EQ(info.productIdentifier, 0);

    const auto bare = python::pythonUtils::fromString("ttyNOSUCHPORT9");
    EXPECT_EQ(bare.systemLocation, "ttyNOSUCHPORT9");
    EXPECT_EQ(bare.portName, "ttyNOSUCHPORT9");
}

TEST(SerialPorts, ListedPortsAreFoundByNameAndByLocation) {
    // Whatever this machine lists; an empty list passes.
    for (const auto& port : QSerialPortInfo::availablePorts()) {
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

} // namespace
