// Device adapters on the queued task manager: tasks run later on worker threads.

#include "core/properties/deviceadaptertesthelpers.h"

#include "properties/propertiestypedaccess_impl.h"
#include "properties/propertyadaptervaluedevicefile.h"
#include "properties/propertyadaptervaluedeviceprogress_impl.h"
#include "properties/taskmanagerqueued.h"
#include "support/threadgate.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace ZAST_UNITY_ID {

using namespace deviceadaptertest;
using testsupport::Gate;
using testsupport::waitUntil;

// The test model with the queued manager; every test ends with the queue drained and the model gone.
class QueuedDeviceAdapters : public DeviceAdapterTest {
protected:
    // The queued model is in place before the base SetUp() runs; TearDown() goes the other way and
    // calls the base last.
    void SetUp() override {
        model = TestModel::createInstance(device, 1);
        DeviceAdapterTest::SetUp();
    }
    // The queue is drained first, since waitIdle() needs the model. The weak pointer then shows
    // when the last owner has let go; expiry is waited for because another owner may hold the
    // model a little longer than the test does.
    void TearDown() override {
        waitIdle();
        const std::weak_ptr<TestModel> watcher = model;
        model.reset();
        EXPECT_TRUE(waitUntil([&] { return watcher.expired(); }));
        DeviceAdapterTest::TearDown();
    }

    // Returns once both counts of the task manager are zero. The test functions capture locals by
    // reference, so a test has to call this after its last queued task, before those locals go out
    // of scope. The cast to a reference throws std::bad_cast if the model has another kind of
    // manager.
    void waitIdle() {
        auto& queued = dynamic_cast<core::TaskManagerQueued&>(*model->getTaskManager());
        ASSERT_TRUE(waitUntil([&] { return queued.getTaskCount() == std::pair<std::size_t, std::size_t>(0, 0); }));
    }

    // What the held functions saw, in order, from any thread.
    void record(const std::string& event) {
        const std::lock_guard lock(mutex);
        events.push_back(event);
    }
    // Returns a copy made under the lock, so the caller can compare it while workers go on
    // recording.
    std::vector<std::string> recorded() {
        const std::lock_guard lock(mutex);
        return events;
    }

    // Guards events, which worker threads append to while the test thread reads.
    std::mutex mutex;
    std::vector<std::string> events;
};

// The writer is held at a gate while the caller changes its variable from "first" to "changed".
// The device function must still receive "first", so the queued task cannot depend on the caller's
// variable.
TEST_F(QueuedDeviceAdapters, AWriteWritesTheValueAsItWasWhenQueued) {
    using Text = std::string;
    Gate release;
    Text written;
    auto adapter = add(std::make_shared<core::PropertyAdapterValueDeviceSimple<Text>>(
        deviceId("QUEUED_TEXT"), fixedStatus(), creator(), rangeOf(nextAddress(), 16), nullptr,
        [&](IDeviceInterface*, const Text& value) {
            release.wait();
            written = value;
            return core::VoidResult::createOk();
        },
        nullptr));
    Text value = "first";
    // Returns while the writer is still blocked; if it waited for the write, the gate below would
    // not be opened.
    EXPECT_EQ(text(setValue(*adapter, value)), "ok");
    value = "changed";
    release.open();
    waitIdle();
    EXPECT_EQ(written, "first");
    // The adapter has no read function, so the cached value can only come from the write itself.
    EXPECT_EQ(cached(*adapter), valuetest::loaded(Text("first")));
}

// Status is tested when a task is queued, not when it runs. A read and then a write are held at
// gates, the status changes to WRITE_ONLY, and both still reach the device. What changes is the
// cache, which shows no value under that status.
TEST_F(QueuedDeviceAdapters, ATaskDoesNotTestTheStatusAgainWhenItRuns) {
    const auto address = nextAddress();
    device->setWord<unsigned int>(address, 3);
    Gate readGate;
    Gate writeGate;
    int reads = 0;
    auto adapter = add(std::make_shared<core::PropertyAdapterValueDeviceSimple<unsigned int>>(
        deviceId("QUEUED_STATUS"), fixedStatus(), creator(), rangeOf(address, 4),
        [&](IDeviceInterface* dev) {
            readGate.wait();
            ++reads;
            return readWord<unsigned int>(dev, address);
        },
        [&](IDeviceInterface* dev, const unsigned int& value) {
            writeGate.wait();
            return writeWord(dev, address, value);
        },
        nullptr));
    WriteFinished finished;
    finished.connectTo(*adapter);

    refresh(*adapter);
    // Has to come between queuing the read and opening its gate; set earlier, it would be in force
    // when the refresh is requested.
    setStatus(*adapter, Status::WRITE_ONLY);
    readGate.open();
    waitIdle();
    EXPECT_EQ(reads, 1);
    EXPECT_FALSE(cached(*adapter).has_value());

    setStatus(*adapter, Status::READ_WRITE);
    device->failWritesAt(address, 6, 1);
    // "ok" means accepted into the queue. The scripted failure appears later, in
    // getLastWriteResult().
    EXPECT_EQ(text(setValue(*adapter, 4)), "ok");
    setStatus(*adapter, Status::WRITE_ONLY);
    writeGate.open();
    waitIdle();
    // The failed attempt counts as a write. It is still followed by a read-back, and the finished
    // signal arrives once.
    EXPECT_EQ(device->getWriteCount(address), 1);
    EXPECT_EQ(reads, 2); // the read-back
    EXPECT_FALSE(cached(*adapter).has_value());
    EXPECT_EQ(adapter->getLastWriteResult().getGeneralErrorMessage(), "Write error!");
    EXPECT_EQ(finished.messages.size(), 1U);
}

TEST_F(QueuedDeviceAdapters, ARefusedProgressWriteIsReportedWhereItRunsAndTheReadBackIsCached) {
    using Words = std::vector<unsigned int>;
    const auto address = nextAddress();
    device->setWord<std::array<unsigned int, 2>>(address, {1, 2});
    // Atomic because the read function may run on a worker while the test thread reads the count.
    std::atomic<int> reads = 0;
    const auto refusal = core::VoidResult::createError("Unable to write words", "refused by the camera");
    auto adapter = add(std::make_shared<core::PropertyAdapterValueDeviceProgress<Words>>(
        deviceId("QUEUED_REFUSED"), fixedStatus(), creator(), rangeOf(address, 8),
        [&](IDeviceInterface* dev, core::ProgressController) {
            ++reads;
            // The range includes its end: address to address + 7 is 8 bytes, two words of 4.
            return dev->readTypedDataFromRange<unsigned int>(AddressRange{address, address + 7}, core::ProgressTask());
        },
        [&](IDeviceInterface*, const Words&, core::ProgressController) { return refusal; }));
    // The id is kept for the transaction calls below, which address the property by id. The wait
    // then lets anything queued by adding the adapter finish, so the count taken next is a stable
    // baseline.
    const auto id = adapter->getPropertyId();
    waitIdle();

    // Queued, the write has not run when setValue returns: accepted, then refused by the task.
    const int before = reads;
    EXPECT_EQ(text(setValue(*adapter, Words{5, 6})), "ok");
    waitIdle();
    EXPECT_EQ(adapter->getLastWriteResult(), refusal);
    // The writer refused without touching the device, so the read-back finds the original 1 and 2
    // there, not 5 and 6.
    EXPECT_EQ(cached(*adapter), valuetest::loaded(Words{1, 2}));
    EXPECT_EQ(reads, before + 1);

    // In an exclusive transaction the task runs at once, so both writes answer with the writer's error.
    {
        const auto exclusive = model->createConnectionExclusiveTransaction(false);
        EXPECT_EQ(exclusive.getPropertiesTransaction().setValue<Words>(id, Words{7, 8}), refusal);
        EXPECT_EQ(exclusive.setValueAndConfirm<Words>(id, Words{9, 10}), refusal);
        EXPECT_EQ(exclusive.getPropertiesTransaction().getValuesTransaction().getValue<Words>(id),
                  valuetest::loaded(Words{1, 2}));
    }
    // Each refused write brings one read-back: one for the queued write and two for the writes in
    // the exclusive transaction.
    EXPECT_EQ(reads, before + 3);
}

// Both adapters name the same file path, so their writes must not overlap. The first is held
// inside its writer while the second is already queued, and the recorded events show whether the
// second started too early.
TEST_F(QueuedDeviceAdapters, TwoAdaptersOnOneFileWriteOneAfterTheOther) {
    using File = core::PropertyAdapterValueDeviceFile<unsigned int>;
    Gate releaseFirst;
    const auto fileAdapter = [&](const std::string& name) {
        return add(std::make_shared<File>(
            deviceId(name), fixedStatus(), creator(), "/presets/2/metadata.cbor",
            [](IDeviceInterface*, core::ProgressController) { return ValueResult<unsigned int>(0U); },
            [&, name](IDeviceInterface*, const unsigned int&, core::ProgressController) {
                record("start " + name);
                if (name == "FIRST") {
                    releaseFirst.wait();
                }
                record("end " + name);
                return core::VoidResult::createOk();
            },
            nullptr));
    };
    auto first = fileAdapter("FIRST");
    auto second = fileAdapter("SECOND");
    {
        // Both writes are queued in one transaction, which closes at the end of the block, before
        // the test starts waiting.
        const auto transaction = model->createPropertiesTransaction();
        EXPECT_EQ(text(first->setValue(1, transaction.getValuesTransaction())), "ok");
        EXPECT_EQ(text(second->setValue(2, transaction.getValuesTransaction())), "ok");
    }
    // Waits until a writer has really started; without this, an empty list could be mistaken for
    // the second being held back.
    ASSERT_TRUE(waitUntil([&] { return !recorded().empty(); }));
    // Time for the second to start, were it allowed to.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(recorded(), std::vector<std::string>{"start FIRST"});
    releaseFirst.open();
    waitIdle();
    // Strict start and end pairs show that the second writer began only after the first had
    // finished.
    EXPECT_EQ(recorded(), (std::vector<std::string>{"start FIRST", "end FIRST", "start SECOND", "end SECOND"}));
}

} // namespace
