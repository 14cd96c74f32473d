#pragma once

// Bodies of the adapter kinds of PropertiesKorFamily, for the one unit of each model that instantiates it.
// The member templates are made there through ZAST_INSTANTIATE_KOR_FAMILY_KINDS.

#include "devices/propertieskorfamily.h"

#include "devices/registeraccess_impl.h"
#include "devices/videoformatadapterkor.h"
#include "properties/compositerecords.h"
#include "properties/propertyadaptervaluecomponent.h"
#include "properties/propertyadaptervaluedevicecomposite.h"
#include "properties/propertyvaluearithmetic.h"
#include "properties/propertyvalueenum.h"

#include <type_traits>

namespace core {

template <typename Traits>
template <typename T>
void PropertiesKorFamily<Traits>::addValueAdapterImpl(const std::shared_ptr<PropertyValue<T>>& value,
                                                      PropertyId propertyId,
                                                      const PropertyAdapterBase::StatusFunction& statusFunction,
                                                      const AdapterTaskCreator& taskCreator,
                                                      const connection::AddressRange& range, const Reader<T>& reader,
                                                      const Writer<T>& writer, const Transform<T>& transform) {
    if constexpr (std::is_same_v<T, VideoFormat::Item>) {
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

template <typename Traits>
template <typename E>
void PropertiesKorFamily<Traits>::addEnumDeviceValueSimpleAdapter(
    PropertyId propertyId, const connection::AddressRange& range, DeviceFlags readDevice, ModeFlags readMode,
    DeviceFlags writeDevice, ModeFlags writeMode, const std::function<VoidResult(typename E::Item)>& validator,
    const std::function<typename E::Item(typename E::Item, const PropertyValues::Transaction&)>& transform) {
    using Item = typename E::Item;
    typename PropertyValueEnum<Item>::ItemMap names;
    for (const auto& [item, description] : E::ALL_ITEMS) {
        names.emplace(item, description.displayText);
    }
    typename PropertyValue<Item>::Validator valueValidator;
    if (validator) {
        valueValidator = [validator](const Item& item) { return validator(item); };
    }
    auto value = std::make_shared<PropertyValueEnum<Item>>(propertyId, names, valueValidator);
    const auto status = createStatusFunction(readDevice, readMode, writeDevice, writeMode);
    Transform<Item> adapterTransform;
    if (transform) {
        adapterTransform = [transform](const Item& item, const PropertyValues::Transaction& t) {
            return transform(item, t);
        };
    }
    addValueAdapterImpl<Item>(value, propertyId, status, AdapterTaskCreator(getSelfReference()), range,
                              createEnumReader<E>(range), writeMode != 0 ? createEnumWriter<E>(range) : nullptr,
                              adapterTransform);
}

template <typename Traits>
void PropertiesKorFamily<Traits>::addCintAdapter(PropertyId propertyId, const connection::AddressRange& range,
                                                 bool writable) {
    // No transform: an item outside the family's table stays as it is, so the value refuses it.
    const std::uint32_t write = writable ? 1 : 0;
    addEnumDeviceValueSimpleAdapter<SensorCintKor640>(propertyId, range, 1, 3, write, write, nullptr, nullptr);
}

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
    const FixedPointField field{fractionBits, widthBits, shift};
    auto value = std::make_shared<PropertyValueArithmetic<double>>(propertyId, min, max, nullptr);
    const auto status = createStatusFunction(readDevice, readMode, writeDevice, writeMode);
    addValueAdapterImpl<double>(value, propertyId, status, AdapterTaskCreator(getSelfReference()), range,
                                createFixedPointReader(range, field),
                                writeMode != 0 ? createFixedPointWriter(range, field) : nullptr,
                                createFixedPointTransform(field));
}

template <typename Traits>
void PropertiesKorFamily<Traits>::addFixedPointMCP9804DeviceValueSimpleAdapter(
    PropertyId propertyId, const connection::AddressRange& range, DeviceFlags readDevice, ModeFlags readMode,
    DeviceFlags writeDevice, ModeFlags writeMode, bool isSigned, std::optional<double> min,
    std::optional<double> max) {
    auto value = std::make_shared<PropertyValueArithmetic<double>>(
        propertyId, min.value_or(isSigned ? -128.0 : 0.0), max.value_or(255.9375), nullptr);
    const auto status = createStatusFunction(readDevice, readMode, writeDevice, writeMode);
    addValueAdapterImpl<double>(value, propertyId, status, AdapterTaskCreator(getSelfReference()), range,
                                createMCP9804Reader(range, isSigned),
                                writeMode != 0 ? createMCP9804Writer(range) : nullptr, createMCP9804Transform(isSigned));
}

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

template <typename Traits>
void PropertiesKorFamily<Traits>::addVersionAdapter(PropertyId propertyId, const connection::AddressRange& range) {
    auto value = std::make_shared<PropertyValue<Version>>(propertyId, nullptr);
    addValueAdapterImpl<Version>(value, propertyId, createStatusFunction(3, 3, 0, 0),
                                 AdapterTaskCreator(getSelfReference()), range, createVersionReader(range), nullptr,
                                 nullptr);
}

template <typename Traits>
void PropertiesKorFamily<Traits>::addImageFlipAdapters(PropertyId flipId, PropertyId horizontalId,
                                                       PropertyId verticalId, const connection::AddressRange& range) {
    using FlipComposite = PropertyAdapterValueDeviceComposite<ImageFlip, PropertyAdapterValueDeviceSimple>;
    const auto memberResult = [](const ValueResult<bool>& member) {
        return member.isOk() ? VoidResult::createOk() : VoidResult::createFromError(member);
    };
    const auto status = createStatusFunction(1, 3, 1, 3);
    auto composite = std::make_shared<FlipComposite>(flipId, status, AdapterTaskCreator(getSelfReference()),
                                                     connection::AddressRanges(range), createImageFlipReader(range),
                                                     createImageFlipWriter(range));
    auto value = std::make_shared<PropertyValue<ImageFlip>>(flipId, nullptr);
    value->setConvertToStringFunction([memberResult](const ImageFlip& flip) {
        return createCompositeValueString({{"flipImageVertically", memberResult(flip.vertical)},
                                           {"flipImageHorizontally", memberResult(flip.horizontal)}});
    });
    addValueAdapter(value, composite);
    for (const auto& [id, member] :
         {std::pair{verticalId, &ImageFlip::vertical}, std::pair{horizontalId, &ImageFlip::horizontal}}) {
        addValueAdapter(std::make_shared<PropertyValue<bool>>(id, nullptr),
                        std::make_shared<PropertyAdapterValueComponent<bool, FlipComposite>>(
                            id, status, getPropertyValues(), composite, member, false));
    }
}

} // namespace core

// The member templates of the kinds for one family type F (a fully qualified PropertiesKorFamily<...>).
#define ZAST_INSTANTIATE_KOR_FAMILY_ENUM_KIND(F, E)                                                                   \
    template void F::addEnumDeviceValueSimpleAdapter<E>(                                                              \
        core::PropertyId, const core::connection::AddressRange&, F::DeviceFlags, F::ModeFlags, F::DeviceFlags,         \
        F::ModeFlags, const std::function<core::VoidResult(E::Item)>&,                                                \
        const std::function<E::Item(E::Item, const core::PropertyValues::Transaction&)>&)
#define ZAST_INSTANTIATE_KOR_FAMILY_VALUE_KIND(F, T)                                                                  \
    template void F::addValueAdapterImpl<T>(const std::shared_ptr<core::PropertyValue<T>>&, core::PropertyId,         \
                                            const core::PropertyAdapterBase::StatusFunction&,                         \
                                            const F::AdapterTaskCreator&, const core::connection::AddressRange&,     \
                                            const F::Reader<T>&, const F::Writer<T>&, const F::Transform<T>&)
