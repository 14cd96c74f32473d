/*
 * Checks the in-memory device of the test support code. Memory, scripted failures and the transfer
 * log are exercised on one instance in sequence, and the list expected at the end covers that
 * whole sequence, so adding or moving a transfer changes it.
 */
#include "support/memorydeviceinterface.h"

#include "connection/resultdeviceinfo.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace ZAST_UNITY_ID {

using testsupport::MemoryDeviceInterface;
using Transfer = MemoryDeviceInterface::Transfer;
using Bytes = std::vector<unsigned char>;

TEST(MemoryDeviceInterface, HoldsMemoryRecordsTransfersAndFailsAsScripted) {
    // The 3 is the number of bytes readSomeData returns, as the read at 0x11 below shows.
    MemoryDeviceInterface device(MemoryDeviceInterface::DeviceEndianity::BIG, 3);
    device.setBytes(0x10, {0x12, 0x34});
    EXPECT_EQ(device.getBytes(0x0F, 4), (Bytes{0x00, 0x12, 0x34, 0x00}));

    std::array<unsigned short, 1> word{};
    ASSERT_TRUE(device.readTypedData<unsigned short>(word, 0x10, core::ProgressTask()).isOk());
    EXPECT_EQ(word[0], 0x1234);

    const auto failure =
        core::VoidResult::createError("Read error!", "scripted", &core::connection::INFO_TRANSMISSION_FAILED);
    // One call uses up each scripted failure, so the write after the failed one succeeds. A failed
    // read leaves the buffer alone, a failed write the memory.
    device.failNextRead(failure);
    device.failNextWrite(failure);
    Bytes data{0xEE, 0xEE};
    EXPECT_EQ(device.readData(data, 0x10, core::ProgressTask()), failure);
    EXPECT_EQ(data, (Bytes{0xEE, 0xEE}));
    EXPECT_EQ(device.writeData(Bytes{0x01}, 0x10, core::ProgressTask()), failure);
    EXPECT_EQ(device.getBytes(0x10, 1), Bytes{0x12});

    // Addresses wrap at 32 bits, so the second byte lands at 0.
    ASSERT_TRUE(device.writeData(Bytes{0x56, 0x78}, 0xFFFFFFFF, core::ProgressTask()).isOk());
    EXPECT_EQ(device.getBytes(0xFFFFFFFF, 1), Bytes{0x56});
    EXPECT_EQ(device.getBytes(0x00000000, 1), Bytes{0x78});
    const auto some = device.readSomeData(0x11, core::ProgressTask());
    ASSERT_TRUE(some.isOk());
    EXPECT_EQ(some.getValue(), (Bytes{0x34, 0x00, 0x00}));

    // Failed transfers are listed too, while setBytes and getBytes leave no entry.
    EXPECT_EQ(device.getTransfers(), (std::vector<Transfer>{{Transfer::Kind::READ, 0x10, 2},
                                                           {Transfer::Kind::READ, 0x10, 2},
                                                           {Transfer::Kind::WRITE, 0x10, 1},
                                                           {Transfer::Kind::WRITE, 0xFFFFFFFF, 2},
                                                           {Transfer::Kind::READ_SOME, 0x11, 3}}));
    device.clearTransfers();
    EXPECT_TRUE(device.getTransfers().empty());
}

} // namespace
