#pragma once

#include "properties/propertyid.h"
#include "properties/result.h"

#include <string>
#include <utility>

namespace valuetest {

// Test-only names, so they never meet the ids that the real id table registers.
inline core::PropertyId testId(const std::string& name) {
    return core::PropertyId::getOrCreatePropertyId("TEST_VALUES_" + name, "", false);
}

template <typename T>
core::OptionalResult<T> loaded(T value) {
    return core::OptionalResult<T>(core::ValueResult<T>(std::move(value)));
}

template <typename T>
core::OptionalResult<T> failed(const std::string& general, const std::string& detail,
                               const core::ResultSpecificInfo* info = nullptr) {
    return core::OptionalResult<T>::createError(general, detail, info);
}

} // namespace valuetest
