/*
 * Turns rows of register tables into property values, each paired with an adapter that reads and,
 * where allowed, writes the device. Control runs from addRegisterGroup, which fetches the rows
 * from Traits, through addRegisterRows, which picks a helper by the kind of the row, to
 * addValueAdapterImpl, which registers the finished pair. The helpers for plain registers differ
 * in the value type and in the reader, writer and transform they choose, while flags for device
 * and mode become one status function. A rule between two properties is attached after the
 * adapters of its row. The bolometer temperature has no row: it is derived from two adapters that
 * must already be registered.
 */
#pragma once

// Bodies of the adapter kinds of PropertiesKorFamily, for the one unit of each model that instantiates it.
// The member templates are made there through ZAST_INSTANTIATE_KOR_FAMILY_KINDS.

#include "devices/propertieskorfamily.h"

#include "devices/propertieskortables.h"
#include "devices/propertyidlist.h"
#include "devices/registeraccess_impl.h"
#include "devices/videoformatadapterkor.h"
#include "properties/compositerecords.h"
#include "properties/propertyadaptervaluecomponent.h"
#include "properties/propertyadaptervaluedevicecomposite.h"
#include "properties/propertyadaptervaluederived.h"
#include "properties/propertydependencyvalidatorfor2.h"
#include "properties/propertyvaluearithmetic.h"
#include "properties/propertyvalueenum.h"

#include <type_traits>

namespace core {

// The adapter type is chosen at compile time from T, so every helper below can call this one
// method without knowing which adapter it gets. An empty writer or transform is passed on as it is
// and means there is none.
template <typename Traits>
template <typename T>
void PropertiesKorFamily<Traits>::addValueAdapterImpl(const std::shared_ptr<PropertyValue<T>>& value,
                                                      PropertyId propertyId,
                                                      const PropertyAdapterBase::StatusFunction& statusFunction,
                                                      const AdapterTaskCreator& taskCreator,
                                                      const connection::AddressRange& range, const Reader<T>& reader,
                                                      const Writer<T>& writer, const Transform<T>& transform) {
    // Only the branch that fits T is compiled, so VideoFormatAdapterKor is instantiated for the
    // video format item and for no other value type.
    if constexpr (std::is_same_v<T, VideoFormat::Item>) {
        // The adapter wants the concrete model, not the family base. The downcast holds because
        // Model derives from this class and the object is really a Model; it must not be used on a
        // family object of another kind.
        auto adapter = std::make_shared<VideoFormatAdapterKor<Model>>(static_cast<Model*>(this), propertyId,
                                                                      statusFunction, taskCreator,
                                                                      connection::AddressRanges(range), reader, writer,
                                                                      transform);
        addValueAdapter(value, adapter);
    } else {
        registeraccess::addSimpleDeviceAdapter<T>(*this, value, propertyId, statusFunction, taskCreator, range,
                                                  reader, writer, transform);
    }
}

// E is the describing class (its Item type and ALL_ITEMS), while the value and the adapter work on
// E::Item. The validator and the transform may both be empty.
template <typename Traits>
template <typename E>
void PropertiesKorFamily<Traits>::addEnumDeviceValueSimpleAdapter(
    PropertyId propertyId, const connection::AddressRange& range, DeviceFlags readDevice, ModeFlags readMode,
    DeviceFlags writeDevice, ModeFlags writeMode, const std::function<VoidResult(typename E::Item)>& validator,
    const std::function<typename E::Item(typename E::Item, const PropertyValues::Transaction&)>& transform) {
    using Item = typename E::Item;
    typename PropertyValueEnum<Item>::ItemMap names;
    // The display names come straight from E::ALL_ITEMS, so an item added to that table reaches
    // the value without a change here.
    for (const auto& [item, description] : E::ALL_ITEMS) {
        names.emplace(item, description.displayText);
    }
    // Stays empty unless a validator was given. Wrapping without the test would turn an empty
    // function into a lambda that looks set and throws std::bad_function_call when first called.
    typename PropertyValue<Item>::Validator valueValidator;
    if (validator) {
        valueValidator = [validator](const Item& item) { return validator(item); };
    }
    auto value = std::make_shared<PropertyValueEnum<Item>>(propertyId, names, valueValidator);
    const auto status = createStatusFunction(readDevice, readMode, writeDevice, writeMode);
    // The same care as for the validator: an empty transform has to arrive empty at the adapter,
    // so it is wrapped only when there is something to call.
    Transform<Item> adapterTransform;
    if (transform) {
        adapterTransform = [transform](const Item& item, const PropertyValues::Transaction& t) {
            return transform(item, t);
        };
    }
    // The write mode alone decides whether a writer exists. With writeMode 0 the adapter gets a
    // null writer, whatever writeDevice holds; the other helpers follow the same rule.
    addValueAdapterImpl<Item>(value, propertyId, status, AdapterTaskCreator(getSelfReference()), range,
                              createEnumReader<E>(range), writeMode != 0 ? createEnumWriter<E>(range) : nullptr,
                              adapterTransform);
}

// One switch sets both write flags. With writable false they are 0 and 0, so the enum helper
// creates no writer; with true they are 1 and 1, while reading uses device 1 and mode 3 in both
// cases.
template <typename Traits>
void PropertiesKorFamily<Traits>::addCintAdapter(PropertyId propertyId, const connection::AddressRange& range,
                                                 bool writable) {
    // No transform: an item outside the family's table stays as it is, so the value refuses it.
    const std::uint32_t write = writable ? 1 : 0;
    addEnumDeviceValueSimpleAdapter<SensorCintKor640>(propertyId, range, 1, 3, write, write, nullptr, nullptr);
}

// The mask goes to the reader and the writer alike, so both work on the same bits of the register.
// The value has no validator and the adapter no transform.
template <typename Traits>
void PropertiesKorFamily<Traits>::addBoolDeviceValueSimpleAdapter(PropertyId propertyId,
                                                                  const connection::AddressRange& range,
                                                                  unsigned int mask, DeviceFlags readDevice,
                                                                  ModeFlags readMode, DeviceFlags writeDevice,
                                                                  ModeFlags writeMode) {
    auto value = std::make_shared<PropertyValue<bool>>(propertyId, nullptr);
    const auto status = createStatusFunction(readDevice, readMode, writeDevice, writeMode);
    addValueAdapterImpl<bool>(value, propertyId, status, AdapterTaskCreator(getSelfReference()), range,
                              createBoolReader(range, mask), writeMode != 0 ? createBoolWriter(range, mask) : nullptr,
                              nullptr);
}

// The bounds belong to the value and the mask to the reader; the writer is built from the range
// alone. Callers pass min and max already converted to unsigned.
template <typename Traits>
void PropertiesKorFamily<Traits>::addUnsignedDeviceValueSimpleAdapterArithmetic(
    PropertyId propertyId, const connection::AddressRange& range, unsigned int mask, DeviceFlags readDevice,
    ModeFlags readMode, DeviceFlags writeDevice, ModeFlags writeMode, unsigned int min, unsigned int max) {
    auto value = std::make_shared<PropertyValueArithmetic<unsigned int>>(propertyId, min, max, nullptr);
    const auto status = createStatusFunction(readDevice, readMode, writeDevice, writeMode);
    addValueAdapterImpl<unsigned int>(value, propertyId, status, AdapterTaskCreator(getSelfReference()), range,
                                      createUnsignedReader(range, mask),
                                      writeMode != 0 ? createUnsignedWriter(range) : nullptr, nullptr);
}

// The signed twin of the unsigned helper. It has no mask parameter, so the reader is built from
// the range alone, and min may be negative.
template <typename Traits>
void PropertiesKorFamily<Traits>::addSignedDeviceValueSimpleAdapterArithmetic(
    PropertyId propertyId, const connection::AddressRange& range, DeviceFlags readDevice, ModeFlags readMode,
    DeviceFlags writeDevice, ModeFlags writeMode, int min, int max) {
    auto value = std::make_shared<PropertyValueArithmetic<int>>(propertyId, min, max, nullptr);
    const auto status = createStatusFunction(readDevice, readMode, writeDevice, writeMode);
    addValueAdapterImpl<int>(value, propertyId, status, AdapterTaskCreator(getSelfReference()), range,
                             createSignedReader(range), writeMode != 0 ? createSignedWriter(range) : nullptr, nullptr);
}

template <typename Traits>
void PropertiesKorFamily<Traits>::addUnsignedFixedPointDeviceValueSimpleAdapter(
    PropertyId propertyId, const connection::AddressRange& range, DeviceFlags readDevice, ModeFlags readMode,
    DeviceFlags writeDevice, ModeFlags writeMode, unsigned int fractionBits, unsigned int widthBits, unsigned int shift,
    double min, double max) {
    // One field description serves the reader, the writer and the transform. Building it once
    // keeps the three in agreement about fraction bits, width and shift; a change to one alone
    // would make written and read back values differ.
    const FixedPointField field{fractionBits, widthBits, shift};
    auto value = std::make_shared<PropertyValueArithmetic<double>>(propertyId, min, max, nullptr);
    const auto status = createStatusFunction(readDevice, readMode, writeDevice, writeMode);
    addValueAdapterImpl<double>(value, propertyId, status, AdapterTaskCreator(getSelfReference()), range,
                                createFixedPointReader(range, field),
                                writeMode != 0 ? createFixedPointWriter(range, field) : nullptr,
                                createFixedPointTransform(field));
}

// Both bounds are optional here, unlike in the other numeric helpers, since this kind brings its
// own defaults.
template <typename Traits>
void PropertiesKorFamily<Traits>::addFixedPointMCP9804DeviceValueSimpleAdapter(
    PropertyId propertyId, const connection::AddressRange& range, DeviceFlags readDevice, ModeFlags readMode,
    DeviceFlags writeDevice, ModeFlags writeMode, bool isSigned, std::optional<double> min,
    std::optional<double> max) {
    // A missing lower bound depends on the sign, a missing upper bound does not. A signed row
    // without bounds accepts -128.0 to 255.9375, an unsigned one 0.0 to 255.9375; a row that sets
    // only max to 100 and is signed gets -128.0 to 100.
    auto value = std::make_shared<PropertyValueArithmetic<double>>(
        propertyId, min.value_or(isSigned ? -128.0 : 0.0), max.value_or(255.9375), nullptr);
    const auto status = createStatusFunction(readDevice, readMode, writeDevice, writeMode);
    addValueAdapterImpl<double>(value, propertyId, status, AdapterTaskCreator(getSelfReference()), range,
                                createMCP9804Reader(range, isSigned),
                                writeMode != 0 ? createMCP9804Writer(range) : nullptr, createMCP9804Transform(isSigned));
}

// The validator and the transform are handed over directly, with no lambda around them, so an
// empty one stays empty without a test.
template <typename Traits>
void PropertiesKorFamily<Traits>::addStringDeviceValueSimpleAdapter(
    PropertyId propertyId, const connection::AddressRange& range, DeviceFlags readDevice, ModeFlags readMode,
    DeviceFlags writeDevice, ModeFlags writeMode, const std::function<VoidResult(const std::string&)>& validator,
    const std::function<std::string(const std::string&, const PropertyValues::Transaction&)>& transform) {
    auto value = std::make_shared<PropertyValue<std::string>>(propertyId, validator);
    const auto status = createStatusFunction(readDevice, readMode, writeDevice, writeMode);
    addValueAdapterImpl<std::string>(value, propertyId, status, AdapterTaskCreator(getSelfReference()), range,
                                     createStringReader(range), writeMode != 0 ? createStringWriter(range) : nullptr,
                                     transform);
}

// A version can only be read: the write flags are fixed at 0 and the writer is null, so the caller
// has no flags to choose.
template <typename Traits>
void PropertiesKorFamily<Traits>::addVersionAdapter(PropertyId propertyId, const connection::AddressRange& range) {
    auto value = std::make_shared<PropertyValue<Version>>(propertyId, nullptr);
    addValueAdapterImpl<Version>(value, propertyId, createStatusFunction(3, 3, 0, 0),
                                 AdapterTaskCreator(getSelfReference()), range, createVersionReader(range), nullptr,
                                 nullptr);
}

// Registers three values over one range: the flip as a whole, and its two directions as separate
// booleans. Only the composite adapter has a reader and a writer for the range. The three ids
// share one type, so the compiler does not notice swapped arguments: horizontal comes before
// vertical.
template <typename Traits>
void PropertiesKorFamily<Traits>::addImageFlipAdapters(PropertyId flipId, PropertyId horizontalId,
                                                       PropertyId verticalId, const connection::AddressRange& range) {
    using FlipComposite = PropertyAdapterValueDeviceComposite<ImageFlip, PropertyAdapterValueDeviceSimple>;
    // Drops the boolean and keeps only whether the member is valid, with its error if not, because
    // the string builder below takes VoidResult entries.
    const auto memberResult = [](const ValueResult<bool>& member) {
        return member.isOk() ? VoidResult::createOk() : VoidResult::createFromError(member);
    };
    // One status function is used for the composite and both components, so all three follow the
    // same device and mode flags.
    const auto status = createStatusFunction(1, 3, 1, 3);
    auto composite = std::make_shared<FlipComposite>(flipId, status, AdapterTaskCreator(getSelfReference()),
                                                     connection::AddressRanges(range), createImageFlipReader(range),
                                                     createImageFlipWriter(range));
    auto value = std::make_shared<PropertyValue<ImageFlip>>(flipId, nullptr);
    // The helper lambda is captured by copy because the value keeps this function after the method
    // has returned.
    value->setConvertToStringFunction([memberResult](const ImageFlip& flip) {
        return createCompositeValueString({{"flipImageVertically", memberResult(flip.vertical)},
                                           {"flipImageHorizontally", memberResult(flip.horizontal)}});
    });
    addValueAdapter(value, composite);
    // Each id is paired with a pointer to the member it shows. Both pairs must have the same type
    // for the braced list to compile, so a further entry has to be a ValueResult<bool> member as
    // well.
    for (const auto& [id, member] :
         {std::pair{verticalId, &ImageFlip::vertical}, std::pair{horizontalId, &ImageFlip::horizontal}}) {
        // The component gets the composite adapter itself and the member pointer, not a reader of
        // its own, so a direction is reached through the whole flip.
        addValueAdapter(std::make_shared<PropertyValue<bool>>(id, nullptr),
                        std::make_shared<PropertyAdapterValueComponent<bool, FlipComposite>>(
                            id, status, getPropertyValues(), composite, member, false));
    }
}

// --- The register tables

template <typename Traits>
template <typename E>
void PropertiesKorFamily<Traits>::addEnumerationRow(const KorRegisterRow& row) {
    // Stays empty for every enumeration but ImageGenerator. Both outer tests run at compile time,
    // so a Model without createTestPatternValidator still compiles; a row that asks for the test
    // pattern in such a Model is added without a validator.
    std::function<VoidResult(typename E::Item)> validator;
    if constexpr (std::is_same_v<E, ImageGenerator>) {
        if constexpr (requires(const Model& model) { model.createTestPatternValidator(); }) {
            if (row.validator == KorRegisterRow::Validator::TEST_PATTERN) {
                validator = static_cast<const Model*>(this)->createTestPatternValidator();
            }
        }
    }
    addEnumDeviceValueSimpleAdapter<E>(row.id, row.range, row.readDevice, row.readMode, row.writeDevice,
                                       row.writeMode, validator, nullptr);
}

template <typename Traits>
void PropertiesKorFamily<Traits>::addRowRule(const KorRegisterRow& row) {
    using Rule = KorRegisterRow::Rule;
    // The return type is spelled out because a lambda would otherwise return a copy of the flag.
    // The validator thus asks for the current state when it runs. The lambda holds this, so it
    // must not be called after the family object is gone.
    const auto ignoreState = [this]() -> const bool& { return getDependencyValidationIgnoreState(); };
    switch (row.rule) {
    case Rule::NONE:
        return;
    case Rule::FPS_LOCK_MAX_FRAMERATE:
        // The order of the ids must match the template arguments: row.id names the boolean lock
        // and ruleOperand the maximum frame rate. A row with this rule has to set ruleOperand.
        addPropertyDependencyValidator(std::make_shared<PropertyDependencyValidatorFor2<bool, Framerate::Item>>(
            row.id, row.ruleOperand.value(), validateFpsLockMaxFramerate, getPropertyValues(), ignoreState));
        return;
    case Rule::FRAMERATE_MAX_FRAMERATE:
        // Both sides have the same type here, so only the order tells them apart: row.id is the
        // frame rate and ruleOperand its maximum.
        addPropertyDependencyValidator(
            std::make_shared<PropertyDependencyValidatorFor2<Framerate::Item, Framerate::Item>>(
                row.id, row.ruleOperand.value(), validateFramerateMaxFramerate, getPropertyValues(), ignoreState));
        return;
    case Rule::PLUGIN_VIDEO_FORMAT:
        // Here row.id is the second side, the video format. The first is fixed to PLUGIN_TYPE, so
        // ruleOperand is not read and may stay unset.
        addPropertyDependencyValidator(
            std::make_shared<PropertyDependencyValidatorFor2<Plugin::Item, VideoFormat::Item>>(
                PropertyIdList::PLUGIN_TYPE, row.id, validatePluginVideoFormat, getPropertyValues(), ignoreState));
        return;
    }
}

template <typename Traits>
void PropertiesKorFamily<Traits>::addRegisterRows(const std::vector<KorRegisterRow>& rows) {
    using Kind = KorRegisterRow::Kind;
    using Enumeration = KorRegisterRow::Enumeration;
    // Rows are handled in table order, and each one gets its adapter before its rule.
    for (const auto& row : rows) {
        const auto rd = row.readDevice;
        const auto rm = row.readMode;
        const auto wd = row.writeDevice;
        const auto wm = row.writeMode;
        switch (row.kind) {
        case Kind::ENUMERATION:
            switch (row.enumeration) {
            // No adapter is added for such a row. This break, like the others in the inner switch,
            // leaves only that switch, so the rule of the row is still applied below.
            case Enumeration::NONE:
                break;
            case Enumeration::AUXILARY_PIN_TRIGGER_MODE:
                addEnumerationRow<AuxilaryPinTriggerMode>(row);
                break;
            case Enumeration::AUXILARY_PIN_TRIGGER_STATE:
                addEnumerationRow<AuxilaryPinTriggerState>(row);
                break;
            case Enumeration::BAUDRATE:
                addEnumerationRow<BaudrateKor640>(row);
                break;
            case Enumeration::FIRMWARE_TYPE:
                addEnumerationRow<FirmwareType>(row);
                break;
            case Enumeration::FRAMERATE:
                addEnumerationRow<Framerate>(row);
                break;
            case Enumeration::IMAGE_GENERATOR:
                addEnumerationRow<ImageGenerator>(row);
                break;
            case Enumeration::INTERNAL_SHUTTER_STATE:
                addEnumerationRow<InternalShutterState>(row);
                break;
            case Enumeration::ONUC_STATE:
                addEnumerationRow<OnucState>(row);
                break;
            case Enumeration::PLUGIN:
                addEnumerationRow<Plugin>(row);
                break;
            case Enumeration::RETICLE_MODE:
                addEnumerationRow<ReticleMode>(row);
                break;
            case Enumeration::SHUTTER_UPDATE_MODE:
                addEnumerationRow<ShutterUpdateMode>(row);
                break;
            case Enumeration::VIDEO_FORMAT:
                addEnumerationRow<VideoFormat>(row);
                break;
            case Enumeration::VIDEO_STANDARD_CVBS:
                addEnumerationRow<VideoStandartCvbs>(row);
                break;
            case Enumeration::VIDEO_STANDARD_HDMI:
                addEnumerationRow<VideoStandartHdmi>(row);
                break;
            }
            break;
        // Uses the same item table as addCintAdapter, but takes the flags from the row instead of
        // fixed ones.
        case Kind::CAPACITOR:
            // No transform: an item outside the family's table stays as it is, so the value refuses it.
            addEnumDeviceValueSimpleAdapter<SensorCintKor640>(row.id, row.range, rd, rm, wd, wm, nullptr, nullptr);
            break;
        case Kind::FLAG:
            addBoolDeviceValueSimpleAdapter(row.id, row.range, row.mask, rd, rm, wd, wm);
            break;
        case Kind::UNSIGNED:
            // Both bounds must be set in the row, because value() has nothing to return otherwise.
            // The same holds for the SIGNED and FIXED_POINT kinds.
            addUnsignedDeviceValueSimpleAdapterArithmetic(row.id, row.range, row.mask, rd, rm, wd, wm,
                                                          static_cast<unsigned int>(row.min.value()),
                                                          static_cast<unsigned int>(row.max.value()));
            break;
        case Kind::SIGNED:
            addSignedDeviceValueSimpleAdapterArithmetic(row.id, row.range, rd, rm, wd, wm,
                                                        static_cast<int>(row.min.value()),
                                                        static_cast<int>(row.max.value()));
            break;
        case Kind::MCP9804:
            // The bounds are passed on still optional, so a row may leave them out and get the
            // defaults of the helper.
            addFixedPointMCP9804DeviceValueSimpleAdapter(row.id, row.range, rd, rm, wd, wm, row.isSigned, row.min,
                                                         row.max);
            break;
        case Kind::FIXED_POINT:
            addUnsignedFixedPointDeviceValueSimpleAdapter(row.id, row.range, rd, rm, wd, wm, row.fractionBits,
                                                          row.widthBits, row.shift, row.min.value(), row.max.value());
            break;
        case Kind::VERSION:
            // The flags of the row are not used: the helper fixes them to reading only. IMAGE_FLIP
            // likewise brings its own flags.
            addVersionAdapter(row.id, row.range);
            break;
        case Kind::IMAGE_FLIP:
            // The row's own id is the composite; the ids of both directions must be set too.
            addImageFlipAdapters(row.id, row.horizontalId.value(), row.verticalId.value(), row.range);
            break;
        // Such a row adds no value or adapter and exists only for the rule applied after the
        // switch.
        case Kind::RULE:
            break;
        }
        // Runs for every row, whatever its kind; rows with Rule::NONE return from it at once.
        addRowRule(row);
    }
}

// What a model offers in a group is decided by its Traits alone, so a register is added or changed
// in the table, not here.
template <typename Traits>
void PropertiesKorFamily<Traits>::addRegisterGroup(KorRegisterGroup group) {
    addRegisterRows(Traits::registerRows(group));
}

template <typename Traits>
void PropertiesKorFamily<Traits>::addNUCAdapters() {
    addRegisterGroup(KorRegisterGroup::NUC);
}

template <typename Traits>
void PropertiesKorFamily<Traits>::addConnectionAdapters() {
    addRegisterGroup(KorRegisterGroup::CONNECTION);
}

// The group must be added first, because the derived temperature looks up two of its adapters. Its
// rows therefore have to contain CURRENT_VOFF_DAC and BOLOMETER_TEMPERATURE_ADC in every model
// that calls this method.
template <typename Traits>
void PropertiesKorFamily<Traits>::addBolometerAdapters() {
    using L = PropertyIdList;
    addRegisterGroup(KorRegisterGroup::BOLOMETER);
    const auto& adapters = getPropertyAdapters();
    // The cast gives null if the adapter holds another value type, so both rows must be of a kind
    // that yields unsigned int, such as UNSIGNED.
    const auto voff = std::dynamic_pointer_cast<PropertyAdapterValue<unsigned int>>(adapters.at(L::CURRENT_VOFF_DAC));
    const auto adc =
        std::dynamic_pointer_cast<PropertyAdapterValue<unsigned int>>(adapters.at(L::BOLOMETER_TEMPERATURE_ADC));
    // No register stands behind this value, so the write flags are 0. The two inputs reach the
    // computation as results, which may be empty or failed, and it has to deal with that. They
    // share one type, so the order, first voff and then adc, is not checked by the compiler.
    addValueAdapter(std::make_shared<PropertyValue<double>>(L::BOLOMETER_TEMPERATURE_IN_CELSIUS, nullptr),
                    std::make_shared<PropertyAdapterValueDerivedFrom2<double, unsigned int, unsigned int>>(
                        L::BOLOMETER_TEMPERATURE_IN_CELSIUS, createStatusFunction(1, 3, 0, 0), getPropertyValues(),
                        voff, adc,
                        [](const OptionalResult<unsigned int>& v, const OptionalResult<unsigned int>& a,
                           const PropertyValues::Transaction&) { return computeBolometerTemperature(v, a); }));
}

} // namespace core

// The member templates of the kinds for one family type F (a fully qualified PropertiesKorFamily<...>).
#define ZAST_INSTANTIATE_KOR_FAMILY_ENUM_KIND(F, E)                                                                   \
    template void F::addEnumDeviceValueSimpleAdapter<E>(                                                              \
        core::PropertyId, const core::connection::AddressRange&, F::DeviceFlags, F::ModeFlags, F::DeviceFlags,         \
        F::ModeFlags, const std::function<core::VoidResult(E::Item)>&,                                                \
        const std::function<E::Item(E::Item, const core::PropertyValues::Transaction&)>&)
// The parameter list must follow addValueAdapterImpl exactly, or the instantiation matches no
// template and the build fails. F is pasted as text: a comma within its angle brackets would split
// it into two macro arguments. The place of use supplies the closing semicolon.
#define ZAST_INSTANTIATE_KOR_FAMILY_VALUE_KIND(F, T)                                                                  \
    template void F::addValueAdapterImpl<T>(const std::shared_ptr<core::PropertyValue<T>>&, core::PropertyId,         \
                                            const core::PropertyAdapterBase::StatusFunction&,                         \
                                            const F::AdapterTaskCreator&, const core::connection::AddressRange&,     \
                                            const F::Reader<T>&, const F::Writer<T>&, const F::Transform<T>&)
