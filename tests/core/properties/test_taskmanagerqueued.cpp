/*
 * Checks the task manager that queues work and runs it on other threads, up to a maximum given at
 * creation. The order and conflict rules of its task key come first, then the manager itself: a
 * submission is ignored, or queued until the maximum, conflicts and the progress rule let it
 * start. Task functions stay running until a test releases them by name, which holds the manager
 * in a known state while its counts are compared. The expected log lines are built from the
 * submitted job. As workers run concurrently, tests wait for a start or a finished line before
 * they rely on the state behind it.
 */
#include "properties/logging.h"
#include "properties/taskmanagerqueued.h"

#include "core/properties/queuedtesthelpers.h"
#include "support/recordinglogsink.h"
#include "support/threadgate.h"

#include <gtest/gtest.h>

#include <future>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace ZAST_UNITY_ID {

using core::ITaskManager;
using core::ProgressController;
using core::TaskManagerQueued;
using core::VoidResult;
using core::connection::AddressRange;
using core::connection::AddressRanges;
using queuedtest::GatedTasks;
using testsupport::waitUntil;
using Info = TaskManagerQueued::TaskInfo;
using TaskType = ITaskManager::TaskType;
using Count = std::pair<std::size_t, std::size_t>;

AddressRanges at(std::uint32_t first, std::uint32_t last) {
    return AddressRanges(AddressRange{first, last});
}

// ---- Task key ----

Info memoryInfo(TaskType type, AddressRanges ranges, bool progress = false) {
    // The fields are filled by position: ranges, file name, type, progress flag, file flag, file
    // id. A memory task has no file name and no id, and a file task has empty ranges.
    return Info{std::move(ranges), {}, type, progress, false, std::nullopt};
}

Info fileInfo(TaskType type, std::string name, std::optional<std::uint64_t> id, bool progress = false) {
    return Info{{}, std::move(name), type, progress, true, id};
}

TEST(QueuedTaskInfo, OrdersByTypeProgressFileNameRangesThenFileId) {
    // Ascending: each key is below the next and not the other way round.
    const std::vector<Info> ascending{
        memoryInfo(TaskType::READ_PROPERTY, at(0x900, 0x9FF), false),
        memoryInfo(TaskType::READ_PROPERTY, at(0x100, 0x1FF), true),     // progress after the ranges' order
        fileInfo(TaskType::READ_PROPERTY, "B", std::nullopt, true),      // file task after memory
        fileInfo(TaskType::READ_PROPERTY, "a", std::nullopt, true),      // byte-wise: "B" before "a"
        fileInfo(TaskType::READ_PROPERTY, "a", 0, true),                 // no file id before any
        fileInfo(TaskType::READ_PROPERTY, "a", 5, true),
        memoryInfo(TaskType::WRITE_PROPERTY, AddressRanges(), false),    // the type decides first
        memoryInfo(TaskType::WRITE_PROPERTY, at(0x100, 0x1FF), false),   // fewer ranges first
        memoryInfo(TaskType::WRITE_PROPERTY, at(0x200, 0x2FF), false),
        memoryInfo(TaskType::WRITE_PROPERTY,
                   AddressRanges(std::vector<AddressRange>{{0x0, 0x1}, {0x10, 0x11}}), false),
        memoryInfo(TaskType::WRITE_BUS, AddressRanges(), false),
    };
    // Eleven keys give ten neighbouring pairs. The bound is written as a sum because size() - 1
    // would wrap around for an empty table.
    for (std::size_t index = 0; index + 1 < ascending.size(); ++index) {
        SCOPED_TRACE(index);
        EXPECT_TRUE(ascending[index] < ascending[index + 1]);
        // A strict order has to say no in the other direction and for a key against itself.
        // Otherwise two keys could each count as lower than the other, and ordered containers
        // would break.
        EXPECT_FALSE(ascending[index + 1] < ascending[index]);
        EXPECT_FALSE(ascending[index] < ascending[index]);
    }
}

TEST(QueuedTaskInfo, KindsConflictsAndText) {
    // The inner pair holds the expected isPropertyTask() first and isWriteTask() second;
    // WRITE_WILD, for instance, writes but is no property task.
    const std::vector<std::pair<TaskType, std::pair<bool, bool>>> kinds{
        {TaskType::READ_PROPERTY, {true, false}}, {TaskType::WRITE_PROPERTY, {true, true}},
        {TaskType::READ_WILD, {false, false}},    {TaskType::WRITE_WILD, {false, true}},
        {TaskType::READ_FILE, {false, false}},    {TaskType::WRITE_FILE, {false, true}},
        {TaskType::READ_BUS, {false, false}},     {TaskType::WRITE_BUS, {false, true}},
    };
    for (const auto& [type, expected] : kinds) {
        SCOPED_TRACE(static_cast<int>(type));
        const Info info = memoryInfo(type, at(0, 3));
        EXPECT_EQ(info.isPropertyTask(), expected.first);
        EXPECT_EQ(info.isWriteTask(), expected.second);
    }

    struct Case {
        Info first;
        Info second;
        bool conflict;
    };
    // Touching the same place is what counts, not writing: two reads that share the address 0x103
    // conflict, as range ends are inclusive, while a start at 0x104 is clear. Empty ranges overlap
    // nothing, not even each other. Files are compared by name, so the ids 1 and 2 do not keep two
    // tasks on "a.bin" apart.
    const std::vector<Case> cases{
        {memoryInfo(TaskType::READ_WILD, at(0x100, 0x103)), memoryInfo(TaskType::READ_WILD, at(0x103, 0x110)), true},
        {memoryInfo(TaskType::READ_WILD, at(0x100, 0x103)), memoryInfo(TaskType::WRITE_WILD, at(0x104, 0x110)), false},
        {memoryInfo(TaskType::READ_PROPERTY, AddressRanges()), memoryInfo(TaskType::READ_PROPERTY, AddressRanges()),
         false},
        {fileInfo(TaskType::READ_FILE, "a.bin", 1), fileInfo(TaskType::WRITE_FILE, "a.bin", 2), true},
        {fileInfo(TaskType::READ_FILE, "a.bin", 1), fileInfo(TaskType::READ_FILE, "b.bin", 1), false},
        // A file task and a memory task never conflict.
        {fileInfo(TaskType::WRITE_FILE, "", std::nullopt), memoryInfo(TaskType::WRITE_WILD, at(0, 0xFFFFFFFF)), false},
    };
    for (std::size_t index = 0; index < cases.size(); ++index) {
        SCOPED_TRACE(index);
        EXPECT_EQ(cases[index].first.conflictsWith(cases[index].second), cases[index].conflict);
        // The relation has to hold both ways, so that it does not matter which task was there
        // first.
        EXPECT_EQ(cases[index].second.conflictsWith(cases[index].first), cases[index].conflict);
    }

    EXPECT_EQ(memoryInfo(TaskType::WRITE_WILD, at(0x100, 0x103)).toString(), "WRITE_WILD [0x00000100 - 0x00000103] ");
    // The file id 4 does not appear in the text.
    EXPECT_EQ(fileInfo(TaskType::READ_FILE, "dead.csv", 4).toString(), "READ_FILE dead.csv ");
}

// ---- The manager ----

enum class Submit { SIMPLE, PROGRESS, FILE_SIMPLE, FILE_PROGRESS };

// One submission: how, what type, and what it touches.
struct Job {
    Submit how = Submit::SIMPLE;
    TaskType type = TaskType::READ_PROPERTY;
    AddressRanges ranges;
    std::string fileName;
    std::optional<std::uint64_t> fileId;

    // The way of submission decides which fields count: file name and id, or the ranges. The
    // others are ignored.
    bool isFile() const { return how == Submit::FILE_SIMPLE || how == Submit::FILE_PROGRESS; }
    bool withProgress() const { return how == Submit::PROGRESS || how == Submit::FILE_PROGRESS; }
    // Leaves out the progress flag and the file id, so jobs that differ just there produce the
    // same log line.
    std::string text() const {
        return isFile() ? ITaskManager::taskInfoToString(fileName, type) : ITaskManager::taskInfoToString(ranges, type);
    }
};

Job memory(TaskType type, std::uint32_t first, std::uint32_t last, bool progress = false) {
    return Job{progress ? Submit::PROGRESS : Submit::SIMPLE, type, at(first, last), {}, std::nullopt};
}

// Progress is on by default here, unlike in memory(). Two file jobs made with the defaults
// therefore cannot run side by side, even with different names.
Job file(TaskType type, std::string name, std::optional<std::uint64_t> id, bool progress = true) {
    return Job{progress ? Submit::FILE_PROGRESS : Submit::FILE_SIMPLE, type, {}, std::move(name), id};
}

// The job's text ends in a blank, and so does the whole line, just as the manager logs it.
std::string line(const std::string& severity, const std::string& what, const Job& job) {
    return "[CORE_PROPERTIES][" + severity + "] " + what + " " + job.text();
}
std::string added(const Job& job) {
    return line("INFO", "task added", job);
}
std::string started(const Job& job) {
    return line("INFO", "task started", job);
}
std::string finished(const Job& job) {
    return line("INFO", "task finished", job);
}
std::string ignored(const Job& job) {
    return line("DEBUG", "task ignored", job);
}

// Holds the log sink, the gates and one manager at a time. Tests call make() first and may call it
// again after discard(), which lets loops use a fresh manager per case.
class QueuedManager : public ::testing::Test {
protected:
    void SetUp() override {
        logging::initLogging(nullptr);
        // Ignored tasks are logged at DEBUG, so a higher minimum would hide them from the tests.
        logging::setChannelFilter(std::string(logging::CORE_PROPERTIES_CHANNEL_NAME), logging::severityLevel::DEBUG);
    }
    void TearDown() override {
        // The workers have to be done before the filter changes and the members go away.
        discard();
        logging::setChannelFilter(std::string(logging::CORE_PROPERTIES_CHANNEL_NAME), logging::SEVERITY_NONE);
    }

    // Every task let go; the manager goes here or on the worker that ends last, and logs nothing after.
    void discard() {
        // Has to come first: a running task keeps its manager alive, so with a closed gate the
        // watcher would not expire and the wait below would fail.
        tasks.releaseAll();
        const std::weak_ptr<TaskManagerQueued> watcher = manager;
        manager.reset();
        // If the test has already let its manager go, the watcher is expired from the start and
        // this returns at once.
        EXPECT_TRUE(waitUntil([&] { return watcher.expired(); }));
    }

    void make(std::size_t maxRunning) { manager = TaskManagerQueued::createInstance(nullptr, maxRunning); }

    // The name is the handle for releasing and querying the task later, so loops build a fresh one
    // per round.
    void submit(const Job& job, const std::string& name, std::function<VoidResult()> body = nullptr) {
        submitTo(*manager, job, name, std::move(body));
    }
    // Takes the manager as a parameter for tests that submit to one outside the fixture or from
    // inside a running task.
    void submitTo(ITaskManager& target, const Job& job, const std::string& name,
                  std::function<VoidResult()> body = nullptr) {
        switch (job.how) {
        case Submit::SIMPLE:
            target.addTaskSimple(job.ranges, job.type, tasks.simple(name, std::move(body)));
            break;
        case Submit::PROGRESS:
            target.addTaskWithProgress(job.ranges, job.type, tasks.progress(name, std::move(body)));
            break;
        case Submit::FILE_SIMPLE:
            target.addFileTaskSimple(job.fileName, job.type, tasks.simple(name, std::move(body)), job.fileId);
            break;
        case Submit::FILE_PROGRESS:
            target.addFileTaskWithProgress(job.fileName, job.type, tasks.progress(name, std::move(body)),
                                           job.fileId);
            break;
        }
    }
    // Lets the task go and waits until the manager has seen it finish.
    void finish(const std::string& name, const Job& job) {
        // Counted before the release, because equal jobs log equal lines. With two such lines
        // present, the wait is for the third. Counting after the release could include this task's
        // own line and then wait for one that does not come.
        const std::size_t before = log.count(finished(job));
        tasks.release(name);
        // A failing assertion leaves just this helper; the test itself goes on.
        ASSERT_TRUE(log.waitFor(finished(job), before + 1)) << name;
    }
    // Running tasks come first in the pair, waiting ones second.
    Count count() const { return manager->getTaskCount(); }

    testsupport::RecordingLogSink log;
    GatedTasks tasks;
    // Declared last and so destroyed first, before the gates and the sink that its tasks use.
    std::shared_ptr<TaskManagerQueued> manager;
};

TEST_F(QueuedManager, TaskIsAddedStartedOnItsOwnThreadAndFinished) {
    make(8);
    const Job job = memory(TaskType::READ_PROPERTY, 0x100, 0x103);
    submit(job, "task");
    ASSERT_TRUE(tasks.waitStarted("task"));
    EXPECT_NE(tasks.thread("task"), std::this_thread::get_id());
    EXPECT_EQ(count(), Count(1, 0));
    finish("task", job);
    // Relies on the task having left the running count by the time its finished line appears. Many
    // checks after finish() do the same.
    EXPECT_EQ(count(), Count(0, 0));
    EXPECT_EQ(log.takeLines(), (std::vector<std::string>{added(job), started(job), finished(job)}));
}

// A task of the first kind is running or waiting; the second is then submitted.
TEST_F(QueuedManager, ReadsCoveredByAWaitingOrRunningTaskAreIgnored) {
    struct Case {
        std::string name;
        Job holder;
        bool holderRuns;
        Job candidate;
        bool dropped;
    };
    using enum TaskType;
    // A property read is dropped if a property task, read or write, covers it completely: 0x104 to
    // 0x107 lies inside 0x100 to 0x10F, but 0x104 to 0x10B reaches beyond 0x107 and is kept. Raw
    // reads neither cover nor get dropped, and writes are kept. File reads go by id instead of
    // name: "b.bin" with id 7 is dropped because of "a.bin" with id 7, while a read without an id
    // is kept.
    const std::vector<Case> cases{
        {"read inside running read", memory(READ_PROPERTY, 0x100, 0x10F), true, memory(READ_PROPERTY, 0x104, 0x107),
         true},
        {"read inside waiting write", memory(WRITE_PROPERTY, 0x100, 0x10F), false,
         memory(READ_PROPERTY, 0x100, 0x10F), true},
        {"progress read inside waiting read", memory(READ_PROPERTY, 0x100, 0x10F), false,
         memory(READ_PROPERTY, 0x100, 0x103, true), true},
        {"read overlapping running write", memory(WRITE_PROPERTY, 0x100, 0x107), true,
         memory(READ_PROPERTY, 0x104, 0x10B), false},
        {"read inside raw read", memory(READ_WILD, 0x100, 0x10F), false, memory(READ_PROPERTY, 0x104, 0x107), false},
        {"raw read inside read", memory(READ_PROPERTY, 0x100, 0x10F), false, memory(READ_WILD, 0x104, 0x107), false},
        {"write inside read", memory(READ_PROPERTY, 0x100, 0x10F), false, memory(WRITE_PROPERTY, 0x100, 0x10F),
         false},
        {"read with empty ranges", memory(READ_PROPERTY, 0x0, 0xFFFFFFFF), false,
         Job{Submit::SIMPLE, READ_PROPERTY, AddressRanges(), {}, std::nullopt}, false},
        {"file read with the id of a running file write", file(WRITE_FILE, "a.bin", 7), true,
         file(READ_FILE, "b.bin", 7), true},
        {"simple file read with the id of a waiting file read", file(READ_FILE, "a.bin", 7), false,
         file(READ_FILE, "a.bin", 7, false), true},
        {"file read without an id", file(WRITE_FILE, "a.bin", 7), true, file(READ_FILE, "a.bin", std::nullopt),
         false},
        {"file read with another id", file(READ_FILE, "a.bin", 7), false, file(READ_FILE, "a.bin", 8), false},
        {"file write with the id of a file read", file(READ_FILE, "a.bin", 7), false, file(WRITE_FILE, "a.bin", 7),
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A maximum of zero keeps the holder waiting; with eight it starts at once.
        make(c.holderRuns ? 8 : 0);
        submit(c.holder, c.name + " holder");
        if (c.holderRuns) {
            ASSERT_TRUE(tasks.waitStarted(c.name + " holder"));
        }
        // Removes the holder's lines so that the candidate's single line remains. A running holder
        // has been waited for above, so its started line is already among those removed.
        log.takeLines();
        submit(c.candidate, c.name);
        EXPECT_EQ(log.takeLines(), std::vector<std::string>{c.dropped ? ignored(c.candidate) : added(c.candidate)});
        // A dropped task's function is released unrun at once.
        EXPECT_EQ(tasks.wasDropped(c.name), c.dropped);
        // A waiting holder and an accepted candidate make 2, a running holder and a dropped
        // candidate 0. An accepted candidate next to a running holder still waits, as those rows
        // touch the same memory or file name.
        EXPECT_EQ(count().second, (c.holderRuns ? 0U : 1U) + (c.dropped ? 0U : 1U));
        discard();
    }
}

TEST_F(QueuedManager, WhileAddingIsBlockedEveryTaskIsIgnoredButProgressAddersTakeAController) {
    make(8);
    std::vector<std::string> progress;
    manager->getProgressNotifier()->progressStartedSignal.connect([&progress] { progress.push_back("started"); });
    manager->getProgressNotifier()->progressFinishedSignal.connect([&progress] { progress.push_back("finished"); });
    // Nothing is running or waiting, so the call returns at once and leaves adding blocked.
    manager->blockAddingTasksAndWait();
    const std::vector<Job> jobs{memory(TaskType::WRITE_WILD, 0, 3), memory(TaskType::WRITE_WILD, 0, 3, true),
                                  file(TaskType::WRITE_FILE, "a.bin", 1, false),
                                  file(TaskType::READ_FILE, "a.bin", std::nullopt, true)};
    for (std::size_t index = 0; index < jobs.size(); ++index) {
        SCOPED_TRACE(index);
        progress.clear();
        const std::string name = "task " + std::to_string(index);
        submit(jobs[index], name);
        EXPECT_TRUE(tasks.wasDropped(name));
        EXPECT_EQ(log.takeLines(), std::vector<std::string>{ignored(jobs[index])});
        // An ignored progress task still takes a controller in the add method. With no other
        // holder the sequence ends right away, which gives the pair of signals.
        EXPECT_EQ(progress, jobs[index].withProgress() ? (std::vector<std::string>{"started", "finished"})
                                                        : std::vector<std::string>());
    }
    EXPECT_EQ(count(), Count(0, 0));

    manager->unblockAddingTasks();
    submit(jobs[0], "after");
    ASSERT_TRUE(tasks.waitStarted("after"));
}

TEST_F(QueuedManager, OneProgressTaskRunsAtATimeAndLaterTasksOvertakeIt) {
    make(8);
    const Job first = memory(TaskType::READ_WILD, 0x100, 0x1FF, true);
    const Job second = file(TaskType::WRITE_FILE, "table.bin", 3, true);
    const Job plain = memory(TaskType::READ_WILD, 0x200, 0x2FF);
    int sequences = 0;
    manager->getProgressNotifier()->progressStartedSignal.connect([&sequences] { ++sequences; });

    submit(first, "first");
    ASSERT_TRUE(tasks.waitStarted("first"));
    submit(second, "second");
    // Submitted last but starts before "second", which is held back by the running progress task
    // alone: a file and a memory task do not conflict.
    submit(plain, "plain");
    ASSERT_TRUE(tasks.waitStarted("plain"));
    EXPECT_EQ(count(), Count(2, 1));
    // Submitted while the first one's sequence runs, the second shares it.
    EXPECT_EQ(sequences, 1);
    // The cancel belongs to the sequence, so it reaches both tasks that hold its controller,
    // including the one that is still waiting.
    manager->getProgressNotifier()->cancelProgress();
    EXPECT_TRUE(tasks.isCancelled("first"));

    finish("first", first);
    ASSERT_TRUE(tasks.waitStarted("second"));
    // Its controller was taken at submission, while the first sequence was open, so the earlier
    // cancel still applies when it finally starts.
    EXPECT_TRUE(tasks.isCancelled("second"));
    EXPECT_EQ(tasks.startOrder(), (std::vector<std::string>{"first", "plain", "second"}));
}

TEST_F(QueuedManager, NeverMoreThanTheMaximumRun) {
    make(2);
    std::vector<Job> jobs;
    for (std::uint32_t index = 0; index < 4; ++index) {
        // The ranges are 0x00 to 0x03, 0x10 to 0x13 and so on. They do not overlap, so the maximum
        // is the one thing that can hold a task back.
        jobs.push_back(memory(TaskType::READ_WILD, index * 0x10, index * 0x10 + 3));
        submit(jobs.back(), "task " + std::to_string(index));
    }
    ASSERT_TRUE(tasks.waitStarted("task 1"));
    EXPECT_EQ(count(), Count(2, 2));
    EXPECT_EQ(log.count(started(jobs[2])) + log.count(started(jobs[3])), 0U);
    // Frees one of the two places while "task 0" keeps the other, so exactly one waiting task can
    // follow.
    finish("task 1", jobs[1]);
    ASSERT_TRUE(tasks.waitStarted("task 2"));
    EXPECT_EQ(count(), Count(2, 1));
    EXPECT_FALSE(tasks.hasStarted("task 3"));
}

TEST_F(QueuedManager, WithAMaximumOfOneTasksRunInSubmissionOrder) {
    make(1);
    const std::vector<Job> jobs{memory(TaskType::WRITE_WILD, 0x300, 0x303), memory(TaskType::READ_WILD, 0x0, 0x3),
                                  file(TaskType::READ_FILE, "a.bin", 1)};
    for (std::size_t index = 0; index < jobs.size(); ++index) {
        submit(jobs[index], "task " + std::to_string(index));
    }
    for (std::size_t index = 0; index < jobs.size(); ++index) {
        const std::string name = "task " + std::to_string(index);
        ASSERT_TRUE(tasks.waitStarted(name));
        // With three jobs the waiting part goes 2, 1, 0 while one task runs.
        EXPECT_EQ(count(), Count(1, jobs.size() - index - 1));
        finish(name, jobs[index]);
    }
    EXPECT_EQ(tasks.startOrder(), (std::vector<std::string>{"task 0", "task 1", "task 2"}));
}

TEST_F(QueuedManager, WithAMaximumOfZeroNothingStartsAndBlockingReturnsAtOnce) {
    make(0);
    submit(memory(TaskType::READ_WILD, 0, 3), "one");
    submit(memory(TaskType::WRITE_WILD, 0x10, 0x13, true), "two");
    EXPECT_EQ(count(), Count(0, 2));
    // Waiting is for running tasks, and there are none, so the call returns although two tasks are
    // queued.
    manager->blockRunningTasksAndWait(true);
    manager->unblockRunningTasks();
    // Does not wait for the queue to drain: with a maximum of zero the two tasks could not start,
    // and the call would hang. They stay queued.
    manager->blockAddingTasksAndWait();
    EXPECT_EQ(count(), Count(0, 2));
    EXPECT_FALSE(tasks.hasStarted("one"));
}

TEST_F(QueuedManager, RunningTasksHoldBackConflictingOnes) {
    struct Case {
        std::string name;
        Job running;
        Job candidate;
        bool waits;
    };
    using enum TaskType;
    // Candidates are submitted without progress. Otherwise the rule of one progress task at a time
    // would hold them back next to a running file task, and the rows without a conflict would
    // fail.
    const std::vector<Case> cases{
        {"reads on overlapping memory", memory(READ_WILD, 0x100, 0x103), memory(READ_WILD, 0x103, 0x104), true},
        {"read beside write", memory(WRITE_WILD, 0x100, 0x103), memory(READ_WILD, 0x104, 0x107), false},
        {"one file name", file(WRITE_FILE, "a.bin", 1), file(READ_FILE, "a.bin", std::nullopt, false), true},
        {"two file names", file(READ_FILE, "a.bin", 1), file(READ_FILE, "b.bin", 2, false), false},
        {"file beside memory", memory(WRITE_WILD, 0x0, 0xFFFFFFFF), file(WRITE_FILE, "a.bin", 1, false), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        make(8);
        submit(c.running, c.name + " running");
        ASSERT_TRUE(tasks.waitStarted(c.name + " running"));
        submit(c.candidate, c.name);
        // A held back candidate needs the running task to finish first. In the other rows both run
        // side by side, so the start is awaited while the first gate is still closed.
        if (c.waits) {
            EXPECT_EQ(count(), Count(1, 1));
            finish(c.name + " running", c.running);
        }
        ASSERT_TRUE(tasks.waitStarted(c.name));
        EXPECT_EQ(count().second, 0U);
        discard();
    }
}

TEST_F(QueuedManager, WildWriteIsAnnouncedBeforeItsFinishWithoutTheQueueLock) {
    make(8);
    const Job write = memory(TaskType::WRITE_WILD, 0x100, 0x103);
    const Job next = memory(TaskType::READ_WILD, 0x200, 0x203);
    std::vector<AddressRanges> announced;
    std::optional<Count> countInSlot;
    // Starts at a value that fails the check below, so a slot that was not called is noticed. The
    // empty optional above does the same for the count.
    std::size_t finishedInSlot = 99;
    manager->wildWriteFinishedSignal.connect([&](const AddressRanges& ranges) {
        announced.push_back(ranges);
        // Calling back into the manager works here because the signal is emitted without the queue
        // lock; with the lock held, this call could block for good.
        countInSlot = manager->getTaskCount();
        finishedInSlot = log.count(finished(write));
        // A slot, like a task function, may submit further tasks.
        submit(next, "from the slot");
    });
    // The write reports an error and is announced all the same.
    submit(write, "write", [] { return VoidResult::createError("Write error!", "failed"); });
    finish("write", write);
    ASSERT_TRUE(tasks.waitStarted("from the slot"));
    // The slot ran on the worker. Reading its results here is in order because finish() has seen
    // the finished line, which is logged after the slot has returned.
    EXPECT_EQ(announced, std::vector<AddressRanges>{write.ranges});
    // During the slot the write still counts as running, so conflicting tasks stay back until the
    // slots are done.
    EXPECT_EQ(countInSlot, Count(1, 0));
    EXPECT_EQ(finishedInSlot, 0U);

    // A raw read and a file write announce nothing.
    finish("from the slot", next);
    const Job fileWrite = file(TaskType::WRITE_FILE, "a.bin", 1, false);
    submit(fileWrite, "file write", [this, &next] {
        // Submits from inside the running task, which needs the queue lock to be free while a task
        // function runs.
        submitTo(*manager, next, "from the task");
        return VoidResult::createOk();
    });
    finish("file write", fileWrite);
    ASSERT_TRUE(tasks.waitStarted("from the task"));
    EXPECT_EQ(announced.size(), 1U);
}

TEST_F(QueuedManager, AThrowingTaskIsLoggedAndFinishedLikeAnyOther) {
    make(8);
    // The three ranges overlap one another, so the tasks run one by one. The read at 0x102 to
    // 0x105 reaches beyond 0x103 and is therefore queued, not dropped as covered.
    const Job first = memory(TaskType::WRITE_PROPERTY, 0x100, 0x103);
    const Job second = memory(TaskType::READ_PROPERTY, 0x102, 0x105);
    const Job third = memory(TaskType::WRITE_WILD, 0x103, 0x104);
    submit(first, "throws", []() -> VoidResult { throw std::runtime_error("device gone"); });
    ASSERT_TRUE(tasks.waitStarted("throws"));
    // Not derived from std::exception, so there is no message to log and a fixed text takes its
    // place.
    submit(second, "throws anything", []() -> VoidResult { throw 42; });
    submit(third, "last");
    EXPECT_EQ(count(), Count(1, 2));

    finish("throws", first);
    // The job's text already ends in a blank, so "error:" follows directly. The line is there when
    // finish() returns, so the failure is logged before the finished line.
    EXPECT_EQ(log.count("[CORE_PROPERTIES][CRITICAL] task failed " + first.text() + "error: device gone"), 1U);
    // Starts only if the failed task was taken off the running ones; otherwise the overlap would
    // hold it back for good.
    ASSERT_TRUE(tasks.waitStarted("throws anything"));
    finish("throws anything", second);
    EXPECT_EQ(log.count("[CORE_PROPERTIES][CRITICAL] task failed " + second.text() + "error: unknown exception"), 1U);
    ASSERT_TRUE(tasks.waitStarted("last"));
    finish("last", third);
    EXPECT_EQ(count(), Count(0, 0));
}

TEST_F(QueuedManager, EqualKeysAreCountedOncePerRunningTask) {
    make(2);
    // Empty ranges are covered by nothing and conflict with nothing, so three tasks with the same
    // key can be queued and two of them can run together.
    const Job empty{Submit::SIMPLE, TaskType::READ_PROPERTY, AddressRanges(), {}, std::nullopt};
    for (const char* name : {"first", "second", "third"}) {
        submit(empty, name);
    }
    ASSERT_TRUE(tasks.waitStarted("first"));
    ASSERT_TRUE(tasks.waitStarted("second"));
    EXPECT_EQ(count(), Count(2, 1));
    // Has to remove one entry, not all that share the key. If both went, the count after the third
    // start would be 1 instead of 2.
    finish("first", empty);
    ASSERT_TRUE(tasks.waitStarted("third"));
    EXPECT_EQ(count(), Count(2, 0));
    finish("second", empty);
    EXPECT_EQ(count(), Count(1, 0));
    finish("third", empty);
    EXPECT_EQ(count(), Count(0, 0));
}

TEST_F(QueuedManager, BlockingAddingWaitsUntilTheQueueHasDrainedAndCancelsTheProgress) {
    make(1);
    const Job progress = memory(TaskType::READ_WILD, 0x100, 0x103, true);
    const Job queued = memory(TaskType::WRITE_WILD, 0x100, 0x103);
    submit(progress, "progress");
    submit(queued, "queued");
    ASSERT_TRUE(tasks.waitStarted("progress"));

    // Runs on another thread because the call does not return until the queue is empty, and this
    // thread has to release the tasks.
    auto blocking = std::async(std::launch::async, [this] { manager->blockAddingTasksAndWait(); });
    // The cancel is the sign that the call has taken effect. A submission made before that point
    // could still be accepted.
    ASSERT_TRUE(waitUntil([this] { return tasks.isCancelled("progress"); }));
    const Job late = memory(TaskType::READ_WILD, 0x800, 0x803);
    submit(late, "late");
    EXPECT_TRUE(tasks.wasDropped("late"));
    EXPECT_EQ(log.count(ignored(late)), 1U);

    // The waiting task still starts; the call returns once it is done too.
    finish("progress", progress);
    ASSERT_TRUE(tasks.waitStarted("queued"));
    // Waiting for zero seconds just asks for the state: the call is still blocked while the queued
    // task runs.
    EXPECT_NE(blocking.wait_for(std::chrono::seconds(0)), std::future_status::ready);
    // Released without finish(), since the blocking call itself returns after the task is done.
    tasks.release("queued");
    blocking.get();
    EXPECT_EQ(count(), Count(0, 0));

    manager->unblockAddingTasks();
    submit(late, "after");
    ASSERT_TRUE(tasks.waitStarted("after"));
}

TEST_F(QueuedManager, BlockingRunningKeepsTheWaitingTasksAndCancelsOnlyWhenAsked) {
    for (const bool cancel : {false, true}) {
        SCOPED_TRACE(cancel);
        const std::string suffix = cancel ? " cancelled" : "";
        make(8);
        // Both rounds use jobs with equal texts. Without this, the started line of "other" from
        // the first round would spoil the zero count below.
        log.takeLines();
        const Job progress = memory(TaskType::READ_WILD, 0x100, 0x103, true);
        const Job other = memory(TaskType::READ_WILD, 0x200, 0x203);
        submit(progress, "progress" + suffix);
        ASSERT_TRUE(tasks.waitStarted("progress" + suffix));
        // Holding a controller keeps the sequence open after the task has ended, so its cancel
        // state can still be read further down.
        const auto sequence = manager->getProgressNotifier()->getProgressController();
        ASSERT_TRUE(sequence);

        auto blocking = std::async(std::launch::async, [this, cancel] { manager->blockRunningTasksAndWait(cancel); });
        if (cancel) {
            // Cancelled while it waits for the running task.
            ASSERT_TRUE(waitUntil([&] { return sequence->isCancelled(); }));
            // Being cancelled does not end the wait; the call returns when the running task has
            // finished.
            EXPECT_NE(blocking.wait_for(std::chrono::seconds(0)), std::future_status::ready);
        }
        // Without cancelling there is no sign that the blocking call has begun. It may start
        // before or after the task ends, and both orders lead to the same state.
        finish("progress" + suffix, progress);
        blocking.get();
        EXPECT_EQ(sequence->isCancelled(), cancel);

        // Submissions queue up, and start once running is unblocked.
        submit(other, "other" + suffix);
        // Adding is still open while running is blocked, so the task is queued and not ignored.
        EXPECT_EQ(count(), Count(0, 1));
        EXPECT_EQ(log.count(started(other)), 0U);
        manager->unblockRunningTasks();
        ASSERT_TRUE(tasks.waitStarted("other" + suffix));
        discard();
    }
}

TEST_F(QueuedManager, BlockingAddingWhileRunningIsBlockedDropsTheWaitingTasks) {
    make(8);
    manager->blockRunningTasksAndWait(false);
    for (std::uint32_t index = 0; index < 3; ++index) {
        // The ranges are apart, since a read inside a waiting one would be dropped and the count
        // would not reach 3.
        submit(memory(TaskType::READ_PROPERTY, index * 0x10, index * 0x10 + 3), "task " + std::to_string(index));
    }
    EXPECT_EQ(count(), Count(0, 3));
    log.takeLines();
    // The waiting tasks cannot start while running is blocked, so waiting for them to drain would
    // not end. They are dropped instead, without a log line.
    manager->blockAddingTasksAndWait();
    EXPECT_EQ(count(), Count(0, 0));
    EXPECT_TRUE(log.takeLines().empty());
    for (std::uint32_t index = 0; index < 3; ++index) {
        EXPECT_TRUE(tasks.wasDropped("task " + std::to_string(index)));
    }
    manager->unblockAddingTasks();
    manager->unblockRunningTasks();
    // Lifting both blocks does not bring the dropped tasks back.
    EXPECT_EQ(count(), Count(0, 0));
    EXPECT_TRUE(log.takeLines().empty());
}

TEST_F(QueuedManager, DestructionDropsTheWaitingTasksAndWaitsForTheRunningOnes) {
    // A manager released with tasks that never start goes at once and drops them.
    make(0);
    submit(memory(TaskType::READ_WILD, 0, 3), "never");
    std::weak_ptr<TaskManagerQueued> watcher = manager;
    manager.reset();
    // Checked without waiting: no task runs, so no worker holds a reference and the manager is
    // gone when reset() returns.
    EXPECT_TRUE(watcher.expired());
    EXPECT_TRUE(tasks.wasDropped("never"));

    // A running task holds its manager: the last outside reference goes, the manager lives until it has finished.
    make(8);
    const Job running = memory(TaskType::READ_WILD, 0x100, 0x103);
    submit(running, "running");
    ASSERT_TRUE(tasks.waitStarted("running"));
    watcher = manager;
    manager.reset();
    EXPECT_FALSE(watcher.expired());
    tasks.release("running");
    // Needs a wait, because the last reference now goes on the worker at some point after the
    // release.
    EXPECT_TRUE(waitUntil([&] { return watcher.expired(); }));

    // A manager destroyed by its owner waits for its running task, after dropping the waiting one.
    auto plain = std::make_unique<TaskManagerQueued>(nullptr, 8);
    const Job held = memory(TaskType::WRITE_WILD, 0x200, 0x203);
    submitTo(*plain, held, "held");
    // A write is not ignored as covered, and with the same range as "held" it has to wait, so it
    // is still queued when the destruction begins.
    submitTo(*plain, held, "behind");
    ASSERT_TRUE(tasks.waitStarted("held"));
    // The destructor blocks until "held" is done, and the gate is opened by this thread, so the
    // destruction has to run on another one.
    auto destroying = std::async(std::launch::async, [&plain] { plain.reset(); });
    // The waiting task is dropped while "held" still runs. If the order were reversed, this wait
    // would fail, because the gate is opened further down.
    ASSERT_TRUE(waitUntil([&] { return tasks.wasDropped("behind"); }));
    EXPECT_NE(destroying.wait_for(std::chrono::seconds(0)), std::future_status::ready);
    tasks.release("held");
    destroying.get();
    // The finished line is written before the destructor returns, so it is present without another
    // wait.
    EXPECT_EQ(log.count(finished(held)), 1U);
}

} // namespace
