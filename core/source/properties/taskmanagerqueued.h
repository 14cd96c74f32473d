#pragma once

#include "properties/deadlockdetectionmutex.h"
#include "properties/taskmanager.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace core {

// Queues tasks and runs each on a detached thread of its own: at most maxRunning at once, one task with
// progress at a time, never two on overlapping memory or on the same file, and a property read that a waiting
// or running property task already covers is dropped. Waits poll every 50 ms.
class TaskManagerQueued : public ITaskManager {
public:
    struct TaskInfo {
        connection::AddressRanges ranges; // empty for file tasks
        std::string fileName;             // empty for memory tasks
        TaskType type = TaskType::READ_PROPERTY;
        bool withProgress = false;
        bool fileTask = false;
        std::optional<std::uint64_t> fileId; // empty for memory tasks

        // By (type, with progress, file task, file name, ranges, file id); no file id before any.
        bool operator<(const TaskInfo& other) const;
        bool isPropertyTask() const;
        bool isWriteTask() const;
        // Two file tasks on one file name, or two memory tasks on overlapping ranges.
        bool conflictsWith(const TaskInfo& other) const;
        std::string toString() const;
    };

    struct Task {
        TaskInfo info;
        SimpleTaskFunction runner;
    };

    // Managers are made by createInstance: each started task holds its manager through the self-reference.
    TaskManagerQueued(const std::shared_ptr<connection::IDeviceInterface>& device, std::size_t maxRunning);
    // Blocks adding, drops the waiting tasks and returns once no task runs.
    ~TaskManagerQueued() override;

    static std::shared_ptr<TaskManagerQueued> createInstance(
        const std::shared_ptr<connection::IDeviceInterface>& device, std::size_t maxRunning);

    void addTaskSimple(const connection::AddressRanges& ranges, TaskType type,
                       const SimpleTaskFunction& function) override;
    // The controller is taken from the notifier at once, so tasks submitted while a sequence runs share it.
    void addTaskWithProgress(const connection::AddressRanges& ranges, TaskType type,
                             const ProgressTaskFunction& function) override;
    void addFileTaskSimple(const std::string& fileName, TaskType type, const SimpleTaskFunction& function,
                           std::optional<std::uint64_t> fileId) override;
    void addFileTaskWithProgress(const std::string& fileName, TaskType type, const ProgressTaskFunction& function,
                                 std::optional<std::uint64_t> fileId) override;
    // Drops the waiting tasks only while running is blocked too; otherwise returns once the queue has drained.
    // Cancels the running progress at every poll.
    void blockAddingTasksAndWait() override;
    void unblockAddingTasks() override;
    // Keeps the waiting tasks; returns once no task runs.
    void blockRunningTasksAndWait(bool cancelRunning) override;
    void unblockRunningTasks() override;
    std::shared_ptr<ITaskManager> getThis() override;

    // (running, waiting).
    std::pair<std::size_t, std::size_t> getTaskCount() const;
    // Both without locking: the caller holds the queue lock.
    bool hasPropertyTaskWaitingOrRunning(connection::AddressRanges ranges) const;
    bool hasFilePropertyTaskWaitingOrRunning(std::uint64_t fileId) const;

private:
    // A running task: every start is counted, also of tasks with equal keys.
    using RunningTasks = std::multiset<TaskInfo>;

    void submit(const TaskInfo& info, const SimpleTaskFunction* simple, const ProgressTaskFunction* progress);
    SimpleTaskFunction makeRunner(const TaskInfo& info, SimpleTaskFunction function);
    // Queue lock held by the caller, as for the two below.
    void addTask(const TaskInfo& info, const SimpleTaskFunction& runner);
    void tryRunTasks();
    static bool canRunTask(const TaskInfo& task, const RunningTasks& running, bool progressTaskRunning);
    void onTaskFinished(const TaskInfo& info);
    void finishTasks(bool cancelRunning);

    bool m_addingBlocked = false;
    bool m_runningBlocked = false;
    RunningTasks m_running;
    std::vector<Task> m_waiting;
    std::weak_ptr<TaskManagerQueued> m_self;
    mutable DeadlockDetectionMutex m_queueLock;
    std::size_t m_maxRunning;
};

} // namespace core
