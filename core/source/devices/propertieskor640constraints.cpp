// The constraints of the fitted interface plug-in.

#include "devices/pluginconstraint.h"

#include "devices/propertieskor640.h"
#include "devices/propertieskor640instances.h"
#include "devices/propertyidlist.h"

namespace core {

namespace {

using L = PropertyIdList;
using Status = PropertyAdapterBase::Status;
using Item = Plugin::Item;

// The status for a loaded plug-in, and the fallback for a plug-in not loaded or failed.
template <typename Rule>
PropertyAdapterBase::ConstraintFunction pluginConstraint(Rule rule, Status fallback) {
    return [rule, fallback](const PropertyValues::Transaction& transaction) {
        const auto plugin = transaction.getValue<Item>(L::PLUGIN_TYPE);
        return plugin && plugin->isOk() ? rule(plugin->getValue()) : fallback;
    };
}

} // namespace

template <Plugin::Item N>
PropertyAdapterBase::Status PluginTypeConstraint<N>::operator()(const PropertyValues::Transaction& transaction) const {
    const auto plugin = transaction.getValue<Item>(L::PLUGIN_TYPE);
    return plugin && plugin->isOk() && plugin->getValue() == N ? Status::READ_WRITE : Status::INACTIVE;
}

#define ZAST_INSTANTIATE_PLUGIN_TYPE_CONSTRAINT(N) template struct PluginTypeConstraint<N>
ZAST_FOR_EACH_PLUGIN_ITEM(ZAST_INSTANTIATE_PLUGIN_TYPE_CONSTRAINT);
#undef ZAST_INSTANTIATE_PLUGIN_TYPE_CONSTRAINT

void PropertiesKor640::addPluginConstraints() {
    const auto videoFormat = pluginConstraint(
        [](Item plugin) { return plugin == Item::USB ? Status::READ_ONLY : Status::READ_WRITE; }, Status::READ_ONLY);
    addPropertyConstraints(L::PLUGIN_TYPE, videoFormat, {L::VIDEO_FORMAT_CURRENT});
    addPropertyConstraints(L::PLUGIN_TYPE, videoFormat, {L::VIDEO_FORMAT_IN_FLASH});
    addPropertyConstraints(
        L::PLUGIN_TYPE,
        pluginConstraint(
            [](Item plugin) {
                return plugin == Item::GIGE || plugin == Item::NOLT ? Status::INACTIVE : Status::READ_WRITE;
            },
            Status::READ_WRITE),
        {L::AUXILARY_TRIGGER_MODE_CURRENT, L::AUXILARY_TRIGGER_MODE_IN_FLASH, L::AUXILARY_TRIGGER_PIN_0_CURRENT,
         L::AUXILARY_TRIGGER_PIN_0_IN_FLASH, L::AUXILARY_TRIGGER_PIN_1_CURRENT, L::AUXILARY_TRIGGER_PIN_1_IN_FLASH});
    addPropertyConstraints(
        L::PLUGIN_TYPE,
        pluginConstraint(
            [](Item plugin) {
                // ONVIF, QDJ, GIGE, NOLT and CMOS.
                constexpr std::uint32_t WITHOUT_PIN_2 = 0xB5;
                const auto number = static_cast<std::uint32_t>(plugin);
                return number < 8 && ((WITHOUT_PIN_2 >> number) & 1U) != 0 ? Status::INACTIVE : Status::READ_WRITE;
            },
            Status::READ_WRITE),
        {L::AUXILARY_TRIGGER_PIN_2_CURRENT, L::AUXILARY_TRIGGER_PIN_2_IN_FLASH});
    addPropertyConstraints(L::PLUGIN_TYPE, PluginTypeConstraint<Item::HDMI>(),
                           {L::VIDEO_STANDARD_HDMI_CURRENT, L::VIDEO_STANDARD_HDMI_IN_FLASH});
    addPropertyConstraints(L::PLUGIN_TYPE, PluginTypeConstraint<Item::CVBS>(),
                           {L::VIDEO_STANDARD_CVBS_CURRENT, L::VIDEO_STANDARD_CVBS_IN_FLASH});
}

void PropertiesKor640::addImageFreezeConstraints() {
    addPropertyConstraints(
        L::IMAGE_FREEZE,
        [](const PropertyValues::Transaction& transaction) {
            const auto freeze = transaction.getValue<bool>(L::IMAGE_FREEZE);
            return freeze && freeze->isOk() && !freeze->getValue() ? Status::READ_WRITE : Status::READ_ONLY;
        },
        {L::TEST_PATTERN, L::TEMPERATURE_DRIFT_COMPENSATION_ENABLE_CURRENT});
}

void PropertiesKor640::addConnectionConstraints() {
    addPropertyConstraints(
        L::PLUGIN_TYPE,
        pluginConstraint(
            [](Item plugin) {
                return plugin == Item::ONVIF || plugin == Item::QDJ || plugin == Item::GIGE ? Status::INACTIVE
                                                                                             : Status::READ_WRITE;
            },
            Status::INACTIVE),
        {L::UART_BAUDRATE_CURRENT, L::UART_BAUDRATE_IN_FLASH});
}

void PropertiesKor640::addStatusConstraints() {
    addPropertyConstraints(
        L::STATUS,
        [](const PropertyValues::Transaction& transaction) {
            const auto status = transaction.getValue<StatusKor640>(L::STATUS);
            return status && status->isOk() && status->getValue().isValidTfpa() ? Status::READ_WRITE
                                                                                 : Status::INACTIVE;
        },
        {L::BOLOMETER_TEMPERATURE_IN_CELSIUS});
}

} // namespace core
