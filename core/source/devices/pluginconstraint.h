#pragma once

#include "devices/devicekorcommon.h"
#include "properties/propertyadapterbase.h"
#include "properties/propertyvalues.h"

namespace core {

// A status constraint of the first family: readable and writable while the cached PLUGIN_TYPE is loaded, ok and
// item N; nothing otherwise, also when the store holds no plug-in value. Instances in propertieskor640constraints.cpp.
template <Plugin::Item N>
struct PluginTypeConstraint {
    PropertyAdapterBase::Status operator()(const PropertyValues::Transaction& transaction) const;
};

} // namespace core

#define ZAST_FOR_EACH_PLUGIN_ITEM(X)                                                                                  \
    X(core::Plugin::Item::ONVIF);                                                                                     \
    X(core::Plugin::Item::HDMI);                                                                                      \
    X(core::Plugin::Item::QDJ);                                                                                       \
    X(core::Plugin::Item::CVBS);                                                                                      \
    X(core::Plugin::Item::GIGE);                                                                                      \
    X(core::Plugin::Item::NOLT);                                                                                      \
    X(core::Plugin::Item::USB);                                                                                       \
    X(core::Plugin::Item::CMOS)

#define ZAST_EXTERN_PLUGIN_TYPE_CONSTRAINT(N) extern template struct core::PluginTypeConstraint<N>
ZAST_FOR_EACH_PLUGIN_ITEM(ZAST_EXTERN_PLUGIN_TYPE_CONSTRAINT);
#undef ZAST_EXTERN_PLUGIN_TYPE_CONSTRAINT
