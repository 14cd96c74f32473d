#pragma once

#include "properties/result.h"

namespace python {

// The error exit of the Python layer: a failed result becomes std::runtime_error with its general
// message (Python sees RuntimeError); an ok one does nothing.
void verifyVoidResult(const core::VoidResult& result);

// Throws std::runtime_error "Data not ready!", the text of a property value that is not loaded.
[[noreturn]] void throwNotLoaded();

namespace detail {
template <typename T>
void verifyValueResult(const core::ValueResult<T>& result) {
    if (!result.isOk()) {
        verifyVoidResult(core::VoidResult::createError(result.getGeneralErrorMessage(),
                                                       result.getDetailErrorMessage(), result.getSpecificInfo()));
    }
}
} // namespace detail

// Throws as verifyVoidResult for a failed result; otherwise a copy of the value, or
// std::bad_optional_access when an ok result holds none.
template <typename T>
T resultToValue(const core::ValueResult<T>& result) {
    detail::verifyValueResult(result);
    return result.getValue();
}

// As above, moving the value out of a result the caller no longer needs (a package is not held twice).
template <typename T>
T resultToValue(core::ValueResult<T>&& result) {
    detail::verifyValueResult(result);
    return result.takeValue();
}

// The value of a property read: a failed read throws as verifyVoidResult, and a value that is not loaded (or an
// ok result without one) as throwNotLoaded.
template <typename T>
const T& loadedValue(const core::OptionalResult<T>& result) {
    if (result.has_value()) {
        detail::verifyValueResult(*result);
    }
    if (!result.has_value() || !result->hasValue()) {
        throwNotLoaded();
    }
    return result->getValue();
}

} // namespace python
