/*
 * Walks a test model through connecting, reading, writing and disconnecting, and after each step
 * compares the merged transaction summaries with the ids expected to change. The steps build on
 * each other: cached values and device words left by one step decide what the next one reports.
 * Two further tests cover the second device type, a failed connect, a status constraint and a
 * required version.
 */
#include "core/properties/modeltesthelpers.h"
#include "properties/taskmanagerqueued.h"
#include "support/threadgate.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

namespace ZAST_UNITY_ID {

using namespace modeltest;
using Ids = std::set<PropertyId>;

// Write errors must be empty in each step, so a refused write cannot go unnoticed. The checks do
// not abort, so one run shows each mismatch of a step under its label.
void expectChanges(const core::TransactionChanges& changes, const Ids& status, const Ids& values, const Ids& written,
                   bool connection, const std::string& step) {
    EXPECT_EQ(changes.getPropertiesStatusChanged(), status) << step;
    EXPECT_EQ(changes.getPropertiesValueChanged(), values) << step;
    EXPECT_EQ(changes.getPropertiesValueWritten(), written) << step;
    EXPECT_TRUE(changes.getPropertiesLastWriteErrors().empty()) << step;
    EXPECT_EQ(changes.connectionChanged(), connection) << step;
}

// The scenario under both task managers: in mode 1 reads and writes outside the connection transactions run
// on worker threads, and their results come in summaries of their own.
class ModelScenario : public ModelTest, public ::testing::WithParamInterface<core::Properties::Mode> {
protected:
    void SetUp() override {
        ModelTest::SetUp();
        model = TestModel::createInstance(device, GetParam());
    }

    // Once no queued task is left, what the summaries recorded since the last step changed together.
    core::TransactionChanges stepChanges() {
        // A summary still to come from a worker would be missed here and turn up in the next step.
        // With a manager of another type the cast gives null and the summaries are copied at once.
        if (auto* queued = dynamic_cast<core::TaskManagerQueued*>(model->getTaskManager())) {
            EXPECT_TRUE(testsupport::waitUntil([queued] { return queued->getTaskCount() == std::make_pair(0UL, 0UL); }));
        }
        Ids status;
        Ids values;
        Ids written;
        std::map<PropertyId, VoidResult> errors;
        bool connection = false;
        const auto summaries = model->copySummaries();
        for (std::size_t index = m_seen; index < summaries.size(); ++index) {
            const auto& changes = summaries[index];
            status.insert(changes.getPropertiesStatusChanged().begin(), changes.getPropertiesStatusChanged().end());
            values.insert(changes.getPropertiesValueChanged().begin(), changes.getPropertiesValueChanged().end());
            written.insert(changes.getPropertiesValueWritten().begin(), changes.getPropertiesValueWritten().end());
            errors.insert(changes.getPropertiesLastWriteErrors().begin(), changes.getPropertiesLastWriteErrors().end());
            connection = connection || changes.connectionChanged();
        }
        m_seen = summaries.size();
        return core::TransactionChanges(status, values, written, errors, connection);
    }

    // A failed assertion leaves only this helper; the calling test goes on with its next line.
    void load(const Ids& ids) {
        ASSERT_EQ(text(model->tryLoadProperties(ids, testsupport::HANG_GUARD)), "ok");
    }

private:
    // Index of the first summary not yet merged. It relies on the model appending to its list and
    // keeping the older entries.
    std::size_t m_seen = 0;
};

INSTANTIATE_TEST_SUITE_P(Modes, ModelScenario, ::testing::Values(0U, 1U));

TEST_P(ModelScenario, ConnectReadWriteConfirmRawWriteDisconnect) {
    Ids typeOne;
    for (const auto& [id, adapter] : model->getPropertyAdapters()) {
        typeOne.insert(id);
    }
    typeOne.erase(model::EXTRA);
    // Skips whatever was recorded before, so that the connect step sees its own summaries alone.
    stepChanges();

    // Connect: the identifier decides the type; the after-connect reads load SERIAL and GAIN, and GAIN's
    // constraint source with them.
    ASSERT_EQ(text(model->connect()), "ok");
    EXPECT_EQ(model->getDeviceType(), TestModel::TYPE_ONE);
    expectChanges(stepChanges(), typeOne, {model::GAIN, model::SERIAL, model::LOCK}, {}, true, "connect");
    // One read for the identifier and one each for SERIAL, GAIN and LOCK.
    EXPECT_EQ(device->getReadCount(), 4);

    load({model::EXPOSURE, model::SERIAL});
    {
        const auto transaction = model->createPropertiesTransaction();
        EXPECT_EQ(transaction.getValue<double>(model::EXPOSURE)->getValue(), EXPOSURE);
        EXPECT_EQ(transaction.getValue<unsigned int>(model::SERIAL)->getValue(), SERIAL);
    }
    // SERIAL was loaded by the connect already, so asking for it again changes nothing and
    // EXPOSURE stands alone.
    expectChanges(stepChanges(), {}, {model::EXPOSURE}, {}, false, "read");

    {
        const auto transaction = model->createPropertiesTransaction();
        EXPECT_EQ(text(transaction.setValue(model::GAIN, 43U)), "ok");
    }
    expectChanges(stepChanges(), {}, {model::GAIN}, {model::GAIN}, false, "write");
    // In mode 1 the write may still be queued when its transaction ends, so the device word is
    // checked after stepChanges has waited.
    EXPECT_EQ(device->getWord<unsigned int>(TestModel::GAIN_ADDRESS), 43U);

    {
        const auto exclusive = model->createConnectionExclusiveTransaction(false);
        EXPECT_EQ(text(exclusive.setValueAndConfirm(model::OFFSET, 7)), "ok");
    }
    expectChanges(stepChanges(), {}, {model::OFFSET}, {model::OFFSET}, false, "confirmed write");
    EXPECT_EQ(device->getWord<int>(TestModel::OFFSET_ADDRESS), 7);

    {
        const auto exclusive = model->createConnectionExclusiveTransaction(false);
        EXPECT_EQ(text(exclusive.writeData<unsigned int>(std::vector<unsigned int>{44}, TestModel::GAIN_ADDRESS)),
                  "ok");
    }
    // The raw write covers GAIN's address but does not go through the property, so GAIN counts as
    // changed and not as written. The load below changes it once more, from no value to 44: the
    // cached 43 was dropped, not replaced.
    expectChanges(stepChanges(), {}, {model::GAIN}, {}, false, "raw write");
    load({model::GAIN});
    {
        const auto transaction = model->createPropertiesTransaction();
        EXPECT_EQ(transaction.getValue<unsigned int>(model::GAIN)->getValue(), 44U);
    }
    expectChanges(stepChanges(), {}, {model::GAIN}, {}, false, "read after the raw write");

    model->disconnect();
    EXPECT_EQ(model->getDeviceType(), std::nullopt);
    // The value set names the properties holding a value by now: three from the connect, EXPOSURE
    // from the load and OFFSET from the confirmed write.
    expectChanges(stepChanges(), typeOne,
                  {model::GAIN, model::SERIAL, model::LOCK, model::EXPOSURE, model::OFFSET}, {}, true, "disconnect");
    const auto transaction = model->createPropertiesTransaction();
    EXPECT_FALSE(transaction.getValue<unsigned int>(model::GAIN)->isOk());
}

using ModelChecks = ModelTest;

TEST_F(ModelChecks, TheSecondTypeHasItsOwnPropertyAndAnUnknownIdentifierConnectsNothing) {
    connect(TestModel::IDENTIFIER_TWO);
    device->setWord<unsigned int>(TestModel::EXTRA_ADDRESS, 5);
    {
        const auto transaction = model->createPropertiesTransaction();
        // The word was set after connecting and nothing loaded it explicitly, so getValue itself
        // has to bring in the 5.
        EXPECT_EQ(transaction.getValue<unsigned int>(model::EXTRA)->getValue(), 5U);
    }
    device->setWord<unsigned int>(TestModel::IDENTIFIER_ADDRESS, 0x1234);
    // 0x1234 is 4660 in decimal. The model was connected as the second type before, so the failed
    // attempt also clears that type and reports a connection change.
    EXPECT_EQ(text(model->connect()), "Connect failed. / unknown identifier 4660");
    EXPECT_EQ(model->getDeviceType(), std::nullopt);
    EXPECT_TRUE(lastSummary().connectionChanged());
}

TEST_F(ModelChecks, TheStatusConstraintAndTheVersionedId) {
    connect();
    const auto transaction = model->createPropertiesTransaction();
    EXPECT_TRUE(transaction.isPropertyWritable(model::GAIN));
    EXPECT_EQ(text(transaction.setValue(model::LOCK, true)), "ok");
    // The new LOCK value takes effect within the same transaction: GAIN stays readable, but the
    // write below is refused.
    EXPECT_FALSE(transaction.isPropertyWritable(model::GAIN));
    EXPECT_TRUE(transaction.isPropertyReadable(model::GAIN));
    EXPECT_EQ(text(transaction.setValue(model::GAIN, 1U)),
              "Unable to write! / adapter in non-writable mode - property: TEST_MODEL_GAIN");
    EXPECT_EQ(transaction.getPropertyRequiredVersion(model::FEATURE), core::Version(1, 2, 0));
    EXPECT_FALSE(model->isVersionedPropertyAllowed(model::FEATURE, core::Version(1, 1, 9)));
}

} // namespace
