#include "core/properties/modeltesthelpers.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

using namespace modeltest;
using Ids = std::set<PropertyId>;

void expectSummary(const core::TransactionChanges& changes, const Ids& status, const Ids& values, const Ids& written,
                   bool connection, const std::string& step) {
    EXPECT_EQ(changes.getPropertiesStatusChanged(), status) << step;
    EXPECT_EQ(changes.getPropertiesValueChanged(), values) << step;
    EXPECT_EQ(changes.getPropertiesValueWritten(), written) << step;
    EXPECT_TRUE(changes.getPropertiesLastWriteErrors().empty()) << step;
    EXPECT_EQ(changes.connectionChanged(), connection) << step;
}

using ModelScenario = ModelTest;

TEST_F(ModelScenario, ConnectReadWriteConfirmRawWriteDisconnect) {
    Ids typeOne;
    for (const auto& [id, adapter] : model->getPropertyAdapters()) {
        typeOne.insert(id);
    }
    typeOne.erase(model::EXTRA);
    std::size_t seen = model->summaries.size();
    const auto nextSummary = [&]() -> const core::TransactionChanges& {
        EXPECT_EQ(model->summaries.size(), seen + 1);
        seen = model->summaries.size();
        return model->summaries.back();
    };

    // Connect: the identifier decides the type; the after-connect reads load SERIAL and GAIN, and GAIN's
    // constraint source with them.
    ASSERT_EQ(text(model->connect()), "ok");
    EXPECT_EQ(model->getDeviceType(), TestModel::TYPE_ONE);
    expectSummary(nextSummary(), typeOne, {model::GAIN, model::SERIAL, model::LOCK}, {}, true, "connect");
    EXPECT_EQ(device->getReadCount(), 4);

    {
        const auto transaction = model->createPropertiesTransaction();
        EXPECT_EQ(transaction.getValue<double>(model::EXPOSURE)->getValue(), EXPOSURE);
        EXPECT_EQ(transaction.getValue<unsigned int>(model::SERIAL)->getValue(), SERIAL);
    }
    expectSummary(nextSummary(), {}, {model::EXPOSURE}, {}, false, "read");

    {
        const auto transaction = model->createPropertiesTransaction();
        EXPECT_EQ(text(transaction.setValue(model::GAIN, 43U)), "ok");
    }
    expectSummary(nextSummary(), {}, {model::GAIN}, {model::GAIN}, false, "write");

    {
        const auto exclusive = model->createConnectionExclusiveTransaction(false);
        EXPECT_EQ(text(exclusive.setValueAndConfirm(model::OFFSET, 7)), "ok");
    }
    expectSummary(nextSummary(), {}, {model::OFFSET}, {model::OFFSET}, false, "confirmed write");
    EXPECT_EQ(device->getWord<int>(TestModel::OFFSET_ADDRESS), 7);

    {
        const auto exclusive = model->createConnectionExclusiveTransaction(false);
        EXPECT_EQ(text(exclusive.writeData<unsigned int>(std::vector<unsigned int>{44}, TestModel::GAIN_ADDRESS)),
                  "ok");
    }
    expectSummary(nextSummary(), {}, {model::GAIN}, {}, false, "raw write");
    {
        const auto transaction = model->createPropertiesTransaction();
        EXPECT_EQ(transaction.getValue<unsigned int>(model::GAIN)->getValue(), 44U);
    }
    expectSummary(nextSummary(), {}, {model::GAIN}, {}, false, "read after the raw write");

    model->disconnect();
    EXPECT_EQ(model->getDeviceType(), std::nullopt);
    expectSummary(nextSummary(), typeOne, {model::GAIN, model::SERIAL, model::LOCK, model::EXPOSURE, model::OFFSET},
                  {}, true, "disconnect");
    const auto transaction = model->createPropertiesTransaction();
    EXPECT_FALSE(transaction.getValue<unsigned int>(model::GAIN)->isOk());
}

TEST_F(ModelScenario, TheSecondTypeHasItsOwnPropertyAndAnUnknownIdentifierConnectsNothing) {
    connect(TestModel::IDENTIFIER_TWO);
    device->setWord<unsigned int>(TestModel::EXTRA_ADDRESS, 5);
    {
        const auto transaction = model->createPropertiesTransaction();
        EXPECT_EQ(transaction.getValue<unsigned int>(model::EXTRA)->getValue(), 5U);
    }
    device->setWord<unsigned int>(TestModel::IDENTIFIER_ADDRESS, 0x1234);
    EXPECT_EQ(text(model->connect()), "Connect failed. / unknown identifier 4660");
    EXPECT_EQ(model->getDeviceType(), std::nullopt);
    EXPECT_TRUE(lastSummary().connectionChanged());
}

TEST_F(ModelScenario, TheStatusConstraintAndTheVersionedId) {
    connect();
    const auto transaction = model->createPropertiesTransaction();
    EXPECT_TRUE(transaction.isPropertyWritable(model::GAIN));
    EXPECT_EQ(text(transaction.setValue(model::LOCK, true)), "ok");
    EXPECT_FALSE(transaction.isPropertyWritable(model::GAIN));
    EXPECT_TRUE(transaction.isPropertyReadable(model::GAIN));
    EXPECT_EQ(text(transaction.setValue(model::GAIN, 1U)),
              "Unable to write! / adapter in non-writable mode - property: TEST_MODEL_GAIN");
    EXPECT_EQ(transaction.getPropertyRequiredVersion(model::FEATURE), core::Version(1, 2, 0));
    EXPECT_FALSE(model->isVersionedPropertyAllowed(model::FEATURE, core::Version(1, 1, 9)));
}

} // namespace
