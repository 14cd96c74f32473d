// Enumeration registers, the plug-in constraints and rules of the family.

#include "devices/propertiespex1280.h"

#include "devices/propertiespex1280instances.h"
#include "devices/propertyidlist.h"
#include "devices/registeraccess_impl.h"
#include "properties/propertydependencyvalidatorfor2.h"
#include "properties/propertyvalueenum.h"
#include "properties/utils.h"

#include <type_traits>

namespace core {

namespace {

using connection::AddressRange;
using MS = connection::MemorySpacePex1280;
using L = PropertyIdList;

// Ones in the low bits, as many as the field is wide: a width of 3 gives (1 << 3) - 1 = 7. The
// width must stay below 32, because shifting a 32-bit one by 32 is undefined.
template <typename E>
constexpr std::uint32_t FIELD_MASK = (1U << EnumFieldWidthPex1280<E>::value) - 1U;

} // namespace

// Returns a closure that owns copies of the range and of the decode table, so it can run long
// after this call and the table is built once per reader, not once per read.
template <typename E>
PropertiesPex1280::Reader<typename E::Item> PropertiesPex1280::createEnumReader(const AddressRange& range) {
    using Item = typename E::Item;
    return [range, decode = registeraccess::buildEnumTables<E>().decode](
               connection::IDeviceInterface* device) -> ValueResult<Item> {
        const auto word = readRegister(device, range);
        if (!word.isOk()) {
            return ValueResult<Item>::createFromError(word);
        }
        // Bits above the field are dropped before the lookup, so whatever else the register holds
        // cannot turn a known item into an unknown one.
        const auto field = word.getValue() & FIELD_MASK<E>;
        const auto found = decode.find(static_cast<std::int32_t>(field));
        // A field value without an enum item is an error carrying the raw number, not a fallback
        // item.
        if (found == decode.end()) {
            return ValueResult<Item>::createError("Unknown enum value!", std::to_string(field), nullptr);
        }
        return found->second;
    };
}

// The writer changes only the field: it reads the register, replaces the masked bits and writes
// the whole word back. Like the reader, it owns its table and range.
template <typename E>
PropertiesPex1280::Writer<typename E::Item> PropertiesPex1280::createEnumWriter(const AddressRange& range) {
    using Item = typename E::Item;
    return [range, encode = registeraccess::buildEnumTables<E>().encode](connection::IDeviceInterface* device,
                                                                         const Item& item) {
        // Looked up before the device is touched, so an item without a register value costs no
        // transfer and leaves the register as it was.
        const auto found = encode.find(item);
        if (found == encode.end()) {
            return VoidResult::createError("Value is not valid for this device!",
                                           utils::format("value: {}", static_cast<std::int64_t>(item)), nullptr);
        }
        const auto current = readRegister(device, range);
        if (!current.isOk()) {
            return VoidResult::createFromError(current);
        }
        const auto value = static_cast<std::uint32_t>(found->second);
        // With a 3-bit field, a register of 0xA5 and a new value of 2, clearing gives 0xA0 and the
        // result is 0xA2. Masking the value too keeps a table entry that is too wide from spilling
        // into neighbouring bits.
        return writeRegister(device, range, (current.getValue() & ~FIELD_MASK<E>) | (value & FIELD_MASK<E>));
    };
}

// Builds the property value with its texts and validator, then pairs it with an adapter that
// carries the status function, the reader and, where writing is possible, the writer.
template <typename E>
void PropertiesPex1280::addEnumDeviceValueSimpleAdapter(PropertyId propertyId, const AddressRange& range,
                                                        DeviceFlags readDevice, ModeFlags readMode,
                                                        DeviceFlags writeDevice, ModeFlags writeMode,
                                                        const std::function<VoidResult(typename E::Item)>& validator) {
    using Item = typename E::Item;
    // Both flag sets must be nonzero. If either is zero the property is read-only and the adapter
    // gets a null writer.
    const bool writable = writeDevice != 0 && writeMode != 0;
    typename PropertyValue<Item>::Validator valueValidator;
    // Wrapped only when a validator was passed: calling an empty std::function throws, so the
    // value must keep its default validator otherwise.
    if (validator) {
        valueValidator = [validator](const Item& item) { return validator(item); };
    }
    auto value =
        std::make_shared<PropertyValueEnum<Item>>(propertyId, registeraccess::buildEnumTables<E>().texts, valueValidator);
    const auto status = createStatusFunction(readDevice, readMode, writeDevice, writeMode);
    const auto reader = createEnumReader<E>(range);
    const auto writer = writable ? createEnumWriter<E>(range) : nullptr;
    // Chosen at compile time, so the video format adapter is built only for VideoFormat. Both
    // branches get the same status, reader and writer.
    if constexpr (std::is_same_v<E, VideoFormat>) {
        addValueAdapter(value, std::make_shared<VideoFormatAdapterKor<PropertiesPex1280>>(
                                   this, propertyId, status, AdapterTaskCreator(getSelfReference()),
                                   connection::AddressRanges(range), reader, writer, nullptr));
    } else {
        registeraccess::addSimpleDeviceAdapter<Item>(*this, value, propertyId, status,
                                                     AdapterTaskCreator(getSelfReference()), range, reader, writer,
                                                     nullptr);
    }
}

// The member templates are defined in this source file, so other sources can link only against the
// instantiations listed here. An enum register used elsewhere needs its own line below.
#define ZAST_INSTANTIATE_ENUM_REGISTER(E)                                                                             \
    template PropertiesPex1280::Reader<E::Item> PropertiesPex1280::createEnumReader<E>(const AddressRange&);         \
    template PropertiesPex1280::Writer<E::Item> PropertiesPex1280::createEnumWriter<E>(const AddressRange&);         \
    template void PropertiesPex1280::addEnumDeviceValueSimpleAdapter<E>(                                              \
        PropertyId, const AddressRange&, DeviceFlags, ModeFlags, DeviceFlags, ModeFlags,                              \
        const std::function<VoidResult(E::Item)>&)
ZAST_INSTANTIATE_ENUM_REGISTER(PluginPex1280);
ZAST_INSTANTIATE_ENUM_REGISTER(ImageGeneratorPex1280);
ZAST_INSTANTIATE_ENUM_REGISTER(Framerate);
ZAST_INSTANTIATE_ENUM_REGISTER(VideoFormat);
ZAST_INSTANTIATE_ENUM_REGISTER(ShutterUpdateModePex1280);
ZAST_INSTANTIATE_ENUM_REGISTER(InternalShutterState);
ZAST_INSTANTIATE_ENUM_REGISTER(BaudratePex1280);
ZAST_INSTANTIATE_ENUM_REGISTER(SensorCintPex1280);
ZAST_INSTANTIATE_ENUM_REGISTER(BolometerConfigurationSelectPex1280);
ZAST_INSTANTIATE_ENUM_REGISTER(ImageEqualizationTypePex1280);
#undef ZAST_INSTANTIATE_ENUM_REGISTER

void PropertiesPex1280::addPropertyConstraints(PropertyId source, const PropertyAdapterBase::ConstraintFunction& constraint,
                                               std::initializer_list<PropertyId> const& targets) {
    modelconnection::addPropertyConstraints(*this, source, constraint, targets);
}

// Ties the plug-in type to the current video format twice: a validator judges the pair of values,
// and a constraint runs from the plug-in type to the format.
void PropertiesPex1280::addPluginConstraints() {
    // The ignore state is fetched through a callback returning a reference, so the validator can
    // see the current flag instead of a copy taken at registration.
    addPropertyDependencyValidator(std::make_shared<PropertyDependencyValidatorFor2<Plugin::Item, VideoFormat::Item>>(
        L::PLUGIN_TYPE, L::VIDEO_FORMAT_CURRENT, validatePluginVideoFormat, getPropertyValues(),
        [this]() -> const bool& { return getDependencyValidationIgnoreState(); }));
    addPropertyConstraints(L::PLUGIN_TYPE, modelconnection::usbPluginStatus, {L::VIDEO_FORMAT_CURRENT});
}

// Only USB has valid formats, namely PRE_IGC and POST_COLORING; with another plug-in every format
// is refused.
bool PropertiesPex1280::isValidVideoFormat(Plugin::Item plugin, VideoFormat::Item videoFormat) {
    return plugin == Plugin::Item::USB &&
           (videoFormat == VideoFormat::Item::PRE_IGC || videoFormat == VideoFormat::Item::POST_COLORING);
}

RankedValidationResult PropertiesPex1280::validatePluginVideoFormat(const OptionalResult<Plugin::Item>& plugin,
                                                                    const OptionalResult<VideoFormat::Item>& videoFormat) {
    return modelconnection::validatePluginVideoFormat(isValidVideoFormat, plugin, videoFormat);
}

// The order of the checks matters: a value not yet known means "not ready", and only after that
// are failed reads judged, so both optionals are filled before they are dereferenced.
RankedValidationResult PropertiesPex1280::validateFramerate(const OptionalResult<Framerate::Item>& framerate,
                                                            const OptionalResult<Framerate::Item>& maximum) {
    if (!maximum) {
        return RankedValidationResult::createDataForValidationNotReady("unknown max framerate");
    }
    if (!framerate) {
        return RankedValidationResult::createDataForValidationNotReady("unknown framerate");
    }
    if (!maximum->isOk()) {
        return RankedValidationResult::createError("Invalid max framerate!", "");
    }
    // A framerate that could not be read is passed as valid, since there is nothing to compare. A
    // maximum that could not be read is an error instead.
    if (!framerate->isOk()) {
        return RankedValidationResult::createOk();
    }
    // Compares the rates behind the items, not the enum numbers, so the order of the enum does not
    // matter. A rate equal to the maximum passes.
    if (Framerate::getFramerateValue(framerate->getValue()) > Framerate::getFramerateValue(maximum->getValue())) {
        return RankedValidationResult::createError("Invalid framerate!", "Framerate exceeds the article-number maximum.");
    }
    return RankedValidationResult::createOk();
}

} // namespace core
