/*
 * Streams a result as the text its toString returns.
 */
#include "properties/result.h"

namespace core {

std::ostream& operator<<(std::ostream& stream, const Result& result) {
    return stream << result.toString();
}

} // namespace core
