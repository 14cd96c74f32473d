// The first family's trigger tables, on the device kinds of each revision, and the admin key of a password.

#include "devices/propertieskor640.h"
#include "devices/propertieskor640v2.h"
#include "support/kor640link.h"

#include <gtest/gtest.h>

#include <type_traits>

namespace ZAST_UNITY_ID {

using core::CommonTrigger;
using core::PropertiesKor640;
using core::ResetTrigger;
using core::TriggerDescriptor;

// Each typed test runs once for each model in Models. The factory is chosen at compile time: the
// branch for the other model is discarded when the template is instantiated, so its shared pointer
// of another type never has to convert to the return type.
template <typename Model>
class KorTriggerTables : public ::testing::Test {
protected:
    static std::shared_ptr<Model> create() {
        if constexpr (std::is_same_v<Model, PropertiesKor640>) {
            return testsupport::createKor640Model();
        } else {
            return testsupport::createKor640V2Model();
        }
    }
};
using Models = ::testing::Types<PropertiesKor640, core::PropertiesKor640V2>;
TYPED_TEST_SUITE(KorTriggerTables, Models);

TYPED_TEST(KorTriggerTables, HoldExactlyTheRowsOfTheFamily) {
    using Devices = typename TypeParam::Devices;
    // The call needs this-> because the fixture is a dependent base class; a plain create() would
    // not be looked up there.
    const auto model = this->create();
    const std::set<core::DeviceType> main{Devices::MAIN_USER, Devices::MAIN_ADMIN};
    const std::set<core::DeviceType> admin{Devices::MAIN_ADMIN};
    const std::set<core::DeviceType> loader{Devices::LOADER};
    // A range gives the first and the last address, so each of the two covers one four-byte
    // register: 0x4 to 0x7 and 0x8 to 0xB.
    const core::connection::AddressRange trigger{0x4, 0x7};
    const core::connection::AddressRange adminTrigger{0x8, 0xB};
    using C = CommonTrigger::Item;
    using R = ResetTrigger::Item;
    // The maps are compared whole, so a missing, added or changed row fails. A row joins the
    // register, the word to write and the device types on which the trigger may be fired.
    EXPECT_EQ(model->getCommonTriggerDescriptors(), (std::map<C, TriggerDescriptor>{
                                                        {C::NUC_OFFSET_UPDATE, {trigger, 0x4, main}},
                                                        {C::CLEAN_DP, {trigger, 0x8, main}},
                                                        {C::SET_SELECTED_PRESET, {trigger, 0x10, main}},
                                                        {C::FRAME_CAPTURE_START, {trigger, 0x40, main}},
                                                        {C::CLEAN_FACTORY_DP, {adminTrigger, 0x1, admin}},
                                                        {C::ADMIN_TRIGGER_2, {adminTrigger, 0x2, admin}},
                                                    }));
    // The words 0x1 and 0x2 each occur twice on the same register, once for the loader and once
    // for the main firmware. Only the device types tell these rows apart, so a wrong set would let
    // one mode's restart be fired in the other.
    EXPECT_EQ(model->getResetTriggerDescriptors(), (std::map<R, TriggerDescriptor>{
                                                       {R::RESET_FROM_LOADER, {trigger, 0x1, loader}},
                                                       {R::STAY_IN_LOADER, {trigger, 0x2, loader}},
                                                       {R::SOFTWARE_RESET, {trigger, 0x1, main}},
                                                       {R::RESET_TO_LOADER, {trigger, 0x2, main}},
                                                       {R::RESET_TO_FACTORY_DEFAULT, {trigger, 0x80, main}},
                                                       {R::RESET_TO_ADMIN, {trigger, 0x80000000, main}},
                                                   }));
    // One table for the life of the program, answered without a device type.
    EXPECT_EQ(&model->getCommonTriggerDescriptors(), &this->create()->getCommonTriggerDescriptors());
    // No device is connected here, so a positive answer says only that a row exists. Whether the
    // current device type may fire the trigger is decided when it is activated.
    EXPECT_TRUE(model->supportsCommonTrigger(C::CLEAN_FACTORY_DP));
    EXPECT_TRUE(model->supportsResetTrigger(R::RESET_TO_ADMIN));
    // The casts give one key above and one below those in the tables; a key without a row must be
    // answered with false.
    EXPECT_FALSE(model->supportsCommonTrigger(static_cast<C>(6)));
    EXPECT_FALSE(model->supportsResetTrigger(static_cast<R>(-1)));
}

TEST(Kor640AdminKey, EachPairIsOneByteAndEachWordIsStoredLeastSignificantByteFirst) {
    // The digits are taken in groups of eight. The first group, 00 11 22 33, becomes the bytes 33
    // 22 11 00; the groups themselves keep their order, so the last four bytes come from ccddeeff.
    const auto key = PropertiesKor640::passwordToAdminKey("00112233445566778899aabbccddeeff");
    ASSERT_TRUE(key.isOk());
    EXPECT_EQ(key.getValue(), (std::vector<unsigned char>{0x33, 0x22, 0x11, 0x00, 0x77, 0x66, 0x55, 0x44, 0xBB, 0xAA,
                                                          0x99, 0x88, 0xFF, 0xEE, 0xDD, 0xCC}));
    // Upper-case and lower-case digits must give the same key.
    EXPECT_EQ(PropertiesKor640::passwordToAdminKey("00112233445566778899AABBCCDDEEFF").getValue(), key.getValue());
    EXPECT_EQ(core::PropertiesKor640V2::passwordToAdminKey("00112233445566778899aabbccddeeff").getValue(),
              key.getValue());
}

TEST(Kor640AdminKey, AnythingButThirtyTwoHexadecimalDigitsIsRefused) {
    const std::string valid = "00112233445566778899aabbccddeeff";
    // The index counts pairs from zero: withPair(2, "zz") replaces the fifth and sixth digits,
    // "22". A two-character text keeps the length at 32, so these cases get past the length check
    // and reach the digit check.
    const auto withPair = [&](std::size_t pair, const std::string& text) {
        return valid.substr(0, 2 * pair) + text + valid.substr(2 * pair + 2);
    };
    struct Case {
        std::string password;
        std::string detail;
    };
    // The length is reported as found, and a bad pair is quoted in the detail as it stands, blanks
    // and signs included.
    const Case cases[] = {
        {valid.substr(0, 31), "invalid length: 31 expected: 32"},
        {valid + "0", "invalid length: 33 expected: 32"},
        {"", "invalid length: 0 expected: 32"},
        {withPair(2, "zz"), "not hex number: 'zz'"},
        // Read loosely these would make another key: 1, 1 and 0xFF.
        {withPair(0, "1g"), "not hex number: '1g'"},
        {withPair(5, " 1"), "not hex number: ' 1'"},
        {withPair(15, "-1"), "not hex number: '-1'"},
        {withPair(7, "0x"), "not hex number: '0x'"},
    };
    for (const auto& c : cases) {
        const auto key = PropertiesKor640::passwordToAdminKey(c.password);
        EXPECT_EQ(key.getGeneralErrorMessage(), "Invalid password!") << c.password;
        EXPECT_EQ(key.getDetailErrorMessage(), c.detail) << c.password;
        // The refusal is described by its two texts alone and carries no specific info for a
        // caller to test.
        EXPECT_EQ(key.getSpecificInfo(), nullptr);
    }
}

} // namespace
