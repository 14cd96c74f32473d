#include "properties/propertyid.h"

// Created during static initialisation, in whatever order the units run.
extern const core::PropertyId STATIC_PROPERTY_ID;
extern const core::PropertyId STATIC_SERVICE_PROPERTY_ID;

const core::PropertyId STATIC_PROPERTY_ID = core::PropertyId::createPropertyId("TEST_STATIC_ID", "static", true);
const core::PropertyId STATIC_SERVICE_PROPERTY_ID =
    core::PropertyId::getOrCreateServicePropertyId("TEST_STATIC_SERVICE_ID", "", false);
