// Readers and writers of the correction blocks over camera memory held in the process.

#include "connection/resultdeviceinfo.h"
#include "devices/presetcorrectionsproperties.h"
#include "support/memorydeviceinterface.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace ZAST_UNITY_ID {

using namespace core::presetcorrections;
using core::NucMatrix;
using core::SnucMatrix;
using core::SnucTable;
using core::connection::AddressRange;
using testsupport::MemoryDeviceInterface;
using Bytes = MemoryDeviceInterface::Bytes;
using Kind = MemoryDeviceInterface::Transfer::Kind;

constexpr std::uint32_t A = 0xD1000000;
// Both ranges name their last byte, not the one after it: A + 0x95FFF closes a block of 0x96000
// (614400) bytes and A + 0x3FF one of 0x400 (1024) bytes.
const AddressRange MATRIX{A, A + 0x95FFF};
const AddressRange TABLE{A, A + 0x3FF};

// Joins the general and the detail message, so that a single string comparison checks both parts
// of an error.
std::string text(const core::VoidResult& r) {
    return r.isOk() ? "OK" : r.getGeneralErrorMessage() + " / " + r.getDetailErrorMessage();
}

template <typename T>
std::string text(const core::ValueResult<T>& r) {
    return text(core::VoidResult::createFromError(r));
}

// Copies the elements as they lie in memory, in the byte order of the host. The vector's element
// type therefore fixes the width of each raw value: two bytes for a short, four for an unsigned
// int.
template <typename R>
Bytes bytesOf(const std::vector<R>& raw) {
    Bytes bytes(raw.size() * sizeof(R));
    std::memcpy(bytes.data(), raw.data(), bytes.size());
    return bytes;
}

// The bound steps of one operation, as "name/total/cancellable".
struct Steps {
    // The callback holds this, so a Steps object has to stay where it was built; a copy would
    // share the notifier while new steps still landed in the first object's list.
    Steps() {
        notifier->boundTaskCreatedSignal.connect([this](const std::string& name, int total, bool cancellable) {
            seen.push_back(name + "/" + std::to_string(total) + "/" + (cancellable ? "1" : "0"));
        });
    }
    core::ProgressController controller() { return notifier->getOrCreateProgressController(); }

    std::shared_ptr<core::ProgressNotifier> notifier = core::ProgressNotifier::createProgressNotifier();
    std::vector<std::string> seen;
};

// A block may end exactly on the last address: 0xFFF6A000 + 0x96000 - 1 is 0xFFFFFFFF. Starting
// one byte later would wrap around, and the range then shrinks to its start address alone.
TEST(PresetCorrectionsIo, BlockRangesEndAtTheAddressWhenTheyWouldPassTheAddressSpace) {
    EXPECT_EQ(blockRange(A, 0x96000), MATRIX);
    EXPECT_EQ(blockRange(0xFFF6A000, 0x96000), (AddressRange{0xFFF6A000, 0xFFFFFFFF}));
    EXPECT_EQ(blockRange(0xFFF6A001, 0x96000), (AddressRange{0xFFF6A001, 0xFFF6A001}));
    EXPECT_EQ(blockRange(0xFFFFFF00, 0x400), (AddressRange{0xFFFFFF00, 0xFFFFFF00}));
}

TEST(PresetCorrectionsIo, MatrixReaderConvertsEveryElementOnItsStep) {
    MemoryDeviceInterface device;
    // Gains are stored in units of 1/16384, so 8192 reads as 0.5 and the largest raw value, 65535,
    // as just under 4. Setting the first and last elements apart from the rest shows that neither
    // end of the matrix is skipped.
    std::vector<unsigned short> raw(MATRIX_SIZE, 8192);
    raw[0] = 0;
    raw[MATRIX_SIZE - 1] = 65535;
    device.setBytes(A, bytesOf(raw));
    Steps steps;
    const auto read = createMatrixReader<NucMatrix, unsigned short>(MATRIX, "preset 2 nuc matrix", gainFromRaw)(
        &device, steps.controller());
    ASSERT_TRUE(read.isOk()) << text(read);
    const auto& values = read.getValue().values;
    ASSERT_EQ(values.size(), MATRIX_SIZE);
    EXPECT_EQ(values[0], 0.0F);
    EXPECT_EQ(values[1], 0.5F);
    EXPECT_EQ(values.back(), 65535.0F / 16384.0F);
    EXPECT_EQ(steps.seen, (std::vector<std::string>{"reading preset 2 nuc matrix/614400/1"}));
    EXPECT_EQ(device.getTransfers(), (std::vector<MemoryDeviceInterface::Transfer>{{Kind::READ, A, 614400}}));

    // Offsets are signed raw values.
    device.setBytes(A + 2, bytesOf(std::vector<short>{-32768}));
    // Two bytes past A lies element 1. The bytes 0x8000 there must come out as -32768, where an
    // unsigned raw type would give 32768.
    const auto offsets = createMatrixReader<NucMatrix, short>(MATRIX, "preset 1 onuc matrix", offsetFromRaw)(
        &device, steps.controller());
    ASSERT_TRUE(offsets.isOk());
    EXPECT_EQ(offsets.getValue().values[1], -32768.0F);
}

TEST(PresetCorrectionsIo, ReadersFailOnTheFirstRefusedElementOrDeviceError) {
    MemoryDeviceInterface device;
    std::vector<unsigned short> raw(MATRIX_SIZE, 16384);
    // Two elements lie over the limit of 16384. The expected message carries 16385, the value of
    // the earlier one, so conversion must run in order and stop at the first refusal.
    raw[7] = 16385;
    raw[9] = 20000;
    device.setBytes(A, bytesOf(raw));
    const auto reader = createMatrixReader<SnucMatrix, unsigned short>(MATRIX, "preset 1 snuc matrix", snucFromRaw);
    EXPECT_EQ(text(reader(&device, core::ProgressController())), "Invalid value! / value: 16385 max: 16384");

    const auto failure = core::VoidResult::createError("Read error!", "status: 8",
                                                       &core::connection::INFO_INVALID_DATA);
    // Both kinds of reader must hand on the device's error unchanged, including the pointer to its
    // specific info, which is compared by address.
    for (const bool table : {false, true}) {
        device.failNextRead(failure);
        const auto error = table ? core::VoidResult::createFromError(createSnucTableReader(TABLE, "t")(
                                       &device, core::ProgressController()))
                                 : core::VoidResult::createFromError(reader(&device, core::ProgressController()));
        EXPECT_EQ(text(error), "Read error! / status: 8");
        EXPECT_EQ(error.getSpecificInfo(), &core::connection::INFO_INVALID_DATA);
    }
}

// Offsets are rounded to the nearest whole number: -2.6 is stored as -3 and 32767.4 as 32767. The
// bytes at A + 4 are elements 2 and 3, those at A + 614398 the last element. The step is not
// cancellable, unlike that of a read.
TEST(PresetCorrectionsIo, MatrixWriterConvertsAllBeforeItOpensItsStep) {
    MemoryDeviceInterface device;
    std::vector<float> values(MATRIX_SIZE, 1.0F);
    values[3] = -2.6F;
    values[MATRIX_SIZE - 1] = 32767.4F;
    Steps steps;
    const auto writer = createMatrixWriter<NucMatrix, short>(MATRIX, "preset 3 onuc matrix", offsetToRaw);
    ASSERT_TRUE(writer(&device, NucMatrix(values), steps.controller()).isOk());
    EXPECT_EQ(steps.seen, (std::vector<std::string>{"writing preset 3 onuc matrix/614400/0"}));
    EXPECT_EQ(device.getTransfers(), (std::vector<MemoryDeviceInterface::Transfer>{{Kind::WRITE, A, 614400}}));
    EXPECT_EQ(device.getBytes(A + 4, 4), bytesOf(std::vector<short>{1, -3}));
    EXPECT_EQ(device.getBytes(A + 614398, 2), bytesOf(std::vector<short>{32767}));

    // The first refused element ends the write before any step or transfer.
    device.clearTransfers();
    steps.seen.clear();
    // 32767.5 would round to 32768, one more than a short can hold, so it is refused. The NaN
    // after it must not show up in the message, since element 5 comes first.
    values[5] = 32767.5F;
    values[6] = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(text(writer(&device, NucMatrix(values), steps.controller())),
              "Invalid value! / value: 32767.5 min: -32768 max: 32767");
    EXPECT_TRUE(steps.seen.empty());
    EXPECT_TRUE(device.getTransfers().empty());
}

// Each entry packs into one 32-bit word, with the first number in the low half as a signed count
// of quarters: 1.0 becomes 4. The value -0.125 is half a quarter, rounds away from zero to -1
// (0xFFFF) and so reads back as -0.25. In the high half 3.0 is stored as 8 and 0.0 as 1.
TEST(PresetCorrectionsIo, SnucTableRoundTripAndAWriterThatOpensItsStepFirst) {
    MemoryDeviceInterface device;
    std::vector<std::pair<float, float>> entries(SNUC_TABLE_SIZE, {0.0F, 0.0F});
    entries[0] = {1.0F, 3.0F};
    entries[1] = {-0.125F, 0.0F};
    Steps steps;
    ASSERT_TRUE(createSnucTableWriter(TABLE, "preset 1 snuc scale table")(&device, SnucTable(entries),
                                                                          steps.controller())
                    .isOk());
    EXPECT_EQ(device.getBytes(A, 8), bytesOf(std::vector<unsigned int>{0x00080004, 0x0001FFFF}));
    const auto read = createSnucTableReader(TABLE, "preset 1 snuc scale table")(&device, steps.controller());
    ASSERT_TRUE(read.isOk());
    ASSERT_EQ(read.getValue().values.size(), SNUC_TABLE_SIZE);
    EXPECT_EQ(read.getValue().values[0], (std::pair<float, float>{1.0F, 3.0F}));
    EXPECT_EQ(read.getValue().values[1], (std::pair<float, float>{-0.25F, 0.0F}));
    EXPECT_EQ(steps.seen, (std::vector<std::string>{"writing preset 1 snuc scale table/1024/0",
                                                    "reading preset 1 snuc scale table/1024/1"}));

    device.clearTransfers();
    steps.seen.clear();
    // The refused entry is found after the step was opened, so the step is seen although nothing
    // reaches the device. The matrix writer works the other way round and leaves no step behind.
    entries[2] = {0.0F, 9000.0F};
    EXPECT_EQ(text(createSnucTableWriter(TABLE, "t")(&device, SnucTable(entries), steps.controller())),
              "SNUC scale table value out of range! / lower: 0 upper: 9000");
    EXPECT_EQ(steps.seen, (std::vector<std::string>{"writing t/1024/0"}));
    EXPECT_TRUE(device.getTransfers().empty());
}

} // namespace
