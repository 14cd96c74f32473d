// The order of the fixed registrars, the refresh collections and the control registers.

#include "devices/propertieskor640.h"
#include "devices/propertieskor640instances.h"
#include "devices/propertyidlist.h"
#include "properties/propertyvalueenum.h"

namespace core {

namespace {

using L = PropertyIdList;

// Ties a refresh group to its property ids for createAdapters, which registers the model's
// adapters subject by subject. Along the way it puts ids either into the always-refreshed set or
// into an update group taken from the table of these rows. Constraints follow once the properties
// they refer to have been registered.
struct UpdateGroupRow {
    PropertiesKor640::UpdateGroup group;
    std::vector<PropertyId> ids;
};

} // namespace

void PropertiesKor640::createAdapters() {
    // The refresh collections of the family, complete from the start: ids without an adapter are skipped.
    const UpdateGroupRow groups[] = {
        {UpdateGroup::NUC, {L::SHUTTER_COUNTER}},
        {UpdateGroup::BOLOMETER,
         {L::CURRENT_GSK_DAC, L::CURRENT_GFID_DAC, L::CURRENT_VOFF_DAC, L::TEMPERATURE_DRIFT_COMPENSATION_ENABLE_CURRENT,
          L::CURRENT_C_INT, L::CURRENT_T_INT}},
        {UpdateGroup::FOCUS, {L::LENS_SERIAL_NUMBER, L::LENS_ARTICLE_NUMBER}},
        {UpdateGroup::PRESETS, {L::CURRENT_PRESET_INDEX}},
    };
    // Looks the group up in the table above. A group without a row is passed over silently, so a
    // new one needs both a row and a call below.
    const auto addGroup = [&](UpdateGroup group) {
        for (const auto& row : groups) {
            if (row.group == group) {
                setUpdateGroup(group, row.ids);
            }
        }
    };

    addControlAdapters();
    m_alwaysRefreshedPropertyIds.insert(L::STATUS);
    addGeneralAdapters();
    m_alwaysRefreshedPropertyIds.insert({L::FPGA_BOARD_TEMPERATURE, L::SHUTTER_TEMPERATURE});
    addNUCAdapters();
    addGroup(UpdateGroup::NUC);
    m_alwaysRefreshedPropertyIds.insert({L::TIME_FROM_LAST_NUC_OFFSET_UPDATE, L::INTERNAL_SHUTTER_POSITION});
    addConnectionAdapters();
    addVideoAdapters();
    addBolometerAdapters();
    addGroup(UpdateGroup::BOLOMETER);
    m_alwaysRefreshedPropertyIds.insert(L::BOLOMETER_TEMPERATURE_ADC);
    addFiltersAdapters();
    m_alwaysRefreshedPropertyIds.insert(L::FRAME_BLOCK_MEDIAN_CONBRIGHT_CURRENT);
    addDPRAdapters();
    addFocusAdapters();
    addGroup(UpdateGroup::FOCUS);
    m_alwaysRefreshedPropertyIds.insert(L::CURRENT_MF_POSITION);
    addPresetsAdapters();
    addGroup(UpdateGroup::PRESETS);
    // Constraints refer to properties made above: this one hangs on FOCUS_TYPE_CURRENT, which
    // addGeneralAdapters registers with the article number. Keep the constraint calls behind the
    // registrars.
    addMotorFocusConstraints();
    addImageFreezeConstraints();
    addConnectionConstraints();
    addStatusConstraints();
    addPluginConstraints();
    addBolometerSerialNumberAdapter();
}

} // namespace core
