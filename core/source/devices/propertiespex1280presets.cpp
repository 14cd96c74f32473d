// The preset index registers, the lens ranges over them and the eight preset slots of the file store.

#include "devices/propertiespex1280.h"

#include "devices/presetcorrectionsproperties.h"
#include "devices/propertiespex1280files.h"
#include "devices/propertiespex1280instances.h"
#include "devices/propertyidlist.h"
#include "properties/propertyadapterlensrangepex1280.h"
#include "properties/propertyadaptervaluedevicefile.h"
#include "properties/propertyvaluearithmetic.h"
#include "properties/utils.h"

#include <boost/date_time/posix_time/posix_time.hpp>

namespace core {

namespace {

using L = PropertyIdList;
using A = PresetAttribute;
using Status = PropertyAdapterBase::Status;
using Indexes = std::vector<unsigned int>;

// The same number bounds the bits read from the availability word and the slots that get adapters,
// so bit n there and slot n in the file store go together.
constexpr unsigned int PEX_PRESET_SLOT_COUNT = 8;
constexpr connection::AddressRange AVAILABLE_PRESET_INDEXES_RANGE{0x900, 0x903};

// Turns the availability word into a list of indexes, lowest first. For example 0x25 has bits 0, 2
// and 5 set and gives {0, 2, 5}. Bits 8 and above are ignored, and a word with none of the low
// eight bits set gives an empty list, which is a success and not an error.
ValueResult<Indexes> readPexAvailablePresetIndexes(connection::IDeviceInterface* device) {
    const auto word = PropertiesPex1280::readRegister(device, AVAILABLE_PRESET_INDEXES_RANGE);
    if (!word.isOk()) {
        return ValueResult<Indexes>::createFromError(word);
    }
    Indexes indexes;
    for (unsigned int i = 0; i < PEX_PRESET_SLOT_COUNT; ++i) {
        if ((word.getValue() >> i) & 1U) {
            indexes.push_back(i);
        }
    }
    return indexes;
}

std::string pexPresetIndexesToString(const Indexes& indexes) {
    std::vector<std::string> texts;
    for (const auto index : indexes) {
        texts.push_back(std::to_string(index));
    }
    return utils::joinStringVector(texts, ", ");
}

// Shows only how many identities there are; the entries themselves are not put into the text.
std::string pexPresetIdsToString(const std::vector<PresetId>& ids) {
    return utils::format("Presets count: {}", ids.size());
}

// Shared by the lens range properties and the slot identities so that they all print a preset in
// the same way. No validator is attached.
std::shared_ptr<PropertyValue<PresetId>> createPexPresetIdValue(PropertyId id) {
    auto value = std::make_shared<PropertyValue<PresetId>>(id, nullptr);
    value->setConvertToStringFunction(pexPresetIdToString);
    return value;
}

// The slot's contents exist only while its identity names a lens and a range.
Status pexPresetSlotStatus(PropertyId presetIdProperty, const PropertyValues::Transaction& transaction) {
    // An identity that is not loaded, or whose read failed, counts the same as an empty slot.
    const auto id = transaction.getValue<PresetId>(presetIdProperty);
    if (!id || !id->isOk()) {
        return Status::INACTIVE;
    }
    const auto& value = id->getValue();
    // One undefined half is enough to make the slot inactive; a lens without a range does not
    // identify a preset.
    if (value.lens == Lens::Item::NOT_DEFINED || value.range == Range::Item::NOT_DEFINED) {
        return Status::INACTIVE;
    }
    return Status::READ_WRITE;
}

// Takes plain function pointers, so the validate and to-string functions of each table type can be
// passed in directly. The callers name T explicitly.
template <typename T>
std::shared_ptr<PropertyValue<T>> createTableValue(PropertyId id, VoidResult (*validator)(const T&),
                                                   std::string (*toText)(const T&)) {
    auto value = std::make_shared<PropertyValue<T>>(id, validator);
    value->setConvertToStringFunction(toText);
    return value;
}

} // namespace

// Adds a number that lives under one key of the slot's metadata file. Several properties of a slot
// share that file and differ only in their key. The default goes to the reader alone, and the
// property accepts 0 to max.
void PropertiesPex1280::addPexPresetScalarAdapter(unsigned int slot, PropertyId id, const std::string& key,
                                                  unsigned int defaultValue, unsigned int max,
                                                  const PropertyAdapterBase::StatusFunction& status) {
    auto adapter = std::make_shared<PropertyAdapterValueDeviceFile<unsigned int>>(
        id, status, AdapterTaskCreator(getSelfReference()), getPexPresetMetadataPath(slot),
        [slot, key, defaultValue](connection::IDeviceInterface* device, ProgressController) {
            // The lambdas hold slot, key and default by value because they run long after this
            // call has returned and key is only a reference parameter.
            return readPexPresetScalar(device, slot, key, defaultValue);
        },
        [slot, key](connection::IDeviceInterface* device, const unsigned int& value, ProgressController) {
            return writePexPresetScalar(device, slot, key, value);
        },
        nullptr);
    addValueAdapter(std::make_shared<PropertyValueArithmetic<unsigned int>>(id, 0U, max, nullptr), adapter);
}

// Builds the preset properties in order of dependence: first the index registers, then the lens
// ranges that look up those adapters, then the attributes of each slot. The slot identities are
// handed to the lens range adapters last, when all of them exist. Moving a block ahead of what it
// looks up makes the at() call throw.
void PropertiesPex1280::addPresetsAdapters() {
    using MS = connection::MemorySpacePex1280;
    // Both values can change on the camera without a write to these properties, for example after
    // a preset switch, so they are marked for constant refreshing.
    m_alwaysRefreshedPropertyIds.insert({L::AVAILABLE_PRESET_INDEXES, L::CURRENT_PRESET_INDEX});

    auto available = std::make_shared<PropertyValue<Indexes>>(L::AVAILABLE_PRESET_INDEXES, nullptr);
    available->setConvertToStringFunction(pexPresetIndexesToString);
    // There is a reader but no writer: the list follows from what the camera holds and cannot be
    // set through this property.
    addValueAdapter(available, std::make_shared<PropertyAdapterValueDeviceSimple<Indexes>>(
                                   L::AVAILABLE_PRESET_INDEXES, createStatusFunction(1, 3, 0, 0),
                                   AdapterTaskCreator(getSelfReference()),
                                   connection::AddressRanges{AVAILABLE_PRESET_INDEXES_RANGE},
                                   readPexAvailablePresetIndexes, nullptr, nullptr));
    addUnsignedDeviceValueSimpleAdapterArithmetic(L::CURRENT_PRESET_INDEX, MS::CURRENT_PRESET_INDEX, 0xF, 1, 3, 0, 0,
                                                  0, 11);
    // Unlike the current index above, the selected index can also be written. It is the property
    // through which a switch by index names its target.
    addUnsignedDeviceValueSimpleAdapterArithmetic(L::SELECTED_PRESET_INDEX_CURRENT, MS::SELECTED_PRESET_INDEX_CURRENT,
                                                  0xF, 1, 3, 1, 3, 0, 11);

    // Must stay a reference to the live map, because the slot loop below looks up adapters that
    // are added only after this line.
    const auto& adapters = getPropertyAdapters();
    const auto availableAdapter =
        std::dynamic_pointer_cast<PropertyAdapterValue<Indexes>>(adapters.at(L::AVAILABLE_PRESET_INDEXES));
    // A missing id throws from at(), while an adapter of another value type would come back as a
    // null pointer from the cast.
    const auto indexAdapter = [&adapters](PropertyId id) {
        return std::dynamic_pointer_cast<PropertyAdapterValue<unsigned int>>(adapters.at(id));
    };
    // This lens range rests on the selected index and is writable; the active one below rests on
    // the current index and is read-only. Both take the same availability adapter, and both get
    // the slot identities later, from onPresetAdaptersChanged.
    addValueAdapter(createPexPresetIdValue(L::SELECTED_LENS_RANGE_CURRENT),
                    std::make_shared<PropertyAdapterLensRangePex1280>(
                        L::SELECTED_LENS_RANGE_CURRENT, createStatusFunction(1, 3, 1, 3), getPropertyValues(),
                        indexAdapter(L::SELECTED_PRESET_INDEX_CURRENT), availableAdapter));
    addValueAdapter(createPexPresetIdValue(L::ACTIVE_LENS_RANGE),
                    std::make_shared<PropertyAdapterLensRangePex1280>(
                        L::ACTIVE_LENS_RANGE, createStatusFunction(1, 3, 0, 0), getPropertyValues(),
                        indexAdapter(L::CURRENT_PRESET_INDEX), availableAdapter));
    auto all = std::make_shared<PropertyValue<std::vector<PresetId>>>(L::ALL_VALID_LENS_RANGES, nullptr);
    all->setConvertToStringFunction(pexPresetIdsToString);
    addValueAdapter(all, std::make_shared<PropertyAdapterAllValidLensRangesPex1280>(
                             L::ALL_VALID_LENS_RANGES, createStatusFunction(1, 3, 0, 0), getPropertyValues(),
                             availableAdapter));

    // The metadata holds the capacitance as a device number while the property uses an enum item,
    // so reading and writing need one map each. If two items shared a device value, emplace would
    // keep the first for reading.
    std::map<unsigned int, SensorCint::Item> cintValueToItem;
    std::map<SensorCint::Item, unsigned int> cintItemToValue;
    for (const auto& [item, description] : SensorCintPex1280::ALL_ITEMS) {
        cintValueToItem.emplace(static_cast<unsigned int>(description.deviceValue), item);
        cintItemToValue.emplace(item, static_cast<unsigned int>(description.deviceValue));
    }

    const auto status = createStatusFunction(1, 3, 1, 1);
    const auto taskCreator = AdapterTaskCreator(getSelfReference());
    for (unsigned int slot = 0; slot < PEX_PRESET_SLOT_COUNT; ++slot) {
        // Collects the property ids of one slot by attribute, so that the loop at the end can
        // treat them alike and onPresetAdaptersChanged can find the identity again.
        const std::map<PresetAttribute, PropertyId> attributes{
            {A::TIMESTAMP, L::getPresetTimestampPropertyId(slot)},
            {A::PRESET_ID, L::getPresetIdPropertyId(slot)},
            {A::GAIN_MATRIX, L::getPresetGainMatrixPropertyId(slot)},
            {A::GSK_TABLE, L::getPresetGskTablePropertyId(slot)},
            {A::GSK, L::getPresetGskPropertyId(slot)},
            {A::GFID, L::getPresetGfidPropertyId(slot)},
            {A::CINT, L::getPresetCintPropertyId(slot)},
            {A::TINT, L::getPresetTintPropertyId(slot)},
            {A::SNUC_TABLE, L::getPresetSnucTablePropertyId(slot)},
            {A::SNUC_MATRIX, L::getPresetSnucMatrixPropertyId(slot)},
        };
        // Slots are pushed in ascending order, so the position in this vector is the slot number.
        m_presetAttributeIds.push_back(attributes);
        const auto metadata = getPexPresetMetadataPath(slot);
        const auto file = [slot](const char* name) { return getPexPresetFilePath(slot, name); };
        // Builds the adapter for an attribute that fills a file of its own. T is deduced from the
        // reader and writer pointers, which must therefore agree on the type. The outer lambda may
        // capture by reference since it is used only within this pass of the loop.
        const auto fileAdapter = [&]<typename T>(PropertyId id, const std::string& path,
                                                 ValueResult<T> (*reader)(connection::IDeviceInterface*, unsigned int,
                                                                          ProgressController),
                                                 VoidResult (*writer)(connection::IDeviceInterface*, unsigned int,
                                                                      const T&, ProgressController)) {
            return std::make_shared<PropertyAdapterValueDeviceFile<T>>(
                id, status, taskCreator, path,
                [slot, reader](connection::IDeviceInterface* device, ProgressController controller) {
                    return reader(device, slot, std::move(controller));
                },
                [slot, writer](connection::IDeviceInterface* device, const T& value, ProgressController controller) {
                    return writer(device, slot, value, std::move(controller));
                },
                nullptr);
        };

        const auto timestampId = attributes.at(A::TIMESTAMP);
        // Timestamp, identity, capacitance and the three scalars all point at the one metadata
        // file, not at files of their own. Their readers and writers ignore the progress
        // controller, as they take no such argument.
        addValueAdapter(std::make_shared<PropertyValue<boost::posix_time::ptime>>(timestampId, nullptr),
                        std::make_shared<PropertyAdapterValueDeviceFile<boost::posix_time::ptime>>(
                            timestampId, status, taskCreator, metadata,
                            [slot](connection::IDeviceInterface* device, ProgressController) {
                                return readPexPresetTimestamp(device, slot);
                            },
                            [slot](connection::IDeviceInterface* device, const boost::posix_time::ptime& time,
                                   ProgressController) { return writePexPresetTimestamp(device, slot, time); },
                            nullptr));
        // Besides being a property itself, the identity decides below whether the other attributes
        // of the slot are active.
        const auto presetId = attributes.at(A::PRESET_ID);
        addValueAdapter(createPexPresetIdValue(presetId),
                        std::make_shared<PropertyAdapterValueDeviceFile<PresetId>>(
                            presetId, status, taskCreator, metadata,
                            [slot](connection::IDeviceInterface* device, ProgressController) {
                                return readPexPresetId(device, slot);
                            },
                            [slot](connection::IDeviceInterface* device, const PresetId& id, ProgressController) {
                                return writePexPresetId(device, slot, id);
                            },
                            nullptr));
        // The four tables follow the same pattern: a value with its size check and text, and an
        // adapter bound to the table's own file. The file constant here must be the one its reader
        // and writer use, as they build their path themselves.
        const auto gain = attributes.at(A::GAIN_MATRIX);
        addValueAdapter(createTableValue<NucMatrix>(gain, validatePexPresetGainMatrix, pexPresetGainMatrixToString),
                        fileAdapter(gain, file(PEX_PRESET_GAIN_FILE), readPexPresetGainMatrix,
                                    writePexPresetGainMatrix));
        const auto snuc = attributes.at(A::SNUC_MATRIX);
        addValueAdapter(createTableValue<SnucMatrix>(snuc, validatePexPresetSnucMatrix, pexPresetSnucMatrixToString),
                        fileAdapter(snuc, file(PEX_PRESET_SNUC_MATRIX_FILE), readPexPresetSnucMatrix,
                                    writePexPresetSnucMatrix));
        const auto gskTable = attributes.at(A::GSK_TABLE);
        addValueAdapter(createTableValue<GskTable>(gskTable, validatePexPresetGskTable, pexPresetGskTableToString),
                        fileAdapter(gskTable, file(PEX_PRESET_GSK_TABLE_FILE), readPexPresetGskTable,
                                    writePexPresetGskTable));
        const auto snucTable = attributes.at(A::SNUC_TABLE);
        addValueAdapter(createTableValue<SnucTable>(snucTable, validatePexPresetSnucTable, pexPresetSnucTableToString),
                        fileAdapter(snucTable, file(PEX_PRESET_SNUC_TABLE_FILE), readPexPresetSnucTable,
                                    writePexPresetSnucTable));
        // The upper limit of 1023 equals the largest entry that validatePexPresetGskTable accepts
        // in the table form of this attribute.
        addPexPresetScalarAdapter(slot, attributes.at(A::GSK), "gsk", 368, 1023, status);
        addPexPresetScalarAdapter(slot, attributes.at(A::GFID), "gfid", 179, 255, status);
        const auto cint = attributes.at(A::CINT);
        // Each slot's lambdas carry their own copy of the lookup maps, which are locals of this
        // method.
        addValueAdapter(createPropertyValueEnum<SensorCintPex1280>(cint, nullptr),
                        std::make_shared<PropertyAdapterValueDeviceFile<SensorCint::Item>>(
                            cint, status, taskCreator, metadata,
                            [slot, cintValueToItem](connection::IDeviceInterface* device, ProgressController) {
                                return readPexPresetCint(device, slot, cintValueToItem);
                            },
                            [slot, cintItemToValue](connection::IDeviceInterface* device, const SensorCint::Item& item,
                                                    ProgressController) {
                                return writePexPresetCint(device, slot, cintItemToValue, item);
                            },
                            nullptr));
        addPexPresetScalarAdapter(slot, attributes.at(A::TINT), "tint", 1260, 16383, status);

        // Fetched from the live map, so it works only after the identity adapter of this slot has
        // been added above.
        const auto source = adapters.at(presetId);
        // Captures the id by value because the constraint is evaluated later, whenever a status is
        // worked out.
        const auto constraint = [presetId](const PropertyValues::Transaction& transaction) {
            return pexPresetSlotStatus(presetId, transaction);
        };
        for (const auto& [attribute, id] : attributes) {
            // The identity must not depend on itself: an empty slot would then be inactive for
            // good, and no lens and range could be written to bring it to life.
            if (attribute != A::PRESET_ID) {
                adapters.at(id)->setStatusConstraintByValuesFunction(constraint, {source}, getPropertyValues());
            }
        }
    }
    // Has to come after the loop, since it reads the ids and adapters of all slots.
    onPresetAdaptersChanged();
}

// Gathers the identity adapters in slot order and passes the whole list to the three lens range
// properties. It starts from an empty list each time, so it can be called again after the adapters
// change.
void PropertiesPex1280::onPresetAdaptersChanged() {
    const auto& adapters = getPropertyAdapters();
    IPropertyAdapterPresetIds::PresetIdAdapters ids;
    for (const auto& attributes : m_presetAttributeIds) {
        ids.push_back(std::dynamic_pointer_cast<PropertyAdapterValue<PresetId>>(adapters.at(attributes.at(A::PRESET_ID))));
    }
    for (const auto id : {L::SELECTED_LENS_RANGE_CURRENT, L::ACTIVE_LENS_RANGE, L::ALL_VALID_LENS_RANGES}) {
        // The map holds adapters by their base type; one that does not implement the interface is
        // skipped without an error.
        if (auto* target = dynamic_cast<IPropertyAdapterPresetIds*>(adapters.at(id).get())) {
            target->setPresetIdAdapters(ids);
        }
    }
}

} // namespace core
