/*
 * Checks that the device result infos carry the codes 0 to 7 and that getDeviceInfoCode yields a
 * code for a ResultDeviceInfo and nothing for another info type or for null.
 */
#include "connection/resultdeviceinfo.h"

#include <gtest/gtest.h>

#include <type_traits>

namespace ZAST_UNITY_ID {

using namespace core::connection;

TEST(ResultDeviceInfo, ConstantsCarryCodesZeroToSeven) {
    // The position in the array is the expected code, so the order here matters.
    const ResultDeviceInfo* constants[] = {&INFO_NO_CONNECTION, &INFO_NO_RESPONSE,    &INFO_TRANSMISSION_FAILED,
                                           &INFO_DEVICE_IS_BUSY, &INFO_ACCESS_DENIED, &INFO_INVALID_DATA,
                                           &INFO_INVALID_SETTINGS, &INFO_USER_CANCELLED};
    for (std::uint32_t code = 0; code < 8; ++code) {
        EXPECT_EQ(constants[code]->code, code);
        const core::ResultSpecificInfo* info = constants[code];
        EXPECT_EQ(getDeviceInfoCode(info), code);
    }
    static_assert(std::is_base_of_v<core::ResultSpecificInfo, ResultDeviceInfo>);
    static_assert(sizeof(ResultDeviceInfo::code) == 4 && std::is_unsigned_v<decltype(ResultDeviceInfo::code)>);
}

TEST(ResultDeviceInfo, RecognisedByCodeNotByAddress) {
    // Has the code of INFO_NO_RESPONSE but an address of its own, so a comparison of pointers
    // would miss it.
    const ResultDeviceInfo fresh{1};
    const auto error = core::VoidResult::createError("Read error!", "timed out", &fresh);
    EXPECT_NE(error.getSpecificInfo(), &INFO_NO_RESPONSE);
    EXPECT_EQ(getDeviceInfoCode(error.getSpecificInfo()), INFO_NO_RESPONSE.code);

    // A field of the same name and value must not be enough: the type decides.
    struct OtherInfo : core::ResultSpecificInfo {
        std::uint32_t code = 1;
    };
    const OtherInfo other;
    EXPECT_EQ(getDeviceInfoCode(&other), std::nullopt);
    EXPECT_EQ(getDeviceInfoCode(nullptr), std::nullopt);
}

} // namespace
