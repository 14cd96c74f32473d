/*
 * Declares adapters that wrap a function taking its item by value in one taking it by constant
 * reference. Callers need only these declarations: the bodies live in the _impl header, and the
 * macros announce instances that are compiled elsewhere. The lines at the end do so for the baud
 * rate item, bool and double.
 */
#pragma once

#include "properties/device.h"
#include "properties/propertyvalues.h"
#include "properties/result.h"

#include <functional>

namespace core::connection {
// A forward declaration is enough here, because only a pointer to the interface passes through.
class IDeviceInterface;
} // namespace core::connection

namespace core {

// Turn functions that take the item by value into the by-constant-reference form that values and adapters
// store; an empty function stays empty. Bodies in properties/byreferencefunctions_impl.h.
template <typename E>
std::function<VoidResult(const E&)> toByReferenceValidator(const std::function<VoidResult(E)>& validator);

template <typename E>
std::function<VoidResult(connection::IDeviceInterface*, const E&)> toByReferenceDeviceWriter(
    const std::function<VoidResult(connection::IDeviceInterface*, E)>& writer);

// The transaction already arrives by constant reference, so only the item parameter changes; the
// result is still returned by value.
template <typename E>
std::function<E(const E&, const PropertyValues::Transaction&)> toByReferenceTransform(
    const std::function<E(E, const PropertyValues::Transaction&)>& transform);

} // namespace core

// Variadic, so a type containing commas, such as std::pair<int, int>, still arrives as one type.
// The extern declaration stops including files from instantiating the template themselves.
#define ZAST_EXTERN_BY_REFERENCE_VALIDATOR(...)                                                                       \
    extern template std::function<core::VoidResult(const __VA_ARGS__&)> core::toByReferenceValidator<__VA_ARGS__>(  \
        const std::function<core::VoidResult(__VA_ARGS__)>&)
#define ZAST_EXTERN_BY_REFERENCE_DEVICE_WRITER(...)                                                                   \
    extern template std::function<core::VoidResult(core::connection::IDeviceInterface*, const __VA_ARGS__&)>         \
    core::toByReferenceDeviceWriter<__VA_ARGS__>(                                                                    \
        const std::function<core::VoidResult(core::connection::IDeviceInterface*, __VA_ARGS__)>&)
#define ZAST_EXTERN_BY_REFERENCE_TRANSFORM(...)                                                                       \
    extern template std::function<__VA_ARGS__(const __VA_ARGS__&, const core::PropertyValues::Transaction&)>        \
    core::toByReferenceTransform<__VA_ARGS__>(                                                                       \
        const std::function<__VA_ARGS__(__VA_ARGS__, const core::PropertyValues::Transaction&)>&)

// Each of these lines needs its ZAST_INSTANTIATE counterpart in one source file that includes the
// _impl header, or uses of the function fail to link.
ZAST_EXTERN_BY_REFERENCE_VALIDATOR(core::Baudrate::Item);
ZAST_EXTERN_BY_REFERENCE_TRANSFORM(core::Baudrate::Item);
ZAST_EXTERN_BY_REFERENCE_DEVICE_WRITER(core::Baudrate::Item);
ZAST_EXTERN_BY_REFERENCE_DEVICE_WRITER(bool);
ZAST_EXTERN_BY_REFERENCE_DEVICE_WRITER(double);
