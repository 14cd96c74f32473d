#pragma once

// Records of several settings kept in one range of camera memory, each member a result of its own so that one
// can carry an error while the others stay usable; their value-type instances are made in compositerecords.cpp.

#include "properties/propertyadaptervalue.h"
#include "properties/propertydependencyvalidator.h"
#include "properties/propertyvalue.h"
#include "properties/result.h"

namespace core {

// Moves copy, so the source keeps its members. Equal when every member has equal messages, the same specific
// info and an equal optional value.
struct Conbright {
    Conbright() = default;
    Conbright(const Conbright&) = default;
    Conbright& operator=(const Conbright&) = default;
    ~Conbright() = default;

    bool operator==(const Conbright&) const = default;

    ValueResult<unsigned int> contrast = 0U;
    ValueResult<unsigned int> brightness = 0U;
};

struct ImageFlip {
    ImageFlip() = default;
    ImageFlip(const ImageFlip&) = default;
    ImageFlip& operator=(const ImageFlip&) = default;
    ~ImageFlip() = default;

    bool operator==(const ImageFlip&) const = default;

    ValueResult<bool> vertical = false;
    ValueResult<bool> horizontal = false;
};

} // namespace core

#define ZAST_FOR_EACH_COMPOSITE_RECORD_TYPE(X)                                                                         \
    X(core::Conbright);                                                                                                \
    X(core::ImageFlip)

ZAST_FOR_EACH_COMPOSITE_RECORD_TYPE(ZAST_EXTERN_PROPERTY_VALUE);
ZAST_FOR_EACH_COMPOSITE_RECORD_TYPE(ZAST_EXTERN_PROPERTY_ADAPTER_VALUE);
ZAST_FOR_EACH_COMPOSITE_RECORD_TYPE(ZAST_EXTERN_VALIDATE_WHAT_IF);
