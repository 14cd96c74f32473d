/*
 * Wraps each by-value function in a lambda that takes the item by reference and hands it on, which
 * makes the copy only at the call. The three templates follow one pattern: an empty input gives an
 * empty output, anything else is captured and forwarded. The macros at the end emit the instances
 * that the extern macros promise.
 */
#pragma once

// Template bodies of properties/byreferencefunctions.h.

#include "properties/byreferencefunctions.h"

namespace core {

template <typename E>
std::function<VoidResult(const E&)> toByReferenceValidator(const std::function<VoidResult(E)>& validator) {
    // Wrapping an empty function would give a non-empty one that throws std::bad_function_call
    // when called, and a test for a missing validator would no longer work.
    if (!validator) {
        return {};
    }
    // Captured by copy, since the result may outlive the function passed in.
    return [validator](const E& item) { return validator(item); };
}

template <typename E>
std::function<VoidResult(connection::IDeviceInterface*, const E&)> toByReferenceDeviceWriter(
    const std::function<VoidResult(connection::IDeviceInterface*, E)>& writer) {
    if (!writer) {
        return {};
    }
    // The device pointer is forwarded as it is, also when null, and the wrapper takes no ownership
    // of it.
    return [writer](connection::IDeviceInterface* device, const E& item) { return writer(device, item); };
}

template <typename E>
std::function<E(const E&, const PropertyValues::Transaction&)> toByReferenceTransform(
    const std::function<E(E, const PropertyValues::Transaction&)>& transform) {
    if (!transform) {
        return {};
    }
    return [transform](const E& item, const PropertyValues::Transaction& transaction) {
        return transform(item, transaction);
    };
}

} // namespace core

// Explicit instantiation needs the bodies in view, so this goes into a source file that includes
// this header, once per type in the whole program.
#define ZAST_INSTANTIATE_BY_REFERENCE_VALIDATOR(...)                                                                  \
    template std::function<core::VoidResult(const __VA_ARGS__&)> core::toByReferenceValidator<__VA_ARGS__>(         \
        const std::function<core::VoidResult(__VA_ARGS__)>&)
#define ZAST_INSTANTIATE_BY_REFERENCE_DEVICE_WRITER(...)                                                              \
    template std::function<core::VoidResult(core::connection::IDeviceInterface*, const __VA_ARGS__&)>                \
    core::toByReferenceDeviceWriter<__VA_ARGS__>(                                                                    \
        const std::function<core::VoidResult(core::connection::IDeviceInterface*, __VA_ARGS__)>&)
#define ZAST_INSTANTIATE_BY_REFERENCE_TRANSFORM(...)                                                                  \
    template std::function<__VA_ARGS__(const __VA_ARGS__&, const core::PropertyValues::Transaction&)>               \
    core::toByReferenceTransform<__VA_ARGS__>(                                                                       \
        const std::function<__VA_ARGS__(__VA_ARGS__, const core::PropertyValues::Transaction&)>&)
