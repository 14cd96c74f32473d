// The device-backed adapter base, through the simple kind over the fake device.

#include "core/properties/deviceadaptertesthelpers.h"

#include "support/stubvalidator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace ZAST_UNITY_ID {

using namespace deviceadaptertest;
using core::RankedValidationResult;
using core::connection::getDeviceInfoCode;
using Simple = core::PropertyAdapterValueDeviceSimple<unsigned int>;

// The word SetUp puts at the fixture's address. Writing 7 again is skipped once the adapter has
// loaded it, but not before; with a transform that adds 1 it is cached as 8.
constexpr unsigned int STORED = 7;

// Fixture for one word property at one device address. The tests drive it by status changes,
// writes, touches and refreshes, and then look at four places: the device's access counts, the
// cached value, the last write result and the messages gathered in finished. GoogleTest builds a
// new fixture for each test, so counts and messages do not carry over.
class DeviceAdapterBase : public DeviceAdapterTest {
protected:
    void SetUp() override {
        // The base set-up has to come first, as the next line already uses device.
        DeviceAdapterTest::SetUp();
        device->setWord<unsigned int>(address, STORED);
    }

    // A transform that counts its calls and adds the offset.
    Simple::Transform countingTransform(unsigned int offset) {
        // The offset is copied because the lambda outlives this call; this is captured so that the
        // count lands in the fixture.
        return [this, offset](const unsigned int& value, const Transaction&) {
            ++transformCalls;
            return value + offset;
        };
    }

    // The property name is built from the address, so two adapters made here in one test get the
    // same name. A test that needs a second one removes the first from the model before it calls
    // this again.
    std::shared_ptr<Simple> addAdapter(const Simple::Transform& transform = nullptr,
                                       const core::PropertyValue<unsigned int>::Validator& validator = nullptr) {
        auto adapter = addWordAdapter<unsigned int>("BASE_" + std::to_string(address), address, transform, validator);
        finished.connectTo(*adapter);
        return adapter;
    }

    // The value is loaded once; counts start from zero afterwards.
    void load(Simple& adapter) {
        // The loading read runs the transform too, so both the device counts and transformCalls
        // are reset after it. A later expectation of one call then means one call by the step
        // under test.
        touch(adapter);
        device->resetCounts();
        transformCalls = 0;
    }

    int reads() const { return device->getReadCount(address); }
    int writes() const { return device->getWriteCount(address); }

    // Taken when the fixture is constructed, before SetUp runs, so SetUp can already store a word
    // there.
    const std::uint32_t address = nextAddress();
    int transformCalls = 0;
    WriteFinished finished;
};

// The refusal comes back from setValue itself, unlike a failed device write, which is reported
// later through the last write result. The transform count of zero shows that the status is
// checked first.
TEST_F(DeviceAdapterBase, ANonWritablePropertyRefusesBeforeTheTransform) {
    auto adapter = addAdapter(countingTransform(1));
    for (const auto status : {Status::INACTIVE, Status::READ_ONLY}) {
        setStatus(*adapter, status);
        const auto result = setValue(*adapter, 5);
        EXPECT_EQ(text(result), "Unable to write! / adapter in non-writable mode - property: "
                                    + adapter->getPropertyId().getIdString());
        EXPECT_EQ(result.getSpecificInfo(), nullptr);
    }
    EXPECT_EQ(transformCalls, 0);
    EXPECT_EQ(device->getWriteCount() + device->getReadCount(), 0);
    EXPECT_TRUE(finished.messages.empty());
}

// Two checks run on the transformed value: the adapter's own validator and the dependency rule in
// the model. A refusal by either is returned from setValue and leaves the device unwritten.
TEST_F(DeviceAdapterBase, ValidationOfTheTransformedValueDecidesWhetherATaskIsMade) {
    // A local object, so the pointer comparison below shows that the very same info is handed
    // through, not an equal one.
    const core::connection::ResultDeviceInfo info{5};
    auto adapter = addAdapter(countingTransform(100), [&](const unsigned int& value) {
        // 105 is 5 + 100: the validator must be given the transformed value to reject this write.
        // If it saw the plain 5, the write would pass.
        return value == 105 ? core::VoidResult::createError("Invalid value!", "too big", &info)
                            : core::VoidResult::createOk();
    });
    auto rule = std::make_shared<testsupport::StubValidator>(std::set<PropertyId>{adapter->getPropertyId()},
                                                             model->getPropertyValues());
    model->addPropertyDependencyValidator(rule);

    const auto refused = setValue(*adapter, 5);
    EXPECT_EQ(text(refused), "Invalid value! / too big");
    EXPECT_EQ(refused.getSpecificInfo(), &info);

    // 6 becomes 106, which the validator accepts, so from here on the rule's answer alone decides.
    rule->whatIfAnswer = RankedValidationResult::createDataForValidationNotReady("limit not loaded");
    EXPECT_EQ(text(setValue(*adapter, 6)), "Data not ready! / limit not loaded");
    EXPECT_EQ(writes(), 0);

    // A warning lets the write through and is not returned.
    rule->whatIfAnswer = RankedValidationResult::createWarning("Unusual value!", "close to the limit");
    EXPECT_EQ(text(setValue(*adapter, 6)), "ok");
    EXPECT_EQ(writes(), 1);
    EXPECT_EQ(device->getWord<unsigned int>(address), 106U);
    // One call for each of the three setValue calls. The refused ones count as well, since the
    // transform has to run before validation, and the write that went through did not transform a
    // second time.
    EXPECT_EQ(transformCalls, 3);
}

TEST_F(DeviceAdapterBase, AValueEqualToTheCachedOneIsNotWrittenAndLeavesTheLastWriteResult) {
    auto adapter = addAdapter();
    load(*adapter);
    // An old write error stays as it was.
    device->failWritesAt(address, 2, 1);
    // The result is ok although the device write fails: setValue reports only whether the write
    // was accepted, and the device's error ends up in the last write result.
    ASSERT_EQ(text(setValue(*adapter, 9)), "ok");
    const auto error = adapter->getLastWriteResult();
    ASSERT_FALSE(error.isOk());
    ASSERT_EQ(cached(*adapter), valuetest::loaded(STORED)); // read back after the failure
    // Clears the traces of the failed write, so that the zero counts and the empty message list
    // below speak for the skipped write only.
    device->resetCounts();
    finished.messages.clear();

    // 7 equals the cached value, so no write, no read and no finished message follow. As no write
    // took place, the old error is not replaced by a success either.
    EXPECT_EQ(text(setValue(*adapter, STORED)), "ok");
    EXPECT_EQ(writes() + reads(), 0);
    EXPECT_TRUE(finished.messages.empty());
    EXPECT_EQ(adapter->getLastWriteResult(), error);
}

// The comparison with the cache is made after the transform. 75 / 10 gives 7, which is cached, so
// nothing is written; 80 / 10 gives 8 and is written.
TEST_F(DeviceAdapterBase, ATransformOntoTheCachedValueSkipsTheWrite) {
    auto adapter = addAdapter([](const unsigned int& value, const Transaction&) { return value / 10; });
    device->setWord<unsigned int>(address, 70); // read as 7
    load(*adapter);
    ASSERT_EQ(cached(*adapter), valuetest::loaded(7U));
    EXPECT_EQ(text(setValue(*adapter, 75)), "ok");
    EXPECT_EQ(writes(), 0);
    EXPECT_EQ(text(setValue(*adapter, 80)), "ok");
    EXPECT_EQ(writes(), 1);
}

// The skip compares with the cache, never with the device. With an empty cache the adapter cannot
// know that the device holds 7 already, and a cached error is not equal to any value.
TEST_F(DeviceAdapterBase, NothingCachedOrACachedErrorAlwaysWrites) {
    auto adapter = addAdapter();
    EXPECT_EQ(text(setValue(*adapter, STORED)), "ok"); // the camera holds it already
    EXPECT_EQ(writes(), 1);
    store(*adapter, valuetest::failed<unsigned int>("Read error!", "no answer", &core::connection::INFO_ACCESS_DENIED));
    EXPECT_EQ(text(setValue(*adapter, STORED)), "ok");
    EXPECT_EQ(writes(), 2);
}

TEST_F(DeviceAdapterBase, TheSkipUsesTheValueTypesOwnEquality) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double cached;
        double written;
        bool writes;
    };
    // 0.0 and -0.0 compare equal, so that write is skipped although the two differ in sign. NaN is
    // unequal even to itself, so it is written over a cached NaN.
    const std::vector<Case> cases{{1.5, 1.5, false}, {0.0, -0.0, false}, {nan, nan, true}, {1.5, 2.5, true}};
    auto adapter = addWordAdapter<double>("DOUBLE", nextAddress());
    for (const auto& [cachedValue, written, expectWrite] : cases) {
        // Puts the cached value in place directly, so a row does not depend on what the row before
        // it wrote.
        store(*adapter, valuetest::loaded(cachedValue));
        device->resetCounts();
        ASSERT_EQ(text(setValue(*adapter, written)), "ok");
        EXPECT_EQ(device->getWriteCount(), expectWrite ? 1 : 0) << cachedValue << " " << written;
    }
    // A NaN is written on every call.
    store(*adapter, valuetest::loaded(nan));
    device->resetCounts();
    setValue(*adapter, nan);
    // The first write has succeeded by now and the NaN is in the cache again, yet the second call
    // still writes, because the comparison fails once more.
    setValue(*adapter, nan);
    EXPECT_EQ(device->getWriteCount(), 2);

    using Words = std::vector<unsigned int>;
    Words written;
    auto words = add(std::make_shared<core::PropertyAdapterValueDeviceSimple<Words>>(
        deviceId("WORDS"), fixedStatus(), creator(), rangeOf(nextAddress(), 16), nullptr,
        [&](IDeviceInterface*, const Words& value) {
            written = value;
            return core::VoidResult::createOk();
        },
        nullptr));
    store(*words, valuetest::loaded(Words{1, 2}));
    setValue(*words, Words{1, 2});
    EXPECT_TRUE(written.empty());
    // Vector equality includes the length: {1, 2, 0} differs from the cached {1, 2} although the
    // first two words match.
    setValue(*words, Words{1, 2, 0});
    EXPECT_EQ(written, (Words{1, 2, 0}));
}

// 20 becomes 21 once, and that 21 is both written and cached. Transforming again on the way into
// the cache would give 22. After a success nothing is read back, and the finished message carries
// two empty texts.
TEST_F(DeviceAdapterBase, ASuccessfulWriteCachesTheValueAsSetValuePassedIt) {
    auto adapter = addAdapter(countingTransform(1));
    load(*adapter);
    EXPECT_EQ(text(setValue(*adapter, 20)), "ok");
    EXPECT_EQ(transformCalls, 1);
    EXPECT_EQ(device->getWord<unsigned int>(address), 21U);
    EXPECT_EQ(cached(*adapter), valuetest::loaded(21U));
    EXPECT_EQ(reads(), 0);
    EXPECT_EQ(text(adapter->getLastWriteResult()), "ok");
    EXPECT_EQ(finished.messages, (decltype(finished.messages){{"", ""}}));
}

// After a failed write the device is read once, and that read takes the normal path through
// transform and validator into the cache. The write error is kept apart from it, so even a failing
// read-back does not cover it.
TEST_F(DeviceAdapterBase, AFailedWriteReadsBackOnceAndKeepsTheWritersError) {
    const auto rejectBig = [](const unsigned int& value) {
        return value > 1000 ? core::VoidResult::createError("Invalid value!", "above 1000")
                            : core::VoidResult::createOk();
    };
    struct Case {
        const char* name;
        unsigned int deviceHolds;
        bool readBackFails;
        std::string kept;
    };
    // The third row's placeholder is filled with the address below. In the first row 4 + 10 gives
    // 14; in the second 995 + 10 gives 1005, which the validator rejects, so the cache holds an
    // error.
    const std::vector<Case> cases{
        {"read back", 4, false, "14"}, // transformed
        {"read back rejected", 995, false, "Invalid value! / above 1000"},
        {"read back failed", 4, true, "Read error! / scripted failure - address: {} size: 4"},
    };
    int round = 0;
    for (const auto& [name, deviceHolds, readBackFails, kept] : cases) {
        auto adapter = addAdapter(countingTransform(10), rejectBig);
        device->setWord<unsigned int>(address, deviceHolds);
        // The write fails with code 4 and the read-back with code 6, so the code tells which of
        // the two errors ended up where.
        device->failWritesAt(address, 4, 1);
        if (readBackFails) {
            device->failReadsAt(address, 6, 1);
        }
        finished.messages.clear();
        device->resetCounts();

        // The values become 60, 61 and 62 after the transform, all below the validator's limit, so
        // the write is accepted and reaches the failing device.
        ASSERT_EQ(text(setValue(*adapter, 50 + round++)), "ok") << name;
        EXPECT_EQ(reads(), 1) << name;
        const auto last = adapter->getLastWriteResult();
        EXPECT_EQ(last.getGeneralErrorMessage(), "Write error!") << name;
        EXPECT_EQ(getDeviceInfoCode(last.getSpecificInfo()), 4U) << name;
        EXPECT_EQ(finished.messages,
                  (decltype(finished.messages){{last.getGeneralErrorMessage(), last.getDetailErrorMessage()}}))
            << name;
        const auto value = cached(*adapter);
        ASSERT_TRUE(value.has_value()) << name;
        // Brings a value and an error into one string form, so that one table column can hold both
        // kinds of expectation.
        EXPECT_EQ(value->isOk() ? std::to_string(value->getValue()) : text(*value),
                  utils::format(kept, AddressRange::addressToHexString(address)))
            << name;
        if (readBackFails) {
            EXPECT_EQ(getDeviceInfoCode(value->getSpecificInfo()), 6U) << name;
        }
        // The next row adds an adapter with the same address and hence the same name, so this one
        // has to leave the model first.
        model->removeValueAdapter(adapter->getPropertyId());
    }
}

// The fifth constructor argument, the reader, is null, so there is nothing to read back with. The
// value that could not be written is not cached in its place.
TEST_F(DeviceAdapterBase, WithoutAReaderAFailedWriteReadsNothing) {
    auto adapter = add(std::make_shared<Simple>(
        deviceId("WRITE_ONLY_WORD"), fixedStatus(), creator(), rangeOf(address, 4), nullptr,
        [this](IDeviceInterface* dev, const unsigned int& value) { return writeWord(dev, address, value); }, nullptr));
    setStatus(*adapter, Status::WRITE_ONLY);
    device->failWritesAt(address, 2, 1);
    EXPECT_EQ(text(setValue(*adapter, 3)), "ok");
    EXPECT_EQ(device->getReadCount(), 0);
    EXPECT_EQ(adapter->getLastWriteResult().getGeneralErrorMessage(), "Write error!");
    EXPECT_FALSE(cached(*adapter).has_value());
}

// Reads pass through the same transform and validator as writes: 7 is cached as 8, while 8 on the
// device becomes 9 and is rejected. The rejection is stored as an error with the validator's info.
TEST_F(DeviceAdapterBase, AFinishedReadStoresTheValueAfterTransformAndValidator) {
    auto adapter = addAdapter(countingTransform(1), [](const unsigned int& value) {
        return value == 9
                   ? core::VoidResult::createError("Invalid value!", "nine", &core::connection::INFO_INVALID_DATA)
                   : core::VoidResult::createOk();
    });
    EXPECT_EQ(getValue(*adapter), valuetest::loaded(STORED + 1));

    device->setWord<unsigned int>(address, 8);
    // A value is already cached, so the changed word is only picked up by a forced read.
    refresh(*adapter);
    EXPECT_EQ(cached(*adapter),
              valuetest::failed<unsigned int>("Invalid value!", "nine", &core::connection::INFO_INVALID_DATA));

    device->failReadsAt(address, 1, 1);
    refresh(*adapter);
    const auto error = cached(*adapter);
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->getGeneralErrorMessage(), "Read error!");
    EXPECT_EQ(getDeviceInfoCode(error->getSpecificInfo()), 1U);
    // The error replaces the earlier content; no old value remains readable behind it.
    EXPECT_FALSE(error->hasValue());
}

TEST_F(DeviceAdapterBase, ATouchReloadsOnlyTheRetriedDeviceErrors) {
    auto adapter = addAdapter();
    for (std::uint32_t code = 0; code < 8; ++code) {
        // Fails one read only, which the refresh uses up. If the touch does read again it
        // succeeds, so an ok result in the cache proves the retry.
        device->failReadsAt(address, code, 1);
        refresh(*adapter);
        ASSERT_EQ(getDeviceInfoCode(cached(*adapter)->getSpecificInfo()), code);
        device->resetCounts();
        touch(*adapter);
        // These four codes lead to a new read on touch. For the others the error stays cached, and
        // a refresh is needed to get past it.
        const bool retried = code == 1 || code == 2 || code == 3 || code == 7;
        EXPECT_EQ(reads(), retried ? 1 : 0) << code;
        EXPECT_EQ(cached(*adapter)->isOk(), retried) << code;
    }
}

TEST_F(DeviceAdapterBase, WhileNotReadableNothingIsStoredButTheWriteIsStillRecorded) {
    auto adapter = addAdapter();
    setStatus(*adapter, Status::WRITE_ONLY);
    {
        // The block ends the transaction before the cache is looked at.
        const auto transaction = model->createPropertiesTransaction();
        adapter->updateValueAfterRead(ValueResult<unsigned int>(3U), transaction.getValuesTransaction());
    }
    EXPECT_FALSE(cached(*adapter).has_value());

    // This adapter has a reader, so unlike the one without a reader it does read back, even in
    // write-only mode. The status is applied when the result is stored, not when the read is
    // started.
    device->failWritesAt(address, 5, 1);
    EXPECT_EQ(text(setValue(*adapter, 4)), "ok");
    EXPECT_EQ(reads(), 1); // the read-back still runs; its result is dropped
    EXPECT_FALSE(cached(*adapter).has_value());
    EXPECT_EQ(getDeviceInfoCode(adapter->getLastWriteResult().getSpecificInfo()), 5U);
    ASSERT_EQ(finished.messages.size(), 1U);
    EXPECT_EQ(finished.messages[0].first, "Write error!");
}

TEST_F(DeviceAdapterBase, LosingWritabilityResetsAnOldWriteError) {
    struct Case {
        Status from;
        Status to;
        bool reset;
    };
    // The first two rows end in a status that cannot be written, which clears the error.
    // Write-only is still writable, so there the error stays.
    const std::vector<Case> cases{{Status::READ_WRITE, Status::READ_ONLY, true},
                                  {Status::READ_WRITE, Status::INACTIVE, true},
                                  {Status::READ_WRITE, Status::WRITE_ONLY, false}};
    auto adapter = addAdapter();
    for (const auto& [from, to, reset] : cases) {
        setStatus(*adapter, from);
        device->failWritesAt(address, 2, 1);
        // A value from 1000 up cannot equal the 7 on the device, so the write is not skipped and
        // its failure is recorded before the status changes.
        setValue(*adapter, 1000 + static_cast<unsigned int>(to));
        ASSERT_FALSE(adapter->getLastWriteResult().isOk());
        setStatus(*adapter, to);
        EXPECT_EQ(adapter->getLastWriteResult().isOk(), reset) << static_cast<int>(to);
    }
}

TEST_F(DeviceAdapterBase, RefreshReadsEvenWhenCachedAndNothingWhenUnreadable) {
    auto adapter = addAdapter();
    // Never loaded: it is not readable.
    const auto other = addWordAdapter<unsigned int>("BASE_OTHER", nextAddress());
    setStatus(*other, Status::WRITE_ONLY);
    // The rule depends on both properties, so judging this adapter's value takes the other one
    // too, which has no value yet.
    auto rule = std::make_shared<testsupport::StubValidator>(
        std::set<PropertyId>{adapter->getPropertyId(), other->getPropertyId()}, model->getPropertyValues());
    model->addPropertyDependencyValidator(rule);
    std::vector<unsigned long> requests;
    adapter->touchRequestSignal.connect([&](unsigned long index) { requests.push_back(index); });

    load(*adapter);
    // Loading may already have asked for the other property; the list is cleared so that only
    // requests made by the refresh are compared.
    requests.clear();
    refresh(*adapter);
    EXPECT_EQ(reads(), 1);
    // Besides reading its own value, the refresh asks for the property the rule still lacks.
    EXPECT_EQ(requests, std::vector<unsigned long>{other->getPropertyId().getInternalId()});

    // Once unreadable, the adapter neither reads nor asks for the property its rule depends on.
    setStatus(*adapter, Status::WRITE_ONLY);
    requests.clear();
    device->resetCounts();
    refresh(*adapter);
    EXPECT_EQ(reads(), 0);
    EXPECT_TRUE(requests.empty());
}

TEST_F(DeviceAdapterBase, TasksWithoutTheirFunctionHandOnAnErrorInsteadOfThrowing) {
    auto adapter = add(std::make_shared<Simple>(deviceId("NO_FUNCTIONS"), fixedStatus(), creator(), rangeOf(address, 4),
                                                nullptr, nullptr, nullptr));
    const auto id = adapter->getPropertyId().getIdString();
    refresh(*adapter);
    EXPECT_EQ(cached(*adapter),
              valuetest::failed<unsigned int>("Unable to read!", "adapter without reader - property: " + id));

    // The cache holds the read error, so the write is not skipped and the missing writer is
    // noticed. setValue still answers ok, since the write task was accepted.
    EXPECT_EQ(text(setValue(*adapter, 1)), "ok");
    EXPECT_EQ(text(adapter->getLastWriteResult()), "Unable to write! / adapter without writer - property: " + id);
    // With a readable status and no reader to read back with, the writer's error also takes the
    // place of the cached read error.
    EXPECT_EQ(cached(*adapter),
              valuetest::failed<unsigned int>("Unable to write!", "adapter without writer - property: " + id));
}

} // namespace
