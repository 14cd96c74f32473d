#pragma once

#include "connection/datalinkinterface.h"
#include "properties/result.h"

#include <memory>
#include <string>

namespace core {

class ValueAdapterUsbStringDescriptor {
public:
    // Reads one string descriptor of the USB device behind a serial link.
    class ValueAdapterUsbStringDescriptorImpl {
    public:
        virtual ~ValueAdapterUsbStringDescriptorImpl() = default;
        virtual core::ValueResult<std::string> getValue() = 0;
    };
};

// The reader of the platform for a descriptor index and a link, which it keeps alive; never fails.
std::unique_ptr<ValueAdapterUsbStringDescriptor::ValueAdapterUsbStringDescriptorImpl>
createValueAdapterUsbStringDescriptorImpl(unsigned char descriptorIndex,
                                          std::shared_ptr<core::connection::IDataLinkInterface> link);

} // namespace core
