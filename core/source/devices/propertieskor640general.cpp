// The general and connection registers, the bolometer serial number and the USB properties of a connection.

#include "devices/propertieskor640.h"

#include "devices/propertieskor640instances.h"
#include "devices/propertieskortables.h"
#include "devices/propertyidlist.h"

#include <array>

namespace core {

namespace {

using connection::AddressRange;
using MS = connection::MemorySpaceKor640;
using L = PropertyIdList;

} // namespace

const std::vector<std::uint16_t> KOR_640_VENDOR_IDS{0x04B4, 0x0403};
const std::vector<std::uint16_t> KOR_640_PRODUCT_IDS{0x00F8, 0x00F9, 0x6015};

void PropertiesKor640::addGeneralAdapters() {
    addRegisterGroup(KorRegisterGroup::GENERAL);
    addCoreSerialNumberAdapters();
    addArticleNumberAdapters();
}

} // namespace core
