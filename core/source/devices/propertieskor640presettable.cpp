// The flash preset table: at each connect to main firmware the camera is asked where every item of every preset
// lies, and each item becomes a PRESET_<n>_... property.

#include "devices/propertieskor640.h"

#include "devices/presetcorrectionsproperties.h"
#include "devices/propertieskor640instances.h"
#include "devices/propertyidlist.h"
#include "properties/logging.h"

#include <boost/date_time/gregorian/gregorian_types.hpp>
#include <boost/date_time/posix_time/posix_time.hpp>

namespace core {

namespace {

using connection::AddressRange;
using connection::AddressRanges;
using L = PropertyIdList;
using A = PresetAttribute;
using Status = PropertyAdapterBase::Status;
using boost::posix_time::ptime;
namespace pc = presetcorrections;

constexpr std::uint32_t HEADER_ADDRESS = 0xA10;
constexpr std::uint32_t QUERY_ADDRESS = 0xA08;
constexpr std::uint32_t ENTRY_ADDRESS = 0xA0C;
constexpr unsigned MIN_ENTRIES = 2;

const ptime EPOCH(boost::gregorian::date(1970, 1, 1));
// The last whole second a 32-bit count of seconds reaches, and the first instant past it.
const ptime LAST_TIMESTAMP = EPOCH + boost::posix_time::seconds(0xFFFFFFFFLL);
const ptime PAST_TIMESTAMPS = LAST_TIMESTAMP + boost::posix_time::seconds(1);

struct AttributeRow {
    A attribute;
    const PropertyIdList::PresetPropertyIds& ids;
};

// The 15 attributes with their id families.
const std::vector<AttributeRow>& attributeRows() {
    static const std::vector<AttributeRow> rows{
        {A::TIMESTAMP, L::PRESET_TIMESTAMPS}, {A::PRESET_ID, L::PRESET_IDS},
        {A::GAIN_MATRIX, L::PRESET_GAIN_MATRICES}, {A::ONUC_MATRIX, L::PRESET_ONUC_MATRICES},
        {A::GSK_TABLE, L::PRESET_GSK_TABLES}, {A::GSK, L::PRESET_GSKS},
        {A::GFID, L::PRESET_GFIDS}, {A::CINT, L::PRESET_CINTS},
        {A::TINT, L::PRESET_TINTS}, {A::VOFF, L::PRESET_VOFFS},
        {A::IFD, L::PRESET_IFDS}, {A::NFD, L::PRESET_NFDS},
        {A::MFD, L::PRESET_MFDS}, {A::SNUC_TABLE, L::PRESET_SNUC_TABLES},
        {A::SNUC_MATRIX, L::PRESET_SNUC_MATRICES},
    };
    return rows;
}

std::uint8_t entryNumber(A attribute) {
    return attribute == A::SNUC_MATRIX ? static_cast<std::uint8_t>(A::ONUC_MATRIX) : static_cast<std::uint8_t>(attribute);
}

struct ScalarLimits {
    unsigned int min;
    unsigned int max;
};

const std::map<A, ScalarLimits> SCALAR_LIMITS{
    {A::GSK, {7647, 16193}}, {A::GFID, {4499, 13044}}, {A::TINT, {1, 650}}, {A::VOFF, {0, 16383}},
    {A::IFD, {0, 3000}},     {A::NFD, {0, 3000}},      {A::MFD, {0, 3000}},
};

void logRecord(logging::severityLevel level, const std::string& lead, const VoidResult& result) {
    ZAST_LOG(logging::CORE_PROPERTIES, level, "{}{}{}", lead, result.getGeneralErrorMessage(),
             result.getDetailErrorMessage());
}

ValueResult<std::uint32_t> readWord(connection::IDeviceInterface* device, const AddressRange& range) {
    const auto words = device->readTypedDataFromRange<unsigned int>(range, ProgressTask());
    if (!words.isOk()) {
        return ValueResult<std::uint32_t>::createFromError(words);
    }
    return words.getValue().at(0);
}

VoidResult writeWord(connection::IDeviceInterface* device, const AddressRange& range, std::uint32_t word) {
    const unsigned int words[] = {word};
    return device->writeTypedData<unsigned int>(std::span<const unsigned int>(words), range.first, ProgressTask());
}

// Readable and writable while the cached identity is defined (and of the version, when one is given).
PropertyAdapterBase::ConstraintFunction availability(PropertyId identityId,
                                                     std::optional<PresetVersion::Item> version) {
    return [identityId, version](const PropertyValues::Transaction& transaction) {
        const auto identity = transaction.getValue<PresetId>(identityId);
        if (!identity || !identity->isOk()) {
            return Status::INACTIVE;
        }
        const auto& id = identity->getValue();
        const bool defined = id.lens != Lens::Item::NOT_DEFINED && id.range != Range::Item::NOT_DEFINED;
        return defined && (!version || id.presetVersion == *version) ? Status::READ_WRITE : Status::INACTIVE;
    };
}

} // namespace

VoidResult PropertiesKor640::validatePresetTimestamp(const ptime& value) {
    if (value.is_special() || value < EPOCH || value >= PAST_TIMESTAMPS) {
        return VoidResult::createError("Value out of range!",
                                       utils::format("value: {} min: {} max: {}",
                                                     boost::posix_time::to_iso_extended_string(value),
                                                     boost::posix_time::to_iso_extended_string(EPOCH),
                                                     boost::posix_time::to_iso_extended_string(LAST_TIMESTAMP)));
    }
    return VoidResult::createOk();
}

ValueResult<PresetId> PropertiesKor640::decodePresetId(std::uint32_t word) {
    PresetId id;
    const auto range = RangeKor640::getFromDeviceValue(word);
    if (!range.isOk()) {
        return ValueResult<PresetId>::createFromError(range);
    }
    const auto lens = LensKor640::getFromDeviceValue(word);
    if (!lens.isOk()) {
        return ValueResult<PresetId>::createFromError(lens);
    }
    const auto variant = LensVariantKor640::getFromDeviceValue(word);
    if (!variant.isOk()) {
        return ValueResult<PresetId>::createFromError(variant);
    }
    const auto version = PresetVersionKor640::getFromDeviceValue(word);
    if (!version.isOk()) {
        return ValueResult<PresetId>::createFromError(version);
    }
    id.range = range.getValue();
    id.lens = lens.getValue();
    id.lensVariant = variant.getValue();
    id.presetVersion = version.getValue();
    return id;
}

ValueResult<std::uint32_t> PropertiesKor640::encodePresetId(const PresetId& id) {
    std::uint32_t word = 0;
    for (const auto& field : {RangeKor640::getDeviceValue(id.range), LensKor640::getDeviceValue(id.lens),
                              LensVariantKor640::getDeviceValue(id.lensVariant),
                              PresetVersionKor640::getDeviceValue(id.presetVersion)}) {
        if (!field.isOk()) {
            return ValueResult<std::uint32_t>::createFromError(field);
        }
        word |= field.getValue();
    }
    return word;
}

void PropertiesKor640::removeDynamicPresetAdapters() {
    m_presetCount = 0;
    onPresetAdaptersChanged({});
    for (const auto& attributes : m_presetAttributeIds) {
        for (const auto& [attribute, id] : attributes) {
            if (getPropertyAdapters().contains(id)) {
                removeValueAdapter(id);
            }
        }
    }
}

VoidResult PropertiesKor640::addPresetItemAdapter(std::size_t preset, PresetAttribute attribute, std::uint32_t address) {
    const PropertyId id = m_presetAttributeIds.at(preset).at(attribute);
    const auto n = preset + 1;
    const auto range = [address](std::uint32_t size) { return pc::blockRange(address, size); };
    // The kinds that cannot fail get the address check first.
    const auto checked = [&](std::uint32_t size) { return checkPresetAdapterAddressRange(range(size), id); };
    const auto taskCreator = AdapterTaskCreator(getSelfReference());
    switch (attribute) {
    case A::GAIN_MATRIX:
        return addNucMatrixAdapter<unsigned short>(id, address, utils::format("preset {} nuc matrix", n),
                                                   pc::gainFromRaw, pc::gainToRaw, false);
    case A::ONUC_MATRIX:
        return addNucMatrixAdapter<short>(id, address, utils::format("preset {} onuc matrix", n), pc::offsetFromRaw,
                                          pc::offsetToRaw, true);
    case A::SNUC_MATRIX:
        return addSnucMatrixAdapter<unsigned short>(id, address, utils::format("preset {} snuc matrix", n),
                                                    pc::snucFromRaw, pc::snucToRaw, true);
    case A::SNUC_TABLE:
        return addSnucTableAdapter(id, address, utils::format("preset {} snuc scale table", n));
    default:
        break;
    }
    const std::uint32_t size = attribute == A::GSK_TABLE ? 0x200 : 4;
    if (auto check = checked(size); !check.isOk()) {
        return check;
    }
    const AddressRange itemRange = range(size);
    const auto status = createStatusFunction(1, 3, 1, 1);
    switch (attribute) {
    case A::TIMESTAMP: {
        auto value = std::make_shared<PropertyValue<ptime>>(id, &PropertiesKor640::validatePresetTimestamp);
        auto adapter = std::make_shared<PropertyAdapterValueDeviceSimple<ptime>>(
            id, status, taskCreator, AddressRanges(itemRange),
            [itemRange](connection::IDeviceInterface* device) -> ValueResult<ptime> {
                const auto word = readWord(device, itemRange);
                if (!word.isOk()) {
                    return ValueResult<ptime>::createFromError(word);
                }
                return EPOCH + boost::posix_time::seconds(static_cast<long long>(word.getValue()));
            },
            [itemRange](connection::IDeviceInterface* device, const ptime& time) {
                const auto seconds = (time - EPOCH).total_seconds();
                return writeWord(device, itemRange, static_cast<std::uint32_t>(seconds));
            },
            nullptr);
        addValueAdapter(value, adapter);
        break;
    }
    case A::PRESET_ID: {
        auto adapter = std::make_shared<PropertyAdapterValueDeviceSimple<PresetId>>(
            id, status, taskCreator, AddressRanges(itemRange),
            [itemRange](connection::IDeviceInterface* device) -> ValueResult<PresetId> {
                const auto word = readWord(device, itemRange);
                if (!word.isOk()) {
                    return ValueResult<PresetId>::createFromError(word);
                }
                return decodePresetId(word.getValue());
            },
            [itemRange](connection::IDeviceInterface* device, const PresetId& identity) {
                const auto word = encodePresetId(identity);
                return word.isOk() ? writeWord(device, itemRange, word.getValue()) : VoidResult::createFromError(word);
            },
            nullptr);
        addValueAdapter(createPresetIdValueAdapter(id), adapter);
        break;
    }
    case A::GSK_TABLE: {
        auto value = std::make_shared<PropertyValue<GskTable>>(id, &pc::validateGskTable);
        value->setConvertToStringFunction(
            [](const GskTable& table) { return utils::format("Gsk table size: {}", table.values.size()); });
        auto adapter = std::make_shared<PropertyAdapterValueDeviceSimple<GskTable>>(
            id, status, taskCreator, AddressRanges(itemRange),
            [itemRange](connection::IDeviceInterface* device) -> ValueResult<GskTable> {
                const auto values = device->readTypedDataFromRange<unsigned short>(itemRange, ProgressTask());
                if (!values.isOk()) {
                    return ValueResult<GskTable>::createFromError(values);
                }
                return GskTable(values.getValue());
            },
            [itemRange](connection::IDeviceInterface* device, const GskTable& table) {
                return device->writeTypedData<unsigned short>(std::span<const unsigned short>(table.values),
                                                              itemRange.first, ProgressTask());
            },
            nullptr);
        addValueAdapter(value, adapter);
        break;
    }
    case A::CINT:
        addCintAdapter(id, itemRange, true);
        break;
    default: {
        const auto& limits = SCALAR_LIMITS.at(attribute);
        addUnsignedDeviceValueSimpleAdapterArithmetic(id, itemRange, 0xFFFF, 1, 3, 1, 1, limits.min, limits.max);
        break;
    }
    }
    return VoidResult::createOk();
}

VoidResult PropertiesKor640::addPresetItemAdapters(DeviceInterfaceKor640* device, std::size_t preset,
                                               const std::vector<PresetAttribute>& attributes, unsigned entries) {
    if (m_presetAttributeIds.size() == preset) {
        std::map<PresetAttribute, PropertyId> ids;
        for (const auto& row : attributeRows()) {
            ids.emplace(row.attribute, row.ids.at(preset));
        }
        m_presetAttributeIds.push_back(std::move(ids));
    }
    for (const auto attribute : attributes) {
        const unsigned char query[] = {entryNumber(attribute), 0, static_cast<unsigned char>(preset), 0};
        VoidResult done = device->writeTypedData<unsigned char>(std::span<const unsigned char>(query), QUERY_ADDRESS,
                                                                ProgressTask());
        if (done.isOk()) {
            unsigned int address = 0;
            done = device->readTypedData<unsigned int>(std::span<unsigned int>(&address, 1), ENTRY_ADDRESS,
                                                       ProgressTask());
            if (done.isOk()) {
                done = addPresetItemAdapter(preset, attribute, address);
                if (!done.isOk() && attribute == A::SNUC_TABLE) {
                    ZAST_LOG(logging::CORE_PROPERTIES, logging::severityLevel::CRITICAL, "{}{}",
                             "Failed to create SNUC table with error - ", done.toString());
                    continue;
                }
            }
        }
        if (done.isOk()) {
            continue;
        }
        if (static_cast<unsigned>(attribute) > entries) {
            logRecord(logging::severityLevel::WARNING, "Optional SNUC preset adapter not available!", done);
            continue;
        }
        logRecord(logging::severityLevel::CRITICAL, "Preset table error!", done);
        return VoidResult::createError("Preset table error!");
    }
    return VoidResult::createOk();
}

void PropertiesKor640::addPresetItemConstraints(std::size_t preset) {
    const auto& ids = m_presetAttributeIds.at(preset);
    const PropertyId identityId = ids.at(A::PRESET_ID);
    const std::vector<std::shared_ptr<PropertyAdapterBase>> sources{getPropertyAdapters().at(identityId)};
    for (const auto& [attribute, id] : ids) {
        const auto target = getPropertyAdapters().find(id);
        if (attribute == A::PRESET_ID || target == getPropertyAdapters().end()) {
            continue;
        }
        std::optional<PresetVersion::Item> version;
        if (attribute == A::SNUC_TABLE || attribute == A::SNUC_MATRIX) {
            version = PresetVersion::Item::PRESET_VERSION_WITH_SNUC;
        } else if (attribute == A::ONUC_MATRIX) {
            version = PresetVersion::Item::PRESET_VERSION_WITH_ONUC;
        }
        target->second->setStatusConstraintByValuesFunction(availability(identityId, version), sources,
                                                            getPropertyValues());
    }
}

std::vector<std::shared_ptr<PropertyAdapterValue<PresetId>>> PropertiesKor640::getPresetIdAdapters() const {
    std::vector<std::shared_ptr<PropertyAdapterValue<PresetId>>> adapters;
    for (std::size_t i = 0; i < m_presetCount; ++i) {
        const auto found = getPropertyAdapters().find(m_presetAttributeIds.at(i).at(A::PRESET_ID));
        adapters.push_back(found == getPropertyAdapters().end()
                               ? nullptr
                               : std::dynamic_pointer_cast<PropertyAdapterValue<PresetId>>(found->second));
    }
    return adapters;
}

void PropertiesKor640::addDynamicPresetAdapters(DeviceInterfaceKor640* device) {
    unsigned char header[4] = {};
    const auto read = device->readTypedData<unsigned char>(std::span<unsigned char>(header), HEADER_ADDRESS,
                                                           ProgressTask());
    if (!read.isOk()) {
        logRecord(logging::severityLevel::CRITICAL, "Preset table error!", read);
        return;
    }
    const unsigned entries = header[0] == 14 ? 15 : header[0];
    std::size_t presets = header[2];
    if (presets == 0) {
        return;
    }
    if (entries < MIN_ENTRIES) {
        logRecord(logging::severityLevel::CRITICAL, "Preset table error!",
                  VoidResult::createError("Invalid preset table!", utils::format("entries per preset: {} min: {}",
                                                                                 entries, MIN_ENTRIES)));
        return;
    }
    if (presets > PropertyIdList::PRESET_SLOTS_COUNT) {
        logRecord(logging::severityLevel::WARNING, "Preset table error!",
                  VoidResult::createError("Too many presets!",
                                          utils::format("presets count: {} max: {}", presets,
                                                        PropertyIdList::PRESET_SLOTS_COUNT)));
        presets = PropertyIdList::PRESET_SLOTS_COUNT;
    }
    std::vector<PresetAttribute> attributes;
    for (unsigned a = 1; a <= std::min(entries, 15U); ++a) {
        attributes.push_back(static_cast<PresetAttribute>(a));
    }
    for (const auto required : {A::SNUC_TABLE, A::SNUC_MATRIX}) {
        if (std::find(attributes.begin(), attributes.end(), required) == attributes.end()) {
            attributes.push_back(required);
        }
    }
    for (std::size_t i = 0; i < presets; ++i) {
        if (!addPresetItemAdapters(device, i, attributes, entries).isOk()) {
            removeDynamicPresetAdapters();
            return;
        }
        addPresetItemConstraints(i);
    }
    m_presetCount = static_cast<std::uint8_t>(presets);
    onPresetAdaptersChanged(getPresetIdAdapters());
}

} // namespace core
