// The constraint of one plug-in type, made for every plug-in.

#include "devices/pluginconstraint.h"

#include "devices/propertyidlist.h"

namespace core {

namespace {

using L = PropertyIdList;
using Status = PropertyAdapterBase::Status;
using Item = Plugin::Item;

} // namespace

// Gives READ_WRITE only while the transaction holds a successfully read PLUGIN_TYPE equal to N; an
// absent value, a read error or another type gives INACTIVE.
template <Plugin::Item N>
PropertyAdapterBase::Status PluginTypeConstraint<N>::operator()(const PropertyValues::Transaction& transaction) const {
    const auto plugin = transaction.getValue<Item>(L::PLUGIN_TYPE);
    return plugin && plugin->isOk() && plugin->getValue() == N ? Status::READ_WRITE : Status::INACTIVE;
}

#define ZAST_INSTANTIATE_PLUGIN_TYPE_CONSTRAINT(N) template struct PluginTypeConstraint<N>
// The operator is defined in this source file, so other files link against these instantiations.
ZAST_FOR_EACH_PLUGIN_ITEM(ZAST_INSTANTIATE_PLUGIN_TYPE_CONSTRAINT);
#undef ZAST_INSTANTIATE_PLUGIN_TYPE_CONSTRAINT

} // namespace core
