/*
 * Throws the Python layer's two std::runtime_error exits: a failed result's text and one fixed
 * message.
 */
#include "python/resultexit.h"

#include <stdexcept>

namespace python {

void verifyVoidResult(const core::VoidResult& result) {
    if (!result.isOk()) {
        throw std::runtime_error(result.toString());
    }
}

void throwNotLoaded() {
    throw std::runtime_error("Data not ready!");
}

} // namespace python
