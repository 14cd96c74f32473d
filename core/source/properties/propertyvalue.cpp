/*
 * Instantiates the property value class and the transaction's typed access for the basic and plain
 * value types, and defines the formatters behind their default text.
 */
#include "properties/propertyvalue_impl.h"

#include <boost/date_time/posix_time/time_formatters.hpp>
#include <boost/lexical_cast.hpp>

namespace core::detail {

std::string numberToString(int value) { return boost::lexical_cast<std::string>(value); }
std::string numberToString(unsigned int value) { return boost::lexical_cast<std::string>(value); }
// Writes enough digits to read the same double back, so the text can be longer than expected.
std::string numberToString(double value) { return boost::lexical_cast<std::string>(value); }
std::string timeToString(const boost::posix_time::ptime& value) {
    return boost::posix_time::to_iso_extended_string(value);
}

} // namespace core::detail

ZAST_FOR_EACH_BASIC_VALUE_TYPE(ZAST_INSTANTIATE_PROPERTY_VALUE);
ZAST_FOR_EACH_PLAIN_VALUE_TYPE(ZAST_INSTANTIATE_PROPERTY_VALUE);
