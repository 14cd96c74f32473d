#pragma once

#include "properties/result.h"

namespace python {

// The error exit of the Python layer: a failed result becomes std::runtime_error with its general
// message (Python sees RuntimeError); an ok one does nothing.
void verifyVoidResult(const core::VoidResult& result);

// Throws as verifyVoidResult for a failed result; otherwise a copy of the value, or
// std::bad_optional_access when an ok result holds none.
template <typename T>
T resultToValue(const core::ValueResult<T>& result) {
    if (!result.isOk()) {
        verifyVoidResult(core::VoidResult::createError(result.getGeneralErrorMessage(),
                                                       result.getDetailErrorMessage(), result.getSpecificInfo()));
    }
    verifyVoidResult(core::VoidResult::createOk());
    return result.getValue();
}

} // namespace python
