/*
 * Exercises typed reads, writes and confirmed writes of properties on the test model, from a
 * transaction down to registers of a fake device. A test scripts the device, runs getValue(),
 * setValue() or setValueAndConfirm(), then compares the result's text with an exact string and the
 * read and write counts with the expected traffic. Those counts, together with the log and the
 * transaction summaries, show whether a result came from the cache, was refused early or reached
 * the device. TypedAccess tests call connect() themselves because some need the state before it,
 * while ConfirmedWrite connects in SetUp().
 */
#include "core/properties/modeltesthelpers.h"

#include "connection/resultdeviceinfo.h"
#include "core/properties/valuetesthelpers.h"
#include "support/testhub.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace ZAST_UNITY_ID {

using namespace modeltest;

// The refused id's own string follows this prefix, so a test with an equivalent id can tell which
// id was reported.
const std::string UNSUPPORTED = "Unsupported property! / Requested property id does not exist for current device: ";

class TypedAccess : public ModelTest {};

TEST_F(TypedAccess, ReadingGivesTheAdaptersResultAfterTheDirectRead) {
    connect();
    device->setWord<unsigned int>(TestModel::FEATURE_ADDRESS, 17);
    device->failReadsAt(TestModel::OFFSET_ADDRESS, 5);
    const auto transaction = model->createPropertiesTransaction();

    const auto feature = transaction.getValue<unsigned int>(model::FEATURE);
    ASSERT_TRUE(feature.has_value());
    EXPECT_EQ(feature->getValue(), 17U);
    // The two reads share one transaction, and the count of 1 below proves that the second did not
    // go back to the register.
    EXPECT_EQ(transaction.getValue<unsigned int>(model::FEATURE)->getValue(), 17U);
    EXPECT_EQ(device->getReadCount(TestModel::FEATURE_ADDRESS), 1); // the second came from the cache

    const auto offset = transaction.getValue<int>(model::OFFSET);
    // A failed read still fills the optional: the error is the loaded result. An empty optional
    // means that nothing was loaded, as in the EXPOSURE check below.
    ASSERT_TRUE(offset.has_value());
    EXPECT_EQ(text(*offset), "Read error! / scripted failure - address: 0x00000104 size: 4");
    EXPECT_EQ(offset->getSpecificInfo(), &core::connection::INFO_INVALID_DATA);

    // A model-independent id reads its one registered equivalent.
    EXPECT_EQ(transaction.getValue<unsigned int>(model::GAIN_ANY)->getValue(), GAIN);
    // Another value type is "not loaded" and reads nothing.
    EXPECT_FALSE(transaction.getValue<int>(model::EXPOSURE).has_value());
    // The type mismatch has to be noticed before the register is read, otherwise this count would
    // be 1.
    EXPECT_EQ(device->getReadCount(TestModel::EXPOSURE_ADDRESS), 0);
}

TEST_F(TypedAccess, UnknownOrInactiveIdsAreUnsupportedForReading) {
    const PropertyId unregistered = PropertyId::getOrCreatePropertyId("TEST_MODEL_UNREGISTERED", "", false);
    {
        // No device type yet: nothing is active.
        const auto transaction = model->createPropertiesTransaction();
        // GAIN is readable once connected, so only the missing device type can cause this refusal.
        const auto gain = transaction.getValue<unsigned int>(model::GAIN);
        ASSERT_TRUE(gain.has_value());
        EXPECT_EQ(text(*gain), UNSUPPORTED + "TEST_MODEL_GAIN");
    }
    connect();
    const auto transaction = model->createPropertiesTransaction();
    // The two ids fail for different reasons: the first has no adapter in the model, while EXTRA
    // has one that is inactive for the connected type. Callers see the same error for both.
    for (const PropertyId id : {unregistered, model::EXTRA}) {
        const auto result = transaction.getValue<unsigned int>(id);
        ASSERT_TRUE(result.has_value()) << id.getIdString();
        EXPECT_EQ(text(*result), UNSUPPORTED + id.getIdString());
        // Unlike the device read error above, which carries INFO_INVALID_DATA, an unsupported id
        // has no specific info.
        EXPECT_EQ(result->getSpecificInfo(), nullptr);
    }
    EXPECT_EQ(device->getReadCount(), 0);
}

TEST_F(TypedAccess, AnAmbiguousIdIsUnsupported) {
    const PropertyId any = valuetest::testId("TYPED_AMBIGUOUS");
    const PropertyId first = valuetest::testId("TYPED_AMBIGUOUS_1");
    const PropertyId second = valuetest::testId("TYPED_AMBIGUOUS_2");
    // Both other ids get an adapter in the hub, so the shared id has two candidates. With a single
    // registered candidate, as for GAIN_ANY, the read would be passed on to it.
    PropertyId::registerEquivalentPropertyIds({any, first, second});
    const auto hub = testsupport::TestHub::createInstance();
    hub->addTestProperty<int>(first)->setRepeatedRead(valuetest::loaded(1));
    hub->addTestProperty<int>(second)->setRepeatedRead(valuetest::loaded(2));
    hub->applyDeviceType(TestModel::TYPE_ONE);
    const auto transaction = hub->createPropertiesTransaction();
    // Naming one member of the group directly still works; just the shared id is ambiguous.
    EXPECT_EQ(transaction.getValue<int>(first)->getValue(), 1);
    EXPECT_EQ(text(*transaction.getValue<int>(any)), UNSUPPORTED + any.getIdString());
    // Writing resolves the id in the same way as reading, and the message names the requested id,
    // not one of the candidates.
    EXPECT_EQ(text(transaction.setValue<int>(any, 3)), UNSUPPORTED + any.getIdString());
}

TEST_F(TypedAccess, ReadingDuringAConnectionStateTransactionTestsTheRecordedType) {
    connect();
    const auto state = model->createConnectionStateTransactionData();
    const auto exclusive = state->createConnectionExclusiveTransaction();
    const auto& transaction = exclusive.getPropertiesTransaction();
    // The recorded type is still the connected one, for which EXTRA is inactive, so the read ends
    // in an error.
    EXPECT_EQ(text(*transaction.getValue<unsigned int>(model::EXTRA)), UNSUPPORTED + "TEST_MODEL_EXTRA");
    // Changing the recorded type is enough to turn the same read from an unsupported error into an
    // empty result, without leaving the transaction.
    state->setCurrentDeviceType(TestModel::TYPE_TWO);
    // Active for the recorded type; its status stays inactive until the transaction ends, so nothing is read.
    EXPECT_FALSE(transaction.getValue<unsigned int>(model::EXTRA).has_value());
    EXPECT_EQ(device->getReadCount(), 0);
}

TEST_F(TypedAccess, RefusedWritesReachNoDevice) {
    connect();
    // The callable takes the transaction as a parameter because the loop opens a new one for each
    // case. Generic lambdas let setValue() deduce the value type, which the type mismatch cases
    // depend on.
    struct Case {
        const char* name;
        std::function<VoidResult(const core::Properties::PropertiesTransaction&)> write;
        std::string expected;
    };
    // Each entry meets a different check. 1001 is just above the GAIN maximum of 1000, and 101 is
    // just above the high limit of 100. Writing the int 5 to GAIN fails on its type although the
    // number itself is in range, and through GAIN_ANY the message names the resolved
    // TEST_MODEL_GAIN.
    const std::vector<Case> cases{
        {"read-only", [](const auto& t) { return t.setValue(model::TEMPERATURE, 1.0); },
         "Unable to write! / adapter in non-writable mode - property: TEST_MODEL_TEMPERATURE"},
        {"inactive: the adapter refuses",
         [](const auto& t) { return t.setValue(model::EXTRA, 1U); },
         "Unable to write! / adapter in non-writable mode - property: TEST_MODEL_EXTRA"},
        {"range", [](const auto& t) { return t.setValue(model::GAIN, 1001U); },
         "Value out of range! / value: 1001 min: 0 max: 1000"},
        {"item set", [](const auto& t) { return t.setValue(model::BAUDRATE, core::Baudrate::Item::B_9600); },
         "Value is not valid for this property! / value: 0"},
        {"rule", [](const auto& t) { return t.setValue(model::LIMIT_LOW, 101); },
         "Invalid limits! / low: 101 above high: 100"},
        {"unregistered",
         [](const auto& t) {
             // The name is the one used in the reading test above. Creating an id does not give
             // the model an adapter for it.
             return t.setValue(PropertyId::getOrCreatePropertyId("TEST_MODEL_UNREGISTERED", "", false), 1U);
         },
         UNSUPPORTED + "TEST_MODEL_UNREGISTERED"},
        {"value type", [](const auto& t) { return t.setValue(model::GAIN, 5); },
         "Unable to write! / value type mismatch - property: TEST_MODEL_GAIN"},
        {"value type through an equivalent id", [](const auto& t) { return t.setValue(model::GAIN_ANY, 5.0); },
         "Unable to write! / value type mismatch - property: TEST_MODEL_GAIN"},
    };
    for (const auto& [name, write, expected] : cases) {
        const auto transaction = model->createPropertiesTransaction();
        // The rule case compares with LIMIT_HIGH, whose 100 appears in its expected text. The
        // final check counts writes only, so a read caused here would not disturb it.
        transaction.touch(model::LIMIT_HIGH);
        const auto result = write(transaction);
        EXPECT_EQ(text(result), expected) << name;
        EXPECT_EQ(result.getSpecificInfo(), nullptr) << name;
    }
    // Checked once after the loop, so a single write from any of the cases makes it fail.
    EXPECT_EQ(device->getWriteCount(), 0);
}

TEST_F(TypedAccess, AWriteRunsItsTaskAndAnEqualValueIsSkipped) {
    connect();
    setPropertiesLogLevel(logging::severityLevel::DEBUG);
    // Discards what connect() logged; otherwise the check for an empty log below would see those
    // lines.
    log.takeLines();
    const auto finished = model->summaries.size();
    {
        // The inner scope ends the transaction, and its summary is counted only after that.
        const auto transaction = model->createPropertiesTransaction();
        EXPECT_EQ(text(transaction.setValue(model::GAIN, GAIN)), "ok");
    }
    EXPECT_EQ(device->getWriteCount(), 0);
    // Running a task logs a line at INFO, which the DEBUG level lets through. An empty log
    // therefore rules out a read task as well as a write task.
    EXPECT_TRUE(log.takeLines().empty());
    ASSERT_EQ(model->summaries.size(), finished + 1);
    EXPECT_TRUE(lastSummary().isEmpty());
    {
        const auto transaction = model->createPropertiesTransaction();
        EXPECT_EQ(text(transaction.setValue(model::GAIN, 43U)), "ok");
        // The new value is already visible inside the transaction that wrote it.
        EXPECT_EQ(transaction.getValue<unsigned int>(model::GAIN)->getValue(), 43U);
    }
    EXPECT_EQ(device->getWriteCount(TestModel::GAIN_ADDRESS), 1);
    EXPECT_EQ(device->getWord<unsigned int>(TestModel::GAIN_ADDRESS), 43U);
    EXPECT_TRUE(lastSummary().valueWritten(model::GAIN));
    const auto lines = log.takeChannelLines(logging::CORE_PROPERTIES_CHANNEL_NAME);
    ASSERT_EQ(lines.size(), 1U);
    // The range includes its last byte: a four-byte register at 0x100 ends at 0x103.
    EXPECT_EQ(lines[0], "INFO] run task WRITE_PROPERTY [0x00000100 - 0x00000103] ");
}

class ConfirmedWrite : public ModelTest {
protected:
    void SetUp() override {
        ModelTest::SetUp();
        connect();
    }

    // Each call opens and closes its own exclusive transaction, so a test can open an ordinary one
    // afterwards to look at the cache. T is deduced from the argument, so 43U and 7 reach the
    // property as different types.
    template <typename T>
    VoidResult confirm(PropertyId id, const T& value) {
        const auto exclusive = model->createConnectionExclusiveTransaction(false);
        return exclusive.setValueAndConfirm(id, value);
    }

    static constexpr auto FAILED =
        "setValueAndConfirm verification failed / Timeout waiting for register value to be updated.";
};

TEST_F(ConfirmedWrite, ARefusedWriteIsReturnedWithoutReadingBack) {
    EXPECT_EQ(text(confirm(model::GAIN, 1001U)), "Value out of range! / value: 1001 min: 0 max: 1000");
    EXPECT_EQ(text(confirm(model::GAIN, 7)), "Unable to write! / value type mismatch - property: TEST_MODEL_GAIN");
    // Zero reads show that a refusal returns before the confirmation loop starts.
    EXPECT_EQ(device->getReadCount(), 0);
    EXPECT_EQ(device->getWriteCount(), 0);
}

TEST_F(ConfirmedWrite, AStoredValueConfirmsAtTheFirstReadBack) {
    EXPECT_EQ(text(confirm(model::GAIN, 43U)), "ok");
    EXPECT_EQ(device->getWriteCount(TestModel::GAIN_ADDRESS), 1);
    // One read is enough when the first value read back equals the written one.
    EXPECT_EQ(device->getReadCount(TestModel::GAIN_ADDRESS), 1);
}

TEST_F(ConfirmedWrite, ReadErrorsDoNotEndTheLoop) {
    device->failReadsAt(TestModel::GAIN_ADDRESS, 1, 2);
    EXPECT_EQ(text(confirm(model::GAIN, 43U)), "ok");
    // Two scripted failures and then the matching read make three. A read error counts as not
    // confirmed yet, not as the final result.
    EXPECT_EQ(device->getReadCount(TestModel::GAIN_ADDRESS), 3);
}

TEST_F(ConfirmedWrite, ACameraThatStoresAnotherValueNeverConfirms) {
    // Stores gains rounded down to tens.
    device->setWriteTransform([](unsigned int address, FakeDeviceInterface::Bytes& bytes) {
        // The transform sees writes to other registers too, which have to pass unchanged.
        if (address == TestModel::GAIN_ADDRESS) {
            unsigned int value;
            std::memcpy(&value, bytes.data(), sizeof value);
            // 43 becomes 43 - 3 = 40, while 40 stays 40 and can therefore be confirmed.
            value -= value % 10;
            std::memcpy(bytes.data(), &value, sizeof value);
        }
    });
    EXPECT_EQ(text(confirm(model::GAIN, 40U)), "ok");
    // Clears the read that confirmed 40, so that the count below belongs to the failing call
    // alone.
    device->resetCounts();
    EXPECT_EQ(text(confirm(model::GAIN, 43U)), FAILED);
    EXPECT_GT(device->getReadCount(TestModel::GAIN_ADDRESS), 1); // read again until the deadline
    // A failed confirmation does not undo the write: the device keeps the rounded 40.
    EXPECT_EQ(device->getWord<unsigned int>(TestModel::GAIN_ADDRESS), 40U);
}

TEST_F(ConfirmedWrite, AWriteThatFailedOnTheDeviceIsReturnedWithoutReadingBack) {
    device->failWritesAt(TestModel::GAIN_ADDRESS, 2);
    const std::string failed = "Write error! / scripted failure - address: 0x00000100 size: 4";
    EXPECT_EQ(text(confirm(model::GAIN, 43U)), failed);
    // Only the write task's own read-back after a failure.
    EXPECT_EQ(device->getReadCount(TestModel::GAIN_ADDRESS), 1);
    unsigned int kept = 0;
    {
        const auto transaction = model->createPropertiesTransaction();
        // The write error outlives the exclusive transaction that caused it and can be queried
        // from a later one.
        EXPECT_EQ(text(transaction.getLastWriteResult(model::GAIN)), failed);
        const auto cached = transaction.getValue<unsigned int>(model::GAIN);
        // The failed write still leaves a usable value in the cache. Writing exactly that value is
        // what makes the next write unnecessary.
        ASSERT_TRUE(cached && cached->isOk() && cached->hasValue());
        kept = cached->getValue();
    }

    // A later write the cached value makes unnecessary is confirmed, whatever the earlier one gave.
    device->resetCounts();
    EXPECT_EQ(text(confirm(model::GAIN, kept)), "ok");
    EXPECT_EQ(device->getWriteCount(TestModel::GAIN_ADDRESS), 0);
}

TEST_F(ConfirmedWrite, DoublesConfirmOnlyWhenExactlyEqual) {
    struct Case {
        const char* name;
        double written;
        double stored;
        bool confirms;
    };
    // The second case stores the next representable double above 0.3, so any tolerance in the
    // comparison would wrongly confirm it. NaN is stored just as written but never equals itself.
    const std::vector<Case> cases{
        {"exact", 0.1, 0.1, true},
        {"one step off", 0.3, std::nextafter(0.3, 1.0), false},
        {"NaN", std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::quiet_NaN(), false},
    };
    for (const auto& [name, written, stored, confirms] : cases) {
        // Whatever is written, the register receives the case's stored value. Each iteration
        // replaces the previous transform.
        device->setWriteTransform([stored](unsigned int, FakeDeviceInterface::Bytes& bytes) {
            std::memcpy(bytes.data(), &stored, sizeof stored);
        });
        // A case that does not confirm runs until the timeout, so every such entry added lengthens
        // the test.
        EXPECT_EQ(text(confirm(model::EXPOSURE, written)), confirms ? "ok" : FAILED) << name;
    }
}

} // namespace
