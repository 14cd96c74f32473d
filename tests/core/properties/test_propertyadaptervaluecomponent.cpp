// Component adapters over the composite adapters of contrast and brightness, the image flips and the article number.

#include "core/properties/deviceadaptertesthelpers.h"

#include "properties/propertyadaptervaluecomponent.h"
#include "properties/taskmanagerqueued.h"
#include "support/threadgate.h"

#include <gtest/gtest.h>

#include <array>
#include <set>
#include <string>

namespace ZAST_UNITY_ID {

using namespace deviceadaptertest;
using core::ArticleNumber;
using core::Conbright;
using core::ImageFlip;
using core::RankedValidationResult;
using ConbrightComposite = core::PropertyAdapterValueDeviceComposite<Conbright, core::PropertyAdapterValueDeviceSimple>;
using FlipComposite = core::PropertyAdapterValueDeviceComposite<ImageFlip, core::PropertyAdapterValueDeviceSimple>;
using Level = core::PropertyAdapterValueComponent<unsigned int, ConbrightComposite>;
using Flip = core::PropertyAdapterValueComponent<bool, FlipComposite>;
using SensorPart = core::PropertyAdapterValueComponent<core::Sensor::Item, core::PropertyAdapterArticleNumber>;

// Compared with the brightness word alone; a contrast word of the same value would be taken as an
// ordinary level.
constexpr unsigned int UNREADABLE = 0xFFFFFFFF;
// The limit is inclusive: 100 passes and 101 is rejected. The error text below spells the number
// out, and the tests compare that text, so the three have to change together.
constexpr unsigned int LEVEL_LIMIT = 100;

// Given to the level components as their validator. It judges one member at a time and knows
// nothing of the record around it.
core::VoidResult levelAtMostLimit(const unsigned int& level) {
    return level <= LEVEL_LIMIT ? core::VoidResult::createOk()
                                : core::VoidResult::createError("Invalid value!", "level above 100");
}

// Contrast and brightness as two words of the fake device (a brightness word of all ones reads as a member
// error), and the two flips as two bytes; each member a component whose values are limited to 100.
class ComponentAdapters : public DeviceAdapterTest {
protected:
    // The base set-up goes first because addAdapters already needs the model, both to register
    // adapters and to hand out its property values.
    void SetUp() override {
        DeviceAdapterTest::SetUp();
        addAdapters();
    }

    // Builds each composite before its components, since a component takes the composite and a
    // pointer to the record member it stands for. The composite does the device access; the
    // components add a default and, for the levels, a validator.
    void addAdapters() {
        // A local copy lets the lambdas capture the address itself instead of a pointer to the
        // fixture.
        const auto at = conbrightAddress;
        conbright = add(std::make_shared<ConbrightComposite>(
            deviceId("CONBRIGHT"), fixedStatus(), creator(), rangeOf(at, 8),
            [at](IDeviceInterface* dev) -> ValueResult<Conbright> {
                // Both words come in with one read, which is why the tests can expect a read count
                // of one for two members.
                const auto words = readWord<std::array<unsigned int, 2>>(dev, at);
                // A failed read fails the whole record, so no member has a value of its own. This
                // differs from the brightness case below, where one member fails and the record
                // stays ok.
                if (!words.isOk()) {
                    return ValueResult<Conbright>::createFromError(words);
                }
                Conbright record;
                record.contrast = words.getValue()[0];
                // The error is stored in the member. The words {10, 0xFFFFFFFF} give an ok record
                // with contrast 10 and a brightness error, so contrast stays usable.
                record.brightness = words.getValue()[1] == UNREADABLE
                                        ? ValueResult<unsigned int>::createError("Invalid value!", "no brightness")
                                        : ValueResult<unsigned int>(words.getValue()[1]);
                return record;
            },
            [at](IDeviceInterface* dev, const Conbright& record) {
                // The whole record is written even if one member changed: contrast 30 set over
                // {10, 20} goes out as {30, 20}. The order has to match the read above, with
                // contrast in word 0.
                return writeWord(dev, at,
                                 std::array<unsigned int, 2>{record.contrast.getValue(), record.brightness.getValue()});
            }));
        // The last argument is the component's initial value, which also turns up in the
        // composite's default record.
        contrast = addComponent(deviceId("CONTRAST"), conbright, &Conbright::contrast, 50U);
        brightness = addComponent(deviceId("BRIGHTNESS"), conbright, &Conbright::brightness, 60U);

        const auto flipAt = flipAddress;
        flips = add(std::make_shared<FlipComposite>(
            deviceId("FLIPS"), fixedStatus(), creator(), rangeOf(flipAt, 2),
            [flipAt](IDeviceInterface* dev) -> ValueResult<ImageFlip> {
                const auto bytes = readWord<std::array<unsigned char, 2>>(dev, flipAt);
                if (!bytes.isOk()) {
                    return ValueResult<ImageFlip>::createFromError(bytes);
                }
                ImageFlip record;
                // A byte other than 0 reads as true. The writer below sends 0 or 1, so a byte of 2
                // would come back as 1 after a write.
                record.vertical = bytes.getValue()[0] != 0;
                record.horizontal = bytes.getValue()[1] != 0;
                return record;
            },
            [flipAt](IDeviceInterface* dev, const ImageFlip& record) {
                return writeWord(dev, flipAt,
                                 std::array<unsigned char, 2>{static_cast<unsigned char>(record.vertical.getValue()),
                                                              static_cast<unsigned char>(record.horizontal.getValue())});
            }));
        vertical = addComponent(deviceId("VERTICAL"), flips, &ImageFlip::vertical, false);
        horizontal = addComponent(deviceId("HORIZONTAL"), flips, &ImageFlip::horizontal, false);
    }

    // Creates a component for one record member and registers it with the model. T is deduced from
    // the initial value as well as from the member pointer, and the two must agree, so the levels
    // are passed as 50U and 60U; a plain 50 would not compile.
    template <typename T, typename C>
    std::shared_ptr<core::PropertyAdapterValueComponent<T, C>> addComponent(
        PropertyId id, const std::shared_ptr<C>& composite, ValueResult<T> C::ValueType::*member, const T& initial) {
        auto component = std::make_shared<core::PropertyAdapterValueComponent<T, C>>(
            id, fixedStatus(), model->getPropertyValues(), composite, member, initial);
        // Decided at compile time, so the bool version contains no call that passes a level
        // validator. The limit of 100 thus applies to contrast and brightness and not to the
        // flips.
        if constexpr (std::is_same_v<T, unsigned int>) {
            return add(component, levelAtMostLimit);
        } else {
            return add(component);
        }
    }

    // Changes the fake device's memory behind the adapters' backs. It does not count as a write,
    // and values already cached stay as they are until the next read.
    void holdLevels(unsigned int contrastLevel, unsigned int brightnessLevel) {
        device->setWord(conbrightAddress, std::array<unsigned int, 2>{contrastLevel, brightnessLevel});
    }
    // Looks straight into the device memory without adding to the read count, so a test can call
    // it before checking that count. Byte 0 is vertical, byte 1 horizontal.
    std::array<unsigned char, 2> heldFlips() const { return device->getWord<std::array<unsigned char, 2>>(flipAddress); }

    const std::uint32_t conbrightAddress = nextAddress();
    const std::uint32_t flipAddress = nextAddress();
    std::shared_ptr<ConbrightComposite> conbright;
    std::shared_ptr<Level> contrast;
    std::shared_ptr<Level> brightness;
    std::shared_ptr<FlipComposite> flips;
    std::shared_ptr<Flip> vertical;
    std::shared_ptr<Flip> horizontal;
};

TEST_F(ComponentAdapters, ConstructionRegistersTheMemberWithTheComposite) {
    // The composite was built without any defaults; 50 and 60 reached its default record through
    // the two addComponent calls.
    EXPECT_EQ(conbright->getDefaultValue().contrast, ValueResult<unsigned int>(50U));
    EXPECT_EQ(conbright->getDefaultValue().brightness, ValueResult<unsigned int>(60U));
    EXPECT_EQ(conbright->getSubsidiaryAdaptersPropertyIds(),
              (std::set<PropertyId>{contrast->getPropertyId(), brightness->getPropertyId()}));
    // The link is known from both ends: the composite lists its components as subsidiaries, and
    // the component names the composite as its source.
    EXPECT_EQ(brightness->getSourcePropertyIds(), std::set<PropertyId>{conbright->getPropertyId()});
    // The component owns no addresses. The 8 bytes belong to the composite, which does the reading
    // and writing.
    EXPECT_TRUE(brightness->getAddressRanges().getRanges().empty());

    // The member transform and validator apply the component's own validator to its member.
    const auto transaction = model->createPropertiesTransaction();
    const auto& values = transaction.getValuesTransaction();
    Conbright record;
    record.contrast = 20U;
    // 200 is above the limit of 100 while the contrast of 20 is within it, so exactly one member
    // has to fail.
    record.brightness = 200U;
    // The transform replaces the offending member by its error and leaves the other untouched; the
    // record itself is still returned.
    const Conbright transformed = conbright->getTransformedValue(record, values);
    EXPECT_EQ(transformed.contrast, ValueResult<unsigned int>(20U));
    EXPECT_EQ(text(transformed.brightness), "Invalid value! / level above 100");
    // Validation for a write is stricter than the transform: one bad member is enough to reject
    // the whole record, with that member's own error text.
    const auto check = conbright->validateValueForWrite(record, values);
    EXPECT_EQ(text(check.getResult()), "Invalid value! / level above 100");
    EXPECT_EQ(check.getErrorRank(), RankedValidationResult::ErrorRank::ERROR);
}

TEST_F(ComponentAdapters, ReadingOneMemberReadsTheRecordOnceForAllOfThem) {
    holdLevels(10, 20);
    // The component has nothing to read itself, so this makes the composite read the record, and
    // the result is handed to both members.
    EXPECT_EQ(getValue(*brightness)->getValue(), 20U);
    EXPECT_EQ(device->getReadCount(conbrightAddress), 1);
    // Contrast was not asked for yet. It is already cached because it arrived with the record, so
    // the getValue after it needs no second read.
    EXPECT_EQ(cached(*contrast)->getValue(), 10U);
    EXPECT_EQ(getValue(*contrast)->getValue(), 10U);
    EXPECT_EQ(device->getReadCount(conbrightAddress), 1);
}

TEST_F(ComponentAdapters, MemberAndRecordErrorsReachTheComponents) {
    // One bad member: the record is ok, so contrast shows 10 while brightness shows its own error.
    holdLevels(10, UNREADABLE);
    EXPECT_EQ(text(*getValue(*brightness)), "Invalid value! / no brightness");
    EXPECT_EQ(cached(*contrast)->getValue(), 10U);

    device->failReadsAt(conbrightAddress, 5);
    // A refresh is needed here because the record is cached and a plain getValue would not touch
    // the device.
    refresh(*conbright);
    const auto record = cached(*conbright);
    ASSERT_FALSE(record->isOk());
    // With the record itself in error there are no members to take values from. Both components
    // take over the record's error, and contrast loses the 10 it showed before.
    for (const auto& component : {contrast, brightness}) {
        const auto value = cached(*component);
        EXPECT_EQ(text(*value), text(*record));
        // Compares pointers: the component passes on the very same info object, not one with equal
        // content.
        EXPECT_EQ(value->getSpecificInfo(), record->getSpecificInfo());
        EXPECT_EQ(value->getSpecificInfo(), &core::connection::INFO_INVALID_DATA);
    }
}

TEST_F(ComponentAdapters, ARejectedMemberValueWritesNothing) {
    holdLevels(10, 20);
    const auto written = setValue(*contrast, 200U);
    EXPECT_EQ(text(written), "Invalid value! / level above 100");
    EXPECT_EQ(device->getWriteCount(), 0);
    // Nothing had read the levels before, so this 10 comes from the read made in the course of the
    // rejected write. The 200 never reached the cache.
    EXPECT_EQ(cached(*contrast)->getValue(), 10U);
}

TEST_F(ComponentAdapters, AMemberWriteStartsFromTheLastWrittenRecord) {
    // Vertical is set and horizontal clear, so a write that lost the untouched flip would show up
    // as {0, 1} instead of {1, 1}.
    device->setWord(flipAddress, std::array<unsigned char, 2>{1, 0});
    // Never read: the record is read first, then written whole with one flip replaced.
    ASSERT_EQ(text(setValue(*horizontal, true)), "ok");
    EXPECT_EQ(device->getReadCount(flipAddress), 1);
    EXPECT_EQ(device->getWriteCount(flipAddress), 1);
    EXPECT_EQ(heldFlips(), (std::array<unsigned char, 2>{1, 1}));
    EXPECT_EQ(cached(*horizontal)->getValue(), true);

    // Not from the record first read, nor from the camera.
    device->setWord(flipAddress, std::array<unsigned char, 2>{0, 0});
    // The last written record is {1, 1}, so clearing vertical gives {0, 1}. Starting from the
    // first record read, {1, 0}, or from the device's present {0, 0} would have given {0, 0}.
    ASSERT_EQ(text(setValue(*vertical, false)), "ok");
    EXPECT_EQ(heldFlips(), (std::array<unsigned char, 2>{0, 1}));
    EXPECT_EQ(device->getReadCount(flipAddress), 1);
}

TEST_F(ComponentAdapters, AMemberValueEqualToTheOneReadWritesNothing) {
    holdLevels(10, 20);
    // The read comes first so that the new value has something to be compared with. Setting the
    // same 10 then succeeds without a device write.
    ASSERT_EQ(getValue(*contrast)->getValue(), 10U);
    EXPECT_EQ(text(setValue(*contrast, 10U)), "ok");
    EXPECT_EQ(device->getWriteCount(), 0);
}

TEST_F(ComponentAdapters, AComponentOrCompositeThatIsNotWritableRefusesTheWrite) {
    // The component's own status is checked before the record is needed: the message names the
    // component, and not even a read takes place.
    setStatus(*contrast, Status::READ_ONLY);
    EXPECT_EQ(text(setValue(*contrast, 5U)),
              "Unable to write! / adapter in non-writable mode - property: TEST_DEVICE_ADAPTER_CONTRAST");
    EXPECT_EQ(device->getReadCount(), 0);

    // Brightness itself is still writable here. The refusal comes from the composite, so the
    // message carries the composite's id and not the component's.
    setStatus(*conbright, Status::READ_ONLY);
    EXPECT_EQ(text(setValue(*brightness, 5U)),
              "Unable to write! / adapter in non-writable mode - property: TEST_DEVICE_ADAPTER_CONBRIGHT");
    EXPECT_EQ(device->getWriteCount(), 0);
}

TEST_F(ComponentAdapters, EveryComponentReportsTheCompositesLastWrite) {
    holdLevels(10, 20);
    device->failWritesAt(conbrightAddress, 5);
    // The set is accepted although the device write fails. The failure has to be looked up in the
    // last write result, so a result of ok here does not prove that the device took the value.
    ASSERT_EQ(text(setValue(*contrast, 30U)), "ok");
    const auto last = conbright->getLastWriteResult();
    ASSERT_FALSE(last.isOk());
    EXPECT_EQ(contrast->getLastWriteResult(), last);
    // Brightness was not set, yet it reports the same failure, because the write concerned the
    // record both members share.
    EXPECT_EQ(brightness->getLastWriteResult(), last);
    // The read back after the failed write is what the components show.
    EXPECT_EQ(cached(*contrast)->getValue(), 10U);
}

TEST_F(ComponentAdapters, AnUnreadableComponentIgnoresTheComposite) {
    // The status is set before the first read, so brightness never gets a value that would have to
    // be dropped again.
    setStatus(*brightness, Status::WRITE_ONLY);
    holdLevels(10, 20);
    EXPECT_EQ(getValue(*contrast)->getValue(), 10U);
    // The record that was read does hold a brightness of 20; the component does not take it while
    // it is not readable.
    EXPECT_FALSE(cached(*brightness).has_value());
}

TEST_F(ComponentAdapters, ADestroyedComponentLeavesTheCompositeWorking) {
    // Kept as a copy because the pointer it comes from is given up below.
    const PropertyId id = brightness->getPropertyId();
    // The model and the fixture each hold the component, so both have to let go before it is
    // destroyed.
    model->removeValueAdapter(id);
    brightness.reset();
    EXPECT_EQ(conbright->getSubsidiaryAdaptersPropertyIds(), std::set<PropertyId>{contrast->getPropertyId()});

    // Its member transform and validator stay registered and let everything pass.
    holdLevels(10, 200);
    EXPECT_EQ(getValue(*contrast)->getValue(), 10U);
    // 200 would have become a member error while the component existed. Without it the value
    // passes the transform, and the write below passes the validator with the same 200 in the
    // record.
    EXPECT_EQ(cached(*conbright)->getValue().brightness, ValueResult<unsigned int>(200U));
    ASSERT_EQ(text(setValue(*contrast, 30U)), "ok");
    // Reads a single word at the record's address, which is the contrast; the brightness word
    // follows it.
    EXPECT_EQ(device->getWord<unsigned int>(conbrightAddress), 30U);
}

// The article number's parts: a rejected part comes back through the article number's text form.
class ArticleNumberParts : public DeviceAdapterTest {
protected:
    void SetUp() override {
        DeviceAdapterTest::SetUp();
        // The reader and writer ignore the device they are given and work on onDevice, so calls
        // are counted in the fixture's own counters and not by the fake device.
        article = add(std::make_shared<core::PropertyAdapterArticleNumber>(
            deviceId("ARTICLE"), fixedStatus(), creator(), rangeOf(nextAddress(), 20),
            [this](IDeviceInterface*) {
                ++reads;
                return ValueResult<ArticleNumber>(onDevice);
            },
            [this](IDeviceInterface*, const ArticleNumber& value) {
                ++writes;
                onDevice = value;
                return core::VoidResult::createOk();
            },
            nullptr));
        // The validator turns down a single item, PEX1280, and accepts the rest, including the
        // initial KOR640.
        sensor = add(std::make_shared<SensorPart>(deviceId("SENSOR"), fixedStatus(), model->getPropertyValues(),
                                                  article, &ArticleNumber::sensor, core::Sensor::Item::KOR640),
                     [](const core::Sensor::Item& item) {
                         return item == core::Sensor::Item::PEX1280
                                    ? core::VoidResult::createError("Invalid value!", "sensor not of this family")
                                    : core::VoidResult::createOk();
                     });
    }

    std::shared_ptr<core::PropertyAdapterArticleNumber> article;
    std::shared_ptr<SensorPart> sensor;
    // Takes the place of device memory. It starts default constructed, and the test below reads
    // KOR640 as its sensor.
    ArticleNumber onDevice;
    int reads = 0;
    int writes = 0;
};

TEST_F(ArticleNumberParts, ARejectedPartComesBackThroughTheTextForm) {
    EXPECT_EQ(getValue(*sensor)->getValue(), core::Sensor::Item::KOR640);
    // The error text has to survive the way through the article number's text form unchanged.
    EXPECT_EQ(text(setValue(*sensor, core::Sensor::Item::PEX1280)), "Invalid value! / sensor not of this family");
    EXPECT_EQ(writes, 0);
    // The one read is that of the getValue above; the rejected write worked from the cached
    // article number.
    EXPECT_EQ(reads, 1);
}

// The same components on the queued task manager.
class QueuedComponentAdapters : public ComponentAdapters {
protected:
    void SetUp() override {
        // The model is created before the inherited set-up so that the adapters are registered
        // with this one. TearDown relies on it having a queued task manager.
        model = TestModel::createInstance(device, 1);
        ComponentAdapters::SetUp();
    }
    void TearDown() override {
        // A cast to a reference throws if the model has another kind of task manager, so a wrong
        // set-up is noticed instead of passing silently.
        auto& queued = dynamic_cast<core::TaskManagerQueued&>(*model->getTaskManager());
        // Waits for the queue to run empty before the model is given up, so that no task is left
        // to work on it.
        EXPECT_TRUE(testsupport::waitUntil(
            [&] { return queued.getTaskCount() == std::pair<std::size_t, std::size_t>(0, 0); }));
        // Has to be taken before the reset. The weak pointer does not keep the model alive, but it
        // shows when the last owner has let go, which may be later than the fixture's own reset.
        const std::weak_ptr<TestModel> watcher = model;
        model.reset();
        EXPECT_TRUE(testsupport::waitUntil([&] { return watcher.expired(); }));
        ComponentAdapters::TearDown();
    }
};

TEST_F(QueuedComponentAdapters, ReadingAMemberOnlyQueuesTheRecordsRead) {
    holdLevels(10, 20);
    // Returns empty at once, since the read is merely queued; the value has to be waited for.
    EXPECT_FALSE(getValue(*brightness).has_value());
    // Polls the cache, which starts no further read. The result must be present and ok before
    // getValue is called on it.
    EXPECT_TRUE(testsupport::waitUntil([&] {
        const auto value = cached(*brightness);
        return value.has_value() && value->isOk() && value->getValue() == 20U;
    }));
    // Needs no wait of its own, because contrast comes from the same record as the brightness just
    // seen.
    EXPECT_EQ(cached(*contrast)->getValue(), 10U);
}

} // namespace
