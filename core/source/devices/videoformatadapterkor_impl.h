/*
 * Turns a video-format write into a stream stop when the plug-in is USB, and leaves other writes
 * to the base class. The choice is made when the write is queued, from the plug-in type in the
 * caller's transaction; the stop and the update of the stored value happen inside the created
 * task.
 */
#pragma once

#include "devices/propertyidlist.h"
#include "devices/videoformatadapterkor.h"
#include "properties/propertyadaptervaluedevicesimple_impl.h"

namespace core {

template <typename P>
VideoFormatAdapterKor<P>::VideoFormatAdapterKor(P* model, PropertyId propertyId,
                                                const PropertyAdapterBase::StatusFunction& statusFunction,
                                                const Properties::AdapterTaskCreator& taskCreator,
                                                const connection::AddressRanges& addressRanges,
                                                const typename Base::Reader& reader,
                                                const typename Base::Writer& writer,
                                                const typename Base::Transform& transform)
    : Base(propertyId, statusFunction, taskCreator, addressRanges, reader, writer, transform), m_model(model) {}

template <typename P>
void VideoFormatAdapterKor<P>::addWriteTask(const VideoFormat::Item& value, const Transaction& transaction) {
    const auto plugin = transaction.getValue<Plugin::Item>(PropertyIdList::PLUGIN_TYPE);
    // A missing or failed plug-in value counts as not USB. The order matters: getValue() is
    // reached only once isOk() has held.
    if (m_model == nullptr || !(plugin && plugin->isOk()) || plugin->getValue() != Plugin::Item::USB) {
        Base::addWriteTask(value, transaction);
        return;
    }
    // The USB plug-in sends the format it is asked for itself: only the stream has to stop.
    this->m_adapterTaskCreator.createTaskSimpleWrite(
        this->getAddressRanges(),
        [this, value](connection::IDeviceInterface*, const typename Base::TaskResultTransactionGetter& getTransaction) {
            // The task captures this and uses m_model, so the adapter and the model must both
            // outlive it.
            const auto stream = m_model->getOrCreateStreamImpl();
            // A stream that is absent or does not stop does not hold up the change; the requested
            // format is recorded either way.
            if (stream.isOk() && stream.getValue()) {
                (void)stream.getValue()->stopStream();
            }
            // Taken only after the stop has returned, so the transaction is not held while the
            // stream shuts down.
            const auto results = getTransaction();
            this->updateValueAfterWrite(VoidResult::createOk(), ValueResult<VideoFormat::Item>(value),
                                        results.getValuesTransaction());
            return VoidResult::createOk();
        });
}

} // namespace core
