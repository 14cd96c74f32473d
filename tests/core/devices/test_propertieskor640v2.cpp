// What the second revision's model holds as its own data: refresh collections, versioned ids, dynamic ids.

#include "devices/deadpixels.h"
#include "devices/propertieskor640.h"
#include "devices/propertieskor640v2.h"
#include "devices/propertieskortables.h"
#include "devices/propertyidlist.h"
#include "support/kor640link.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <cmath>

namespace ZAST_UNITY_ID {

using core::PropertiesKor640V2;
using L = core::PropertyIdList;
using Group = PropertiesKor640V2::UpdateGroup;

// The register groups whose rows are compared between the two revisions. A group that is not
// listed here is not covered by the comparison.
constexpr core::KorRegisterGroup GROUPS[] = {core::KorRegisterGroup::GENERAL, core::KorRegisterGroup::NUC,
                                             core::KorRegisterGroup::CONNECTION, core::KorRegisterGroup::VIDEO,
                                             core::KorRegisterGroup::BOLOMETER};

// The fixed ids of the first model that this revision does not register: the digital zoom.
std::vector<core::PropertyId> kor640Only() {
    // Three settings, each with one id for the current value and one for the value in flash.
    // Removing these six from the first model's ids must leave exactly those of the second.
    return {L::DIGITAL_ZOOM_SCALE_CURRENT,    L::DIGITAL_ZOOM_SCALE_IN_FLASH,    L::DIGITAL_ZOOM_CENTER_X_CURRENT,
            L::DIGITAL_ZOOM_CENTER_X_IN_FLASH, L::DIGITAL_ZOOM_CENTER_Y_CURRENT, L::DIGITAL_ZOOM_CENTER_Y_IN_FLASH};
}

TEST(Kor640V2Model, RefreshCollectionsOfTheRevision) {
    const auto model = testsupport::createKor640V2Model();
    // Within a group the order of the ids counts too, because they are held in vectors.
    EXPECT_EQ(model->getUpdateGroupPropertyIds(),
              (std::map<Group, std::vector<core::PropertyId>>{
                  {Group::NUC, {L::SHUTTER_COUNTER, L::INTERNAL_SHUTTER_POSITION}},
                  {Group::BOLOMETER,
                   {L::CURRENT_GSK_DAC, L::CURRENT_GFID_DAC, L::CURRENT_VOFF_DAC, L::CURRENT_C_INT, L::CURRENT_T_INT}},
                  {Group::FOCUS, {L::LENS_SERIAL_NUMBER, L::LENS_ARTICLE_NUMBER}},
                  {Group::PRESETS, {L::CURRENT_PRESET_INDEX}},
              }));
    // Here the order is irrelevant, as both sides are sets; an added or missing id still fails.
    EXPECT_EQ(model->getAlwaysRefreshedPropertyIds(),
              (std::set<core::PropertyId>{L::STATUS, L::FPGA_BOARD_TEMPERATURE, L::SHUTTER_TEMPERATURE,
                                          L::TIME_FROM_LAST_NUC_OFFSET_UPDATE, L::BOLOMETER_TEMPERATURE_ADC,
                                          L::FRAME_BLOCK_MEDIAN_CONBRIGHT_CURRENT, L::CURRENT_MF_POSITION}));
    // Every fixed property of the first model, apart from the digital zoom.
    std::set<core::PropertyId> expected;
    // The model is kept in a variable so that it outlives the loop over its adapters; a temporary
    // could be gone while they are still being read.
    const auto first = testsupport::createKor640Model();
    for (const auto& [id, adapter] : first->getPropertyAdapters()) {
        expected.insert(id);
    }
    for (const auto id : kor640Only()) {
        // erase returns the number of removed ids, so 1 shows that the first model really
        // registers the id. An outdated entry in the list would give 0.
        EXPECT_EQ(expected.erase(id), 1U) << id.getIdString();
    }
    std::set<core::PropertyId> registered;
    for (const auto& [id, adapter] : model->getPropertyAdapters()) {
        registered.insert(id);
    }
    // The differences are collected by name, one list for each direction, so a failure lists all
    // the ids concerned at once.
    std::vector<std::string> missing;
    std::vector<std::string> extra;
    for (const auto id : expected) {
        if (!registered.contains(id)) {
            missing.push_back(id.getIdString());
        }
    }
    for (const auto id : registered) {
        if (!expected.contains(id)) {
            extra.push_back(id.getIdString());
        }
    }
    EXPECT_EQ(missing, std::vector<std::string>{});
    EXPECT_EQ(extra, std::vector<std::string>{});
}

// The revision's rows are the first family's, where the revision differs changed or left out.
TEST(Kor640V2Model, RegisterTablesAreTheFirstFamilysRows) {
    using Row = core::KorRegisterRow;
    // These rows are dropped from the expected tables. The size comparison further down proves
    // that they were there to be dropped.
    const std::set<core::PropertyId> zoom{L::DIGITAL_ZOOM_SCALE_CURRENT,    L::DIGITAL_ZOOM_SCALE_IN_FLASH,
                                          L::DIGITAL_ZOOM_CENTER_X_CURRENT, L::DIGITAL_ZOOM_CENTER_X_IN_FLASH,
                                          L::DIGITAL_ZOOM_CENTER_Y_CURRENT, L::DIGITAL_ZOOM_CENTER_Y_IN_FLASH};
    for (const auto group : GROUPS) {
        std::vector<Row> expected;
        // The row is taken by value because one field is changed below; the first family's table
        // has to stay as it is.
        for (auto row : core::getKor640RegisterRows(group)) {
            if (zoom.contains(row.id)) {
                continue;
            }
            if (row.id == L::TEST_PATTERN) {
                // The starting value is checked before it is overwritten. Otherwise a validator
                // added to the first family's row would be hidden by the assignment.
                EXPECT_EQ(row.validator, Row::Validator::NONE);
                row.validator = Row::Validator::TEST_PATTERN;
            }
            expected.push_back(row);
        }
        // Whole rows are compared in their order, so a changed field and a moved row both fail.
        EXPECT_EQ(core::getKor640V2RegisterRows(group), expected) << static_cast<int>(group);
    }
    // The first family's video table is longer by exactly the six zoom rows, so they all belong to
    // this group and the second revision holds none in their place.
    EXPECT_EQ(core::getKor640RegisterRows(core::KorRegisterGroup::VIDEO).size(),
              core::getKor640V2RegisterRows(core::KorRegisterGroup::VIDEO).size() + zoom.size());
    // The rule R3 on both video formats, and the masks that belong to the kind, not to the row.
    std::vector<core::PropertyId> r3;
    for (const auto& row : core::getKor640V2RegisterRows(core::KorRegisterGroup::VIDEO)) {
        if (row.rule == Row::Rule::PLUGIN_VIDEO_FORMAT) {
            r3.push_back(row.id);
        }
        // An enumeration row has to leave its mask at zero, since the mask is given by the kind; a
        // value here would be a second source for it.
        if (row.kind == Row::Kind::ENUMERATION) {
            EXPECT_EQ(row.mask, 0U) << row.id.getIdString();
        }
    }
    // Exactly these two rows carry the rule, the current format before the stored one.
    EXPECT_EQ(r3, (std::vector<core::PropertyId>{L::VIDEO_FORMAT_CURRENT, L::VIDEO_FORMAT_IN_FLASH}));
}

TEST(Kor640V2Model, VersionedPropertiesAtTheirMinimumVersions) {
    const auto model = testsupport::createKor640V2Model();
    const auto& versioned = model->getVersionedPropertyIds();
    // The rows below add up to the same number, 8 + 4 + 6. With each id also found by name, the
    // map can hold no other id.
    EXPECT_EQ(versioned.size(), 18U);
    const std::pair<std::vector<core::PropertyId>, core::Version> rows[] = {
        {{L::AUXILARY_TRIGGER_MODE_CURRENT, L::AUXILARY_TRIGGER_PIN_0_CURRENT, L::AUXILARY_TRIGGER_PIN_1_CURRENT,
          L::AUXILARY_TRIGGER_PIN_2_CURRENT, L::AUXILARY_TRIGGER_MODE_IN_FLASH, L::AUXILARY_TRIGGER_PIN_0_IN_FLASH,
          L::AUXILARY_TRIGGER_PIN_1_IN_FLASH, L::AUXILARY_TRIGGER_PIN_2_IN_FLASH},
         core::Version(2, 1, 28)},
        {{L::VIDEO_STANDARD_HDMI_CURRENT, L::VIDEO_STANDARD_HDMI_IN_FLASH, L::VIDEO_STANDARD_CVBS_CURRENT,
          L::VIDEO_STANDARD_CVBS_IN_FLASH},
         core::Version(3, 0, 7)},
        {{L::GAMMA_CORRECTION_CURRENT, L::GAMMA_CORRECTION_IN_FLASH, L::MAX_AMPLIFICATION_CURRENT,
          L::MAX_AMPLIFICATION_IN_FLASH, L::PLATEAU_SMOOTHING_CURRENT, L::PLATEAU_SMOOTHING_IN_FLASH},
         core::Version(2, 1, 24)},
    };
    for (const auto& [ids, version] : rows) {
        for (const auto id : ids) {
            // The assertion has to come before at(), which throws for an id that is not in the
            // map.
            ASSERT_TRUE(versioned.contains(id)) << id.getIdString();
            EXPECT_EQ(versioned.at(id), version) << id.getIdString();
            // The minimum is inclusive. An id with minimum 2.1.28 is allowed at 2.1.28 and refused
            // at 2.1.27, which the next check asks for.
            EXPECT_TRUE(model->isVersionedPropertyAllowed(id, version)) << id.getIdString();
            // Lowering the patch number by one works because it is above zero in all three rows; a
            // row with patch 0 would need another way to form the version below it.
            EXPECT_FALSE(model->isVersionedPropertyAllowed(
                id, core::Version(version.getMajor(), version.getMinor(), version.getPatch() - 1)))
                << id.getIdString();
        }
    }
    for (const auto id : {L::DIGITAL_ZOOM_SCALE_CURRENT, L::DIGITAL_ZOOM_SCALE_IN_FLASH, L::DIGITAL_ZOOM_CENTER_X_CURRENT,
                          L::DIGITAL_ZOOM_CENTER_X_IN_FLASH, L::DIGITAL_ZOOM_CENTER_Y_CURRENT,
                          L::DIGITAL_ZOOM_CENTER_Y_IN_FLASH}) {
        // An id without an entry is refused whatever the version: even 99.0.0 does not make the
        // zoom available. Being absent from the map therefore does not mean unrestricted.
        EXPECT_FALSE(versioned.contains(id)) << id.getIdString();
        EXPECT_FALSE(model->isVersionedPropertyAllowed(id, core::Version(99, 0, 0))) << id.getIdString();
    }
    // Two separate models return the same object, so the table is shared and not built for each
    // instance.
    EXPECT_EQ(&versioned, &testsupport::createKor640V2Model()->getVersionedPropertyIds());
}

TEST(Kor640V2Model, DynamicIdsAndSourceRanges) {
    // The order is part of the expectation, since the ids are returned as a vector.
    EXPECT_EQ(core::getDynamicPropertyAdaptersKor640V2(),
              (std::vector<core::PropertyId>{L::USB_PLUGIN_FIRMWARE_VERSION, L::USB_PLUGIN_SERIAL_NUMBER}));
    // The same address on both calls means that the list is returned by reference and not built
    // anew, so callers may keep the reference.
    EXPECT_EQ(&core::getDynamicPropertyAdaptersKor640V2(), &core::getDynamicPropertyAdaptersKor640V2());
}

TEST(Kor640V2Model, ConversionsAreTheFamilysFunctions) {
    // Equal addresses show that both classes name one and the same function. A change made for one
    // revision takes effect in the other too, and giving this one its own version would fail here.
    EXPECT_EQ(&PropertiesKor640V2::dacToVoltage, &core::PropertiesKor640::dacToVoltage);
    EXPECT_EQ(&PropertiesKor640V2::voltageToDac, &core::PropertiesKor640::voltageToDac);
    EXPECT_EQ(&PropertiesKor640V2::voltageToAmplifiedVoltage, &core::PropertiesKor640::voltageToAmplifiedVoltage);
    EXPECT_EQ(&PropertiesKor640V2::amplifiedVoltageToVoltage, &core::PropertiesKor640::amplifiedVoltageToVoltage);
    EXPECT_EQ(&PropertiesKor640V2::getIntegrationTimeUsFromPsync,
              &core::PropertiesKor640::getIntegrationTimeUsFromPsync);
    EXPECT_EQ(&PropertiesKor640V2::getIntegrationTimePsyncFromUs,
              &core::PropertiesKor640::getIntegrationTimePsyncFromUs);
    EXPECT_EQ(&PropertiesKor640V2::unpackBolometerSerialNumber, &core::PropertiesKor640::unpackBolometerSerialNumber);

    // The scale is 6553.2 steps for one volt: 65532 / 6553.2 is 10, and a single step is about
    // 0.00015 V.
    EXPECT_EQ(PropertiesKor640V2::dacToVoltage(65532), 10.0);
    EXPECT_EQ(PropertiesKor640V2::dacToVoltage(1), 0.00015259720441921504);
    // One argument serves both conversions, as a voltage for the first and as microseconds for the
    // second.
    struct Case {
        double argument;
        std::uint32_t dac;
        std::uint32_t psync;
    };
    // Results are rounded to the nearest step: 0.5 V gives 3276.6 and so 3277, while 0.5 µs at
    // 19.1 steps each gives 9.55 and so 10. Negative input and NaN become 0, and a value too large
    // for 32 bits stops at the highest word instead of wrapping.
    for (const auto& c : {Case{10.0, 65532, 191}, Case{-1.0, 0, 0}, Case{0.5, 3277, 10}, Case{1.0, 6553, 19},
                          Case{1e12, 0xFFFFFFFF, 0xFFFFFFFF}, Case{std::nan(""), 0, 0}}) {
        EXPECT_EQ(PropertiesKor640V2::voltageToDac(c.argument), c.dac) << c.argument;
        EXPECT_EQ(PropertiesKor640V2::getIntegrationTimePsyncFromUs(c.argument), c.psync) << c.argument;
    }
    // The expected values are written as the same calculation and not as rounded decimals, because
    // EXPECT_EQ compares doubles exactly.
    EXPECT_EQ(PropertiesKor640V2::voltageToAmplifiedVoltage(2.0), 2.0 * 1.45685);
    EXPECT_EQ(PropertiesKor640V2::amplifiedVoltageToVoltage(1.45685), 1.45685 / 1.45685);
    EXPECT_EQ(PropertiesKor640V2::getIntegrationTimeUsFromPsync(191), 191 / 19.1);
}

TEST(Kor640V2Model, SharedFunctionsAreTheFamilys) {
    EXPECT_EQ(&PropertiesKor640V2::isValidVideoFormat, &core::PropertiesKor640::isValidVideoFormat);
    EXPECT_EQ(&PropertiesKor640V2::computeBolometerTemperature, &core::PropertiesKor640::computeBolometerTemperature);
    EXPECT_EQ(&PropertiesKor640V2::createCompositeValueString, &core::PropertiesKor640::createCompositeValueString);
    // Each entry gives its name and its result on one line, in the order passed in. The line break
    // stands between entries only, so none follows the last.
    EXPECT_EQ(PropertiesKor640V2::createCompositeValueString(
                  {{"flipImageVertically", core::VoidResult::createOk()},
                   {"flipImageHorizontally", core::VoidResult::createOk()}}),
              "flipImageVertically OK\nflipImageHorizontally OK");
}

// The identity texts, lens checks, focus constraints and dead-pixel codecs are the family's functions and data.
TEST(Kor640V2Model, IdentityAndDeadPixelHelpersAreTheFamilys) {
    using F = core::KorConversions;
    using V = PropertiesKor640V2;
    // As with the conversions, equal addresses prove shared code. The texts and limits further
    // down therefore hold for each class that uses these functions.
    EXPECT_EQ(&V::getSerialNumberRegexPattern, &F::getSerialNumberRegexPattern);
    EXPECT_EQ(&V::getArticleNumberRegexPattern, &F::getArticleNumberRegexPattern);
    EXPECT_EQ(&V::getArticleNumberSection, &F::getArticleNumberSection);
    EXPECT_EQ(&V::getSensorFromArticleNumber, &F::getSensorFromArticleNumber);
    EXPECT_EQ(&V::getCoreTypeFromArticleNumber, &F::getCoreTypeFromArticleNumber);
    EXPECT_EQ(&V::getDetectorSensitivityFromArticleNumber, &F::getDetectorSensitivityFromArticleNumber);
    EXPECT_EQ(&V::getFocusFromArticleNumber, &F::getFocusFromArticleNumber);
    EXPECT_EQ(&V::getMaxFramerateFromArticleNumber, &F::getMaxFramerateFromArticleNumber);
    EXPECT_EQ(&V::getDateFromSerialNumber, &F::getDateFromSerialNumber);
    EXPECT_EQ(&V::validateSerialNumber, &F::validateSerialNumber);
    EXPECT_EQ(&V::computeProductionDate, &F::computeProductionDate);
    EXPECT_EQ(&V::validateArticleNumberForWrite, &F::validateArticleNumberForWrite);
    EXPECT_EQ(&V::validateLensSerialNumber, &F::validateLensSerialNumber);
    EXPECT_EQ(&V::validateLensArticleNumber, &F::validateLensArticleNumber);
    EXPECT_EQ(&V::getMotorFocusConstraintStatus, &F::getMotorFocusConstraintStatus);
    EXPECT_EQ(&V::getBayonetConstraintStatus, &F::getBayonetConstraintStatus);
    EXPECT_EQ(&V::createDeadPixelsReader, &F::createDeadPixelsReader);
    EXPECT_EQ(&V::createDeadPixelsWriter, &F::createDeadPixelsWriter);
    // For this table, too, the address is compared and not the content: a copy with equal entries
    // would fail.
    EXPECT_EQ(&V::ARTICLE_NUMBER_FOCUSES, &core::PropertiesKor640::ARTICLE_NUMBER_FOCUSES);

    // Folds a result into one string, so that one comparison covers success, the general message
    // and the detail.
    const auto text = [](const core::Result& result) {
        return result.isOk() ? std::string("OK") : result.getGeneralErrorMessage() + " / " + result.getDetailErrorMessage();
    };
    EXPECT_EQ(V::getArticleNumberRegexPattern(), "^(KOR640)-(R|N)-(P|S|U)-(H25|H34|E25|E34|B25|B34)-(9|30|60)$");
    // The sections are separated by dashes, and the frame rate is the fifth of them.
    EXPECT_EQ(V::getArticleNumberSection("KOR640-R-P-H25-30", V::ArticleSection::FRAMERATE), "30");
    // The number of sections is checked before one is returned: with four of them even the first
    // comes back empty. The trailing dash on the next line adds a sixth, with the same outcome.
    EXPECT_EQ(V::getArticleNumberSection("KOR640-R-P-H25", V::ArticleSection::SENSOR), "");
    EXPECT_EQ(V::getArticleNumberSection("KOR640-R-P-H25-30-", V::ArticleSection::SENSOR), "");
    // The core type tolerates a lower-case letter and a tab behind it. The frame rate does not:
    // the tab after 30 is refused below and appears in the detail.
    EXPECT_EQ(static_cast<int>(V::getCoreTypeFromArticleNumber("KOR640-r\t-P-H25-30").getValue()), 0);
    EXPECT_EQ(text(V::getMaxFramerateFromArticleNumber("KOR640-R-P-H25-30\t")),
              "Article number error / invalid framerate: 30\t");
    // The last group holds the year and then the month. In 2113 the month is 13 and out of range,
    // in 1A02 the year is no number, and 2103 gives March 2021.
    EXPECT_EQ(text(V::getDateFromSerialNumber("12345-678-2113")), "Invalid date! / month is out of range");
    EXPECT_EQ(text(V::getDateFromSerialNumber("12345-678-1A02")), "Invalid date! / year is not a number");
    EXPECT_EQ(text(V::getDateFromSerialNumber("123")), "Invalid serial number! / too short");
    EXPECT_EQ(V::computeProductionDate(core::ValueResult<std::string>(std::string("12345-678-2103")))->getValue(),
              "March 2021");
    // The pattern has to match the whole text and not a single line of it: the second line alone
    // would be a valid number, but the text before it makes the input invalid.
    EXPECT_EQ(text(V::validateLensArticleNumber("junk\nL-KOR-25-QY-11")),
              "Invalid format / junk\nL-KOR-25-QY-11\nExpected pattern: ^L-KOR-(35|25|14|7)-QY-(11|12)$");
    // With 33 characters this is one above the limit of 32, so it tests the boundary itself.
    EXPECT_EQ(text(V::validateLensSerialNumber(std::string(33, '1'))),
              "Serial number too long / " + std::string(33, '1') + "\nMax length: 32");
    // The article number check shares the length check and its wording, which speaks of a serial
    // number. The length is examined before the pattern, as this text fails both and only the
    // length is reported.
    EXPECT_EQ(text(V::validateLensArticleNumber(std::string(33, 'L'))),
              "Serial number too long / " + std::string(33, 'L') + "\nMax length: 32");
}

TEST(Kor640V2Model, TestPatternValidator) {
    using D = core::DevicesKor640V2;
    using I = core::ImageGenerator::Item;
    // Per device kind: the items accepted, of 0 to 4 and one beyond.
    const std::pair<std::optional<core::DeviceType>, std::vector<int>> cases[] = {
        {std::nullopt, {0, 1, 2, 3, 4, 5}},
        {D::MAIN_ADMIN, {0, 1, 2, 3, 4, 5}},
        {D::MAIN_USER, {0, 1, 3}},
        {D::LOADER, {0, 1, 3}},
        {core::DevicesKor640::MAIN_ADMIN, {0, 1, 3}},
    };
    // An unknown device type is treated like an admin and accepts everything. The first family's
    // MAIN_ADMIN is not this revision's admin, so it gets the short list of the user mode.
    for (const auto& [kind, accepted] : cases) {
        // The last value lies beyond the known items. The admin accepts it all the same, so the
        // validator limits the mode and does not check the range.
        for (int item = 0; item <= 5; ++item) {
            const auto result = PropertiesKor640V2::validateTestPattern(kind, static_cast<I>(item));
            if (std::find(accepted.begin(), accepted.end(), item) != accepted.end()) {
                EXPECT_TRUE(result.isOk()) << item;
            } else {
                // The wording names the user mode for each restricted type, the loader included.
                EXPECT_EQ(result.getGeneralErrorMessage(), "Invalid value!") << item;
                EXPECT_EQ(result.getDetailErrorMessage(), "in user mode value: " + std::to_string(item) + " is invalid");
                EXPECT_EQ(result.getSpecificInfo(), nullptr);
            }
        }
    }
    // The closure asks the model for its current kind.
    const auto model = testsupport::createKor640V2Model();
    // The validator is created once and then asked under three conditions. Its answers change with
    // the installed device type, so it looks the type up on each call and does not keep the one
    // from its creation.
    const auto validate = model->createTestPatternValidator();
    // No device is known yet, which is the permissive case.
    EXPECT_TRUE(validate(I::ADC_2).isOk());
    // The link itself is null: the validator needs only the device type.
    testsupport::installKorLink(*model, nullptr, D::MAIN_USER);
    EXPECT_FALSE(validate(I::ADC_2).isOk());
    EXPECT_TRUE(validate(I::TEST_PATTERN_DYNAMIC).isOk());
    testsupport::installKorLink(*model, nullptr, D::MAIN_ADMIN);
    EXPECT_TRUE(validate(I::ADC_2).isOk());
}

TEST(Kor640V2Model, TransactionsReachTheModel) {
    const auto model = testsupport::createKor640V2Model();
    {
        // Each block closes its transaction before the next one is opened, so none of them is
        // still held when the following one is requested.
        const PropertiesKor640V2::ConnectionExclusiveTransactionKor640 exclusive =
            model->createConnectionExclusiveTransactionKor640(false);
        EXPECT_EQ(exclusive.getProperties(), model);
    }
    {
        auto info = model->createConnectionInfoTransaction();
        EXPECT_EQ(info.getProperties(), model);
        const auto& stats = info.getConnectionStats();
        // Asking twice must give the same object, so the statistics are returned by reference and
        // the one taken above stays usable within the transaction.
        EXPECT_EQ(&stats, &info.getConnectionStats());
    }
    // The attempt is limited to 100 ms and returns an optional, which has to be checked before it
    // is dereferenced.
    const auto second = model->tryCreateConnectionInfoTransaction(std::chrono::milliseconds(100));
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(second->getProperties(), model);
}

} // namespace
