/*
 * Checks the task manager that runs work directly in the submitting thread, along with the log
 * text of tasks and the guard objects that block a manager. A submission goes through one of four
 * add methods; an open manager logs it, calls the function and, for a memory task of type
 * WRITE_WILD, then emits the ranges. A blocked one drops the function unrun. The fixture enters
 * signals and task runs in one list, so that tests can compare whole sequences. The guard tests
 * use a manager that just counts block calls, and the last test uses a memory device to show that
 * the data has arrived before the announcement.
 */
#include "properties/logging.h"
#include "properties/taskmanagerdirect.h"

#include "core/properties/logcapture.h"
#include "support/memorydeviceinterface.h"

#include <gtest/gtest.h>

#include <future>
#include <string>
#include <thread>
#include <vector>

namespace ZAST_UNITY_ID {

using core::ITaskManager;
using core::ProgressController;
using core::TaskManagerDirect;
using core::VoidResult;
using core::connection::AddressRange;
using core::connection::AddressRanges;
using TaskType = ITaskManager::TaskType;

// Lets the tables use numbers that have no task name, such as 8 or 0xFFFFFFFF.
TaskType taskType(std::uint32_t value) {
    return static_cast<TaskType>(value);
}

TEST(TaskInfoText, RangesOverload) {
    const AddressRanges one(AddressRange{0x100, 0x103});
    const AddressRanges two(std::vector<AddressRange>{{0x10, 0x13}, {0xFFFFFF00, 0xFFFFFFFF}});
    const std::string oneText = "[0x00000100 - 0x00000103] ";
    // Values 0 to 7 have a name. For 8 and 0xFFFFFFFF the name part is empty and the text starts
    // with the range, without a leading space.
    const std::vector<std::pair<std::uint32_t, std::string>> types{
        {0, "READ_PROPERTY "}, {1, "WRITE_PROPERTY "}, {2, "READ_WILD "}, {3, "WRITE_WILD "},
        {4, "READ_FILE "},     {5, "WRITE_FILE "},     {6, "READ_BUS "},  {7, "WRITE_BUS "},
        {8, ""},               {0xFFFFFFFF, ""},
    };
    for (const auto& [value, text] : types) {
        EXPECT_EQ(ITaskManager::taskInfoToString(one, taskType(value)), text + oneText) << value;
    }
    // Name and ranges each bring their own trailing space, so the parts are joined without a
    // separator and the text ends in a blank. Log comparisons further down depend on that blank.
    EXPECT_EQ(ITaskManager::taskInfoToString(two, TaskType::READ_WILD),
              "READ_WILD [0x00000010 - 0x00000013] [0xFFFFFF00 - 0xFFFFFFFF] ");
    EXPECT_EQ(ITaskManager::taskInfoToString(AddressRanges(), TaskType::WRITE_PROPERTY), "WRITE_PROPERTY ");
    EXPECT_EQ(ITaskManager::taskInfoToString(AddressRanges(), taskType(8)), "");
}

TEST(TaskInfoText, FileOverload) {
    // The two file types put their name in front. The other types tried here, a memory type or a
    // number without a name, leave the path alone in the text.
    const std::vector<std::pair<TaskType, std::string>> cases{
        {TaskType::READ_FILE, "READ_FILE /presets/table.bin "},
        {TaskType::WRITE_FILE, "WRITE_FILE /presets/table.bin "},
        {TaskType::READ_WILD, "/presets/table.bin "},
        {TaskType::READ_PROPERTY, "/presets/table.bin "},
        {taskType(9), "/presets/table.bin "},
    };
    for (const auto& [type, text] : cases) {
        EXPECT_EQ(ITaskManager::taskInfoToString("/presets/table.bin", type), text);
    }
    // An empty path still brings its trailing space, hence the two blanks after the name.
    EXPECT_EQ(ITaskManager::taskInfoToString("", TaskType::WRITE_FILE), "WRITE_FILE  ");
}

// The four ways to submit a task, with one function object that reports what it was given.
enum class Submit { SIMPLE, PROGRESS, FILE_SIMPLE, FILE_PROGRESS };

// The function objects hold a reference to the probe, so it has to outlive them. Assigning
// TaskProbe{} resets the order pointer as well as the counters; after that, task runs no longer
// show up in the fixture's list, while signals still do.
struct TaskProbe {
    int calls = 0;
    // Counts those of the calls that were handed a ProgressController, so it is at most equal to
    // calls.
    int withController = 0;
    std::thread::id thread;
    std::vector<std::string>* order = nullptr; // not owned

    void ran(bool hasController) {
        // Plain members without a lock, which relies on the task running in the submitting thread.
        ++calls;
        withController += hasController ? 1 : 0;
        thread = std::this_thread::get_id();
        if (order != nullptr) {
            order->push_back("task");
        }
    }
};

// The function objects share the promise, which breaks when the last of them goes uncalled.
void submit(ITaskManager& manager, Submit how, const AddressRanges& ranges, TaskType type, TaskProbe& probe,
            VoidResult result = VoidResult::createOk(), std::shared_ptr<std::promise<void>> promise = nullptr) {
    // Result and promise are captured by value, so the function object can be kept beyond this
    // call. Both function objects are built whichever way is chosen, and they share the promise
    // with the parameter; the locals are gone when submit() returns.
    const auto simple = [&probe, result, promise] {
        probe.ran(false);
        if (promise) {
            promise->set_value();
        }
        return result;
    };
    // The controller arrives by value and goes with the call, so this function does not prolong
    // the progress sequence.
    const auto progress = [&probe, result, promise](ProgressController) {
        probe.ran(true);
        // A promise takes its value once; running the same function object a second time would
        // throw here.
        if (promise) {
            promise->set_value();
        }
        return result;
    };
    switch (how) {
    case Submit::SIMPLE:
        manager.addTaskSimple(ranges, type, simple);
        break;
    case Submit::PROGRESS:
        manager.addTaskWithProgress(ranges, type, progress);
        break;
    // File submissions ignore the ranges and use a fixed path, which the expected log lines
    // repeat.
    case Submit::FILE_SIMPLE:
        manager.addFileTaskSimple("/dead/pixels.cbor", type, simple, 12);
        break;
    case Submit::FILE_PROGRESS:
        manager.addFileTaskWithProgress("/dead/pixels.cbor", type, progress, std::nullopt);
        break;
    }
}

const std::vector<Submit> ALL_SUBMITS{Submit::SIMPLE, Submit::PROGRESS, Submit::FILE_SIMPLE, Submit::FILE_PROGRESS};

// Gives a test a fresh manager without a device and records what it does in three places: the log,
// the announced ranges, and one list in which signals and task runs appear in the order they
// happened.
class DirectManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        logging::initLogging(nullptr);
        // Opened down to DEBUG so that the INFO lines of the runs are captured. The filter is set
        // through a free function and outlives the fixture, so TearDown has to close the channel
        // again.
        logging::setChannelFilter(std::string(logging::CORE_PROPERTIES_CHANNEL_NAME), logging::severityLevel::DEBUG);
        // The ranges are kept for comparison, and the entry in the common list shows when the
        // signal came relative to the task and the progress signals.
        manager->wildWriteFinishedSignal.connect([this](const AddressRanges& ranges) {
            wildWrites.push_back(ranges);
            order.push_back("wild");
        });
        auto& notifier = *manager->getProgressNotifier();
        notifier.progressStartedSignal.connect([this] { order.push_back("started"); });
        notifier.progressFinishedSignal.connect([this] { order.push_back("finished"); });
        probe.order = &order;
        // Discards what was logged during the set-up, so takeLog() returns the lines of the test
        // itself.
        log.takeLines();
    }
    void TearDown() override {
        logging::setChannelFilter(std::string(logging::CORE_PROPERTIES_CHANNEL_NAME), logging::SEVERITY_NONE);
    }

    // The lines behind their time stamps.
    std::vector<std::string> takeLog() {
        std::vector<std::string> lines;
        for (const auto& line : log.takeLines()) {
            // Cuts after the first closing bracket, which ends the time stamp. The brackets of
            // channel, severity and ranges come later and stay: "[stamp][CORE_PROPERTIES][INFO]
            // run" becomes "[CORE_PROPERTIES][INFO] run".
            const auto end = line.find(']');
            // A line without any bracket is kept whole, so an unexpected line shows up in the
            // comparison instead of vanishing.
            lines.push_back(end == std::string::npos ? line : line.substr(end + 1));
        }
        return lines;
    }

    LogCapture log;
    std::shared_ptr<TaskManagerDirect> manager = TaskManagerDirect::createInstance(nullptr);
    std::vector<AddressRanges> wildWrites;
    std::vector<std::string> order;
    TaskProbe probe;
    const AddressRanges ranges{AddressRange{0x100, 0x103}};
};

TEST_F(DirectManagerTest, FactorySetsSelfReferenceAndOwnNotifier) {
    EXPECT_EQ(manager->getThis().get(), manager.get());
    EXPECT_EQ(manager->getDevice(), nullptr);
    // Built without the factory, the manager has no shared owner that it could hand out, so
    // getThis() gives null.
    TaskManagerDirect plain(nullptr);
    EXPECT_EQ(plain.getThis(), nullptr);

    auto second = TaskManagerDirect::createInstance(nullptr);
    ASSERT_NE(manager->getProgressNotifier(), nullptr);
    ASSERT_NE(second->getProgressNotifier(), nullptr);
    // Managers start with a notifier of their own. Sharing one takes an explicit call, after which
    // both return the same object.
    EXPECT_NE(manager->getProgressNotifier(), second->getProgressNotifier());
    second->setProgressNotifier(manager->getProgressNotifier());
    EXPECT_EQ(second->getProgressNotifier(), manager->getProgressNotifier());
}

TEST_F(DirectManagerTest, RunsEachTaskAtOnceInTheCallerAndLogsIt) {
    const std::vector<std::pair<Submit, std::string>> cases{
        {Submit::SIMPLE, "[CORE_PROPERTIES][INFO] run task READ_PROPERTY [0x00000100 - 0x00000103] "},
        {Submit::PROGRESS, "[CORE_PROPERTIES][INFO] run task READ_PROPERTY [0x00000100 - 0x00000103] "},
        {Submit::FILE_SIMPLE, "[CORE_PROPERTIES][INFO] run task /dead/pixels.cbor "},
        {Submit::FILE_PROGRESS, "[CORE_PROPERTIES][INFO] run task /dead/pixels.cbor "},
    };
    for (const auto& [how, line] : cases) {
        SCOPED_TRACE(static_cast<int>(how));
        probe = TaskProbe{};
        // The result is discarded: an error changes nothing.
        submit(*manager, how, ranges, TaskType::READ_PROPERTY, probe, VoidResult::createError("Read error!"));
        EXPECT_EQ(probe.calls, 1);
        // Same thread, and the call is already counted when submit() returns: the task has run
        // inside the add method.
        EXPECT_EQ(probe.thread, std::this_thread::get_id());
        EXPECT_EQ(takeLog(), std::vector<std::string>{line});
    }
    // A file submission shows its type name if the type is a file type. With READ_PROPERTY above,
    // the line had just the path.
    submit(*manager, Submit::FILE_SIMPLE, ranges, TaskType::WRITE_FILE, probe);
    EXPECT_EQ(takeLog(), std::vector<std::string>{"[CORE_PROPERTIES][INFO] run task WRITE_FILE /dead/pixels.cbor "});

    // Below the channel's minimum nothing is written.
    logging::setChannelFilter(std::string(logging::CORE_PROPERTIES_CHANNEL_NAME), logging::severityLevel::WARNING);
    submit(*manager, Submit::SIMPLE, ranges, TaskType::READ_PROPERTY, probe);
    EXPECT_TRUE(takeLog().empty());
}

TEST_F(DirectManagerTest, ProgressTasksRunWithTheNotifiersController) {
    for (const Submit how : {Submit::PROGRESS, Submit::FILE_PROGRESS}) {
        SCOPED_TRACE(static_cast<int>(how));
        order.clear();
        submit(*manager, how, ranges, TaskType::WRITE_WILD, probe);
        // The manager's copy is gone once the task has returned; only a memory task announces the write.
        std::vector<std::string> expected{"started", "task", "finished"};
        if (how == Submit::PROGRESS) {
            expected.push_back("wild");
        }
        EXPECT_EQ(order, expected);
    }
    // The probe is not reset between the two rounds, so this is the sum: one call with a
    // controller from each.
    EXPECT_EQ(probe.withController, 2);

    // A task that keeps the controller keeps the sequence running.
    std::optional<ProgressController> kept;
    order.clear();
    manager->addTaskWithProgress(ranges, TaskType::READ_WILD, [&kept](ProgressController controller) {
        // The copy outlives the task, and the sequence is tied to the copies, not to the task's
        // return.
        kept = controller;
        return VoidResult::createOk();
    });
    EXPECT_EQ(order, std::vector<std::string>{"started"});
    // Dropping the last copy emits the finished signal right here, without any call on the
    // manager.
    kept.reset();
    EXPECT_EQ(order, (std::vector<std::string>{"started", "finished"}));
}

TEST_F(DirectManagerTest, OnlyMemoryWildWritesAreAnnounced) {
    struct Case {
        Submit how;
        TaskType type;
        bool announced;
    };
    // Two conditions have to meet: the task is submitted with ranges, and its type is WRITE_WILD.
    // WRITE_PROPERTY with ranges and WRITE_WILD with a file each meet just one and stay silent.
    const std::vector<Case> cases{
        {Submit::SIMPLE, TaskType::WRITE_WILD, true},       {Submit::PROGRESS, TaskType::WRITE_WILD, true},
        {Submit::SIMPLE, TaskType::READ_WILD, false},       {Submit::SIMPLE, TaskType::WRITE_PROPERTY, false},
        {Submit::PROGRESS, TaskType::WRITE_FILE, false},    {Submit::FILE_SIMPLE, TaskType::WRITE_WILD, false},
        {Submit::FILE_PROGRESS, TaskType::WRITE_WILD, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << static_cast<int>(c.how) << " " << static_cast<int>(c.type));
        wildWrites.clear();
        order.clear();
        // The task reports an error, yet the announcement is still expected: a write that failed
        // may have changed part of the memory.
        submit(*manager, c.how, ranges, c.type, probe, VoidResult::createError("Write error!", "failed"));
        if (c.announced) {
            // Asserted, because the next line reads the first element.
            ASSERT_EQ(wildWrites.size(), 1U);
            EXPECT_EQ(wildWrites[0], ranges);
            // The announcement comes last, also behind the finished signal of a progress task.
            EXPECT_EQ(order.back(), "wild");
        } else {
            EXPECT_TRUE(wildWrites.empty());
        }
    }
}

TEST_F(DirectManagerTest, ClosedManagerDropsEveryTaskSilently) {
    using Block = std::function<void(ITaskManager&)>;
    // The first function closes the manager and the second opens it again. The last two rows cross
    // the pairs.
    const std::vector<std::pair<Block, Block>> blocks{
        {[](ITaskManager& m) { m.blockAddingTasksAndWait(); }, [](ITaskManager& m) { m.unblockAddingTasks(); }},
        {[](ITaskManager& m) { m.blockRunningTasksAndWait(false); }, [](ITaskManager& m) { m.unblockRunningTasks(); }},
        // One flag: either unblock call lifts either block.
        {[](ITaskManager& m) { m.blockRunningTasksAndWait(true); }, [](ITaskManager& m) { m.unblockAddingTasks(); }},
        {[](ITaskManager& m) { m.blockAddingTasksAndWait(); }, [](ITaskManager& m) { m.unblockRunningTasks(); }},
    };
    for (std::size_t index = 0; index < blocks.size(); ++index) {
        SCOPED_TRACE(index);
        blocks[index].first(*manager);
        order.clear();
        probe = TaskProbe{};
        for (const Submit how : ALL_SUBMITS) {
            // The function object is destroyed without being called: the promise it holds breaks.
            auto promise = std::make_shared<std::promise<void>>();
            auto future = promise->get_future();
            // The promise is moved in, so the test keeps no owner. With a copy left here it would
            // not break, and future.get() would wait without end.
            submit(*manager, how, ranges, TaskType::WRITE_WILD, probe, VoidResult::createOk(), std::move(promise));
            EXPECT_THROW(future.get(), std::future_error);
        }
        EXPECT_EQ(probe.calls, 0);
        // The signals still write to this list after the probe's reset, so an empty list means
        // that a dropped progress task did not even start a sequence.
        EXPECT_TRUE(order.empty());
        EXPECT_TRUE(takeLog().empty());

        blocks[index].second(*manager);
        // Dropped tasks are not made up for: after four submissions while closed and one while
        // open, the count is 1, not 5.
        submit(*manager, Submit::SIMPLE, ranges, TaskType::READ_PROPERTY, probe);
        EXPECT_EQ(probe.calls, 1);
        EXPECT_EQ(takeLog().size(), 1U);
    }
}

// A manager that counts the block calls made on it.
class CountingManager final : public ITaskManager {
public:
    static std::shared_ptr<CountingManager> createInstance() {
        auto manager = std::make_shared<CountingManager>();
        // Can be set only after construction, when the shared pointer exists. A manager built
        // without this step returns null from getThis().
        manager->m_self = manager;
        return manager;
    }
    CountingManager() : ITaskManager(nullptr) {}

    // The add methods do nothing, as the guard tests look at block calls alone.
    void addTaskSimple(const AddressRanges&, TaskType, const SimpleTaskFunction&) override {}
    void addTaskWithProgress(const AddressRanges&, TaskType, const ProgressTaskFunction&) override {}
    void addFileTaskSimple(const std::string&, TaskType, const SimpleTaskFunction&,
                           std::optional<std::uint64_t>) override {}
    void addFileTaskWithProgress(const std::string&, TaskType, const ProgressTaskFunction&,
                                 std::optional<std::uint64_t>) override {}
    void blockAddingTasksAndWait() override { calls.push_back("block adding"); }
    void unblockAddingTasks() override { calls.push_back("unblock adding"); }
    void blockRunningTasksAndWait(bool cancelRunning) override {
        // The argument goes into the text, so a test can tell which flag reached the manager.
        calls.push_back(cancelRunning ? "block running, cancel" : "block running");
    }
    void unblockRunningTasks() override { calls.push_back("unblock running"); }
    std::shared_ptr<ITaskManager> getThis() override { return m_self.lock(); }

    std::vector<std::string> calls;

private:
    // Weak, since a shared pointer to itself would keep the manager alive for good.
    std::weak_ptr<CountingManager> m_self;
};

TEST(TaskManagerGuards, PauseIsSharedWhileAHolderLives) {
    auto manager = CountingManager::createInstance();
    auto first = manager->getOrCreatePauseTasksObject(false);
    // Asks for cancelling but receives the existing guard, so its flag has no effect: the one
    // recorded call is "block running" without cancel.
    auto second = manager->getOrCreatePauseTasksObject(true);
    EXPECT_EQ(first, second);
    EXPECT_EQ(manager->calls, std::vector<std::string>{"block running"});
    first.reset();
    // One of two holders is gone and nothing is unblocked yet; that happens when the last one lets
    // go.
    EXPECT_EQ(manager->calls.size(), 1U);
    second.reset();
    EXPECT_EQ(manager->calls, (std::vector<std::string>{"block running", "unblock running"}));

    // Once gone, the next call makes a new guard, which blocks again.
    const ITaskManager::PauseTasks holder(manager->getOrCreatePauseTasksObject(true));
    EXPECT_EQ(manager->calls.back(), "block running, cancel");
}

TEST(TaskManagerGuards, StopAndBlockIsSharedWhileAHolderLives) {
    auto manager = CountingManager::createInstance();
    // The optional allows the holder to be ended at a chosen point. Here the later holder goes
    // first, the reverse of the pause test, so the order of release is shown not to matter.
    std::optional<ITaskManager::StopAndBlockTasks> first(manager->getOrCreateStopAndBlockTasksObject());
    std::optional<ITaskManager::StopAndBlockTasks> second(manager->getOrCreateStopAndBlockTasksObject());
    EXPECT_EQ(manager->calls, std::vector<std::string>{"block adding"});
    second.reset();
    EXPECT_EQ(manager->calls.size(), 1U);
    first.reset();
    EXPECT_EQ(manager->calls, (std::vector<std::string>{"block adding", "unblock adding"}));
    // Both kinds of guard are independent objects.
    auto pause = manager->getOrCreatePauseTasksObject(false);
    auto stop = manager->getOrCreateStopAndBlockTasksObject();
    // An existing pause is not reused as a stop guard: both block calls are recorded, and nothing
    // is unblocked in between.
    EXPECT_EQ(manager->calls,
              (std::vector<std::string>{"block adding", "unblock adding", "block running", "block adding"}));
}

TEST(TaskManagerGuards, GuardKeepsTheDirectManagerBlockedAndAlive) {
    auto manager = TaskManagerDirect::createInstance(nullptr);
    // Watches the lifetime without prolonging it.
    std::weak_ptr<TaskManagerDirect> watcher = manager;
    int runs = 0;
    const auto task = [&runs] {
        ++runs;
        return VoidResult::createOk();
    };
    auto stop = manager->getOrCreateStopAndBlockTasksObject();
    manager->addTaskSimple(AddressRanges(), TaskType::READ_WILD, task);
    EXPECT_EQ(runs, 0);

    auto pause = manager->getOrCreatePauseTasksObject(false);
    pause.reset();
    // Releasing the pause opened the manager: the flag is shared, whatever guard set it.
    manager->addTaskSimple(AddressRanges(), TaskType::READ_WILD, task);
    EXPECT_EQ(runs, 1);

    // From here on the guard owns the manager, so the unblock call on its release still has an
    // object to work on. The manager then goes together with the guard.
    manager.reset();
    EXPECT_FALSE(watcher.expired());
    stop.reset();
    EXPECT_TRUE(watcher.expired());
}

TEST(TaskManagerDevice, TasksReachTheSharedDeviceThroughTheManager) {
    auto device = std::make_shared<testsupport::MemoryDeviceInterface>();
    std::weak_ptr<testsupport::MemoryDeviceInterface> deviceWatcher = device;
    auto manager = TaskManagerDirect::createInstance(device);
    // Reaches the const overload of getDevice(), which has to return the same device.
    const ITaskManager& constManager = *manager;
    EXPECT_EQ(manager->getDevice(), device.get());
    EXPECT_EQ(constManager.getDevice(), device.get());
    // The manager shares ownership, so the device survives the test's own reference and goes with
    // the manager at the end.
    device.reset();
    ASSERT_FALSE(deviceWatcher.expired());

    // A raw write has reached the device when its ranges are announced.
    auto* memory = static_cast<testsupport::MemoryDeviceInterface*>(manager->getDevice());
    std::vector<unsigned char> seen;
    manager->wildWriteFinishedSignal.connect([&seen, memory](const AddressRanges& ranges) {
        seen = memory->getBytes(ranges.getRanges().front().first, 2);
    });
    ITaskManager& base = *manager;
    // The task reaches the device through the manager's base interface. Capturing by reference is
    // enough, as the task runs before the add method returns.
    base.addTaskSimple(AddressRanges(AddressRange{0x20, 0x21}), TaskType::WRITE_WILD, [&base] {
        const std::vector<unsigned char> bytes{0xAB, 0xCD};
        return base.getDevice()->writeData(bytes, 0x20, core::ProgressTask());
    });
    // The slot read the device at 0x20 when the signal came, so these bytes prove that the write
    // was done before the announcement.
    EXPECT_EQ(seen, (std::vector<unsigned char>{0xAB, 0xCD}));
    using Transfer = testsupport::MemoryDeviceInterface::Transfer;
    // One transfer of two bytes at 0x20: the slot's getBytes() is not recorded as a read.
    EXPECT_EQ(memory->getTransfers(), (std::vector<Transfer>{{Transfer::Kind::WRITE, 0x20, 2}}));

    manager.reset();
    EXPECT_TRUE(deviceWatcher.expired());
}

} // namespace
