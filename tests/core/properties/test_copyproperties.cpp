/*
 * Checks how a transaction copies one property's value into another, on a model backed by a
 * scripted fake device. The main test crosses a table of source states with a table of targets. In
 * each cell it first asks whether the copy would be valid, then makes the copy, and compares
 * result texts, error info and device read and write counts. The counters carry much of the proof:
 * validation has to work from cached state alone, while a copy may read its source. Two smaller
 * tests cover a target whose rule depends on another property, and a null source adapter.
 */
#include "core/properties/modeltesthelpers.h"

#include "connection/resultdeviceinfo.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace ZAST_UNITY_ID {

using namespace modeltest;

// Adds the rank to the text, so one string comparison covers both: a refusal of rank 0 ends in "
// rank 0", and a result without a rank gets no suffix. Plain results go through modeltest::text,
// named in full.
std::string text(const core::RankedValidationResult& result) {
    const auto rank = result.getErrorRank();
    return modeltest::text(result.getResult()) + (rank ? " rank " + std::to_string(static_cast<int>(*rank)) : "");
}

class CopyBetweenProperties : public ModelTest {
protected:
    struct World {
        std::shared_ptr<FakeDeviceInterface> device;
        std::shared_ptr<TestModel> model;
    };

    // Builds a fresh device and model for one cell, so that values and errors cached by one cell
    // cannot reach the next. The counters are reset after connecting, which leaves out the reads
    // that connect() makes. The check is an EXPECT because gtest's ASSERT macros need a function
    // returning void.
    static World connectedWorld() {
        World world{std::make_shared<FakeDeviceInterface>(), nullptr};
        fillImage(*world.device);
        world.model = TestModel::createInstance(world.device);
        EXPECT_TRUE(world.model->connect().isOk());
        world.device->resetCounts();
        return world;
    }

    // The temporary transaction ends with this statement, so it is closed before the test opens
    // its own.
    static void touch(const World& world, PropertyId id) { world.model->createPropertiesTransaction().touch(id); }
};

TEST_F(CopyBetweenProperties, EverySourceStateAgainstEveryTarget) {
    struct Target {
        const char* name;
        PropertyId id;
        std::uint32_t address;
        // Put into the FEATURE register before the source is prepared; sources on other properties
        // do not use it.
        unsigned int sourceValue;
        std::string copied;  // the target's setValue of the source value
        std::string checked; // its validateValueForWrite
        // True only where a successful copy must reach the device. The equal-value target answers
        // "ok" too, yet expects no write.
        bool writes;
    };
    const std::string range = "Value out of range! / value: 5000 min: 0 max: 1000";
    const std::vector<Target> targets{
        {"writable", model::GAIN, TestModel::GAIN_ADDRESS, 77, "ok", "ok", true},
        {"not writable", model::SERIAL, TestModel::SERIAL_ADDRESS, 77,
         "Unable to write! / adapter in non-writable mode - property: TEST_MODEL_SERIAL", "ok", false},
        {"refusing the value", model::GAIN, TestModel::GAIN_ADDRESS, 5000, range, range + " rank 0", false},
        {"holding an equal value", model::GAIN, TestModel::GAIN_ADDRESS, GAIN, "ok", "ok", false},
    };
    const std::string readError = "Read error! / scripted failure - address: 0x00000140 size: 4";
    // The check wraps the cached read error in its own message and keeps only the detail, from
    // "scripted" onwards, without the "Read error! / " in front.
    const std::string featureError = "Invalid value! / property: TEST_MODEL_FEATURE error: " +
                                     readError.substr(readError.find("scripted")) + " rank 0";
    const auto unknown = [](const std::string& source) {
        return "Invalid value! / property: " + source + " value unknown rank 0";
    };
    struct Source {
        const char* name;
        PropertyId id;
        std::function<void(const World&)> prepare;
        std::function<std::string(const Target&)> copied;
        std::function<std::string(const Target&)> checked;
        // One for a source that the copy itself has to load, zero where the cache already decides
        // the outcome.
        int readsByCopy; // of the source, after the check read nothing
        const core::ResultSpecificInfo* copiedInfo;
    };
    const auto targetCopy = [](const Target& target) { return target.copied; };
    const auto targetCheck = [](const Target& target) { return target.checked; };
    const std::vector<Source> sources{
        {"never loaded and unreadable", model::EXTRA, [](const World&) {},
         [](const Target& t) { return "Unable to set value! / unknown property " + t.id.getIdString() + " value"; },
         [&](const Target&) { return unknown("TEST_MODEL_EXTRA"); }, 0, nullptr},
        {"readable and never loaded", model::FEATURE, [](const World&) {}, targetCopy,
         [&](const Target&) { return unknown("TEST_MODEL_FEATURE"); }, 1, nullptr},
        {"loaded value", model::FEATURE, [](const World& w) { touch(w, model::FEATURE); }, targetCopy, targetCheck,
         0, nullptr},
        {"cached error that touch keeps", model::FEATURE,
         [](const World& w) {
             // This failure and the one in the next error row differ only in the second argument,
             // 5 here and 1 there. With 5 the copy passes on the cached error without reading;
             // with 1 it reads again and succeeds.
             w.device->failReadsAt(TestModel::FEATURE_ADDRESS, 5, 1);
             touch(w, model::FEATURE);
         },
         [&](const Target&) { return readError; }, [&](const Target&) { return featureError; }, 0,
         &core::connection::INFO_INVALID_DATA},
        {"cached error that touch retries", model::FEATURE,
         [](const World& w) {
             w.device->failReadsAt(TestModel::FEATURE_ADDRESS, 1, 1);
             touch(w, model::FEATURE);
         },
         targetCopy, [&](const Target&) { return featureError; }, 1, nullptr},
        {"another value type", model::OFFSET, [](const World& w) { touch(w, model::OFFSET); },
         [](const Target& t) {
             return "Unable to set value! / value type mismatch, target: " + t.id.getIdString() +
                    ", source: TEST_MODEL_OFFSET";
         },
         [&](const Target&) { return unknown("TEST_MODEL_OFFSET"); }, 0, nullptr},
    };
    for (const auto& source : sources) {
        for (const auto& target : targets) {
            const std::string cell = std::string(source.name) + " into " + target.name;
            const auto world = connectedWorld();
            world.device->setWord<unsigned int>(TestModel::FEATURE_ADDRESS, target.sourceValue);
            source.prepare(world);
            // Reads made by the preparation are the baseline, so the later checks count only what
            // validation and copy add.
            const int prepared = world.device->getReadCount();
            const auto transaction = world.model->createPropertiesTransaction();

            // Validation has to come before the copy: the copy may load the source, and "value
            // unknown" could then no longer be seen.
            EXPECT_EQ(text(transaction.validateSourcePropertyValueForWrite(target.id, source.id)),
                      source.checked(target))
                << cell;
            EXPECT_EQ(world.device->getReadCount(), prepared) << cell;

            const auto copied = transaction.setValueAccording(target.id, source.id);
            EXPECT_EQ(modeltest::text(copied), source.copied(target)) << cell;
            EXPECT_EQ(copied.getSpecificInfo(), source.copiedInfo) << cell;
            EXPECT_EQ(world.device->getReadCount(), prepared + source.readsByCopy) << cell;
            // A write is due only if the target takes one and this source gives the target's own
            // outcome. Loaded FEATURE into the writable target gives "ok" on both sides, so 77 is
            // written once; from OFFSET the texts differ, so the count stays 0.
            const bool written = target.writes && source.copied(target) == target.copied;
            EXPECT_EQ(world.device->getWriteCount(target.address), written ? 1 : 0) << cell;
            if (written) {
                EXPECT_EQ(world.device->getWord<unsigned int>(target.address), target.sourceValue) << cell;
            }
        }
    }
}

// The candidate for LIMIT_HIGH is the value of OFFSET, -3. With LIMIT_LOW at 0 the rule sees 0
// above -3 and refuses, both when validating and when copying.
TEST_F(CopyBetweenProperties, ATargetsDependencyRuleJudgesTheSourceValue) {
    connect();
    const auto transaction = model->createPropertiesTransaction();
    transaction.touch(model::LIMIT_LOW); // loaded, so the rule's inputs need no task
    transaction.touch(model::OFFSET);
    // Drops the reads made by the two touches, so the final zero shows that neither call used the
    // device.
    device->resetCounts();
    const std::string refused = "Invalid limits! / low: 0 above high: -3";
    EXPECT_EQ(text(transaction.validateSourcePropertyValueForWrite(model::LIMIT_HIGH, model::OFFSET)),
              refused + " rank 0");
    EXPECT_EQ(modeltest::text(transaction.setValueAccording(model::LIMIT_HIGH, model::OFFSET)), refused);
    EXPECT_EQ(device->getReadCount() + device->getWriteCount(), 0);
}

// A null source counts as nothing to copy: the answer is "ok" and the device is left alone. The
// counters are not reset here, so the check also relies on connect() leaving them at zero.
TEST_F(CopyBetweenProperties, ANullSourceAdapterChangesNothing) {
    connect();
    const auto transaction = model->createPropertiesTransaction();
    const auto gain = model->getAdapter<unsigned int>(model::GAIN);
    EXPECT_EQ(modeltest::text(gain->setValueAccording(nullptr, transaction.getValuesTransaction())), "ok");
    EXPECT_EQ(device->getReadCount() + device->getWriteCount(), 0);
}

} // namespace
