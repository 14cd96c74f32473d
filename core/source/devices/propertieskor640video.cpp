// The video and image-filter registers, their composites and the rules over two properties.

#include "devices/propertieskor640.h"

#include "connection/datalinkinterface.h"
#include "devices/propertieskor640instances.h"
#include "devices/propertieskortables.h"
#include "devices/propertyidlist.h"
#include "devices/videoformatadapterkor_impl.h"
#include "properties/propertyadaptervaluecomponent.h"
#include "properties/propertyadaptervaluedevicecomposite.h"
#include "properties/propertydependencyvalidatorfor2_impl.h"
#include "properties/propertyvaluearithmetic.h"

namespace core {

namespace {

using connection::AddressRange;
using connection::AddressRanges;
using MS = connection::MemorySpaceKor640;
using L = PropertyIdList;
using Transaction = PropertyValues::Transaction;
using ConbrightComposite = PropertyAdapterValueDeviceComposite<Conbright, PropertyAdapterValueDeviceSimple>;

constexpr std::uint32_t CONBRIGHT_MASK = 0x3FFF;

template <typename T>
bool isLoadedOk(const OptionalResult<T>& value) {
    return value && value->isOk();
}

template <typename T>
VoidResult memberResult(const ValueResult<T>& member) {
    return member.isOk() ? VoidResult::createOk() : VoidResult::createFromError(member);
}

} // namespace

RankedValidationResult validateFramerateMaxFramerate(const OptionalResult<Framerate::Item>& framerate,
                                                     const OptionalResult<Framerate::Item>& maxFramerate) {
    if (isLoadedOk(framerate) && framerate->getValue() == Framerate::Item::FPS_8_57) {
        return RankedValidationResult::createOk();
    }
    if (!maxFramerate) {
        return RankedValidationResult::createDataForValidationNotReady("unknown max framerate");
    }
    if (!framerate) {
        return RankedValidationResult::createDataForValidationNotReady("unknown framerate");
    }
    if (!maxFramerate->isOk()) {
        return RankedValidationResult::createError("Invalid max framerate!", "");
    }
    if (!framerate->isOk()) {
        return RankedValidationResult::createOk();
    }
    const double value = Framerate::getFramerateValue(framerate->getValue());
    const double max = Framerate::getFramerateValue(maxFramerate->getValue());
    if (value > max) {
        return RankedValidationResult::createError("Invalid framerate!", utils::format("value: {} max: {}", value, max));
    }
    return RankedValidationResult::createOk();
}

RankedValidationResult validateFpsLockMaxFramerate(const OptionalResult<bool>& fpsLock,
                                                   const OptionalResult<Framerate::Item>& maxFramerate) {
    if (isLoadedOk(maxFramerate) && maxFramerate->getValue() == Framerate::Item::FPS_8_57) {
        return RankedValidationResult::createOk();
    }
    if (!maxFramerate) {
        return RankedValidationResult::createDataForValidationNotReady("unknown max framerate");
    }
    if (!fpsLock) {
        return RankedValidationResult::createDataForValidationNotReady("unknown fps lock");
    }
    if (!maxFramerate->isOk()) {
        return RankedValidationResult::createError("Invalid max framerate!", "");
    }
    if (!fpsLock->isOk()) {
        return RankedValidationResult::createError("Invalid FPS lock!", "");
    }
    if (!fpsLock->getValue()) {
        return RankedValidationResult::createOk();
    }
    return RankedValidationResult::createError(
        "Cannot set higher framerate while lock is active!",
        utils::format("FPS_LOCK is true but framerate value is {}",
                      Framerate::getFramerateValue(maxFramerate->getValue())));
}

RankedValidationResult validatePluginVideoFormat(const OptionalResult<Plugin::Item>& plugin,
                                                 const OptionalResult<VideoFormat::Item>& videoFormat) {
    return modelconnection::validatePluginVideoFormat(PropertiesKor640::isValidVideoFormat, plugin, videoFormat);
}


template class VideoFormatAdapterKor<PropertiesKor640>;
template class PropertyDependencyValidatorFor2<Plugin::Item, VideoFormat::Item>;
template class PropertyDependencyValidatorFor2<Framerate::Item, Framerate::Item>;
template class PropertyDependencyValidatorFor2<bool, Framerate::Item>;

void PropertiesKor640::addVideoAdapters() {
    addPalettesAdapters();
    addRegisterGroup(KorRegisterGroup::VIDEO);
}

void PropertiesKor640::addFiltersAdapters() {
    const struct {
        PropertyId current;
        AddressRange currentRange;
        PropertyId stored;
        AddressRange storedRange;
        unsigned int mask;
        unsigned int min;
        unsigned int max;
    } levels[] = {
        {L::LINEAR_GAIN_WEIGHT_CURRENT, MS::LINEAR_GAIN_WEIGHT_CURRENT, L::LINEAR_GAIN_WEIGHT_IN_FLASH,
         MS::LINEAR_GAIN_WEIGHT_IN_FLASH, 0xF, 0, 10},
        {L::CLIP_LIMIT_CURRENT, MS::CLIP_LIMIT_CURRENT, L::CLIP_LIMIT_IN_FLASH, MS::CLIP_LIMIT_IN_FLASH, 0x7F, 1, 100},
        {L::PLATEAU_TAIL_REJECTION_CURRENT, MS::PLATEAU_TAIL_REJECTION_CURRENT, L::PLATEAU_TAIL_REJECTION_IN_FLASH,
         MS::PLATEAU_TAIL_REJECTION_IN_FLASH, 0x3F, 0, 49},
        {L::SMART_MEDIAN_THRESHOLD_CURRENT, MS::SMART_MEDIAN_THRESHOLD_CURRENT, L::SMART_MEDIAN_THRESHOLD_IN_FLASH,
         MS::SMART_MEDIAN_THRESHOLD_IN_FLASH, 0x1F, 0, 31},
        {L::SMART_TIME_DOMAIN_AVERAGE_THRESHOLD_CURRENT, MS::SMART_TIME_DOMAIN_AVERAGE_THRESHOLD_CURRENT,
         L::SMART_TIME_DOMAIN_AVERAGE_THRESHOLD_IN_FLASH, MS::SMART_TIME_DOMAIN_AVERAGE_THRESHOLD_IN_FLASH, 0x1F, 0, 31},
    };
    const struct {
        PropertyId current;
        AddressRange currentRange;
        PropertyId stored;
        AddressRange storedRange;
        unsigned int mask;
        unsigned int min;
        unsigned int max;
    } smoothing[] = {
        {L::AGC_NH_SMOOTHING_CURRENT, MS::AGC_NH_SMOOTHING_CURRENT, L::AGC_NH_SMOOTHING_IN_FLASH,
         MS::AGC_NH_SMOOTHING_IN_FLASH, 0x7, 0, 4},
        {L::PLATEAU_SMOOTHING_CURRENT, MS::PLATEAU_SMOOTHING_CURRENT, L::PLATEAU_SMOOTHING_IN_FLASH,
         MS::PLATEAU_SMOOTHING_IN_FLASH, 0x7F, 0, 100},
    };
    const auto addConbright = [this](PropertyId compositeId, const AddressRange& range, PropertyId contrastId,
                                     PropertyId brightnessId, DeviceFlags readDevice, ModeFlags readMode,
                                     DeviceFlags writeDevice, ModeFlags writeMode) {
        const auto status = createStatusFunction(readDevice, readMode, writeDevice, writeMode);
        const Reader<Conbright> reader = [range](connection::IDeviceInterface* device) -> ValueResult<Conbright> {
            const auto words = device->readTypedDataFromRange<unsigned short>(range, ProgressTask());
            if (!words.isOk()) {
                return ValueResult<Conbright>::createFromError(words);
            }
            Conbright record;
            record.contrast = words.getValue().at(0) & CONBRIGHT_MASK;
            record.brightness = words.getValue().at(1) & CONBRIGHT_MASK;
            return record;
        };
        Writer<Conbright> writer;
        if (writeMode != 0) {
            writer = [range](connection::IDeviceInterface* device, const Conbright& record) {
                for (const auto* member : {&record.contrast, &record.brightness}) {
                    if (!member->isOk()) {
                        return memberResult(*member);
                    }
                }
                const unsigned short words[] = {
                    static_cast<unsigned short>(record.contrast.getValue() & CONBRIGHT_MASK),
                    static_cast<unsigned short>(record.brightness.getValue() & CONBRIGHT_MASK)};
                return device->writeTypedData<unsigned short>(std::span<const unsigned short>(words), range.first,
                                                              ProgressTask());
            };
        }
        auto composite = std::make_shared<ConbrightComposite>(compositeId, status, AdapterTaskCreator(getSelfReference()),
                                                              AddressRanges(range), reader, writer);
        auto value = std::make_shared<PropertyValue<Conbright>>(compositeId, nullptr);
        value->setConvertToStringFunction([](const Conbright& record) {
            return createCompositeValueString(
                {{"contrast", memberResult(record.contrast)}, {"brightness", memberResult(record.brightness)}});
        });
        addValueAdapter(value, composite);
        for (const auto& [id, member] :
             {std::pair{contrastId, &Conbright::contrast}, std::pair{brightnessId, &Conbright::brightness}}) {
            addValueAdapter(std::make_shared<PropertyValueArithmetic<unsigned int>>(id, 0U, CONBRIGHT_MASK, nullptr),
                            std::make_shared<PropertyAdapterValueComponent<unsigned int, ConbrightComposite>>(
                                id, status, getPropertyValues(), composite, member, 0U));
        }
    };

    addEnumDeviceValueSimpleAdapter<TimeDomainAveraging>(L::TIME_DOMAIN_AVERAGE_CURRENT, MS::TIME_DOMAIN_AVERAGE_CURRENT,
                                                         1, 3, 1, 3, nullptr, nullptr);
    addEnumDeviceValueSimpleAdapter<TimeDomainAveraging>(L::TIME_DOMAIN_AVERAGE_IN_FLASH,
                                                         MS::TIME_DOMAIN_AVERAGE_IN_FLASH, 1, 3, 1, 3, nullptr, nullptr);
    addEnumDeviceValueSimpleAdapter<ImageEqualizationTypeKor640>(
        L::IMAGE_EQUALIZATION_TYPE_CURRENT, MS::IMAGE_EQUALIZATION_TYPE_CURRENT, 1, 3, 1, 3, nullptr, nullptr);
    addEnumDeviceValueSimpleAdapter<ImageEqualizationTypeKor640>(
        L::IMAGE_EQUALIZATION_TYPE_IN_FLASH, MS::IMAGE_EQUALIZATION_TYPE_IN_FLASH, 1, 3, 1, 3, nullptr, nullptr);
    for (const auto& row : levels) {
        addUnsignedDeviceValueSimpleAdapterArithmetic(row.current, row.currentRange, row.mask, 1, 3, 1, 3, row.min,
                                                      row.max);
        addUnsignedDeviceValueSimpleAdapterArithmetic(row.stored, row.storedRange, row.mask, 1, 3, 1, 3, row.min,
                                                      row.max);
    }
    addConbright(L::MGC_CONTRAST_BRIGHTNESS_CURRENT, MS::MGC_CONTRAST_BRIGHTNESS_CURRENT, L::MGC_CONTRAST_CURRENT,
                 L::MGC_BRIGHTNESS_CURRENT, 1, 3, 1, 3);
    addConbright(L::MGC_CONTRAST_BRIGHTNESS_IN_FLASH, MS::MGC_CONTRAST_BRIGHTNESS_IN_FLASH, L::MGC_CONTRAST_IN_FLASH,
                 L::MGC_BRIGHTNESS_IN_FLASH, 1, 3, 1, 3);
    addConbright(L::FRAME_BLOCK_MEDIAN_CONBRIGHT_CURRENT, MS::FRAME_BLOCK_MEDIAN_CONBRIGHT_CURRENT,
                 L::FRAME_BLOCK_MEDIAN_CONTRAST_CURRENT, L::FRAME_BLOCK_MEDIAN_BRIGHTNESS_CURRENT, 1, 3, 0, 0);
    for (const auto& row : smoothing) {
        addUnsignedDeviceValueSimpleAdapterArithmetic(row.current, row.currentRange, row.mask, 1, 3, 1, 3, row.min,
                                                      row.max);
        addUnsignedDeviceValueSimpleAdapterArithmetic(row.stored, row.storedRange, row.mask, 1, 3, 1, 3, row.min,
                                                      row.max);
    }
    addBoolDeviceValueSimpleAdapter(L::SPATIAL_MEDIAN_FILTER_ENABLE_CURRENT, MS::SPATIAL_MEDIAN_FILTER_ENABLE_CURRENT,
                                    0x1, 1, 3, 1, 3);
    addBoolDeviceValueSimpleAdapter(L::SPATIAL_MEDIAN_FILTER_ENABLE_IN_FLASH, MS::SPATIAL_MEDIAN_FILTER_ENABLE_IN_FLASH,
                                    0x1, 1, 3, 1, 3);
}

} // namespace core
