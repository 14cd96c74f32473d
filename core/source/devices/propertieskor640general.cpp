// The general and connection registers, the bolometer serial number and the USB properties of a connection.

#include "devices/propertieskor640.h"

#include "devices/propertieskor640instances.h"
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

void PropertiesKor640::addPropertyConstraints(PropertyId source,
                                              const PropertyAdapterBase::ConstraintFunction& constraint,
                                              std::initializer_list<PropertyId> const& targets) {
    modelconnection::addPropertyConstraints(*this, source, constraint, targets);
}

void PropertiesKor640::addGeneralAdapters() {
    addVersionAdapter(L::MAIN_FIRMWARE_VERSION, MS::MAIN_FIRMWARE_VERSION);
    addVersionAdapter(L::LOADER_FIRMWARE_VERSION, MS::LOADER_FIRMWARE_VERSION);
    addEnumDeviceValueSimpleAdapter<Plugin>(L::PLUGIN_TYPE, MS::PLUGIN_TYPE, 3, 3, 0, 0, nullptr, nullptr);
    addEnumDeviceValueSimpleAdapter<FirmwareType>(L::MAIN_FIRMWARE_TYPE, MS::MAIN_FIRMWARE_TYPE, 1, 3, 0, 0, nullptr,
                                                  nullptr);
    addFixedPointMCP9804DeviceValueSimpleAdapter(L::FPGA_BOARD_TEMPERATURE, MS::FPGA_BOARD_TEMPERATURE, 1, 3, 0, 0,
                                                 true, std::nullopt, std::nullopt);
    addFixedPointMCP9804DeviceValueSimpleAdapter(L::SHUTTER_TEMPERATURE, MS::SHUTTER_TEMPERATURE, 1, 3, 0, 0, true,
                                                 std::nullopt, std::nullopt);
    addCoreSerialNumberAdapters();
    addArticleNumberAdapters();
    const struct {
        PropertyId current;
        AddressRange currentRange;
        PropertyId stored;
        AddressRange storedRange;
        unsigned int min;
    } leds[] = {
        {L::LED_R_BRIGHTNESS_CURRENT, MS::LED_R_BRIGHTNESS_CURRENT, L::LED_R_BRIGHTNESS_IN_FLASH,
         MS::LED_R_BRIGHTNESS_IN_FLASH, 1},
        {L::LED_G_BRIGHTNESS_CURRENT, MS::LED_G_BRIGHTNESS_CURRENT, L::LED_G_BRIGHTNESS_IN_FLASH,
         MS::LED_G_BRIGHTNESS_IN_FLASH, 0},
        {L::LED_B_BRIGHTNESS_CURRENT, MS::LED_B_BRIGHTNESS_CURRENT, L::LED_B_BRIGHTNESS_IN_FLASH,
         MS::LED_B_BRIGHTNESS_IN_FLASH, 0},
    };
    for (const auto& led : leds) {
        addUnsignedDeviceValueSimpleAdapterArithmetic(led.current, led.currentRange, 0x7, 1, 3, 1, 3, led.min, 7);
        addUnsignedDeviceValueSimpleAdapterArithmetic(led.stored, led.storedRange, 0x7, 1, 3, 1, 3, led.min, 7);
    }
    addEnumDeviceValueSimpleAdapter<AuxilaryPinTriggerMode>(L::AUXILARY_TRIGGER_MODE_CURRENT,
                                                            MS::AUXILARY_TRIGGER_MODE_CURRENT, 1, 3, 1, 3, nullptr,
                                                            nullptr);
    addEnumDeviceValueSimpleAdapter<AuxilaryPinTriggerMode>(L::AUXILARY_TRIGGER_MODE_IN_FLASH,
                                                            MS::AUXILARY_TRIGGER_MODE_IN_FLASH, 1, 3, 1, 3, nullptr,
                                                            nullptr);
    const auto addPin = [this](PropertyId current, const AddressRange& currentRange, PropertyId stored,
                               const AddressRange& storedRange) {
        addEnumDeviceValueSimpleAdapter<AuxilaryPinTriggerState>(current, currentRange, 1, 3, 1, 3, nullptr, nullptr);
        addEnumDeviceValueSimpleAdapter<AuxilaryPinTriggerState>(stored, storedRange, 1, 3, 1, 3, nullptr, nullptr);
    };
    addPin(L::AUXILARY_TRIGGER_PIN_0_CURRENT, MS::AUXILARY_TRIGGER_PIN_0_CURRENT, L::AUXILARY_TRIGGER_PIN_0_IN_FLASH,
           MS::AUXILARY_TRIGGER_PIN_0_IN_FLASH);
    addPin(L::AUXILARY_TRIGGER_PIN_1_CURRENT, MS::AUXILARY_TRIGGER_PIN_1_CURRENT, L::AUXILARY_TRIGGER_PIN_1_IN_FLASH,
           MS::AUXILARY_TRIGGER_PIN_1_IN_FLASH);
    addPin(L::AUXILARY_TRIGGER_PIN_2_CURRENT, MS::AUXILARY_TRIGGER_PIN_2_CURRENT, L::AUXILARY_TRIGGER_PIN_2_IN_FLASH,
           MS::AUXILARY_TRIGGER_PIN_2_IN_FLASH);
}

void PropertiesKor640::addConnectionAdapters() {
    addEnumDeviceValueSimpleAdapter<BaudrateKor640>(L::UART_BAUDRATE_CURRENT, MS::UART_BAUDRATE_CURRENT, 3, 3, 3, 3,
                                                    nullptr, nullptr);
    addEnumDeviceValueSimpleAdapter<BaudrateKor640>(L::UART_BAUDRATE_IN_FLASH, MS::UART_BAUDRATE_IN_FLASH, 1, 3, 1, 3,
                                                    nullptr, nullptr);
    addBoolDeviceValueSimpleAdapter(L::BOOT_TO_LOADER_IN_FLASH, MS::BOOT_TO_LOADER_IN_FLASH, 0x1, 2, 2, 2, 2);
}

void PropertiesKor640::addDynamicUsbAdapters() {
    modelconnection::addDynamicUsbAdapters(*this, createStatusFunction(3, 3, 0, 0), KOR_640_VENDOR_IDS.front(),
                                           KOR_640_PRODUCT_IDS.front(), m_currentDataLink);
}

void PropertiesKor640::removeDynamicUsbAdapters() {
    modelconnection::removeDynamicUsbAdapters(*this);
}

} // namespace core
