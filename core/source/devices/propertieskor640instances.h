#pragma once

// The value and adapter instances that the first-family model makes in propertieskor640instances.cpp.

#include "devices/devicekor640.h"
#include "devices/devicekorcommonproperties.h"
#include "devices/propertieskor640.h"
#include "properties/compositerecords.h"
#include "properties/propertyadaptervalue.h"
#include "properties/propertyadaptervaluederived.h"
#include "properties/propertyadaptervaluedevicesimple.h"
#include "properties/propertydependencyvalidator.h"
#include "properties/propertydependencyvalidatorfor2.h"
#include "properties/propertyvalue.h"

ZAST_EXTERN_PROPERTY_VALUE(core::StatusKor640);
ZAST_EXTERN_PROPERTY_ADAPTER_VALUE(core::StatusKor640);
ZAST_EXTERN_VALIDATE_WHAT_IF(core::StatusKor640);
ZAST_EXTERN_SIMPLE_DEVICE_ADAPTER(core::StatusKor640);
ZAST_EXTERN_TYPED_READ(core::StatusKor640);
ZAST_EXTERN_TYPED_WRITE(core::ImageFlip);
ZAST_EXTERN_TYPED_WRITE(core::Conbright);
ZAST_EXTERN_PROPERTY_ADAPTER_VALUE_DERIVED(core::LoginRole::Item);
ZAST_EXTERN_PROPERTY_ADAPTER_VALUE_DERIVED_FROM_1(core::LoginRole::Item, core::StatusKor640);

namespace core {

// The video-format adapter of a model P: on a USB plug-in a write stops P's video stream and is recorded as done
// without touching the register; otherwise the simple write. Bodies in propertieskor640video.cpp.
template <typename P>
class VideoFormatAdapterKor : public PropertyAdapterValueDeviceSimple<VideoFormat::Item> {
public:
    using Base = PropertyAdapterValueDeviceSimple<VideoFormat::Item>;

    VideoFormatAdapterKor(P* model, PropertyId propertyId, const PropertyAdapterBase::StatusFunction& statusFunction,
                          const Properties::AdapterTaskCreator& taskCreator,
                          const connection::AddressRanges& addressRanges, const Base::Reader& reader,
                          const Base::Writer& writer, const Base::Transform& transform);

    void addWriteTask(const VideoFormat::Item& value, const Transaction& transaction) override;

private:
    P* m_model;
};

} // namespace core

extern template class core::VideoFormatAdapterKor<core::PropertiesKor640>;
extern template class core::PropertyDependencyValidatorFor2<core::Plugin::Item, core::VideoFormat::Item>;
extern template class core::PropertyDependencyValidatorFor2<core::Framerate::Item, core::Framerate::Item>;
extern template class core::PropertyDependencyValidatorFor2<bool, core::Framerate::Item>;
