/*
 * Checks the register layer of the model on a fake device that keeps its memory in the test,
 * counts accesses and fails on request. The first tests call the status function and the reader
 * and writer factories on their own. The fixture's tests then register properties on a model and
 * go through transactions, so that limits, conversion, device access and the reported result are
 * seen together. Access rights depend on the device type set on the model, while the login role is
 * derived from the top bit of the status word.
 */
#include "connection/resultdeviceinfo.h"
#include "devices/devicekor640.h"
#include "devices/propertiespex1280.h"
#include "devices/propertiespex1280instances.h"
#include "devices/propertyidlist.h"
#include "properties/propertyvalueenum.h"
#include "support/fakedeviceinterface.h"
#include "support/testhub.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ZAST_UNITY_ID {

using core::DevicesPex1280;
using core::PropertiesPex1280;
using core::StatusPex1280;
using core::connection::AddressRange;
using testsupport::FakeDeviceInterface;
using L = core::PropertyIdList;
using Status = core::PropertyAdapterBase::Status;

// Both ends belong to the range, so this is one 32-bit word.
constexpr AddressRange WORD{0x100, 0x103};

// The four numbers are read flags, read modes, write flags and write modes. Bit 0 of the flags
// switches the access on; in the modes bit 0 stands for the admin login and bit 1 for the user
// login. So 1, 1, 1, 2 lets the admin read and the user write, and flags of 2 give nobody access
// because bit 0 is missing.
TEST(Pex1280StatusFunction, OnlyTheMainBitAndTheModeOfTheLoginCount) {
    struct Case {
        std::array<std::uint32_t, 4> flags;
        Status user;
        Status admin;
    };
    const std::vector<Case> cases{
        {{1, 3, 1, 1}, Status::READ_ONLY, Status::READ_WRITE},
        {{1, 3, 0, 0}, Status::READ_ONLY, Status::READ_ONLY},
        {{1, 3, 0, 3}, Status::READ_ONLY, Status::READ_ONLY},
        {{1, 1, 1, 2}, Status::WRITE_ONLY, Status::READ_ONLY},
        {{0, 3, 1, 3}, Status::WRITE_ONLY, Status::WRITE_ONLY},
        {{2, 3, 2, 3}, Status::INACTIVE, Status::INACTIVE},
        {{3, 3, 3, 3}, Status::READ_WRITE, Status::READ_WRITE},
        {{0xFFFFFFFF, 2, 0xFFFFFFFE, 3}, Status::READ_ONLY, Status::INACTIVE},
    };
    for (const auto& c : cases) {
        const auto status = PropertiesPex1280::createStatusFunction(c.flags[0], c.flags[1], c.flags[2], c.flags[3]);
        const std::string label = std::to_string(c.flags[0]) + "," + std::to_string(c.flags[1]) + "," +
                                  std::to_string(c.flags[2]) + "," + std::to_string(c.flags[3]);
        EXPECT_EQ(status(DevicesPex1280::MAIN_USER), c.user) << label;
        EXPECT_EQ(status(DevicesPex1280::MAIN_ADMIN), c.admin) << label;
        // Without a device type, or with one of the other family, the property is inactive
        // whatever its flags say.
        EXPECT_EQ(status(std::nullopt), Status::INACTIVE) << label;
        EXPECT_EQ(status(core::DevicesKor640::MAIN_ADMIN), Status::INACTIVE) << label;
    }
}

// The value is not shifted to bit 0: with mask 0xFF00 the word 0x12345678 reads as 0x5600, and a
// new value must be given in the same position. Bits of the value outside the mask are dropped, so
// writing 0x00AB there clears the field and leaves 0x12340078.
TEST(Pex1280Codecs, UnsignedReadsMaskedInPlaceAndWritesByReadModifyWrite) {
    struct Case {
        std::uint32_t stored;
        unsigned int mask;
        unsigned int read;
        unsigned int written;
        std::uint32_t after;
    };
    for (const auto& c : std::vector<Case>{{0xFFFFFFF8, 0x7, 0, 5, 0xFFFFFFFD},
                                           {0x00000000, 0x7, 0, 0xF, 0x7},
                                           {0x12345678, 0xFF00, 0x5600, 0xAB00, 0x1234AB78},
                                           {0x12345678, 0xFF00, 0x5600, 0x00AB, 0x12340078},
                                           {0xDEADBEEF, 0xFFFFFFFF, 0xDEADBEEF, 1, 1}}) {
        FakeDeviceInterface device;
        device.setWord<std::uint32_t>(WORD.first, c.stored);
        const auto read = PropertiesPex1280::createUnsignedReader(WORD, c.mask)(&device);
        ASSERT_TRUE(read.isOk());
        EXPECT_EQ(read.getValue(), c.read) << std::hex << c.stored;
        EXPECT_EQ(device.getReadCount(), 1);
        // Separates the reader's access from the writer's, which has to do one read of its own
        // before its one write, even with a full mask.
        device.resetCounts();
        ASSERT_TRUE(PropertiesPex1280::createUnsignedWriter(WORD, c.mask)(&device, c.written).isOk());
        EXPECT_EQ(device.getWord<std::uint32_t>(WORD.first), c.after) << std::hex << c.stored;
        EXPECT_EQ(device.getReadCount(), 1);
        EXPECT_EQ(device.getWriteCount(), 1);
    }

    FakeDeviceInterface device;
    device.setWord<std::uint32_t>(WORD.first, 0x11);
    // The writer needs the old word to keep the bits outside the mask. When that read fails it
    // must not write, since it would have to guess those bits.
    device.failReadsAt(WORD.first, 3);
    const auto failed = PropertiesPex1280::createUnsignedWriter(WORD, 0xF)(&device, 2);
    EXPECT_EQ(failed.getGeneralErrorMessage(), "Read error!");
    EXPECT_NE(failed.getSpecificInfo(), nullptr);
    EXPECT_EQ(device.getWriteCount(), 0);
    EXPECT_EQ(device.getWord<std::uint32_t>(WORD.first), 0x11U);
    const auto unread = PropertiesPex1280::createUnsignedReader(WORD, 0xF)(&device);
    EXPECT_EQ(unread.getGeneralErrorMessage(), "Read error!");
    // Reader and writer hand on the device's information as it is, so the two results compare
    // equal.
    EXPECT_EQ(unread.getSpecificInfo(), failed.getSpecificInfo());
}

// A text that fills the field has no closing zero, so the length of the range ends it: eight
// characters are read from eight bytes. Bytes after the first zero are ignored.
TEST(Pex1280Codecs, TextFieldsStopAtTheFirstZeroAndAreWrittenWhole) {
    constexpr AddressRange field{0x200, 0x207};
    struct ReadCase {
        std::string stored;
        std::string text;
    };
    for (const auto& c : std::vector<ReadCase>{{std::string("abc\0xyzw", 8), "abc"},
                                               {"ABCDEFGH", "ABCDEFGH"},
                                               {std::string("\0BCDEFGH", 8), ""}}) {
        FakeDeviceInterface device;
        device.setBytes(field.first, std::vector<unsigned char>(c.stored.begin(), c.stored.end()));
        // A marker right behind the field, which would appear in the text if the reader ran past
        // the end.
        device.setBytes(field.last + 1, std::vector<unsigned char>{'!'});
        const auto read = PropertiesPex1280::createStringReader(field)(&device);
        ASSERT_TRUE(read.isOk());
        EXPECT_EQ(read.getValue(), c.text);
    }

    struct WriteCase {
        std::string text;
        std::string stored;
    };
    for (const auto& c : std::vector<WriteCase>{{"ABCDEFGH", "ABCDEFGH"},
                                                {"abc", std::string("abc\0\0\0\0\0", 8)},
                                                {"", std::string(8, '\0')}}) {
        FakeDeviceInterface device;
        // Filled with a value other than zero, so that both the zeros written after a short text
        // and a write past the eighth byte can be seen.
        device.setBytes(field.first, std::vector<unsigned char>(9, 0xEE));
        ASSERT_TRUE(PropertiesPex1280::createStringWriter(field)(&device, c.text).isOk());
        const auto bytes = device.getBytes(field.first, 9);
        EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 8), c.stored) << c.text;
        EXPECT_EQ(bytes[8], 0xEE) << "nothing past the field";
    }

    FakeDeviceInterface device;
    // Nine characters for eight bytes are refused before any write; the text is not cut to fit.
    const auto tooLong = PropertiesPex1280::createStringWriter(field)(&device, "ABCDEFGHI");
    EXPECT_EQ(tooLong.getGeneralErrorMessage(), "String too long!");
    EXPECT_EQ(tooLong.getDetailErrorMessage(), "size: 9 max: 8");
    EXPECT_EQ(tooLong.getSpecificInfo(), nullptr);
    EXPECT_EQ(device.getWriteCount(), 0);

    device.failReadsAt(field.first, 2);
    const auto failed = PropertiesPex1280::createStringReader(field)(&device);
    EXPECT_EQ(failed.getGeneralErrorMessage(), "Read error!");
    EXPECT_NE(failed.getSpecificInfo(), nullptr);
}

// The range covers 16 bytes, but one 32-bit word is moved, at its first address. The neighbour at
// 0x24 shows that the rest of the range is left alone.
TEST(Pex1280Codecs, RegisterWordsMoveAtTheRangesFirstAddress) {
    FakeDeviceInterface device;
    device.setWord<std::uint32_t>(0x20, 0xA1B2C3D4);
    device.setWord<std::uint32_t>(0x24, 0x55555555);
    const auto read = PropertiesPex1280::readRegister(&device, AddressRange{0x20, 0x2F});
    ASSERT_TRUE(read.isOk());
    EXPECT_EQ(read.getValue(), 0xA1B2C3D4U);
    ASSERT_TRUE(PropertiesPex1280::writeRegister(&device, AddressRange{0x20, 0x2F}, 7).isOk());
    EXPECT_EQ(device.getWord<std::uint32_t>(0x20), 7U);
    EXPECT_EQ(device.getWord<std::uint32_t>(0x24), 0x55555555U);
    EXPECT_EQ(device.getReadCount(), 1);
    EXPECT_EQ(device.getWriteCount(), 1);

    // Different codes for reading and writing show that each error carries the code of its own
    // access.
    device.failReadsAt(0x20, 4);
    device.failWritesAt(0x20, 5);
    const auto unread = PropertiesPex1280::readRegister(&device, AddressRange{0x20, 0x23});
    const auto unwritten = PropertiesPex1280::writeRegister(&device, AddressRange{0x20, 0x23}, 1);
    EXPECT_EQ(unread.getGeneralErrorMessage(), "Read error!");
    EXPECT_EQ(unread.getDetailErrorMessage(), "scripted failure - address: 0x00000020 size: 4");
    EXPECT_EQ(core::connection::getDeviceInfoCode(unread.getSpecificInfo()), 4U);
    EXPECT_EQ(unwritten.getGeneralErrorMessage(), "Write error!");
    EXPECT_EQ(core::connection::getDeviceInfoCode(unwritten.getSpecificInfo()), 5U);
}

// The model on a fake device, for the factories and the control registers.
class Pex1280OnFake : public PropertiesPex1280 {
public:
    // The constructor is private, which rules out make_shared, and the self reference can be set
    // only once a shared pointer exists. Tests get their model from here, so none of them meets
    // one without its adapters.
    static std::shared_ptr<Pex1280OnFake> create(const std::shared_ptr<FakeDeviceInterface>& device) {
        std::shared_ptr<Pex1280OnFake> model(new Pex1280OnFake(device));
        model->setSelfReference(model);
        model->createAdapters();
        return model;
    }
    // Sets the device type without any connection, which is enough to change the access rights of
    // the registered properties.
    void setType(const std::optional<core::DeviceType>& type) {
        createConnectionStateTransactionData()->setCurrentDeviceType(type);
    }

private:
    explicit Pex1280OnFake(const std::shared_ptr<FakeDeviceInterface>& device)
        : PropertiesPex1280(device, 0, std::make_shared<testsupport::SettableMainThreadIndicator>(), nullptr) {}
};

class Pex1280Factories : public ::testing::Test {
protected:
    // Declared before the model, whose initializer already uses it.
    std::shared_ptr<FakeDeviceInterface> device = std::make_shared<FakeDeviceInterface>();
    std::shared_ptr<Pex1280OnFake> model = Pex1280OnFake::create(device);
};

// Ids of the first family stand in: the model registers its own table already.
TEST_F(Pex1280Factories, RegisteredPropertiesReadAndWriteThroughTheirCodecs) {
    const auto number = L::SMART_TIME_DOMAIN_AVERAGE_THRESHOLD_CURRENT;
    const auto flag = L::SPATIAL_MEDIAN_FILTER_ENABLE_IN_FLASH;
    const auto temperature = L::LINEAR_GAIN_WEIGHT_IN_FLASH;
    const auto text = L::SERIAL_NUMBER_IN_FLASH;
    // After the address range and the mask come read flags, read modes, write flags and write
    // modes, then the limits. 1, 3, 1, 3 gives both logins reading and writing.
    model->addUnsignedDeviceValueSimpleAdapterArithmetic(number, {0x100, 0x103}, 0x7F00, 1, 3, 1, 3, 0, 0x7F00);
    // Write mode 1 admits the admin login alone, which is the type set below.
    model->addBoolDeviceValueSimpleAdapter(flag, {0x104, 0x107}, 0x2, 1, 3, 1, 1);
    // The word counts hundredths of a degree above absolute zero: 29815 / 100 - 273.15 = 25. The
    // limits allow up to 150 but the conversion refuses above 100, so a value between the two
    // passes the limits and fails in the conversion.
    model->addDoubleDeviceValueSimpleAdapter(
        temperature, {0x108, 0x10B}, 1, 3, 1, 3, -50.0, 150.0,
        [](unsigned int word) { return core::ValueResult<double>(word / 100.0 - 273.15); },
        [](double celsius) {
            if (celsius > 100.0) {
                return core::ValueResult<unsigned int>::createError("Too hot!", "x", nullptr);
            }
            // Adding 0.5 rounds to the nearest word, because the cast alone would cut off the
            // fraction.
            return core::ValueResult<unsigned int>(static_cast<unsigned int>((celsius + 273.15) * 100.0 + 0.5));
        });
    // Write flags of 0 make the text read-only for both logins.
    model->addStringDeviceValueSimpleAdapter(text, {0x110, 0x11F}, 1, 3, 0, 0);
    device->setWord<std::uint32_t>(0x100, 0xFFFF12FF);
    device->setWord<std::uint32_t>(0x104, 0xFFFFFFFF);
    device->setWord<std::uint32_t>(0x108, 29815);
    device->setBytes(0x110, std::vector<unsigned char>{'S', 'N', '1', 0, 'x'});
    // The status of each adapter follows the device type set after its registration.
    model->setType(DevicesPex1280::MAIN_ADMIN);

    auto t = model->createPropertiesTransaction();
    for (const auto id : {number, flag, temperature, text}) {
        t.touch(id);
    }
    // 0xFFFF12FF masked with 0x7F00 leaves 0x1200, still in its place.
    EXPECT_EQ(t.getValue<unsigned int>(number), core::ValueResult<unsigned int>(0x1200U));
    EXPECT_EQ(t.getValue<bool>(flag), core::ValueResult<bool>(true));
    ASSERT_TRUE(t.getValue<double>(temperature)->isOk());
    EXPECT_NEAR(t.getValue<double>(temperature)->getValue(), 25.0, 1e-9);
    EXPECT_EQ(t.getValue<std::string>(text), core::ValueResult<std::string>(std::string("SN1")));
    for (const auto id : {number, flag, temperature}) {
        EXPECT_TRUE(t.isPropertyWritable(id)) << id.getIdString();
    }
    EXPECT_FALSE(t.isPropertyWritable(text));

    device->resetCounts();
    ASSERT_TRUE(t.setValue<unsigned int>(number, 0x3400).isOk());
    ASSERT_TRUE(t.setValue<bool>(flag, false).isOk());
    ASSERT_TRUE(t.setValue<double>(temperature, 30.0).isOk());
    // The bits outside 0x7F00 are kept, so 0xFFFF12FF becomes 0xFFFF34FF.
    EXPECT_EQ(device->getWord<std::uint32_t>(0x100), 0xFFFF34FFU);
    // The bool writer does not keep the other bits: clearing the flag turns 0xFFFFFFFF into 0 and
    // not into 0xFFFFFFFD.
    EXPECT_EQ(device->getWord<std::uint32_t>(0x104), 0U);
    EXPECT_EQ(device->getWord<std::uint32_t>(0x108), 30315U);
    EXPECT_EQ(device->getWriteCount(), 3);

    // Outside the limits nothing is sent.
    device->resetCounts();
    // 0x7F01 and 150.5 lie just above their limits and are refused by setValue itself, before even
    // the read that a masked write starts with.
    for (const auto& refused : {t.setValue<unsigned int>(number, 0x7F01), t.setValue<double>(temperature, 150.5)}) {
        EXPECT_EQ(refused.getGeneralErrorMessage(), "Value out of range!");
    }
    EXPECT_EQ(device->getWriteCount(), 0);
    EXPECT_EQ(device->getReadCount(), 0);

    // A failed conversion is the write's result and nothing is written.
    ASSERT_TRUE(t.setValue<double>(temperature, 120.0).isOk()) << "the task is submitted";
    const auto hot = t.getLastWriteResult(temperature);
    EXPECT_EQ(hot.getGeneralErrorMessage(), "Too hot!");
    EXPECT_EQ(hot.getDetailErrorMessage(), "x");
    EXPECT_EQ(device->getWord<std::uint32_t>(0x108), 30315U);
}

TEST_F(Pex1280Factories, DeviceErrorsReachTheValuesAndTheWriteResults) {
    const auto number = L::SMART_TIME_DOMAIN_AVERAGE_THRESHOLD_CURRENT;
    const auto temperature = L::LINEAR_GAIN_WEIGHT_IN_FLASH;
    model->addUnsignedDeviceValueSimpleAdapterArithmetic(number, {0x100, 0x103}, 0x7F, 1, 3, 1, 3, 0, 127);
    // Words above 10 are turned into an error, and the missing second conversion leaves the
    // property without a writer.
    model->addDoubleDeviceValueSimpleAdapter(
        temperature, {0x108, 0x10B}, 1, 3, 1, 3, 0.0, 10.0,
        [](unsigned int word) {
            return word > 10 ? core::ValueResult<double>::createError("Bad word!", std::to_string(word), nullptr)
                             : core::ValueResult<double>(word);
        },
        nullptr);
    device->setWord<std::uint32_t>(0x108, 11);
    device->failReadsAt(0x100, 4);
    model->setType(DevicesPex1280::MAIN_ADMIN);

    auto t = model->createPropertiesTransaction();
    t.touch(number);
    t.touch(temperature);
    const auto loaded = t.getValue<unsigned int>(number);
    // A failed read counts as loaded: the optional is filled and holds the error, unlike a
    // property that was never read.
    ASSERT_TRUE(loaded.has_value());
    EXPECT_EQ(loaded->getGeneralErrorMessage(), "Read error!");
    EXPECT_EQ(loaded->getDetailErrorMessage(), "scripted failure - address: 0x00000100 size: 4");
    EXPECT_EQ(core::connection::getDeviceInfoCode(loaded->getSpecificInfo()), 4U);
    const auto word = t.getValue<double>(temperature);
    // The read itself succeeded with the word 11; the conversion's error becomes the property's
    // value.
    EXPECT_EQ(word->getGeneralErrorMessage(), "Bad word!");
    EXPECT_EQ(word->getDetailErrorMessage(), "11");

    device->clearFailures();
    // Fails one read, which is the one the masked writer makes before its write.
    device->failReadsAt(0x100, 5, 1);
    ASSERT_TRUE(t.setValue<unsigned int>(number, 3).isOk());
    EXPECT_EQ(t.getLastWriteResult(number).getGeneralErrorMessage(), "Read error!");
    EXPECT_EQ(core::connection::getDeviceInfoCode(t.getLastWriteResult(number).getSpecificInfo()), 5U);
    EXPECT_EQ(device->getWriteCount(), 0);

    // Without toDevice the double property has no writer although its flags allow writing.
    EXPECT_TRUE(t.isPropertyWritable(temperature));
    device->resetCounts();
    ASSERT_TRUE(t.setValue<double>(temperature, 5.0).isOk());
    const auto unwritable = t.getLastWriteResult(temperature);
    EXPECT_EQ(unwritable.getGeneralErrorMessage(), "Unable to write!");
    EXPECT_EQ(unwritable.getDetailErrorMessage(), "adapter without writer - property: LINEAR_GAIN_WEIGHT_IN_FLASH");
    EXPECT_EQ(device->getWriteCount(), 0);
}

// The status word lies at 0x8, and its top bit alone makes the role: 0x7FFFFFFF gives USER and
// 0x80000003 gives ADMIN. The outer loop repeats this for both device types, because the role
// follows the word even where the type says otherwise.
TEST_F(Pex1280Factories, StatusAndLoginRoleFollowTheWord) {
    EXPECT_EQ(model->getAlwaysRefreshedPropertyIds(),
              (std::set<core::PropertyId>{L::STATUS, L::FPGA_BOARD_TEMPERATURE, L::SHUTTER_TEMPERATURE,
                                          L::SHUTTER_COUNTER, L::TIME_FROM_LAST_NUC_OFFSET_UPDATE,
                                          L::FRAME_BLOCK_MEDIAN_CONBRIGHT_CURRENT,
                                          L::FRAME_BLOCK_MEDIAN_CONTRAST_CURRENT,
                                          L::FRAME_BLOCK_MEDIAN_BRIGHTNESS_CURRENT, L::GROUP_DIRTY_FLAGS,
                                          L::AVAILABLE_PRESET_INDEXES, L::CURRENT_PRESET_INDEX,
                                          L::BOLOMETER_TEMPERATURE_IN_CELSIUS}));
    struct Case {
        std::uint32_t word;
        core::LoginRole::Item role;
    };
    for (const auto& type : {DevicesPex1280::MAIN_USER, DevicesPex1280::MAIN_ADMIN}) {
        model->setType(type);
        for (const auto& c : std::vector<Case>{{0x00000000, core::LoginRole::Item::USER},
                                               {0x80000000, core::LoginRole::Item::ADMIN},
                                               {0x7FFFFFFF, core::LoginRole::Item::USER},
                                               {0x80000003, core::LoginRole::Item::ADMIN}}) {
            device->setWord<std::uint32_t>(0x8, c.word);
            auto t = model->createPropertiesTransaction();
            // The word was changed in the device alone, so the cached status has to be marked as
            // outdated before it is asked for.
            t.invalidateValue(L::STATUS);
            for (const auto id : {L::STATUS, L::LOGIN_ROLE}) {
                EXPECT_TRUE(t.isPropertyReadable(id));
                EXPECT_FALSE(t.isPropertyWritable(id));
            }
            EXPECT_EQ(t.getValue<StatusPex1280>(L::STATUS), core::ValueResult<StatusPex1280>(StatusPex1280(c.word)));
            EXPECT_EQ(t.getValueAsString(L::STATUS), StatusPex1280(c.word).toString());
            EXPECT_EQ(t.getValue<core::LoginRole::Item>(L::LOGIN_ROLE),
                      core::ValueResult<core::LoginRole::Item>(c.role));
        }
    }

    // Re-reading an unchanged word announces nothing; a changed one does.
    std::vector<core::TransactionSummary> summaries;
    boost::signals2::scoped_connection c =
        model->transactionFinishedSignal.connect([&](const core::TransactionSummary& s) { summaries.push_back(s); });
    // The last pass left 0x80000003 both in the device and in the cache, so this refresh finds no
    // difference.
    model->createPropertiesTransaction().refreshValue(L::STATUS);
    EXPECT_TRUE(summaries.empty());
    device->setWord<std::uint32_t>(0x8, 0x10);
    model->createPropertiesTransaction().refreshValue(L::STATUS);
    // 0x10 also turns the role from ADMIN to USER, yet status and role arrive in one summary.
    EXPECT_EQ(summaries.size(), 1U);

    // The role of an unloaded or failed word.
    auto t = model->createPropertiesTransaction();
    // Sets the cached status directly, with no device access, to reach states that the fake word
    // cannot give.
    const auto& values = t.getValuesTransaction();
    values.setValue(L::STATUS, core::OptionalResult<StatusPex1280>::createError("Read error!", "x", nullptr));
    // The role does not repeat the read error but has a message of its own, with empty details.
    EXPECT_EQ(values.getValue<core::LoginRole::Item>(L::LOGIN_ROLE),
              core::OptionalResult<core::LoginRole::Item>::createError("Status error!", "", nullptr));
    // An unloaded status gives an unloaded role, which is neither an error nor a default role.
    values.setValue(L::STATUS, core::OptionalResult<StatusPex1280>());
    EXPECT_FALSE(values.getValue<core::LoginRole::Item>(L::LOGIN_ROLE).has_value());
}

TEST(Pex1280ValueEnum, LoginRoleHasTheFourItems) {
    // Made without a model, so the texts checked here come from the enum's own item table.
    const auto value = PropertiesPex1280::createPropertyValueEnum<core::LoginRole>(L::LOGIN_ROLE, nullptr);
    EXPECT_EQ(value->getPropertyId(), L::LOGIN_ROLE);
    EXPECT_EQ(value->convertToString(core::ValueResult<core::LoginRole::Item>(core::LoginRole::Item::ADMIN)), "Admin");
    for (const auto item : {core::LoginRole::Item::NONE, core::LoginRole::Item::LOADER, core::LoginRole::Item::ADMIN,
                            core::LoginRole::Item::USER}) {
        EXPECT_EQ(value->convertToString(core::ValueResult<core::LoginRole::Item>(item)),
                  core::LoginRole::ALL_ITEMS.at(item).displayText);
    }
}

} // namespace
