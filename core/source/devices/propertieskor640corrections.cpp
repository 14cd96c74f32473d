// The correction blocks of the presets: matrices and the SNUC scale table, and the address check of preset items.

#include "devices/propertieskor640.h"

#include "devices/presetcorrectionsproperties.h"
#include "devices/propertieskor640instances.h"

namespace core {

namespace {

using connection::AddressRange;
using connection::AddressRanges;

constexpr std::uint32_t MATRIX_BYTES = 0x96000;
constexpr std::uint32_t SNUC_TABLE_BYTES = 0x400;

template <typename M>
std::shared_ptr<PropertyValue<M>> createCorrectionValue(PropertyId id, VoidResult (*validator)(const M&)) {
    auto value = std::make_shared<PropertyValue<M>>(id, validator);
    value->setConvertToStringFunction([](const M& m) { return utils::format("Matrix size: {}", m.values.size()); });
    return value;
}

template <typename M, typename R>
VoidResult addMatrixAdapter(PropertiesKor640& model, PropertyId id, std::uint32_t address, const std::string& name,
                            const std::function<ValueResult<float>(R)>& fromRaw,
                            const std::function<ValueResult<R>(float)>& toRaw, bool skipAddressCheck,
                            VoidResult (*validator)(const M&)) {
    const auto range = presetcorrections::blockRange(address, MATRIX_BYTES);
    if (!skipAddressCheck) {
        if (auto checked = model.checkPresetAdapterAddressRange(range, id); !checked.isOk()) {
            return checked;
        }
    }
    auto adapter = std::make_shared<PropertyAdapterValueDeviceProgress<M>>(
        id, PropertiesKor640::createStatusFunction(1, 3, 1, 3),
        Properties::AdapterTaskCreator(model.getSelfReference()), AddressRanges(range),
        presetcorrections::createMatrixReader<M, R>(range, name, fromRaw),
        presetcorrections::createMatrixWriter<M, R>(range, name, toRaw));
    model.addValueAdapter(createCorrectionValue<M>(id, validator), adapter);
    return VoidResult::createOk();
}

} // namespace

template <typename R>
VoidResult PropertiesKor640::addNucMatrixAdapter(PropertyId id, std::uint32_t address, const std::string& name,
                                                 const std::function<ValueResult<float>(R)>& fromRaw,
                                                 const std::function<ValueResult<R>(float)>& toRaw,
                                                 bool skipAddressCheck) {
    return addMatrixAdapter<NucMatrix, R>(*this, id, address, name, fromRaw, toRaw, skipAddressCheck,
                                          &presetcorrections::validateNucMatrix);
}

template <typename R>
VoidResult PropertiesKor640::addSnucMatrixAdapter(PropertyId id, std::uint32_t address, const std::string& name,
                                                  const std::function<ValueResult<float>(R)>& fromRaw,
                                                  const std::function<ValueResult<R>(float)>& toRaw,
                                                  bool skipAddressCheck) {
    return addMatrixAdapter<SnucMatrix, R>(*this, id, address, name, fromRaw, toRaw, skipAddressCheck,
                                           &presetcorrections::validateSnucMatrix);
}

template VoidResult PropertiesKor640::addNucMatrixAdapter<unsigned short>(
    PropertyId, std::uint32_t, const std::string&, const std::function<ValueResult<float>(unsigned short)>&,
    const std::function<ValueResult<unsigned short>(float)>&, bool);
template VoidResult PropertiesKor640::addNucMatrixAdapter<short>(PropertyId, std::uint32_t, const std::string&,
                                                                 const std::function<ValueResult<float>(short)>&,
                                                                 const std::function<ValueResult<short>(float)>&,
                                                                 bool);
template VoidResult PropertiesKor640::addSnucMatrixAdapter<unsigned short>(
    PropertyId, std::uint32_t, const std::string&, const std::function<ValueResult<float>(unsigned short)>&,
    const std::function<ValueResult<unsigned short>(float)>&, bool);

VoidResult PropertiesKor640::addSnucTableAdapter(PropertyId id, std::uint32_t address, const std::string& name) {
    const auto range = presetcorrections::blockRange(address, SNUC_TABLE_BYTES);
    if (auto checked = checkPresetAdapterAddressRange(range, id); !checked.isOk()) {
        return checked;
    }
    auto adapter = std::make_shared<PropertyAdapterValueDeviceProgress<SnucTable>>(
        id, createStatusFunction(1, 3, 1, 3), AdapterTaskCreator(getSelfReference()), AddressRanges(range),
        presetcorrections::createSnucTableReader(range, name), presetcorrections::createSnucTableWriter(range, name));
    addValueAdapter(createCorrectionValue<SnucTable>(id, &presetcorrections::validateSnucTable), adapter);
    return VoidResult::createOk();
}

VoidResult PropertiesKor640::checkPresetAdapterAddressRange(const AddressRange& range, PropertyId id) const {
    const auto descriptor = getDeviceInterfaceKor640()->getMemorySpace().getMemoryDescriptor(range);
    if (!descriptor.isOk() || descriptor.getValue().memoryType != connection::MemoryDescriptorKor640::FLASH) {
        return VoidResult::createError("Invalid memory range - flash expected!",
                                       utils::format("address range: {}", range.toHexString()));
    }
    const AddressRanges own(range);
    for (const auto& deviceType : {DevicesKor640::MAIN_ADMIN, DevicesKor640::MAIN_USER}) {
        std::string conflicts;
        for (const auto& other : getMappedPropertiesInConflict(range, deviceType)) {
            const auto adapter = getPropertyAdapters().find(other);
            if (adapter != getPropertyAdapters().end() && adapter->second->getAddressRanges() == own) {
                continue;
            }
            conflicts += (conflicts.empty() ? "" : ", ") + other.getIdString();
        }
        if (!conflicts.empty()) {
            return VoidResult::createError("Invalid memory range - conflict!",
                                           utils::format("property: {} address range: {} properties in conflict: {}",
                                                         id.getIdString(), range.toHexString(), conflicts));
        }
    }
    return VoidResult::createOk();
}

} // namespace core
