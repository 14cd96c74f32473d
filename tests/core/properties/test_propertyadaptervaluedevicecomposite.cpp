// The composite device adapter and its records, with the direct task manager.

#include "core/properties/deviceadaptertesthelpers.h"

#include "properties/propertyadapterarticlenumber.h"
#include "properties/propertyadaptervaluedevicecomposite.h"
#include "support/stubvalidator.h"

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ZAST_UNITY_ID {

using namespace deviceadaptertest;
using core::Conbright;
using core::ImageFlip;
using core::RankedValidationResult;
using Composite = core::PropertyAdapterValueDeviceComposite<Conbright, core::PropertyAdapterValueDeviceSimple>;

// Builds a record with two good members. Assigning a plain number to a member makes it an ok
// result.
Conbright conbright(unsigned int contrast, unsigned int brightness) {
    Conbright record;
    record.contrast = contrast;
    record.brightness = brightness;
    return record;
}

// "contrast/brightness", a member error as its general message.
std::string show(const ValueResult<Conbright>& result) {
    // A failed record is shown by its own error text. Otherwise each member is shown separately: a
    // default contrast with a failed brightness gives "0/Read error!".
    if (!result.isOk()) {
        return text(result);
    }
    const auto member = [](const ValueResult<unsigned int>& value) {
        return value.isOk() ? std::to_string(value.getValue()) : value.getGeneralErrorMessage();
    };
    return member(result.getValue().contrast) + "/" + member(result.getValue().brightness);
}

// Two member errors are equal only if they also point to the same info object. Two objects with
// the same code make the records differ.
TEST(CompositeRecords, CompareMemberByMemberWithTheSpecificInfoPointer) {
    // Carries the same code as INFO_NO_RESPONSE but is another object, which is what the fourth
    // row relies on.
    const core::connection::ResultDeviceInfo sameCode{1};
    const auto failed = [](const core::ResultSpecificInfo* info) {
        Conbright record;
        // Only brightness fails; contrast keeps its default 0. In the last row the two records
        // therefore differ in brightness alone.
        record.brightness = ValueResult<unsigned int>::createError("Read error!", "no answer", info);
        return record;
    };
    struct Case {
        const char* name;
        Conbright a;
        Conbright b;
        bool equal;
    };
    const std::vector<Case> cases{
        {"default", Conbright(), conbright(0, 0), true},
        {"contrast", conbright(1, 2), conbright(3, 2), false},
        {"same error", failed(&core::connection::INFO_NO_RESPONSE), failed(&core::connection::INFO_NO_RESPONSE), true},
        {"same code elsewhere", failed(&core::connection::INFO_NO_RESPONSE), failed(&sameCode), false},
        {"error and value", failed(nullptr), conbright(0, 0), false},
    };
    for (const auto& [name, a, b, equal] : cases) {
        EXPECT_EQ(a == b, equal) << name;
    }
    ImageFlip flip;
    EXPECT_EQ(flip.vertical, ValueResult<bool>(false));
    EXPECT_EQ(flip.horizontal, ValueResult<bool>(false));

    // A move copies: the source keeps its members.
    Conbright source = failed(&sameCode);
    // If the move emptied the source, the comparison below would fail.
    const Conbright moved = std::move(source);
    EXPECT_EQ(source, moved);
}

// A Conbright record as two words of the fake device; a member that holds an error is not written.
class CompositeAdapter : public DeviceAdapterTest {
protected:
    std::shared_ptr<Composite> addComposite(const std::string& name,
                                            const core::PropertyValue<Conbright>::Validator& validator = nullptr) {
        // A copy of the address, so that the reader and writer lambdas need no pointer to the
        // fixture.
        const auto at = address;
        auto adapter = std::make_shared<Composite>(
            deviceId(name), fixedStatus(), creator(), rangeOf(at, 8),
            [at](IDeviceInterface* dev) -> ValueResult<Conbright> {
                // Both words are fetched in one access. A device failure therefore makes the whole
                // record an error instead of leaving a record with failed members.
                const auto words = readWord<std::array<unsigned int, 2>>(dev, at);
                if (!words.isOk()) {
                    return ValueResult<Conbright>::createFromError(words);
                }
                return conbright(words.getValue()[0], words.getValue()[1]);
            },
            [at](IDeviceInterface* dev, const Conbright& record) {
                // Checked before the members are unpacked below, as a member that holds an error
                // has no value to write.
                if (!record.contrast.isOk() || !record.brightness.isOk()) {
                    return core::VoidResult::createError("Invalid value!", "member error");
                }
                return writeWord(dev, at,
                                 std::array<unsigned int, 2>{record.contrast.getValue(), record.brightness.getValue()});
            });
        return add(adapter, validator);
    }

    void holdOnDevice(unsigned int contrast, unsigned int brightness) {
        device->setWord(address, std::array<unsigned int, 2>{contrast, brightness});
    }

    // Asks for the record into which a single member would be written. Depending on status and
    // history this is the pending record (the last whole one written), the held one (the last good
    // one read), a fresh read or the default. Each call opens its own transaction.
    ValueResult<Conbright> startRecord(Composite& adapter) {
        const auto transaction = model->createPropertiesTransaction();
        return adapter.getCurrentCompositeValueForWrite(transaction.getValuesTransaction());
    }

    // Runs the check used for writes without writing, so the rank of the answer can be looked at
    // as well as its text.
    RankedValidationResult validate(const Composite& adapter, const Conbright& record) {
        const auto transaction = model->createPropertiesTransaction();
        return adapter.validateValueForWrite(record, transaction.getValuesTransaction());
    }

    const std::uint32_t address = nextAddress();
};

// Each transform receives the result of the one before. Contrast 5 becomes 5 * 2 + 1 = 11; in the
// reverse order it would be 12. Without any transform the record passes unchanged.
TEST_F(CompositeAdapter, TransformsChainInOrderOnReadsAndWrites) {
    auto adapter = addComposite("CHAINED");
    const auto transaction = model->createPropertiesTransaction();
    const auto& values = transaction.getValuesTransaction();
    EXPECT_EQ(adapter->getTransformedValue(conbright(5, 6), values), conbright(5, 6));

    adapter->addCompositeTransform([](const Conbright& record, const Transaction&) {
        return conbright(record.contrast.getValue() * 2, record.brightness.getValue());
    });
    adapter->addCompositeTransform([](const Conbright& record, const Transaction&) {
        return conbright(record.contrast.getValue() + 1, record.brightness.getValue());
    });
    EXPECT_EQ(adapter->getTransformedValue(conbright(5, 6), values), conbright(11, 6));

    holdOnDevice(5, 6);
    EXPECT_EQ(show(*adapter->getValue(values)), "11/6");
    // 3 becomes 3 * 2 + 1 = 7, which differs from the cached 11, so the write is not skipped.
    ASSERT_EQ(text(adapter->setValue(conbright(3, 6), values)), "ok");
    EXPECT_EQ(device->getWord<unsigned int>(address), 7U);
}

TEST_F(CompositeAdapter, WithoutComponentsValidationIsTheTypedAdapters) {
    auto adapter = addComposite("PLAIN", [](const Conbright& record) {
        return record.contrast.getValue() > 100 ? core::VoidResult::createError("Invalid value!", "contrast")
                                                : core::VoidResult::createOk();
    });
    const auto transaction = model->createPropertiesTransaction();
    const auto& values = transaction.getValuesTransaction();
    for (const auto& record : {conbright(1, 1), conbright(101, 1)}) {
        const auto own = adapter->validateValueForWrite(record, values);
        // The qualified name calls the base class method directly, past the composite's own
        // override, so the two answers can be compared.
        const auto typed = adapter->core::PropertyAdapterValue<Conbright>::validateValueForWrite(record, values);
        EXPECT_EQ(own.getResult(), typed.getResult());
        EXPECT_EQ(own.getErrorRank(), typed.getErrorRank());
    }
}

// Composite validators run in the order they were added until one returns an error. The typed
// check is weighed against their result: an error wins over a warning, and between two warnings
// the composite one is kept.
TEST_F(CompositeAdapter, CompositeValidatorsAndTheTypedCheckAreRankedInOrder) {
    const auto warning = [](const char* which) { return RankedValidationResult::createWarning("Unusual!", which); };
    const auto error = RankedValidationResult::createError("Invalid!", "composite");
    struct Case {
        const char* name;
        std::vector<RankedValidationResult> composite;
        bool typedRejects;
        bool typedWarns;
        std::string expected;
        int calls;
    };
    // The last column is the number of composite validators that ran. An error in first place
    // leaves it at 1 of 2, while a warning does not stop the second validator, though the first
    // warning is the one returned.
    const std::vector<Case> cases{
        {"warning then error", {warning("first"), error}, false, false, "Invalid! / composite", 2},
        {"error stops the rest", {error, warning("first")}, false, false, "Invalid! / composite", 1},
        {"two warnings", {warning("first"), warning("second")}, false, false, "Unusual! / first", 2},
        {"typed rejection beats a warning", {warning("first")}, true, false, "Invalid value! / typed", 1},
        {"composite warning beats a typed one", {warning("first")}, false, true, "Unusual! / first", 1},
        {"typed warning alone", {}, false, true, "Unusual! / typed", 0},
    };
    int round = 0;
    for (const auto& [name, composite, typedRejects, typedWarns, expected, calls] : cases) {
        // The adapters stay in the model over all rows, so the running number keeps their names
        // apart.
        auto adapter = addComposite("RANKED_" + std::to_string(round++), [typedRejects](const Conbright&) {
            return typedRejects ? core::VoidResult::createError("Invalid value!", "typed")
                                : core::VoidResult::createOk();
        });
        auto rule = std::make_shared<testsupport::StubValidator>(std::set<PropertyId>{adapter->getPropertyId()},
                                                                 model->getPropertyValues());
        model->addPropertyDependencyValidator(rule);
        if (typedWarns) {
            // The rule in the model is part of the typed check, and here it is the way to get a
            // warning out of that check.
            rule->whatIfAnswer = RankedValidationResult::createWarning("Unusual!", "typed");
        }
        int called = 0;
        for (const auto& answer : composite) {
            // The answer is copied into the lambda because the loop variable is gone when the
            // validator runs; the count is shared by reference.
            adapter->addCompositeValidator([&called, answer](const Conbright&, const Transaction&) {
                ++called;
                return answer;
            });
        }
        EXPECT_EQ(text(validate(*adapter, conbright(1, 2)).getResult()), expected) << name;
        EXPECT_EQ(called, calls) << name;
    }
}

// Follows one adapter through the sources of a start record, so each step builds on the status,
// cache and pending write left by the one before. Moving a step changes what the later ones see.
TEST_F(CompositeAdapter, TheStartRecordOfAMemberWriteGoesThroughItsBranchesInOrder) {
    auto adapter = addComposite("START");
    // This default differs from every record put on the device here, so a fallback to it would
    // show at once.
    adapter->setDefaultValue(conbright(50, 60));
    RankedValidationResult heldCheck;
    // Refers to the local variable, so each later assignment changes how the next start record is
    // judged.
    adapter->addCompositeValidator([&](const Conbright&, const Transaction&) { return heldCheck; });

    // The property is readable but has not been loaded. The call is refused instead of using the
    // default, which could overwrite members the device already has.
    const auto notReady = startRecord(*adapter);
    EXPECT_EQ(text(notReady), "Unable to write / composite value not ready");
    EXPECT_EQ(notReady.getSpecificInfo(), nullptr);
    setStatus(*adapter, Status::WRITE_ONLY);
    EXPECT_EQ(show(startRecord(*adapter)), "50/60"); // nothing to read: the default record
    setStatus(*adapter, Status::READ_WRITE);

    // A held error: the record is read again, and the start is the camera's record.
    device->failReadsAt(address, 4, 1);
    touch(*adapter);
    holdOnDevice(7, 8);
    EXPECT_EQ(show(startRecord(*adapter)), "7/8");
    EXPECT_EQ(show(startRecord(*adapter)), "7/8"); // now held: no further read
    // One read for the failing touch and one for the first start record. The second start record
    // and the refused call at the beginning added none.
    EXPECT_EQ(device->getReadCount(address), 2);

    // The record read again is an error too: refused, never the default record.
    setStatus(*adapter, Status::WRITE_ONLY);
    setStatus(*adapter, Status::READ_WRITE);
    // Two failures are needed: the touch uses up the first and the read started by startRecord the
    // second.
    device->failReadsAt(address, 4, 2);
    touch(*adapter);
    const auto unreadable = startRecord(*adapter);
    EXPECT_EQ(text(unreadable), "Unable to write! / current record not valid: write the whole value");
    EXPECT_EQ(unreadable.getSpecificInfo(), nullptr);

    holdOnDevice(1, 2);
    refresh(*adapter);
    EXPECT_EQ(show(startRecord(*adapter)), "1/2");
    // An answer of not ready is no verdict on the record, so the message differs from the one for
    // an invalid record.
    heldCheck = RankedValidationResult::createDataForValidationNotReady("lock not loaded");
    const auto unvalidated = startRecord(*adapter);
    EXPECT_EQ(text(unvalidated), "Unable to write / not ready for validation");
    EXPECT_EQ(unvalidated.getSpecificInfo(), nullptr);

    // A held record that fails validation is read again; the same record read again is refused.
    heldCheck = RankedValidationResult::createError("Invalid!", "held");
    device->resetCounts();
    // The device still holds 1/2, so the single new read brings back the same rejected record. It
    // is refused, and nothing is written to mend it.
    EXPECT_EQ(text(startRecord(*adapter)), "Unable to write! / current record not valid: write the whole value");
    EXPECT_EQ(device->getReadCount(address), 1);
    EXPECT_EQ(device->getWriteCount(), 0);

    // The composite validator also judges setValue, so it has to accept 3/4 before that record can
    // become pending.
    heldCheck = RankedValidationResult::createOk();
    ASSERT_EQ(text(setValue(*adapter, conbright(3, 4))), "ok");
    // Rejecting again shows that the pending record is taken first: a held record would now be
    // refused.
    heldCheck = RankedValidationResult::createError("Invalid!", "held");
    EXPECT_EQ(show(startRecord(*adapter)), "3/4"); // the pending write, not validated again
}

// The held record is set by the first good read, even if a failed one came before it. Later good
// reads change the cache but not the held record, so the start stays at 30/40 while the device has
// moved to 31/41.
TEST_F(CompositeAdapter, AGoodReadAfterAFailedFirstReadBecomesTheStartRecord) {
    auto adapter = addComposite("MENDED");
    device->failReadsAt(address, 1, 1);
    touch(*adapter);
    ASSERT_FALSE(cached(*adapter)->isOk());
    holdOnDevice(30, 40);
    touch(*adapter); // no response is read again
    ASSERT_EQ(show(*cached(*adapter)), "30/40");
    EXPECT_EQ(show(startRecord(*adapter)), "30/40");

    // The good record held is kept over later reads.
    holdOnDevice(31, 41);
    refresh(*adapter);
    EXPECT_EQ(show(startRecord(*adapter)), "30/40");
}

// Two records are kept beside the cache. The pending one comes from writes and needs a writable
// status; the held one comes from reads and needs a readable status. The pending one goes first,
// and each status change below takes away one or both.
TEST_F(CompositeAdapter, PendingAndHeldRecordsFollowWritabilityAndReadability) {
    auto adapter = addComposite("PENDING");
    holdOnDevice(1, 2);
    touch(*adapter); // held 1/2

    // A failed write still sets the pending record; the read-back is cached.
    device->failWritesAt(address, 4, 1);
    ASSERT_EQ(text(setValue(*adapter, conbright(5, 6))), "ok");
    ASSERT_EQ(show(*cached(*adapter)), "1/2");
    // Start record and cache differ here: the member write builds on what was asked for, 5/6, not
    // on the 1/2 that the device still reports.
    EXPECT_EQ(show(startRecord(*adapter)), "5/6");

    setStatus(*adapter, Status::READ_ONLY);
    EXPECT_EQ(show(startRecord(*adapter)), "1/2"); // pending dropped, held kept

    setStatus(*adapter, Status::READ_WRITE);
    // Makes a new pending record, as the earlier one was dropped in read-only mode and does not
    // come back with the status.
    ASSERT_EQ(text(setValue(*adapter, conbright(7, 8))), "ok");
    setStatus(*adapter, Status::WRITE_ONLY);
    EXPECT_EQ(show(startRecord(*adapter)), "7/8"); // held dropped, pending kept
    setStatus(*adapter, Status::INACTIVE);
    // No default was set for this adapter, so both members are 0.
    EXPECT_EQ(show(startRecord(*adapter)), "0/0"); // both dropped: the default record
    setStatus(*adapter, Status::READ_WRITE);
    // Readable again, but nothing has been read or written since both records were dropped, so the
    // default no longer applies.
    EXPECT_EQ(text(startRecord(*adapter)), "Unable to write / composite value not ready");
}

// The device may report a record other than the one written, here 11/21 after 10/20. Building the
// next member write on the report would carry that difference into the other member.
TEST_F(CompositeAdapter, AMemberWriteStartsFromTheLastWholeRecordWrittenNotFromWhatTheDeviceReports) {
    auto adapter = addComposite("REPORTED");
    holdOnDevice(1, 2);
    touch(*adapter);
    ASSERT_EQ(text(setValue(*adapter, conbright(10, 20))), "ok");
    holdOnDevice(11, 21);
    refresh(*adapter);
    ASSERT_EQ(show(*cached(*adapter)), "11/21");
    EXPECT_EQ(show(startRecord(*adapter)), "10/20");

    // A record equal to the cached one queues nothing and leaves the pending record.
    device->resetCounts();
    // 11/21 equals the cache, so the write is skipped. Had the call replaced the pending record
    // anyway, the start would now be 11/21.
    ASSERT_EQ(text(setValue(*adapter, conbright(11, 21))), "ok");
    EXPECT_EQ(device->getWriteCount(), 0);
    EXPECT_EQ(show(startRecord(*adapter)), "10/20");
}

// Fixture for the article number, with a plain member in place of the device. A write is judged by
// three sources that tests can set one by one: typedAnswer for the typed validator, the rule's
// answer in the model, and validatorAnswer for the validator given to the constructor.
class ArticleNumberAdapter : public DeviceAdapterTest {
protected:
    void SetUp() override {
        DeviceAdapterTest::SetUp();
        adapter = add(std::make_shared<core::PropertyAdapterArticleNumber>(
                          deviceId("ARTICLE_NUMBER"), fixedStatus(), creator(), rangeOf(nextAddress(), 20),
                          [this](IDeviceInterface*) { return ValueResult<core::ArticleNumber>(onDevice); },
                          [this](IDeviceInterface*, const core::ArticleNumber& value) {
                              onDevice = value;
                              return core::VoidResult::createOk();
                          },
                          [this](const core::ArticleNumber&, const Transaction&) {
                              // The count tells whether the validator was reached; its answer
                              // alone cannot show that, since an earlier check may hide it.
                              ++validatorCalls;
                              return validatorAnswer;
                          }),
                      [this](const core::ArticleNumber&) { return typedAnswer; });
        rule = std::make_shared<testsupport::StubValidator>(std::set<PropertyId>{adapter->getPropertyId()},
                                                            model->getPropertyValues());
        model->addPropertyDependencyValidator(rule);
        // Never consulted for the article number.
        adapter->addCompositeValidator([](const core::ArticleNumber&, const Transaction&) {
            return RankedValidationResult::createError("Invalid!", "member validator");
        });
    }

    RankedValidationResult validate(const core::ArticleNumber& value) {
        const auto transaction = model->createPropertiesTransaction();
        return adapter->validateValueForWrite(value, transaction.getValuesTransaction());
    }

    std::shared_ptr<core::PropertyAdapterArticleNumber> adapter;
    std::shared_ptr<testsupport::StubValidator> rule;
    core::ArticleNumber onDevice;
    core::VoidResult typedAnswer = core::VoidResult::createOk();
    RankedValidationResult validatorAnswer;
    int validatorCalls = 0;
};

TEST_F(ArticleNumberAdapter, AMemberErrorIsARejectionBeforeTheValidatorRuns) {
    core::ArticleNumber value;
    // A single failed member is enough for the rejection; the other members keep their defaults.
    value.focus = ValueResult<core::Focus::Item>::createError("Invalid value!", "unknown focus",
                                                              &core::connection::INFO_INVALID_DATA);
    // This warning would be the result if the member error did not count as a rejection, so it
    // tells the two apart.
    validatorAnswer = RankedValidationResult::createWarning("Unusual!", "validator");
    const auto result = validate(value);
    EXPECT_EQ(text(result.getResult()), "Invalid value! / unknown focus");
    EXPECT_EQ(result.getResult().getSpecificInfo(), &core::connection::INFO_INVALID_DATA);
    // The member's error gets the rank of a real error, not of a warning or of missing data, and
    // its info pointer is passed on unchanged.
    EXPECT_EQ(result.getErrorRank(), RankedValidationResult::ErrorRank::ERROR);
    EXPECT_EQ(validatorCalls, 0);

    // The typed check comes first of all.
    typedAnswer = core::VoidResult::createError("Invalid value!", "typed");
    // The value still has the failed focus, yet the typed text is returned, so the typed check is
    // made before the members are looked at.
    EXPECT_EQ(text(validate(value).getResult()), "Invalid value! / typed");
}

// Once the typed check and the members have passed, the constructor's validator is asked. Its
// warning or error is returned; if it is content, the typed result is, which may itself be a
// warning from the rule.
TEST_F(ArticleNumberAdapter, TheValidatorsWarningOrRejectionIsReturnedOtherwiseTheTypedResult) {
    struct Case {
        const char* name;
        RankedValidationResult validator;
        RankedValidationResult rule;
        std::string expected;
    };
    const std::vector<Case> cases{
        {"all OK", {}, {}, "ok"},
        {"validator warning over a typed OK",
         RankedValidationResult::createWarning("Unusual!", "validator"),
         {},
         "Unusual! / validator"},
        {"validator rejection",
         RankedValidationResult::createError("Invalid!", "framerate locked"),
         {},
         "Invalid! / framerate locked"},
        {"typed warning", {}, RankedValidationResult::createWarning("Unusual!", "rule"), "Unusual! / rule"},
    };
    for (const auto& [name, validator, ruleAnswer, expected] : cases) {
        // Both answers are set anew for each row, as the adapter and the rule are shared by all of
        // them.
        validatorAnswer = validator;
        rule->whatIfAnswer = ruleAnswer;
        EXPECT_EQ(text(validate(core::ArticleNumber()).getResult()), expected) << name;
    }
}

// The start record uses the article number's own check. The composite validator added in SetUp
// rejects everything, so the first start record would be refused if it were asked.
TEST_F(ArticleNumberAdapter, TheHeldRecordIsJudgedByTheArticleNumbersOwnRule) {
    touch(*adapter);
    const auto transaction = model->createPropertiesTransaction();
    const auto& values = transaction.getValuesTransaction();
    // The constructor's validator is content by default, so the record loaded by the touch is
    // accepted as it is.
    EXPECT_EQ(adapter->getCurrentCompositeValueForWrite(values).getValue(), onDevice);
    // Changing the answer of this one validator turns the same held record into a refusal, which
    // shows that it is the one asked.
    validatorAnswer = RankedValidationResult::createDataForValidationNotReady("framerate lock not loaded");
    EXPECT_EQ(text(adapter->getCurrentCompositeValueForWrite(values)), "Unable to write / not ready for validation");
}

} // namespace
