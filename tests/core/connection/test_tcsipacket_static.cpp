// Linked first, so these run before the library's own static initialisers.
#include "connection/resultdeviceinfo.h"
#include "connection/tcsipacket.h"

#include <gtest/gtest.h>

namespace ZAST_UNITY_ID {

using core::connection::TCSIPacket;

// These constants are filled before main, in the order written here, so the status table has to be
// usable while other static initialisers may not have run yet.
const std::string STATUS_TEXT = TCSIPacket::STATUS_TO_STRING.at(TCSIPacket::Status::FILE_NOT_OPEN);
const std::uint64_t STATUS_COUNT = TCSIPacket::STATUS_TO_STRING.size();
// Address and size match, so the error status alone produces the text, using the tables on the
// way.
const std::string ERROR_DETAIL =
    TCSIPacket::createErrorResponse(1, 0, TCSIPacket::Status::WRONG_ADDRESS).validateAsOkResponse(0, 0)
        .getDetailErrorMessage();
const std::uint32_t INFO_CODE = core::connection::INFO_USER_CANCELLED.code;

TEST(TCSIPacketStatic, TablesAreReadyForStaticInitialisers) {
    EXPECT_EQ(STATUS_TEXT, "FILE NOT OPEN");
    EXPECT_EQ(STATUS_COUNT, 12U);
    EXPECT_EQ(ERROR_DETAIL, "TCSI response error code: 0x04 - WRONG ADDRESS address: 0x00000000");
    EXPECT_EQ(INFO_CODE, 7U);
}

} // namespace
