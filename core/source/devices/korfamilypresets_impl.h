/*
 * Makes the camera's presets available as properties. addPresetsAdapters registers the fixed part,
 * the index registers and the lens ranges over them. addDynamicPresetAdapters then reads the
 * preset table, asks the camera for the address of each item, registers an adapter there and ties
 * it to the preset's identity. The two parts meet in onPresetAdaptersChanged, which hands the
 * identity adapters to the lens ranges, so the fixed part must be registered first. The shared
 * state is in the model: the adapters, the id maps per preset and the preset count. A preset that
 * fails takes the whole dynamic part back out.
 */
#pragma once

// The presets of both revisions of the first family, written once over the model M: the index registers and lens
// ranges, the preset switch, the correction blocks with their address check and the flash preset table. M
// befriends KorFamilyPresets<M>; the instances are made in propertieskor640presettable.cpp and
// propertieskor640v2presets.cpp, declared extern at the end of this file.

#include "devices/devicekor640.h"
#include "devices/presetcorrectionsproperties.h"
#include "devices/presetswitch_impl.h"
#include "devices/propertieskor640.h"
#include "devices/propertieskor640v2.h"
#include "devices/propertyidlist.h"
#include "properties/logging.h"
#include "properties/propertyadapterlensrangekor.h"
#include "properties/utils.h"

#include <boost/date_time/gregorian/gregorian_types.hpp>
#include <boost/date_time/posix_time/posix_time.hpp>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace core {

// How a model's SNUC matrix words become floats: unsigned words up to 16384 (0 to 1) or signed words (-0.5 to
// 0.49993896484375), each with its matrix validator.
template <typename R>
struct KorSnucMatrixCoding;

// The raw type selects the coding and its validator together. The general template is only
// declared, so a model with another raw type does not compile until it gets its own
// specialization.
template <>
struct KorSnucMatrixCoding<unsigned short> {
    static ValueResult<float> fromRaw(unsigned short raw) { return presetcorrections::snucFromRaw(raw); }
    static ValueResult<unsigned short> toRaw(float value) { return presetcorrections::snucToRaw(value); }
    static VoidResult validate(const SnucMatrix& matrix) { return presetcorrections::validateSnucMatrix(matrix); }
};

template <>
struct KorSnucMatrixCoding<short> {
    static ValueResult<float> fromRaw(short raw) { return presetcorrections::snucFromSignedRaw(raw); }
    static ValueResult<short> toRaw(float value) { return presetcorrections::snucToSignedRaw(value); }
    static VoidResult validate(const SnucMatrix& matrix) {
        return presetcorrections::validateSignedSnucMatrix(matrix);
    }
};

// The functions are static and work on the model passed in. The types taken from M are where the
// two revisions may differ, among them the raw type of the SNUC matrix.
template <typename M>
struct KorFamilyPresets {
    using AddressRange = connection::AddressRange;
    using AddressRanges = connection::AddressRanges;
    using L = PropertyIdList;
    using A = PresetAttribute;
    using Status = PropertyAdapterBase::Status;
    using ptime = boost::posix_time::ptime;
    using Devices = typename M::Devices;
    using MemorySpace = typename M::MemorySpaceKor;
    using DeviceInterface = typename M::DeviceInterface;
    using SnucRaw = typename M::SnucMatrixRaw;
    using PresetIdAdapters = std::vector<std::shared_ptr<PropertyAdapterValue<PresetId>>>;

    // The table is not mapped as a whole. The header is read once; after that a query word goes to
    // 0xA08 and the address of the item asked for is read from 0xA0C, so each answer belongs to
    // the query written just before it.
    static constexpr std::uint32_t HEADER_ADDRESS = 0xA10;
    static constexpr std::uint32_t QUERY_ADDRESS = 0xA08;
    static constexpr std::uint32_t ENTRY_ADDRESS = 0xA0C;
    static constexpr unsigned MIN_ENTRIES = 2;
    // 0x96000 is 614400 bytes, which is 307200 values of two bytes, as many as 640 by 480.
    static constexpr std::uint32_t MATRIX_BYTES = 0x96000;
    static constexpr std::uint32_t SNUC_TABLE_BYTES = 0x400;

    struct ScalarLimits {
        unsigned int min;
        unsigned int max;
    };

    // Timestamps are stored as seconds since this moment, so the reader, the writer and the
    // validator must all use it.
    static ptime epoch() { return ptime(boost::gregorian::date(1970, 1, 1)); }
    // The last whole second a 32-bit count of seconds reaches.
    static ptime lastTimestamp() { return epoch() + boost::posix_time::seconds(0xFFFFFFFFLL); }

    // The 15 attributes with their id families.
    static const std::vector<std::pair<A, const PropertyIdList::PresetPropertyIds*>>& attributeRows() {
        // Each family holds one id per preset slot. addPresetItemAdapters takes the id at the
        // preset's position from every row, so an attribute missing here would have no id and the
        // later lookup with at() would throw.
        static const std::vector<std::pair<A, const PropertyIdList::PresetPropertyIds*>> rows{
            {A::TIMESTAMP, &L::PRESET_TIMESTAMPS},     {A::PRESET_ID, &L::PRESET_IDS},
            {A::GAIN_MATRIX, &L::PRESET_GAIN_MATRICES}, {A::ONUC_MATRIX, &L::PRESET_ONUC_MATRICES},
            {A::GSK_TABLE, &L::PRESET_GSK_TABLES},     {A::GSK, &L::PRESET_GSKS},
            {A::GFID, &L::PRESET_GFIDS},               {A::CINT, &L::PRESET_CINTS},
            {A::TINT, &L::PRESET_TINTS},               {A::VOFF, &L::PRESET_VOFFS},
            {A::IFD, &L::PRESET_IFDS},                 {A::NFD, &L::PRESET_NFDS},
            {A::MFD, &L::PRESET_MFDS},                 {A::SNUC_TABLE, &L::PRESET_SNUC_TABLES},
            {A::SNUC_MATRIX, &L::PRESET_SNUC_MATRICES},
        };
        return rows;
    }

    // Covers the attributes that are plain numbers with fixed limits, both ends included. The
    // default case of addPresetItemAdapter looks them up with at(), so a new scalar attribute
    // needs a row here or it throws.
    static const std::map<A, ScalarLimits>& scalarLimits() {
        static const std::map<A, ScalarLimits> limits{
            {A::GSK, {7647, 16193}}, {A::GFID, {4499, 13044}}, {A::TINT, {1, 650}}, {A::VOFF, {0, 16383}},
            {A::IFD, {0, 3000}},     {A::NFD, {0, 3000}},      {A::MFD, {0, 3000}},
        };
        return limits;
    }

    // The SNUC matrix shares the ONUC matrix's entry.
    static std::uint8_t entryNumber(A attribute) {
        // The camera is therefore asked the same question for both matrices of a preset, and the
        // two properties lie over the same flash block. The preset version decides which one is
        // usable.
        return attribute == A::SNUC_MATRIX ? static_cast<std::uint8_t>(A::ONUC_MATRIX)
                                           : static_cast<std::uint8_t>(attribute);
    }

    static void logRecord(logging::severityLevel level, const std::string& lead, const VoidResult& result) {
        // The three parts are joined without a separator, so the lead has to bring its own
        // punctuation.
        ZAST_LOG(logging::CORE_PROPERTIES, level, "{}{}{}", lead, result.getGeneralErrorMessage(),
                 result.getDetailErrorMessage());
    }

    // What a table access that left the link lost reports: its own error, or the loss.
    static VoidResult lostLinkError(const VoidResult& access) {
        // An access can report success although the link was lost by the time it is checked. Such
        // a result has no error text, so one is made here.
        return access.isOk() ? VoidResult::createError("Connection lost!", "") : access;
    }

    static ValueResult<std::uint32_t> readWord(connection::IDeviceInterface* device, const AddressRange& range) {
        const auto words = device->readTypedDataFromRange<unsigned int>(range, ProgressTask());
        if (!words.isOk()) {
            return ValueResult<std::uint32_t>::createFromError(words);
        }
        // Callers pass ranges of four bytes, which hold exactly one word.
        return words.getValue().at(0);
    }

    static VoidResult writeWord(connection::IDeviceInterface* device, const AddressRange& range, std::uint32_t word) {
        // Only the start of the range is used for writing; the length comes from the single word.
        const unsigned int words[] = {word};
        return device->writeTypedData<unsigned int>(std::span<const unsigned int>(words), range.first, ProgressTask());
    }

    // The display text of an item, or its number when the table has no row for it.
    template <typename Item>
    static std::string displayTextOf(Item item, const std::map<Item, EnumValueDescription>& items) {
        const auto found = items.find(item);
        // An item without a row still gets a text, so a newly added lens variant or version shows
        // up as its number instead of failing.
        return found != items.end() ? found->second.displayText : std::to_string(static_cast<std::int64_t>(item));
    }

    // Used for the identity of each preset and for the lens ranges alike, so they read the same in
    // logs and displays. There is no validator: a PresetId that cannot be stored is caught only
    // when encodePresetId converts it.
    static std::shared_ptr<PropertyValue<PresetId>> createPresetIdValueAdapter(PropertyId id) {
        auto value = std::make_shared<PropertyValue<PresetId>>(id, nullptr);
        value->setConvertToStringFunction([](const PresetId& presetId) {
            return utils::format("Lens {}, Range {}, LensVariant {}, version {}",
                                 detail::lensDisplayText(presetId.lens), detail::rangeDisplayText(presetId.range),
                                 displayTextOf(presetId.lensVariant, LensVariant::ALL_ITEMS),
                                 displayTextOf(presetId.presetVersion, PresetVersion::ALL_ITEMS));
        });
        return value;
    }

    // The three index registers, then the four lens ranges over them.
    static void addPresetsAdapters(M& model) {
        using MS = MemorySpace;
        model.addUnsignedDeviceValueSimpleAdapterArithmetic(L::SELECTED_PRESET_INDEX_CURRENT,
                                                            MS::SELECTED_PRESET_INDEX_CURRENT, 0xFF, 1, 3, 1, 3, 0, 255);
        model.addUnsignedDeviceValueSimpleAdapterArithmetic(
            L::SELECTED_PRESET_INDEX_IN_FLASH, MS::SELECTED_PRESET_INDEX_IN_FLASH, 0xFF, 1, 3, 1, 3, 0, 255);
        model.addUnsignedDeviceValueSimpleAdapterArithmetic(L::CURRENT_PRESET_INDEX, MS::CURRENT_PRESET_INDEX, 0xFF, 1,
                                                            3, 0, 0, 0, 255);
        // Finds the adapter registered just above. at() throws if it is not there, so the three
        // index registers must be added before the lens ranges that use them.
        const auto indexAdapter = [&model](PropertyId id) {
            return std::dynamic_pointer_cast<PropertyAdapterValue<unsigned int>>(model.getPropertyAdapters().at(id));
        };
        const auto taskCreator = typename M::AdapterTaskCreator(model.getSelfReference());
        // Ties a lens range to the index register that selects it, once for the current and once
        // for the stored selection.
        const auto addSelected = [&](PropertyId lensRangeId, PropertyId indexId) {
            model.addValueAdapter(createPresetIdValueAdapter(lensRangeId),
                                  std::make_shared<PropertyAdapterSelectedLensRangeKor<M>>(
                                      lensRangeId, M::createStatusFunction(1, 3, 1, 3), taskCreator,
                                      model.getPropertyValues(), indexAdapter(indexId)));
        };
        addSelected(L::SELECTED_LENS_RANGE_CURRENT, L::SELECTED_PRESET_INDEX_CURRENT);
        addSelected(L::SELECTED_LENS_RANGE_IN_FLASH, L::SELECTED_PRESET_INDEX_IN_FLASH);
        model.addValueAdapter(createPresetIdValueAdapter(L::ACTIVE_LENS_RANGE),
                              std::make_shared<PropertyAdapterCurrentLensRangeKor<M>>(
                                  L::ACTIVE_LENS_RANGE, M::createStatusFunction(1, 3, 0, 0), taskCreator,
                                  model.getPropertyValues(), indexAdapter(L::CURRENT_PRESET_INDEX)));
        // The whole list could be long, so its text is only the number of presets.
        auto all = std::make_shared<PropertyValue<std::vector<PresetId>>>(L::ALL_VALID_LENS_RANGES, nullptr);
        all->setConvertToStringFunction(
            [](const std::vector<PresetId>& ids) { return utils::format("Presets count: {}", ids.size()); });
        model.addValueAdapter(all, std::make_shared<PropertyAdapterAllValidLensRangesKor<M>>(
                                       L::ALL_VALID_LENS_RANGES, M::createStatusFunction(1, 3, 0, 0), taskCreator,
                                       model.getPropertyValues()));
    }

    // Passes the identity adapters, one per preset and in preset order, to the four lens range
    // adapters. An empty list tells them that there are no presets. The four must be registered
    // already, since at() throws otherwise.
    static void onPresetAdaptersChanged(M& model, const PresetIdAdapters& ids) {
        for (const auto id : {L::SELECTED_LENS_RANGE_CURRENT, L::SELECTED_LENS_RANGE_IN_FLASH, L::ACTIVE_LENS_RANGE,
                              L::ALL_VALID_LENS_RANGES}) {
            if (auto* target = dynamic_cast<IPropertyAdapterPresetIds*>(model.getPropertyAdapters().at(id).get())) {
                target->setPresetIdAdapters(ids);
            }
        }
    }

    // A current value equal to the request writes nothing; an unreadable one only leads to the write.
    template <typename T>
    static VoidResult setLensRangeCurrent(M& model, PropertyId selectedId, PropertyId currentId, const T& value,
                                          ProgressController progress) {
        // The exclusive transaction is opened before the comparison and is still held for the
        // switch, so the value compared and the value replaced belong to the same transaction.
        auto task = progress.createTaskUnbound("Set preset", false);
        const auto exclusive = model.createConnectionExclusiveTransactionKor640(false);
        const auto& transaction = exclusive.getPropertiesTransaction();
        const auto current = transaction.template getValue<T>(currentId);
        // The tests run from the outside in: a value is there, it was read without error, it is
        // set, and only then is it compared. A failure at any stage falls through to the write.
        if (current && current->isOk() && current->hasValue() && current->getValue() == value) {
            return VoidResult::createOk();
        }
        return writeSelectionAndSwitchPreset(exclusive, selectedId, value, task);
    }

    // A preset item's range must lie in flash and overlap no property mapped for main firmware (admin, then user)
    // other than one over exactly the same range.
    static VoidResult checkPresetAdapterAddressRange(const M& model, const AddressRange& range, PropertyId id) {
        // An address that the memory map does not know and one outside flash give the same error,
        // since neither can hold a preset item.
        const auto descriptor = model.getFamilyDeviceInterface()->getMemorySpace().getMemoryDescriptor(range);
        if (!descriptor.isOk() || descriptor.getValue().memoryType != connection::MemoryDescriptorKor640::FLASH) {
            return VoidResult::createError("Invalid memory range - flash expected!",
                                           utils::format("address range: {}", range.toHexString()));
        }
        const AddressRanges own(range);
        // The admin firmware is checked first, and the first type with a conflict ends the check,
        // so the message lists the conflicts of that type only.
        for (const auto& deviceType : {Devices::MAIN_ADMIN, Devices::MAIN_USER}) {
            std::string conflicts;
            for (const auto& other : model.getMappedPropertiesInConflict(range, deviceType)) {
                const auto adapter = model.getPropertyAdapters().find(other);
                // The ranges must be equal as a whole: a property over the same four bytes is
                // allowed, one that shares only two of them is a conflict. A property without an
                // adapter here cannot be compared and counts as a conflict.
                if (adapter != model.getPropertyAdapters().end() && adapter->second->getAddressRanges() == own) {
                    continue;
                }
                // The ids are collected before reporting, so one message shows every conflict for
                // this device type, separated by commas.
                conflicts += (conflicts.empty() ? "" : ", ") + other.getIdString();
            }
            if (!conflicts.empty()) {
                return VoidResult::createError(
                    "Invalid memory range - conflict!",
                    utils::format("property: {} address range: {} properties in conflict: {}", id.getIdString(),
                                  range.toHexString(), conflicts));
            }
        }
        return VoidResult::createOk();
    }

    template <typename V>
    static std::shared_ptr<PropertyValue<V>> createCorrectionValue(PropertyId id,
                                                                   const std::function<VoidResult(const V&)>& check) {
        auto value = std::make_shared<PropertyValue<V>>(id, check);
        // A matrix has hundreds of thousands of values, so the text gives only their number.
        value->setConvertToStringFunction([](const V& m) { return utils::format("Matrix size: {}", m.values.size()); });
        return value;
    }

    // A matrix over [address, address + 0x95FFF] with progress under the name.
    template <typename V, typename R>
    static VoidResult addMatrixAdapter(M& model, PropertyId id, std::uint32_t address, const std::string& name,
                                       const std::function<ValueResult<float>(R)>& fromRaw,
                                       const std::function<ValueResult<R>(float)>& toRaw, bool skipAddressCheck,
                                       const std::function<VoidResult(const V&)>& check) {
        const auto range = presetcorrections::blockRange(address, MATRIX_BYTES);
        // With the check skipped, the address is taken as the camera gave it. A failed check
        // returns before anything is registered, so the model is unchanged.
        if (!skipAddressCheck) {
            if (auto checked = checkPresetAdapterAddressRange(model, range, id); !checked.isOk()) {
                return checked;
            }
        }
        // The reader and the writer get the same range as the adapter, and the conversions between
        // raw words and floats are the only part that differs between the matrix kinds.
        auto adapter = std::make_shared<PropertyAdapterValueDeviceProgress<V>>(
            id, M::createStatusFunction(1, 3, 1, 3), typename M::AdapterTaskCreator(model.getSelfReference()),
            AddressRanges(range), presetcorrections::createMatrixReader<V, R>(range, name, fromRaw),
            presetcorrections::createMatrixWriter<V, R>(range, name, toRaw));
        model.addValueAdapter(createCorrectionValue<V>(id, check), adapter);
        return VoidResult::createOk();
    }

    template <typename R>
    static VoidResult addNucMatrixAdapter(M& model, PropertyId id, std::uint32_t address, const std::string& name,
                                          const std::function<ValueResult<float>(R)>& fromRaw,
                                          const std::function<ValueResult<R>(float)>& toRaw, bool skipAddressCheck) {
        return addMatrixAdapter<NucMatrix, R>(model, id, address, name, fromRaw, toRaw, skipAddressCheck,
                                              &presetcorrections::validateNucMatrix);
    }

    // The SNUC matrix value checks the model's SNUC coding.
    template <typename R>
    static VoidResult addSnucMatrixAdapter(M& model, PropertyId id, std::uint32_t address, const std::string& name,
                                           const std::function<ValueResult<float>(R)>& fromRaw,
                                           const std::function<ValueResult<R>(float)>& toRaw, bool skipAddressCheck) {
        // The validator is chosen by the same raw type as the conversions, so a matrix that passes
        // is judged by the limits of the coding it will be written in.
        return addMatrixAdapter<SnucMatrix, R>(model, id, address, name, fromRaw, toRaw, skipAddressCheck,
                                               &KorSnucMatrixCoding<R>::validate);
    }

    // The scale table over [address, address + 0x3FF]; its range is always checked.
    static VoidResult addSnucTableAdapter(M& model, PropertyId id, std::uint32_t address, const std::string& name) {
        // The end is derived from the size, so 0x400 bytes from the address end at address +
        // 0x3FF. This function has no way to skip the check that follows.
        const auto range = presetcorrections::blockRange(address, SNUC_TABLE_BYTES);
        if (auto checked = checkPresetAdapterAddressRange(model, range, id); !checked.isOk()) {
            return checked;
        }
        auto adapter = std::make_shared<PropertyAdapterValueDeviceProgress<SnucTable>>(
            id, M::createStatusFunction(1, 3, 1, 3), typename M::AdapterTaskCreator(model.getSelfReference()),
            AddressRanges(range), presetcorrections::createSnucTableReader(range, name),
            presetcorrections::createSnucTableWriter(range, name));
        model.addValueAdapter(createCorrectionValue<SnucTable>(id, &presetcorrections::validateSnucTable), adapter);
        return VoidResult::createOk();
    }

    static VoidResult validatePresetTimestamp(const ptime& value) {
        // Special values such as "not a date" are sorted out first, as they have no place in the
        // range. The upper limit is open one second after the last stamp: half a second past it
        // still passes and is stored as 0xFFFFFFFF, while a full second would need a 33rd bit.
        if (value.is_special() || value < epoch() || value >= lastTimestamp() + boost::posix_time::seconds(1)) {
            return VoidResult::createError("Value out of range!",
                                           utils::format("value: {} min: {} max: {}",
                                                         boost::posix_time::to_iso_extended_string(value),
                                                         boost::posix_time::to_iso_extended_string(epoch()),
                                                         boost::posix_time::to_iso_extended_string(lastTimestamp())));
        }
        return VoidResult::createOk();
    }

    // Decoded in the order range, lens, lens variant, preset version; the first field without an item fails.
    static ValueResult<PresetId> decodePresetId(std::uint32_t word) {
        PresetId id;
        // Each decoder is given the whole word, not a part cut out for it. The results are copied
        // into the id only after all four have succeeded, so no half-filled identity is returned.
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

    // The OR of the four camera values; the first member without one (range, lens, variant, version) fails.
    static ValueResult<std::uint32_t> encodePresetId(const PresetId& id) {
        std::uint32_t word = 0;
        // All four values are computed first and then checked in the order listed, so with several
        // bad members the error is that of the range before that of the lens. Each value is
        // already in its place within the word, so joining needs no shift: 0x01 and 0x0200 would
        // give 0x0201.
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

    // Readable and writable while the cached identity is defined (and of the version, when one is given).
    static PropertyAdapterBase::ConstraintFunction availability(PropertyId identityId,
                                                                std::optional<PresetVersion::Item> version) {
        // The id and the version are captured by value, because the function is stored with the
        // adapter and is called later with a transaction of its own.
        return [identityId, version](const PropertyValues::Transaction& transaction) {
            const auto identity = transaction.getValue<PresetId>(identityId);
            // An identity that has not been read yet or could not be read makes the item inactive,
            // so the items of a preset stay closed until its identity is known.
            if (!identity || !identity->isOk()) {
                return Status::INACTIVE;
            }
            const auto& id = identity->getValue();
            // Both parts are needed: a lens without a range, or the reverse, counts as an empty
            // preset.
            const bool defined = id.lens != Lens::Item::NOT_DEFINED && id.range != Range::Item::NOT_DEFINED;
            // The condition is the whole "and" expression before the question mark. Without a
            // required version a defined identity is enough; with one, the versions must match
            // too.
            return defined && (!version || id.presetVersion == *version) ? Status::READ_WRITE : Status::INACTIVE;
        };
    }

    static std::vector<std::shared_ptr<PropertyAdapterValue<PresetId>>> getPresetIdAdapters(const M& model) {
        std::vector<std::shared_ptr<PropertyAdapterValue<PresetId>>> adapters;
        // Position i in the result stands for preset i. An adapter that is missing or of another
        // type leaves a null pointer in its place, so the later presets keep their positions. The
        // loop runs to m_presetCount, which must be set before the call.
        for (std::size_t i = 0; i < model.m_presetCount; ++i) {
            const auto found = model.getPropertyAdapters().find(model.m_presetAttributeIds.at(i).at(A::PRESET_ID));
            adapters.push_back(found == model.getPropertyAdapters().end()
                                   ? nullptr
                                   : std::dynamic_pointer_cast<PropertyAdapterValue<PresetId>>(found->second));
        }
        return adapters;
    }

    // Count 0, the empty list to the lens ranges, every preset id unregistered; the id maps stay.
    static void removeDynamicPresetAdapters(M& model) {
        // The count and the lists in the lens ranges are emptied first, so the lens ranges no
        // longer refer to the adapters when these are removed from the model.
        model.m_presetCount = 0;
        onPresetAdaptersChanged(model, {});
        for (const auto& attributes : model.m_presetAttributeIds) {
            for (const auto& [attribute, id] : attributes) {
                // Not every id has an adapter: building may have stopped halfway through a preset,
                // and optional SNUC items may be absent.
                if (model.getPropertyAdapters().contains(id)) {
                    model.removeValueAdapter(id);
                }
            }
        }
    }

    static VoidResult addPresetItemAdapter(M& model, std::size_t preset, A attribute, std::uint32_t address) {
        namespace pc = presetcorrections;
        // Needs the id map of this preset, which addPresetItemAdapters appends before the first
        // item. Names shown to the user count presets from 1, hence n.
        const PropertyId id = model.m_presetAttributeIds.at(preset).at(attribute);
        const auto n = preset + 1;
        const auto taskCreator = typename M::AdapterTaskCreator(model.getSelfReference());
        // The first switch handles the large blocks, whose functions check the address themselves
        // where needed and may fail. The other attributes leave it by the default case and go on
        // to the shared check and the second switch.
        switch (attribute) {
        case A::GAIN_MATRIX:
            return addNucMatrixAdapter<unsigned short>(model, id, address, utils::format("preset {} nuc matrix", n),
                                                       pc::gainFromRaw, pc::gainToRaw, false);
        case A::ONUC_MATRIX:
            // The last argument skips the address check, here and for the SNUC matrix. Both are
            // found under the same entry and so share one block.
            return addNucMatrixAdapter<short>(model, id, address, utils::format("preset {} onuc matrix", n),
                                              pc::offsetFromRaw, pc::offsetToRaw, true);
        case A::SNUC_MATRIX:
            return addSnucMatrixAdapter<SnucRaw>(model, id, address, utils::format("preset {} snuc matrix", n),
                                                 KorSnucMatrixCoding<SnucRaw>::fromRaw,
                                                 KorSnucMatrixCoding<SnucRaw>::toRaw, true);
        case A::SNUC_TABLE:
            return addSnucTableAdapter(model, id, address, utils::format("preset {} snuc scale table", n));
        default:
            break;
        }
        // The kinds that cannot fail get the address check first.
        const std::uint32_t size = attribute == A::GSK_TABLE ? 0x200 : 4;
        const AddressRange itemRange = pc::blockRange(address, size);
        // Since nothing is registered before this check, an address that fails it leaves no
        // adapter behind.
        if (auto check = checkPresetAdapterAddressRange(model, itemRange, id); !check.isOk()) {
            return check;
        }
        const auto status = M::createStatusFunction(1, 3, 1, 1);
        switch (attribute) {
        case A::TIMESTAMP: {
            auto value = std::make_shared<PropertyValue<ptime>>(id, &validatePresetTimestamp);
            auto adapter = std::make_shared<PropertyAdapterValueDeviceSimple<ptime>>(
                id, status, taskCreator, AddressRanges(itemRange),
                [itemRange](connection::IDeviceInterface* device) -> ValueResult<ptime> {
                    const auto word = readWord(device, itemRange);
                    if (!word.isOk()) {
                        return ValueResult<ptime>::createFromError(word);
                    }
                    // The word is unsigned and is widened to 64 bits before it becomes a duration,
                    // so values above 0x7FFFFFFF stay in the future and do not turn negative.
                    return epoch() + boost::posix_time::seconds(static_cast<long long>(word.getValue()));
                },
                [itemRange](connection::IDeviceInterface* device, const ptime& time) {
                    // Fractions of a second are dropped: 10.9 seconds after the epoch is stored as
                    // 10. The validator's limits keep the number within 32 bits.
                    const auto seconds = (time - epoch()).total_seconds();
                    return writeWord(device, itemRange, static_cast<std::uint32_t>(seconds));
                },
                nullptr);
            model.addValueAdapter(value, adapter);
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
                    // A word with a field that has no item gives an error in place of an identity,
                    // and availability then closes the other items of the preset.
                    return decodePresetId(word.getValue());
                },
                [itemRange](connection::IDeviceInterface* device, const PresetId& identity) {
                    const auto word = encodePresetId(identity);
                    // An identity that cannot be encoded is refused before the device is touched,
                    // so the old word stays in flash.
                    return word.isOk() ? writeWord(device, itemRange, word.getValue())
                                       : VoidResult::createFromError(word);
                },
                nullptr);
            model.addValueAdapter(createPresetIdValueAdapter(id), adapter);
            break;
        }
        case A::GSK_TABLE: {
            // The validator belongs to the value and the transfer to the adapter, so a table is
            // judged apart from how it is sent.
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
                    // The number of values written comes from the table, not from the range; only
                    // the start address is taken from the range.
                    return device->writeTypedData<unsigned short>(std::span<const unsigned short>(table.values),
                                                                  itemRange.first, ProgressTask());
                },
                nullptr);
            model.addValueAdapter(value, adapter);
            break;
        }
        // CINT has an adapter function of its own in the model and therefore no row in
        // scalarLimits.
        case A::CINT:
            model.addCintAdapter(id, itemRange, true);
            break;
        default: {
            // Reached by GSK, GFID, TINT, VOFF, IFD, NFD and MFD. The item is a word of four
            // bytes, but the mask keeps the low 16 bits, which is enough for the largest limit,
            // 16383.
            const auto& limits = scalarLimits().at(attribute);
            model.addUnsignedDeviceValueSimpleAdapterArithmetic(id, itemRange, 0xFFFF, 1, 3, 1, 1, limits.min,
                                                                limits.max);
            break;
        }
        }
        return VoidResult::createOk();
    }

    // One preset: its id map appended when exactly `preset` maps exist, then per attribute the query and the item.
    static VoidResult addPresetItemAdapters(M& model, DeviceInterface* device, std::size_t preset,
                                            const std::vector<A>& attributes, unsigned entries) {
        // The id maps survive removeDynamicPresetAdapters, so a second run finds them and reuses
        // the same ids. Presets must be added in rising order from 0, or the map for this position
        // would be missing when it is looked up.
        if (model.m_presetAttributeIds.size() == preset) {
            std::map<A, PropertyId> ids;
            for (const auto& [attribute, family] : attributeRows()) {
                ids.emplace(attribute, family->at(preset));
            }
            model.m_presetAttributeIds.push_back(std::move(ids));
        }
        for (const auto attribute : attributes) {
            // The query is four bytes: entry number, 0, preset index, 0. Entry 3 of the second
            // preset is asked for as 3, 0, 1, 0. The preset index fits one byte because the count
            // came from one.
            const unsigned char query[] = {entryNumber(attribute), 0, static_cast<unsigned char>(preset), 0};
            VoidResult done = device->template writeTypedData<unsigned char>(std::span<const unsigned char>(query),
                                                                             QUERY_ADDRESS, ProgressTask());
            // The link is tested after each access as well as the result, because an access that
            // reports success does not prove that the camera is still there.
            if (done.isOk() && !model.isConnectionLost()) {
                unsigned int address = 0;
                // The answer is the flash address of the item, read as one 32-bit word. It is
                // checked later, against the memory map, where the item is registered.
                done = device->template readTypedData<unsigned int>(std::span<unsigned int>(&address, 1),
                                                                    ENTRY_ADDRESS, ProgressTask());
                if (done.isOk() && !model.isConnectionLost()) {
                    done = addPresetItemAdapter(model, preset, attribute, address);
                    // The scale table is optional even when the header counts it: if its address
                    // was read but no adapter could be made, the preset goes on without it. Errors
                    // in the query itself do not come through here.
                    if (!done.isOk() && attribute == A::SNUC_TABLE) {
                        ZAST_LOG(logging::CORE_PROPERTIES, logging::severityLevel::CRITICAL, "{}{}",
                                 "Failed to create SNUC table with error - ", done.toString());
                        continue;
                    }
                }
            }
            // A lost link ends the table: each further query would wait out its own attempts.
            if (model.isConnectionLost()) {
                // The caller gets only the general error; the cause is in the log.
                logRecord(logging::severityLevel::CRITICAL, "Preset table error!", lostLinkError(done));
                return VoidResult::createError("Preset table error!");
            }
            if (done.isOk()) {
                continue;
            }
            // The header promises the attributes up to the number of entries. One above that was
            // added by addDynamicPresetAdapters on its own account, so its absence is only worth a
            // warning: with 10 entries, a failure of attribute 10 ends the table and one of
            // attribute 11 or higher does not.
            if (static_cast<unsigned>(attribute) > entries) {
                logRecord(logging::severityLevel::WARNING, "Optional SNUC preset adapter not available!", done);
                continue;
            }
            logRecord(logging::severityLevel::CRITICAL, "Preset table error!", done);
            return VoidResult::createError("Preset table error!");
        }
        return VoidResult::createOk();
    }

    // Every item but the identity depends on the preset's identity.
    static void addPresetItemConstraints(M& model, std::size_t preset) {
        const auto& ids = model.m_presetAttributeIds.at(preset);
        const PropertyId identityId = ids.at(A::PRESET_ID);
        // The identity is the source of each constraint, and at() throws if it has no adapter, so
        // this function may run only after addPresetItemAdapters has succeeded for the preset.
        const std::vector<std::shared_ptr<PropertyAdapterBase>> sources{model.getPropertyAdapters().at(identityId)};
        for (const auto& [attribute, id] : ids) {
            const auto target = model.getPropertyAdapters().find(id);
            // The identity is left free of constraints, since it would otherwise depend on itself
            // and an undefined preset could never be given one. Items that were not created are
            // passed over.
            if (attribute == A::PRESET_ID || target == model.getPropertyAdapters().end()) {
                continue;
            }
            std::optional<PresetVersion::Item> version;
            // The two matrices share a flash block, so each is bound to its own preset version and
            // they are not open at the same time. The SNUC table follows the SNUC matrix; other
            // items need only a defined identity.
            if (attribute == A::SNUC_TABLE || attribute == A::SNUC_MATRIX) {
                version = PresetVersion::Item::PRESET_VERSION_WITH_SNUC;
            } else if (attribute == A::ONUC_MATRIX) {
                version = PresetVersion::Item::PRESET_VERSION_WITH_ONUC;
            }
            target->second->setStatusConstraintByValuesFunction(availability(identityId, version), sources,
                                                                model.getPropertyValues());
        }
    }

    // The camera's preset table as PRESET_<n>_... properties, asked item by item through the flash interface;
    // failures are logged and leave no preset.
    static void addDynamicPresetAdapters(M& model, DeviceInterface* device) {
        // Byte 0 gives the entries per preset and byte 2 the number of presets; the other two are
        // not used.
        unsigned char header[4] = {};
        const auto read = device->template readTypedData<unsigned char>(std::span<unsigned char>(header),
                                                                         HEADER_ADDRESS, ProgressTask());
        if (!read.isOk() || model.isConnectionLost()) {
            logRecord(logging::severityLevel::CRITICAL, "Preset table error!", lostLinkError(read));
            return;
        }
        // A header that says 14 is treated as 15, so the fifteenth attribute then counts as
        // promised and its failure ends the table.
        const unsigned entries = header[0] == 14 ? 15 : header[0];
        std::size_t presets = header[2];
        // A camera without presets is a normal case: nothing is logged, and the entry count is not
        // looked at.
        if (presets == 0) {
            return;
        }
        if (entries < MIN_ENTRIES) {
            logRecord(logging::severityLevel::CRITICAL, "Preset table error!",
                      VoidResult::createError("Invalid preset table!", utils::format("entries per preset: {} min: {}",
                                                                                     entries, MIN_ENTRIES)));
            return;
        }
        // Ids exist for a fixed number of slots only. Presets beyond them are left out with a
        // warning, and the first ones stay usable.
        if (presets > PropertyIdList::PRESET_SLOTS_COUNT) {
            logRecord(logging::severityLevel::WARNING, "Preset table error!",
                      VoidResult::createError("Too many presets!",
                                              utils::format("presets count: {} max: {}", presets,
                                                            PropertyIdList::PRESET_SLOTS_COUNT)));
            presets = PropertyIdList::PRESET_SLOTS_COUNT;
        }
        std::vector<A> attributes;
        // The attributes are numbered from 1, and there are 15 of them, so a larger count from the
        // camera must not be turned into values without an enumerator.
        for (unsigned a = 1; a <= std::min(entries, 15U); ++a) {
            attributes.push_back(static_cast<A>(a));
        }
        // Both SNUC attributes are asked for even if the header counts fewer entries. They are
        // appended only when missing, so no id is registered twice.
        for (const auto required : {A::SNUC_TABLE, A::SNUC_MATRIX}) {
            if (std::find(attributes.begin(), attributes.end(), required) == attributes.end()) {
                attributes.push_back(required);
            }
        }
        for (std::size_t i = 0; i < presets; ++i) {
            // Presets come all or none: if the third fails, the first two are removed as well, and
            // the lens ranges are left with an empty list.
            if (!addPresetItemAdapters(model, device, i, attributes, entries).isOk()) {
                removeDynamicPresetAdapters(model);
                return;
            }
            // Runs after all items of the preset exist, as the constraint can only be set on
            // adapters that are already registered.
            addPresetItemConstraints(model, i);
        }
        // The count must be set before the next line, because getPresetIdAdapters loops up to it;
        // with the old count of 0 the lens ranges would receive an empty list. It fits one byte,
        // as it was read from one.
        model.m_presetCount = static_cast<std::uint8_t>(presets);
        onPresetAdaptersChanged(model, getPresetIdAdapters(model));
    }
};

} // namespace core

// Keeps every file that includes this header from building the templates again. Each model listed
// here needs exactly one matching instance in a .cpp file, or linking fails.
extern template struct core::KorFamilyPresets<core::PropertiesKor640>;
extern template struct core::KorFamilyPresets<core::PropertiesKor640V2>;
