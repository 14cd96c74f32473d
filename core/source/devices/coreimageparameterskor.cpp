#include "devices/coreimageparameterskor.h"

#include "properties/logging.h"

#include <boost/date_time/posix_time/time_formatters.hpp>

namespace core::detail {

void logPropertyNotReadable(PropertyId propertyId) {
    ZAST_LOG(logging::CORE_PROPERTIES, logging::severityLevel::WARNING, "property not readable:{}",
             propertyId.getIdString());
}

std::string imageTimestampText(const boost::posix_time::ptime& timestamp) {
    // Microsecond resolution; the fraction is written only when it is not zero.
    return boost::posix_time::to_iso_extended_string(timestamp);
}

} // namespace core::detail
