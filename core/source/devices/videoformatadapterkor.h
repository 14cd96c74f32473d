#pragma once

#include "connection/addressrange.h"
#include "devices/devicekorcommon.h"
#include "devices/devicekorcommonproperties.h"
#include "properties/properties.h"
#include "properties/propertyadaptervaluedevicesimple.h"

namespace core {

// The video-format adapter of a model P: on a USB plug-in a write stops P's video stream and is recorded as done
// without touching the register; otherwise the simple write. Bodies in devices/videoformatadapterkor_impl.h.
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
