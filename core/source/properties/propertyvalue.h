#pragma once

#include "properties/device.h"
#include "properties/propertyvalues.h"

#include <boost/date_time/posix_time/ptime.hpp>

#include <array>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace core {

// The typed cached result of one property: never loaded (empty), a loaded value, or a load error.
// Bodies in properties/propertyvalue_impl.h.
template <typename T>
class PropertyValue : public PropertyValueBase {
public:
    using ValueType = T;
    using Validator = std::function<VoidResult(const T&)>;
    using ConvertToStringFunction = std::function<std::string(const T&)>;

    PropertyValue(PropertyId propertyId, const Validator& validator);

    // Set once, right after construction; replaces the default text of the value type.
    void setConvertToStringFunction(const ConvertToStringFunction& function);

    const OptionalResult<T>& getCurrentValue() const { return m_currentValue; }
    // Run by the typed adapter, never by the value itself.
    const Validator& getValidator() const { return m_validator; }
    // Stores and announces the result only when it differs from the current one.
    void setCurrentValue(const OptionalResult<T>& value);

    void resetValue() override;
    bool hasValueResult() const override;
    VoidResult getValidationResult() const override;
    std::string getValueAsString() const override;
    bool valueEquals(const PropertyValueBase* other) const override;

    // Empty for a result that holds no value (never loaded, an error, or an OK result without value).
    virtual std::string convertToString(const OptionalResult<T>& value) const;

protected:
    const ConvertToStringFunction& getConvertToStringFunction() const { return m_convertToStringFunction; }

private:
    OptionalResult<T> m_currentValue;
    Validator m_validator;
    ConvertToStringFunction m_convertToStringFunction;
};

} // namespace core

// Declares the instances made in a .cpp file by ZAST_INSTANTIATE_PROPERTY_VALUE.
#define ZAST_EXTERN_PROPERTY_VALUE(...)                                                                               \
    extern template class core::PropertyValue<__VA_ARGS__>;                                                          \
    extern template core::OptionalResult<__VA_ARGS__> core::PropertyValues::Transaction::getValue<__VA_ARGS__>(     \
        core::PropertyId) const;                                                                                     \
    extern template void core::PropertyValues::Transaction::setValue<__VA_ARGS__>(                                   \
        core::PropertyId, const core::OptionalResult<__VA_ARGS__>&) const

// The value types of the framework's own unit; other units list theirs with the same macros.
#define ZAST_FOR_EACH_BASIC_VALUE_TYPE(X)                                                                             \
    X(bool);                                                                                                          \
    X(int);                                                                                                           \
    X(unsigned int);                                                                                                  \
    X(double);                                                                                                        \
    X(std::string);                                                                                                   \
    X(boost::posix_time::ptime);                                                                                      \
    X(core::Version);                                                                                                 \
    X(std::array<unsigned int, 3>);                                                                                   \
    X(std::vector<unsigned int>)

ZAST_FOR_EACH_BASIC_VALUE_TYPE(ZAST_EXTERN_PROPERTY_VALUE);

// Value types held only in memory, with no device adapter kind of their own.
#define ZAST_FOR_EACH_PLAIN_VALUE_TYPE(X)                                                                             \
    X(short);                                                                                                         \
    X(float);                                                                                                         \
    X(std::pair<short, short>);                                                                                       \
    X(std::pair<float, float>);                                                                                       \
    X(std::filesystem::path);                                                                                         \
    X(std::vector<float>)

ZAST_FOR_EACH_PLAIN_VALUE_TYPE(ZAST_EXTERN_PROPERTY_VALUE);
