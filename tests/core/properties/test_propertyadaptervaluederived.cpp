/*
 * Checks, on a fake device, properties whose values are computed from other properties instead of
 * being read from an address. The fixture builds a chain, from NAME to LABEL to SHOUT, and a sum
 * of GAIN and FEATURE. A changed source result runs through a conversion and the property's
 * validator into the store, which can in turn be the source of the next level. The conversions
 * record their calls, so a test can tell a recomputed value from a cached one. Adapters are
 * registered with the model before connect(), whose reads already trigger conversions.
 */
#include "core/properties/modeltesthelpers.h"

#include "properties/propertyadaptervaluederived.h"
#include "properties/propertyvalue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ZAST_UNITY_ID {

using namespace modeltest;
using core::OptionalResult;
using core::ValueResult;
using Status = core::PropertyAdapterBase::Status;
using Transaction = core::PropertyValues::Transaction;
using Label = core::PropertyAdapterValueDerivedFrom1<std::string, std::string>;
using Total = core::PropertyAdapterValueDerivedFrom2<double, unsigned int, unsigned int>;

// The id strings appear word for word in the refusal messages that the write test compares, so
// renaming one means changing the expected text as well.
const PropertyId LABEL = PropertyId::getOrCreatePropertyId("TEST_DERIVED_LABEL", "", false);
const PropertyId SHOUT = PropertyId::getOrCreatePropertyId("TEST_DERIVED_SHOUT", "", false);
const PropertyId TOTAL = PropertyId::getOrCreatePropertyId("TEST_DERIVED_TOTAL", "", false);
// For the sum adapters that two of the tests register themselves; the fixture's set-up does not
// use it.
const PropertyId LOOSE = PropertyId::getOrCreatePropertyId("TEST_DERIVED_LOOSE", "", false);

// Counts the finished label, prefix included. With the two characters of "n:" in front, a NAME of
// up to six characters passes.
constexpr std::size_t LABEL_LIMIT = 8;

// The same status for every device type.
core::PropertyAdapterBase::StatusFunction fixed(Status status) {
    return [status](const std::optional<core::DeviceType>&) { return status; };
}

// Works on its own copy of the text. The lambda takes unsigned char because toupper is undefined
// for negative values, which a plain char can hold.
std::string upper(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
    return text;
}

// A derived value of the tests' own over any unsigned sources: their sum, empty while one is not loaded.
class SumOfSources final : public core::PropertyAdapterValueDerived<double> {
public:
    using core::PropertyAdapterValueDerived<double>::PropertyAdapterValueDerived;
    using core::PropertyAdapterValueDerived<double>::removeSourceAdapter;

    // Called with the ids of the present sources and fetches each value through the transaction. A
    // removed source is no longer among the ids and so drops out of the sum.
    OptionalResult<double> getValueFromSourceProperties(const std::vector<PropertyId>& sourceIds,
                                                        const Transaction& transaction) const override {
        double sum = 0;
        for (const auto id : sourceIds) {
            const auto source = transaction.getValue<unsigned int>(id);
            // A failed source is treated like one that is not loaded, so its error is not passed
            // on from here. The test of the lost link builds on this: an error seen there cannot
            // come from the sum.
            if (!source || !source->isOk()) {
                return {};
            }
            sum += source->getValue();
        }
        return ValueResult<double>(sum);
    }
};

// Over the test model: LABEL is NAME with a prefix (empty for an empty NAME, validated to at most eight
// characters), SHOUT is LABEL upper-cased, TOTAL is GAIN plus FEATURE. Every conversion call is recorded.
class DerivedAdapters : public ModelTest {
protected:
    void SetUp() override {
        ModelTest::SetUp();
        const auto values = model->getPropertyValues();
        // LABEL is declared READ_WRITE although it is derived, so that the write test gets past
        // the status check and meets the refusal meant for derived values.
        label = std::make_shared<Label>(
            LABEL, fixed(Status::READ_WRITE), values, model->getAdapter<std::string>(model::NAME),
            [this](const OptionalResult<std::string>& name, const Transaction&) -> OptionalResult<std::string> {
                // Counted before the checks, so calls with an empty or failed source count too.
                ++labelCalls;
                // An empty or failed source is returned as it is, which works because source and
                // result have the same type.
                if (!name || !name->isOk()) {
                    return name;
                }
                // An empty result leaves LABEL unloaded; without this case an empty NAME would
                // give the label "n:".
                if (name->getValue().empty()) {
                    return {};
                }
                return ValueResult<std::string>("n:" + name->getValue());
            });
        // The store carries the validator and the adapter the conversion, so a computed label is
        // judged like any other value of the property.
        model->addValueAdapter(std::make_shared<core::PropertyValue<std::string>>(
                                   LABEL,
                                   [](const std::string& text) {
                                       return text.size() <= LABEL_LIMIT
                                                ? VoidResult::createOk()
                                                : VoidResult::createError("Invalid value!", "label too long");
                                   }),
                               label);
        // Its source is the label adapter, which must exist by now. This makes the chain two
        // levels deep.
        shout = std::make_shared<Label>(
            SHOUT, fixed(Status::READ_ONLY), values, label,
            [this](const OptionalResult<std::string>& text, const Transaction&) -> OptionalResult<std::string> {
                ++shoutCalls;
                if (!text || !text->isOk()) {
                    return text;
                }
                return ValueResult<std::string>(upper(text->getValue()));
            });
        model->addValueAdapter(std::make_shared<core::PropertyValue<std::string>>(SHOUT, nullptr), shout);
        total = std::make_shared<Total>(
            TOTAL, fixed(Status::READ_ONLY), values, model->getAdapter<unsigned int>(model::GAIN),
            model->getAdapter<unsigned int>(model::FEATURE),
            [this](const OptionalResult<unsigned int>& gain, const OptionalResult<unsigned int>& feature,
                   const Transaction&) -> OptionalResult<double> {
                // Recorded before anything is decided, so a test can see which of the two sources
                // was still empty at each call.
                totalArguments.emplace_back(gain, feature);
                if (gain && feature && gain->isOk() && feature->isOk()) {
                    return ValueResult<double>(gain->getValue() + feature->getValue());
                }
                return {};
            });
        model->addValueAdapter(std::make_shared<core::PropertyValue<double>>(TOTAL, nullptr), total);
        // Fixes FEATURE at 8, the number behind the expected sums of GAIN + 8.0.
        device->setWord<unsigned int>(TestModel::FEATURE_ADDRESS, 8);
        setName("abc");
    }

    // Puts a name into the device memory without telling the model; a cached NAME stays until it
    // is reloaded. The buffer is 16 bytes, filled with zeros, so "abc" leaves no rest of a longer
    // earlier name. A name must not be longer than the buffer.
    void setName(const std::string& name) {
        std::vector<unsigned char> bytes(16, 0);
        std::copy(name.begin(), name.end(), bytes.begin());
        device->setBytes(TestModel::NAME_ADDRESS, bytes);
    }

    std::shared_ptr<Label> label;
    std::shared_ptr<Label> shout;
    std::shared_ptr<Total> total;
    int labelCalls = 0;
    int shoutCalls = 0;
    std::vector<std::pair<OptionalResult<unsigned int>, OptionalResult<unsigned int>>> totalArguments;
};

TEST_F(DerivedAdapters, ReadingLoadsTheSourcesAndChainsFollowInTheSameTransaction) {
    connect();
    // Connecting may already have run the conversions, so the counters start afresh here.
    labelCalls = shoutCalls = 0;
    const auto transaction = model->createPropertiesTransaction();

    // The second level touches the first, which refreshes NAME: one read, each level computed once.
    const auto shouted = transaction.getValue<std::string>(SHOUT);
    ASSERT_TRUE(shouted.has_value());
    EXPECT_EQ(shouted->getValue(), "N:ABC");
    // These two lookups find both levels loaded; the counts below show that neither reads or
    // computes again.
    EXPECT_EQ(transaction.getValue<std::string>(LABEL)->getValue(), "n:abc");
    EXPECT_EQ(transaction.getValue<std::string>(SHOUT)->getValue(), "N:ABC");
    EXPECT_EQ(device->getReadCount(TestModel::NAME_ADDRESS), 1);
    EXPECT_EQ(labelCalls, 1);
    EXPECT_EQ(shoutCalls, 1);

    // The sources are followed through the chain: SHOUT lists LABEL and also the NAME behind it.
    EXPECT_EQ(shout->getSourcePropertyIds(), (std::set<PropertyId>{LABEL, model::NAME}));
    EXPECT_EQ(total->getSourcePropertyIds(), (std::set<PropertyId>{model::GAIN, model::FEATURE}));
    EXPECT_TRUE(label->getAddressRanges().getRanges().empty());
    // Subsidiaries are checked link by link in the other direction: NAME knows LABEL, and LABEL
    // knows SHOUT.
    EXPECT_TRUE(model->getAdapter<std::string>(model::NAME)->getSubsidiaryAdaptersPropertyIds().contains(LABEL));
    EXPECT_TRUE(label->getSubsidiaryAdaptersPropertyIds().contains(SHOUT));
}

TEST_F(DerivedAdapters, OnlyAChangedSourceResultRecomputes) {
    connect();
    const auto transaction = model->createPropertiesTransaction();
    // Loads NAME and computes LABEL once, so that the zero counts below speak about what follows.
    ASSERT_EQ(transaction.getValue<std::string>(LABEL)->getValue(), "n:abc");
    labelCalls = 0;
    totalArguments.clear();

    // Other properties, and the derived property's own stores, leave it alone.
    ASSERT_EQ(text(transaction.setValue<int>(model::OFFSET, 7)), "ok");
    // Unloading the derived value does not start a computation. It stays unloaded until a source
    // changes, as the next lookups show.
    transaction.resetValue(LABEL);
    EXPECT_EQ(labelCalls, 0);
    EXPECT_FALSE(transaction.hasValueResult(LABEL));

    // A reload with the same result announces nothing.
    EXPECT_FALSE(transaction.getValue<std::string>(LABEL).has_value());
    // Reads NAME again at once, which is the second read. The getValue before it found NAME loaded
    // and did not touch the device.
    transaction.invalidateValue(model::NAME);
    EXPECT_EQ(device->getReadCount(TestModel::NAME_ADDRESS), 2);
    EXPECT_EQ(labelCalls, 0);

    setName("xyz");
    // This time the reload brings a different name, so LABEL is computed once and has a value
    // again.
    transaction.invalidateValue(model::NAME);
    EXPECT_EQ(labelCalls, 1);
    EXPECT_EQ(transaction.getValue<std::string>(LABEL)->getValue(), "n:xyz");
    // TOTAL depends on GAIN and FEATURE; neither OFFSET nor NAME may cause a call of its
    // conversion.
    EXPECT_TRUE(totalArguments.empty());
}

TEST_F(DerivedAdapters, EmptyConversionsUnloadAndRejectedValuesAreCachedAsErrors) {
    connect();
    const auto transaction = model->createPropertiesTransaction();
    ASSERT_EQ(transaction.getValue<std::string>(LABEL)->getValue(), "n:abc");

    // NAME is loaded with an empty text here, which is a valid result. The conversion answers it
    // with an empty result, and the old "n:abc" has to go.
    setName("");
    transaction.invalidateValue(model::NAME);
    EXPECT_FALSE(transaction.hasValueResult(LABEL));
    // SHOUT follows although its own source is LABEL: an unloaded label is passed on as an empty
    // result.
    EXPECT_FALSE(transaction.hasValueResult(SHOUT));

    // The validator judges the computed value; the error travels on to the next level.
    setName("toolongname");
    transaction.invalidateValue(model::NAME);
    // The name has 11 characters and the label 13, above the limit of 8. The rejected label is
    // stored as an error and not dropped.
    EXPECT_EQ(text(*transaction.getValue<std::string>(LABEL)), "Invalid value! / label too long");
    EXPECT_EQ(text(*transaction.getValue<std::string>(SHOUT)), "Invalid value! / label too long");

    // A source error reaches the conversion, which passes it on unvalidated.
    device->failReadsAt(TestModel::NAME_ADDRESS, 5);
    transaction.invalidateValue(model::NAME);
    const auto failed = transaction.getValue<std::string>(LABEL);
    EXPECT_EQ(failed->getGeneralErrorMessage(), "Read error!");
    // Compares pointers, so the label carries the same info object as the failed NAME.
    EXPECT_EQ(failed->getSpecificInfo(), transaction.getValue<std::string>(model::NAME)->getSpecificInfo());
}

TEST_F(DerivedAdapters, TwoSourcesGiveTheConversionAnEmptyResultForTheOneNotLoaded) {
    // The connect reads GAIN but not FEATURE.
    connect();
    // One call during the connect, made when GAIN arrived. The conversion is not held back until
    // both sources are loaded, so it has to cope with an empty argument.
    ASSERT_EQ(totalArguments.size(), 1U);
    ASSERT_TRUE(totalArguments[0].first.has_value());
    EXPECT_EQ(totalArguments[0].first->getValue(), GAIN);
    EXPECT_FALSE(totalArguments[0].second.has_value());

    const auto transaction = model->createPropertiesTransaction();
    // The first call returned an empty result, so TOTAL has nothing stored yet.
    EXPECT_FALSE(transaction.hasValueResult(TOTAL));
    // Loads the missing FEATURE, whose arrival causes the second call, now with both arguments
    // present.
    EXPECT_DOUBLE_EQ(transaction.getValue<double>(TOTAL)->getValue(), GAIN + 8.0);
    EXPECT_EQ(totalArguments.size(), 2U);
    // GAIN was loaded by the connect and is not read again. The connect's own read is not in this
    // count.
    EXPECT_EQ(device->getReadCount(TestModel::GAIN_ADDRESS), 0);
}

TEST_F(DerivedAdapters, AnUnreadablePropertyIgnoresItsSourcesButStillRefreshesThem) {
    connect();
    const auto transaction = model->createPropertiesTransaction();
    ASSERT_EQ(transaction.getValue<std::string>(LABEL)->getValue(), "n:abc");
    // Making the property unreadable drops the value it had.
    label->setStatus(Status::INACTIVE, transaction.getValuesTransaction());
    EXPECT_FALSE(transaction.hasValueResult(LABEL));
    labelCalls = 0;

    setName("xyz");
    // The refresh is passed on to the source, so NAME is read a second time although the label
    // takes nothing from it.
    label->refreshValue(transaction.getValuesTransaction());
    EXPECT_EQ(device->getReadCount(TestModel::NAME_ADDRESS), 2);
    EXPECT_EQ(transaction.getValue<std::string>(model::NAME)->getValue(), "xyz");
    EXPECT_EQ(labelCalls, 0);
    EXPECT_FALSE(transaction.hasValueResult(LABEL));

    // Readable again, the value comes back with the next change of the source.
    label->setStatus(Status::READ_WRITE, transaction.getValuesTransaction());
    // The status change alone computes nothing, even though NAME is loaded with "xyz".
    EXPECT_FALSE(transaction.hasValueResult(LABEL));
    // The name has to differ from the cached "xyz", as a reload with the same result would not be
    // announced.
    setName("def");
    transaction.invalidateValue(model::NAME);
    EXPECT_EQ(transaction.getValue<std::string>(LABEL)->getValue(), "n:def");
}

TEST_F(DerivedAdapters, EveryWriteIsRefusedAndNothingChanges) {
    connect();
    struct Case {
        PropertyId id;
        std::string expected;
    };
    // The two ids are refused at different points: LABEL is writable by status and fails for being
    // derived, whereas SHOUT already fails on its read-only status.
    const std::vector<Case> cases{
        {LABEL, "Unable to write! / derived value cannot be written - property: TEST_DERIVED_LABEL"},
        {SHOUT, "Unable to write! / adapter in non-writable mode - property: TEST_DERIVED_SHOUT"},
    };
    // The inner block ends the transaction before the summary is looked at, since lastSummary() is
    // to describe that finished transaction.
    for (const auto& c : cases) {
        {
            const auto transaction = model->createPropertiesTransaction();
            // Loads the value first, so there is something a wrong write could change. "n:abc" and
            // "N:ABC" both have 5 characters.
            ASSERT_EQ(transaction.getValue<std::string>(c.id)->getValue().size(), 5U);
            const auto written = transaction.setValue<std::string>(c.id, "other");
            EXPECT_EQ(text(written), c.expected);
            EXPECT_EQ(written.getSpecificInfo(), nullptr);
            EXPECT_EQ(transaction.getValue<std::string>(LABEL)->getValue(), "n:abc");
            // A refused write is reported to the caller but not kept as the property's last write
            // result.
            EXPECT_EQ(text(transaction.getLastWriteResult(c.id)), "ok");
        }
        EXPECT_FALSE(lastSummary().valueWritten(c.id)) << c.id.getIdString();
        EXPECT_TRUE(lastSummary().getPropertiesLastWriteErrors().empty());
    }
    EXPECT_EQ(device->getWriteCount(), 0);
}

TEST_F(DerivedAdapters, SourcesComeAndGoWithTheirSubsidiaryIds) {
    const auto gain = model->getAdapter<unsigned int>(model::GAIN);
    const auto feature = model->getAdapter<unsigned int>(model::FEATURE);
    const auto serial = model->getAdapter<unsigned int>(model::SERIAL);
    // Constructing the adapter already enters LOOSE with each source. Registration with the model
    // below gives the value a store.
    auto sum = std::make_shared<SumOfSources>(LOOSE, fixed(Status::READ_ONLY), model->getPropertyValues(),
                                              SumOfSources::SourceAdapters{gain, feature});
    model->addValueAdapter(std::make_shared<core::PropertyValue<double>>(LOOSE, nullptr), sum);
    EXPECT_TRUE(feature->getSubsidiaryAdaptersPropertyIds().contains(LOOSE));
    connect();
    const auto transaction = model->createPropertiesTransaction();
    EXPECT_DOUBLE_EQ(transaction.getValue<double>(LOOSE)->getValue(), GAIN + 8.0);

    // Not a source: nothing changes.
    sum->removeSourceAdapter(serial);
    EXPECT_EQ(sum->getSourcePropertyIds(), (std::set<PropertyId>{model::GAIN, model::FEATURE}));

    sum->removeSourceAdapter(feature);
    EXPECT_EQ(sum->getSourcePropertyIds(), (std::set<PropertyId>{model::GAIN}));
    EXPECT_FALSE(feature->getSubsidiaryAdaptersPropertyIds().contains(LOOSE));
    ASSERT_EQ(text(transaction.setValue<unsigned int>(model::FEATURE, 100)), "ok");
    // The sum neither follows the new FEATURE of 100 nor was it recomputed by the removal, so it
    // still shows GAIN + 8.
    EXPECT_DOUBLE_EQ(transaction.getValue<double>(LOOSE)->getValue(), GAIN + 8.0);
    ASSERT_EQ(text(transaction.setValue<unsigned int>(model::GAIN, 1)), "ok");
    // The next change of GAIN recomputes from the remaining source: 1, and not 1 + 100.
    EXPECT_DOUBLE_EQ(transaction.getValue<double>(LOOSE)->getValue(), 1.0);
}

TEST_F(DerivedAdapters, AReadOverTheSourcesEndsAtTheFirstThatFailsOnceTheLinkIsLost) {
    // GAIN and SERIAL are loaded by the connect; FEATURE is not, and its read fails with no response.
    const auto gain = model->getAdapter<unsigned int>(model::GAIN);
    const auto feature = model->getAdapter<unsigned int>(model::FEATURE);
    const auto serial = model->getAdapter<unsigned int>(model::SERIAL);
    // The order matters: FEATURE, which fails, stands between a loaded GAIN and SERIAL, so the
    // reads of SERIAL show whether the run went on after the failure.
    auto sum = std::make_shared<SumOfSources>(LOOSE, fixed(Status::READ_ONLY), model->getPropertyValues(),
                                              SumOfSources::SourceAdapters{gain, feature, serial});
    model->addValueAdapter(std::make_shared<core::PropertyValue<double>>(LOOSE, nullptr), sum);
    struct Case {
        std::string what;
        bool lostBefore;  // lost by an earlier access of the transaction
        bool lostByRead;  // lost by FEATURE's failed read
        bool refresh;     // through refreshValue, which reads every source, instead of getValue
        int serialReads;
    };
    const std::vector<Case> cases{
        {"a failed read on a link that holds", false, false, false, 1},
        {"a read that loses the link", false, true, false, 0},
        {"a loaded source on a lost link, then a failed read", true, false, false, 0},
        {"a refresh whose second read loses the link", false, true, true, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The cases share one model, so the loss left by the case before has to be undone before
        // connecting again.
        model->connectionLost = false;
        connect();
        device->failReadsAt(TestModel::FEATURE_ADDRESS, 1);
        // Set after the connect. It marks the link as lost during FEATURE's transfer, so GAIN
        // before it still meets a working link.
        device->setTransferHook([&](FakeDeviceInterface::Transfer, unsigned int address, std::size_t) {
            if (address == TestModel::FEATURE_ADDRESS && c.lostByRead) {
                model->connectionLost = true;
            }
        });
        const auto transaction = model->createPropertiesTransaction();
        // The connect loaded SERIAL; unloading it means that reaching it costs a read which can be
        // counted.
        transaction.resetValue(model::SERIAL);
        model->connectionLost = c.lostBefore;
        OptionalResult<double> result;
        if (c.refresh) {
            transaction.refreshValue(LOOSE);
            // Asks the underlying values, which gives what is stored without starting another
            // read.
            result = transaction.getValuesTransaction().getValue<double>(LOOSE);
        } else {
            result = transaction.getValue<double>(LOOSE);
        }
        // A refresh reads GAIN although it is loaded, while getValue leaves a loaded source alone.
        EXPECT_EQ(device->getReadCount(TestModel::GAIN_ADDRESS), c.refresh ? 1 : 0);
        EXPECT_EQ(device->getReadCount(TestModel::FEATURE_ADDRESS), 1);
        // SERIAL is read in the first case alone, where the link holds after FEATURE's failure. In
        // the other three the run stops at FEATURE.
        EXPECT_EQ(device->getReadCount(TestModel::SERIAL_ADDRESS), c.serialReads);
        const auto failed = transaction.getValuesTransaction().getValue<unsigned int>(model::FEATURE);
        ASSERT_TRUE(failed.has_value());
        // The source's error is handed out by getValue on a lost link. After a refresh the store
        // is looked at instead, and it is empty because the sum is.
        if (model->connectionLost && !c.refresh) {
            // The sum leaves a failed source unloaded; the read gives the source's error instead.
            ASSERT_TRUE(result.has_value());
            EXPECT_EQ(text(*result), text(*failed));
            EXPECT_EQ(result->getSpecificInfo(), failed->getSpecificInfo());
        } else {
            EXPECT_FALSE(result.has_value());
        }
        // The hook refers to this round's case, so it must be gone before the next round; the
        // failure is cleared so that the next connect can read normally.
        device->setTransferHook(nullptr);
        device->clearFailures();
    }
}

TEST_F(DerivedAdapters, DestroyingAnAdapterRemovesItsSubsidiaryIds) {
    const auto name = model->getAdapter<std::string>(model::NAME);
    const PropertyId transient = PropertyId::getOrCreatePropertyId("TEST_DERIVED_TRANSIENT", "", false);
    // Never added to the model, so this pointer is its only owner and the reset below destroys it.
    auto adapter = std::make_shared<Label>(
        transient, fixed(Status::READ_ONLY), model->getPropertyValues(), name,
        [](const OptionalResult<std::string>& source, const Transaction&) { return source; });
    // Construction alone creates the link at the source; no registration is needed for it.
    EXPECT_TRUE(name->getSubsidiaryAdaptersPropertyIds().contains(transient));
    adapter.reset();
    EXPECT_FALSE(name->getSubsidiaryAdaptersPropertyIds().contains(transient));

    // The store no longer calls the destroyed adapter.
    connect();
    const auto transaction = model->createPropertiesTransaction();
    // Loading NAME is a change that the adapter would have been told about, so this read would
    // reach it if its connection to the store had outlived it.
    EXPECT_EQ(transaction.getValue<std::string>(model::NAME)->getValue(), "abc");
}

} // namespace
