/*
 * Checks raw and typed access through IDeviceInterface and the region lookup of MemorySpace.
 * MemoryDevice implements the virtual transfers over a byte vector, so a test can compare what the
 * interface returns with both the bytes in memory and the recorded requests. The helpers readTyped
 * and writeTyped build a new device per call, which keeps the recorded list down to one request.
 * The MemorySpace tests need no device and look up ranges in lists of regions.
 */
#include "connection/deviceinterface.h"
#include "connection/memoryspace.h"
#include "connection/resultdeviceinfo.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <optional>
#include <type_traits>
#include <vector>

namespace ZAST_UNITY_ID {

using core::connection::AddressRange;
using core::connection::IDeviceInterface;
using core::connection::MemoryDescriptor;
using core::connection::MemorySpace;
using Endianity = IDeviceInterface::DeviceEndianity;
using Bytes = std::vector<unsigned char>;

struct Request {
    unsigned int address;
    std::size_t size;

    bool operator==(const Request&) const = default;
};

// Memory as a byte vector from address 0x10; records what is asked of it.
class MemoryDevice : public IDeviceInterface {
public:
    static constexpr unsigned int BASE = 0x10;

    explicit MemoryDevice(Endianity endianity, Bytes memory = {}) : IDeviceInterface(endianity), memory(memory) {}

    core::VoidResult readData(std::span<unsigned char> data, unsigned int address, core::ProgressTask) override {
        // Recorded before the failure check, so a failing or zero-length request is listed as
        // well.
        reads.push_back({address, data.size()});
        if (failure) {
            return *failure;
        }
        // The subtraction turns a device address into an index, so 0x12 becomes 2. at() throws
        // beyond the vector, so a request that is too long fails the test instead of returning
        // stray bytes.
        for (std::size_t i = 0; i < data.size(); ++i) {
            data[i] = memory.at(address - BASE + i);
        }
        return core::VoidResult::createOk();
    }
    core::VoidResult writeData(std::span<const unsigned char> data, unsigned int address,
                               core::ProgressTask) override {
        writes.push_back({address, data.size()});
        // Keeps the bytes of the latest write alone and leaves memory as it was, so a later read
        // does not see them.
        written.assign(data.begin(), data.end());
        return failure ? *failure : core::VoidResult::createOk();
    }
    core::ValueResult<std::vector<unsigned char>> readSomeData(unsigned int, core::ProgressTask) override {
        return core::ValueResult<std::vector<unsigned char>>::createError("unused");
    }

    Bytes memory;
    // Empty means success. Once set, it applies to reads and writes alike until it is changed; one
    // call does not use it up.
    std::optional<core::VoidResult> failure;
    std::vector<Request> reads;
    std::vector<Request> writes;
    Bytes written;
};

const core::VoidResult FAILURE =
    core::VoidResult::createError("Read error!", "engine detail", &core::connection::INFO_TRANSMISSION_FAILED);

TEST(DeviceInterface, AbstractWithEndianityFixedAtConstruction) {
    // Checked at compile time, so breaking one of these stops the build. Without a default
    // constructor no device can exist without a byte order.
    static_assert(std::is_abstract_v<IDeviceInterface> && std::has_virtual_destructor_v<IDeviceInterface>);
    static_assert(!std::is_default_constructible_v<IDeviceInterface>);
    static_assert(sizeof(Endianity) == 4 && static_cast<std::uint32_t>(Endianity::LITTLE) == 0
                  && static_cast<std::uint32_t>(Endianity::BIG) == 1);
    EXPECT_EQ(MemoryDevice(Endianity::BIG).getDeviceEndianity(), Endianity::BIG);
    EXPECT_EQ(MemoryDevice(Endianity::LITTLE).getDeviceEndianity(), Endianity::LITTLE);
}

TEST(DeviceInterface, ReadAddressRangeAsksForTheRangesBytes) {
    MemoryDevice device(Endianity::LITTLE, {1, 2, 3, 4, 5});
    // Both ends belong to the range: 0x13 - 0x10 + 1 = 4 bytes, and the fifth byte stays unread.
    const auto read = device.readAddressRange({0x10, 0x13}, {});
    ASSERT_TRUE(read.isOk());
    EXPECT_EQ(read.getValue(), (Bytes{1, 2, 3, 4}));

    // last one below first: 0 bytes in 32-bit arithmetic
    const auto empty = device.readAddressRange({0x10, 0x0F}, {});
    ASSERT_TRUE(empty.isOk());
    EXPECT_TRUE(empty.getValue().empty());
    // The empty range still reaches the device, as a request for 0 bytes.
    EXPECT_EQ(device.reads, (std::vector<Request>{{0x10, 4}, {0x10, 0}}));

    device.failure = FAILURE;
    const auto failed = device.readAddressRange({0x10, 0x13}, {});
    EXPECT_FALSE(failed.hasValue());
    EXPECT_EQ(core::VoidResult::createFromError(failed), FAILURE);
}

TEST(DeviceInterface, TypedReadsFromRangesReadWholeElementsOnly) {
    MemoryDevice device(Endianity::LITTLE, {0x78, 0x56, 0x34, 0x12, 0xAA, 0xBB});
    // Six bytes hold one whole 4-byte element, so 4 bytes are requested and 0xAA and 0xBB are left
    // out. Three bytes hold none, which gives an empty success. Read as shorts, the same six bytes
    // make three elements.
    const auto six = device.readTypedDataFromRange<unsigned int>({0x10, 0x15}, {});
    ASSERT_TRUE(six.isOk());
    EXPECT_EQ(six.getValue(), (std::vector<unsigned int>{0x12345678}));
    const auto three = device.readTypedDataFromRange<unsigned int>({0x10, 0x12}, {});
    ASSERT_TRUE(three.isOk());
    EXPECT_TRUE(three.getValue().empty());
    const auto shorts = device.readTypedDataFromRange<short>({0x10, 0x15}, {});
    ASSERT_TRUE(shorts.isOk());
    EXPECT_EQ(shorts.getValue(), (std::vector<short>{0x5678, 0x1234, static_cast<short>(0xBBAA)}));
    EXPECT_EQ(device.reads, (std::vector<Request>{{0x10, 4}, {0x10, 0}, {0x10, 6}}));

    device.failure = FAILURE;
    const auto failed = device.readTypedDataFromRange<int>({0x10, 0x13}, {});
    EXPECT_FALSE(failed.hasValue());
    EXPECT_EQ(core::VoidResult::createFromError(failed), FAILURE);
}

// The size of values sets the length of the request, which must go out as a single read of count *
// sizeof(T) bytes; two shorts make one request for 4 bytes.
template <typename T>
std::vector<T> readTyped(Endianity endianity, const Bytes& memory, std::size_t count) {
    MemoryDevice device(endianity, memory);
    std::vector<T> values(count);
    EXPECT_TRUE(device.readTypedData<T>(values, MemoryDevice::BASE, {}).isOk());
    EXPECT_EQ(device.reads, (std::vector<Request>{{MemoryDevice::BASE, count * sizeof(T)}}));
    return values;
}

template <typename T>
Bytes writeTyped(Endianity endianity, const std::vector<T>& values) {
    MemoryDevice device(endianity);
    EXPECT_TRUE(device.writeTypedData<T>(values, MemoryDevice::BASE, {}).isOk());
    EXPECT_EQ(device.writes, (std::vector<Request>{{MemoryDevice::BASE, values.size() * sizeof(T)}}));
    return device.written;
}

TEST(DeviceInterface, TypedDataInBothByteOrders) {
    constexpr auto L = Endianity::LITTLE;
    constexpr auto B = Endianity::BIG;
    const Bytes bytes{0x34, 0x12, 0xFE, 0xFF};

    // Both orders start from the same four bytes. 0x34 0x12 is 0x1234 with the low byte first and
    // 0x3412 with the high byte first; 0xFE 0xFF gives 0xFFFE, which is -2 as a short, or 0xFEFF,
    // which is -257.
    EXPECT_EQ(readTyped<unsigned short>(L, bytes, 2), (std::vector<unsigned short>{0x1234, 0xFFFE}));
    EXPECT_EQ(readTyped<unsigned short>(B, bytes, 2), (std::vector<unsigned short>{0x3412, 0xFEFF}));
    EXPECT_EQ(readTyped<short>(L, bytes, 2), (std::vector<short>{0x1234, -2}));
    EXPECT_EQ(readTyped<short>(B, bytes, 2), (std::vector<short>{0x3412, -257}));
    EXPECT_EQ(readTyped<unsigned int>(L, bytes, 1), (std::vector<unsigned int>{0xFFFE1234}));
    EXPECT_EQ(readTyped<unsigned int>(B, bytes, 1), (std::vector<unsigned int>{0x3412FEFF}));
    EXPECT_EQ(readTyped<int>(L, {0xFE, 0xFF, 0xFF, 0xFF}, 1), (std::vector<int>{-2}));
    EXPECT_EQ(readTyped<int>(B, {0xFF, 0xFF, 0xFF, 0xFE}, 1), (std::vector<int>{-2}));
    // single bytes are the same in either order
    EXPECT_EQ(readTyped<unsigned char>(B, bytes, 4), bytes);
    EXPECT_EQ(readTyped<unsigned char>(L, bytes, 4), bytes);

    EXPECT_EQ(writeTyped<int>(L, {-2}), (Bytes{0xFE, 0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(writeTyped<int>(B, {-2}), (Bytes{0xFF, 0xFF, 0xFF, 0xFE}));
    EXPECT_EQ(writeTyped<unsigned int>(L, {0x12345678, 1}), (Bytes{0x78, 0x56, 0x34, 0x12, 1, 0, 0, 0}));
    EXPECT_EQ(writeTyped<unsigned int>(B, {0x12345678}), (Bytes{0x12, 0x34, 0x56, 0x78}));
    EXPECT_EQ(writeTyped<unsigned short>(L, {0x1234}), (Bytes{0x34, 0x12}));
    EXPECT_EQ(writeTyped<unsigned short>(B, {0x1234}), (Bytes{0x12, 0x34}));
    EXPECT_EQ(writeTyped<short>(B, {-2}), (Bytes{0xFF, 0xFE}));
    EXPECT_EQ(writeTyped<unsigned char>(B, {1, 2, 3}), (Bytes{1, 2, 3}));
}

TEST(DeviceInterface, FailuresPassUnchangedAndLeaveTheValuesAlone) {
    MemoryDevice device(Endianity::LITTLE, {1, 2, 3, 4});
    device.failure = FAILURE;
    // Neither zero nor taken from the memory, so clearing the buffer or copying part of the data
    // would show after the failed read.
    std::array<unsigned short, 2> values{0xAAAA, 0xBBBB};
    EXPECT_EQ(device.readTypedData<unsigned short>(values, 0x10, {}), FAILURE);
    EXPECT_EQ(values, (std::array<unsigned short, 2>{0xAAAA, 0xBBBB}));
    const std::array<unsigned int, 1> word{7};
    EXPECT_EQ(device.writeTypedData<unsigned int>(word, 0x10, {}), FAILURE);
}

TEST(MemorySpace, FirstRegionInListOrderHoldingTheWholeRange) {
    const MemoryDescriptor registers{{0x00, 0x0F}, 0, 4, 4};
    const MemoryDescriptor bytes{{0x10, 0x1F}, 1, 1, 1};
    // Overlaps the two regions before it. Being last in the list, it is found only for ranges that
    // neither of the others holds whole.
    const MemoryDescriptor shadow{{0x00, 0xFF}, 3, 8, 248};
    const MemorySpace space({registers, bytes, shadow});

    struct Case {
        AddressRange range;
        std::optional<MemoryDescriptor> region;
    };
    // Both ends count here too: 0xF0 to 0x100 runs one address past the end of shadow at 0xFF, so
    // no region holds it.
    const std::vector<Case> cases{
        {{0x00, 0x0F}, registers}, {{0x04, 0x07}, registers}, {{0x10, 0x13}, bytes},
        // crossing from one region into the touching next: only the wider one holds it
        {{0x0C, 0x13}, shadow},    {{0xF0, 0xFF}, shadow},    {{0xF0, 0x100}, std::nullopt},
        {{0x100, 0x100}, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto found = space.getMemoryDescriptor(c.range);
        if (c.region) {
            ASSERT_TRUE(found.isOk()) << c.range.toHexString();
            EXPECT_EQ(found.getValue(), *c.region) << c.range.toHexString();
        } else {
            EXPECT_EQ(found, core::ValueResult<MemoryDescriptor>::createError(
                                 "Invalid address!", "range: " + c.range.toHexString(), nullptr));
        }
    }

    // Without shadow the same range fails. The two regions touch but are not merged, and a single
    // one has to hold all of 0x0C to 0x13.
    const MemorySpace touching({registers, bytes});
    EXPECT_EQ(touching.getMemoryDescriptor({0x0C, 0x13}).getDetailErrorMessage(),
              "range: [0x0000000C - 0x00000013]");
    EXPECT_EQ(touching.getMemoryDescriptors(), (std::vector<MemoryDescriptor>{registers, bytes}));

    // A default-constructed space has no regions, so even address 0 is an error.
    const MemorySpace none;
    EXPECT_TRUE(none.getMemoryDescriptors().empty());
    EXPECT_EQ(none.getMemoryDescriptor({0, 0}).getGeneralErrorMessage(), "Invalid address!");
}

} // namespace
