#include "devices/propertieskor640.h"

#include <gtest/gtest.h>

namespace {

using core::PropertiesKor640;
using core::connection::SerialPortInfo;

SerialPortInfo port(const std::string& name, std::uint16_t vendor = 0, std::uint16_t product = 0) {
    SerialPortInfo info;
    info.portName = name;
    info.systemLocation = "/dev/" + name;
    info.vendorIdentifier = vendor;
    info.productIdentifier = product;
    return info;
}

std::vector<std::string> namesOf(const std::vector<SerialPortInfo>& ports) {
    std::vector<std::string> names;
    for (const auto& p : ports) {
        names.push_back(p.portName);
    }
    return names;
}

TEST(Kor640Ports, KnownBridgesFirstEachGroupInDescendingNameOrder) {
    std::vector<SerialPortInfo> ports{port("COM1", 0x0403, 0x6015), port("COM3"), port("COM2", 0x04B4, 0x00F8)};
    PropertiesKor640::sortUarts(ports);
    EXPECT_EQ(namesOf(ports), (std::vector<std::string>{"COM2", "COM1", "COM3"}));

    std::vector<SerialPortInfo> mixed{port("COM1"),
                                      port("ttyUSB0", 0x0403, 0x00F9),
                                      port("COM10"),
                                      port("ttyUSB1", 0x0403, 0x00F8),
                                      port("ttyACM0", 0x0403, 0x6001),  // a vendor of the table, another product
                                      port("ttyUSB", 0x04B4, 0x6015),
                                      port("t\xE9")};
    PropertiesKor640::sortUarts(mixed);
    EXPECT_EQ(namesOf(mixed),
              (std::vector<std::string>{"ttyUSB1", "ttyUSB0", "ttyUSB", "t\xE9", "ttyACM0", "COM10", "COM1"}));
}

TEST(Kor640Text, ControlCharactersAreDroppedWhereverTheyStand) {
    const std::vector<unsigned char> bytes{'A', 0, 'B', 31, 127, ' ', 0xE9, '\n', 'C', 0};
    EXPECT_EQ(PropertiesKor640::dataToString(bytes), std::string("AB \xE9" "C"));
    EXPECT_EQ(PropertiesKor640::stringToData("L1"), (std::vector<unsigned char>{'L', '1'}));
    EXPECT_TRUE(PropertiesKor640::stringToData("").empty());
}

TEST(Kor640Text, TheBolometerSerialNumberIsUnpackedFromThirtyBits) {
    const std::vector<unsigned char> a{0x12, 0x34, 0x56, 0x78};
    EXPECT_EQ(PropertiesKor640::unpackBolometerSerialNumber(a), (std::array<unsigned int, 3>{1165, 2, 1438}));
    const std::vector<unsigned char> b{0x00, 0x04, 0x20, 0x04};
    EXPECT_EQ(PropertiesKor640::unpackBolometerSerialNumber(b), (std::array<unsigned int, 3>{1, 1, 1}));
}

} // namespace
