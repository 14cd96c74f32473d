// The NUC and bolometer registers, the detector temperature and the detector unit conversions.

#include "devices/propertieskor640.h"

#include "devices/propertieskor640instances.h"
#include "devices/propertyidlist.h"

#include <cmath>
#include <limits>

namespace core {

namespace {

using connection::AddressRange;
using MS = connection::MemorySpaceKor640;
using L = PropertyIdList;


} // namespace

// In each unsigned call the two arguments after the mask set the reading access and the next two
// the writing access, as the table in addBolometerAdapters uses them; the last two are the limits.
// A write pair of zeros keeps a counter read-only.
void PropertiesKor640::addNUCAdapters() {
    addUnsignedDeviceValueSimpleAdapterArithmetic(L::SHUTTER_COUNTER, MS::SHUTTER_COUNTER, 0xFFFFFFFF, 1, 3, 0, 0, 0,
                                                  0xFFFFFFFF);
    // Mask and upper limit belong together: 0x7FF keeps eleven bits, whose largest value is 2047.
    addUnsignedDeviceValueSimpleAdapterArithmetic(L::TIME_FROM_LAST_NUC_OFFSET_UPDATE,
                                                  MS::TIME_FROM_LAST_NUC_OFFSET_UPDATE, 0x7FF, 1, 3, 0, 0, 0, 2047);
    addEnumDeviceValueSimpleAdapter<ShutterUpdateMode>(L::NUC_UPDATE_MODE_CURRENT, MS::NUC_UPDATE_MODE_CURRENT, 1, 3,
                                                       1, 3, nullptr, nullptr);
    addEnumDeviceValueSimpleAdapter<ShutterUpdateMode>(L::NUC_UPDATE_MODE_IN_FLASH, MS::NUC_UPDATE_MODE_IN_FLASH, 1, 3,
                                                       1, 3, nullptr, nullptr);
    addBoolDeviceValueSimpleAdapter(L::NUC_ENABLE, MS::NUC_ENABLE, 0x1, 1, 3, 1, 1);
    addEnumDeviceValueSimpleAdapter<InternalShutterState>(L::INTERNAL_SHUTTER_POSITION, MS::INTERNAL_SHUTTER_POSITION,
                                                          1, 3, 1, 3, nullptr, nullptr);
    addEnumDeviceValueSimpleAdapter<OnucState>(L::SNUC_ENABLE, MS::SNUC_ENABLE, 1, 3, 1, 1, nullptr, nullptr);
    // The 16-bit field could hold 65535, but the limits are 120 to 7200, so 100 is out of range
    // although it fits. The flash copy below carries the same limits, so a value valid for one is
    // valid for the other.
    addUnsignedDeviceValueSimpleAdapterArithmetic(L::NUC_MAX_PERIOD_CURRENT, MS::NUC_MAX_PERIOD_CURRENT, 0xFFFF, 1, 3,
                                                  1, 3, 120, 7200);
    addUnsignedDeviceValueSimpleAdapterArithmetic(L::NUC_MAX_PERIOD_IN_FLASH, MS::NUC_MAX_PERIOD_IN_FLASH, 0xFFFF, 1, 3,
                                                  1, 3, 120, 7200);
    addBoolDeviceValueSimpleAdapter(L::NUC_UPDATE_MODE_ENABLE, MS::NUC_UPDATE_MODE_ENABLE, 0x1, 1, 3, 1, 1);
    addFixedPointMCP9804DeviceValueSimpleAdapter(L::NUC_ADAPTIVE_THRESHOLD_CURRENT, MS::NUC_ADAPTIVE_THRESHOLD_CURRENT,
                                                 1, 3, 1, 3, false, 0.25, 10.0);
    addFixedPointMCP9804DeviceValueSimpleAdapter(L::NUC_ADAPTIVE_THRESHOLD_IN_FLASH,
                                                 MS::NUC_ADAPTIVE_THRESHOLD_IN_FLASH, 1, 3, 1, 3, false, 0.25, 10.0);
}

// The plain registers must be registered first, because the derived temperature near the end looks
// up two of them.
void PropertiesKor640::addBolometerAdapters() {
    // (id, range, write mode flags, min, max); every one is read in user and admin through mask 0xFFFF.
    const struct {
        PropertyId id;
        AddressRange range;
        ModeFlags writeMode;
        unsigned int min;
        unsigned int max;
    } words[] = {
        {L::BOLOMETER_TEMPERATURE_ADC, MS::BOLOMETER_TEMPERATURE_ADC, 0, 0, 65535},
        {L::CURRENT_GSK_DAC, MS::CURRENT_GSK_DAC, 0, 7647, 16193},
        {L::MANUAL_GSK_DAC_CURRENT, MS::MANUAL_GSK_DAC_CURRENT, 1, 7647, 16193},
        {L::MANUAL_GSK_DAC_IN_FLASH, MS::MANUAL_GSK_DAC_IN_FLASH, 1, 7647, 16193},
        {L::CURRENT_GFID_DAC, MS::CURRENT_GFID_DAC, 0, 4499, 13044},
        {L::MANUAL_GFID_DAC_CURRENT, MS::MANUAL_GFID_DAC_CURRENT, 1, 4499, 13044},
        {L::MANUAL_GFID_DAC_IN_FLASH, MS::MANUAL_GFID_DAC_IN_FLASH, 1, 4499, 13044},
        {L::CURRENT_VOFF_DAC, MS::CURRENT_VOFF_DAC, 0, 0, 16383},
        {L::MANUAL_VOFF_DAC_CURRENT, MS::MANUAL_VOFF_DAC_CURRENT, 1, 0, 16383},
        {L::MANUAL_VOFF_DAC_IN_FLASH, MS::MANUAL_VOFF_DAC_IN_FLASH, 1, 0, 16383},
        {L::MANUAL_T_INT_CURRENT, MS::MANUAL_T_INT_CURRENT, 1, 1, 650},
        {L::MANUAL_T_INT_IN_FLASH, MS::MANUAL_T_INT_IN_FLASH, 1, 1, 650},
        {L::CURRENT_T_INT, MS::CURRENT_T_INT, 0, 1, 650},
    };
    for (const auto& row : words) {
        // Write mode 0 gives the pair 0, 0 and write mode 1 gives 1, 1, so CURRENT_GSK_DAC can
        // only be read, while MANUAL_GSK_DAC_CURRENT can be written within 7647 to 16193.
        addUnsignedDeviceValueSimpleAdapterArithmetic(row.id, row.range, 0xFFFF, 1, 3, row.writeMode != 0 ? 1 : 0,
                                                      row.writeMode, row.min, row.max);
    }
    // The flag is true for the two manual settings and false for CURRENT_C_INT, the same split as
    // the write modes in the table.
    addCintAdapter(L::MANUAL_C_INT_CURRENT, MS::MANUAL_C_INT_CURRENT, true);
    addCintAdapter(L::MANUAL_C_INT_IN_FLASH, MS::MANUAL_C_INT_IN_FLASH, true);
    addCintAdapter(L::CURRENT_C_INT, MS::CURRENT_C_INT, false);

    // The lookup with at() throws when an id has no adapter, so both rows must stay in the table
    // and be registered before this point.
    const auto& adapters = getPropertyAdapters();
    // The cast gives a null pointer for an adapter of another value type, so both rows must stay
    // unsigned int.
    const auto voff = std::dynamic_pointer_cast<PropertyAdapterValue<unsigned int>>(adapters.at(L::CURRENT_VOFF_DAC));
    const auto adc =
        std::dynamic_pointer_cast<PropertyAdapterValue<unsigned int>>(adapters.at(L::BOLOMETER_TEMPERATURE_ADC));
    // CURRENT_VOFF_DAC comes first and the ADC word second: both are unsigned int, so a swap would
    // compile and give a wrong temperature. The lambda hands the optional results on as they are,
    // which leaves an absent or failed input to computeBolometerTemperature. The write pair 0, 0
    // makes the value read-only.
    addValueAdapter(std::make_shared<PropertyValue<double>>(L::BOLOMETER_TEMPERATURE_IN_CELSIUS, nullptr),
                    std::make_shared<PropertyAdapterValueDerivedFrom2<double, unsigned int, unsigned int>>(
                        L::BOLOMETER_TEMPERATURE_IN_CELSIUS, createStatusFunction(1, 3, 0, 0), getPropertyValues(),
                        voff, adc,
                        [](const OptionalResult<unsigned int>& v, const OptionalResult<unsigned int>& a,
                           const PropertyValues::Transaction&) { return computeBolometerTemperature(v, a); }));
    addBoolDeviceValueSimpleAdapter(L::TEMPERATURE_DRIFT_COMPENSATION_ENABLE_CURRENT,
                                    MS::TEMPERATURE_DRIFT_COMPENSATION_ENABLE_CURRENT, 0x1, 1, 3, 1, 1);
}

} // namespace core
