/*
 * Queues tasks and runs each on a detached thread of its own, up to a maximum number at once.
 * submit wraps the function in a runner and puts it in m_waiting; tryRunTasks moves tasks that
 * conflict with nothing running to m_running and starts them; the runner ends in onTaskFinished,
 * which removes the entry and tries the queue again. m_queueLock guards both lists and the two
 * block flags. Task functions and signal slots run without that lock, so they may add tasks.
 */
#include "properties/taskmanagerqueued.h"

#include "properties/logging.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <tuple>

namespace core {

namespace {

// Bounds how late the end of the last task is noticed: if it ends 10 ms after a check, the waiting
// caller goes on about 40 ms later.
constexpr auto FINISH_POLL_INTERVAL = std::chrono::milliseconds(50);

using severityLevel = logging::severityLevel;

// Runs the call; an exception is logged, never passed on: it would end the worker's process.
template <typename Call>
void runLoggingFailure(const TaskManagerQueued::TaskInfo& info, Call&& call) {
    try {
        call();
    } catch (const std::exception& error) {
        // The task text ends in a blank, which is why the format has none before "error".
        ZAST_LOG(logging::CORE_PROPERTIES, severityLevel::CRITICAL, "task failed {}error: {}", info.toString(),
                 error.what());
    } catch (...) {
        ZAST_LOG(logging::CORE_PROPERTIES, severityLevel::CRITICAL, "task failed {}error: {}", info.toString(),
                 "unknown exception");
    }
}

} // namespace

// ---- Task key ----

bool TaskManagerQueued::TaskInfo::operator<(const TaskInfo& other) const {
    const auto key = [](const TaskInfo& info) {
        // Compares field by field in this order, through references and without copying. Tasks
        // that agree in all six fields are equivalent, which is how onTaskFinished finds the entry
        // of a task from its own copy of the info.
        return std::tie(info.type, info.withProgress, info.fileTask, info.fileName, info.ranges, info.fileId);
    };
    return key(*this) < key(other);
}

bool TaskManagerQueued::TaskInfo::isPropertyTask() const {
    return type == TaskType::READ_PROPERTY || type == TaskType::WRITE_PROPERTY;
}

bool TaskManagerQueued::TaskInfo::isWriteTask() const {
    return type == TaskType::WRITE_PROPERTY || type == TaskType::WRITE_WILD || type == TaskType::WRITE_FILE ||
           type == TaskType::WRITE_BUS;
}

// The task type plays no part, so two reads of overlapping ranges also exclude each other. A
// memory task and a file task never conflict.
bool TaskManagerQueued::TaskInfo::conflictsWith(const TaskInfo& other) const {
    if (fileTask != other.fileTask) {
        return false;
    }
    return fileTask ? fileName == other.fileName : ranges.overlaps(other.ranges);
}

std::string TaskManagerQueued::TaskInfo::toString() const {
    return fileTask ? taskInfoToString(fileName, type) : taskInfoToString(ranges, type);
}

// ---- Manager ----

TaskManagerQueued::TaskManagerQueued(const std::shared_ptr<connection::IDeviceInterface>& device,
                                     std::size_t maxRunning)
    : ITaskManager(device), m_maxRunning(maxRunning) {}

TaskManagerQueued::~TaskManagerQueued() {
    std::vector<Task> dropped;
    {
        const std::lock_guard lock(m_queueLock);
        m_addingBlocked = true;
        // Swapped out under the lock but destroyed after it, because releasing a task's function
        // can run foreign destructors.
        dropped.swap(m_waiting);
    }
    dropped.clear();
    // The last reference may be dropped by a worker itself. Its entry has left m_running by then,
    // so it does not wait for itself here.
    finishTasks(true);
}

std::shared_ptr<TaskManagerQueued> TaskManagerQueued::createInstance(
    const std::shared_ptr<connection::IDeviceInterface>& device, std::size_t maxRunning) {
    auto manager = std::make_shared<TaskManagerQueued>(device, maxRunning);
    manager->m_self = manager;
    return manager;
}

void TaskManagerQueued::addTaskSimple(const connection::AddressRanges& ranges, TaskType type,
                                      const SimpleTaskFunction& function) {
    // Exactly one of the two function pointers is set. They need to stay valid only for the call,
    // since submit copies the function.
    submit(TaskInfo{ranges, {}, type, false, false, std::nullopt}, &function, nullptr);
}

void TaskManagerQueued::addTaskWithProgress(const connection::AddressRanges& ranges, TaskType type,
                                            const ProgressTaskFunction& function) {
    submit(TaskInfo{ranges, {}, type, true, false, std::nullopt}, nullptr, &function);
}

void TaskManagerQueued::addFileTaskSimple(const std::string& fileName, TaskType type,
                                          const SimpleTaskFunction& function, std::optional<std::uint64_t> fileId) {
    submit(TaskInfo{{}, fileName, type, false, true, fileId}, &function, nullptr);
}

void TaskManagerQueued::addFileTaskWithProgress(const std::string& fileName, TaskType type,
                                                const ProgressTaskFunction& function,
                                                std::optional<std::uint64_t> fileId) {
    submit(TaskInfo{{}, fileName, type, true, true, fileId}, nullptr, &function);
}

void TaskManagerQueued::submit(const TaskInfo& info, const SimpleTaskFunction* simple,
                               const ProgressTaskFunction* progress) {
    // Declared before the lock: a dropped task's function and controller are released after it.
    SimpleTaskFunction runner;
    const std::lock_guard lock(m_queueLock);
    if (progress != nullptr) {
        const auto& notifier = getProgressNotifier();
        ProgressController controller = notifier ? notifier->getOrCreateProgressController() : ProgressController();
        // The controller is handed over, and let go when the function returns.
        runner = makeRunner(info, [function = *progress, controller = std::optional(controller)]() mutable {
            if (!function) {
                return VoidResult::createOk();
            }
            // Moved out so that no copy of the controller stays in this runner while the function
            // has it. The capture is empty afterwards, so a runner may be called only once.
            ProgressController handed = std::move(*controller);
            controller.reset();
            return function(std::move(handed));
        });
    } else {
        // With no progress function given, the simple one must be non-null.
        runner = makeRunner(info, *simple);
    }
    addTask(info, runner);
}

ITaskManager::SimpleTaskFunction TaskManagerQueued::makeRunner(const TaskInfo& info, SimpleTaskFunction function) {
    // Captures the manager as a plain pointer; the strong reference held by the worker thread
    // keeps it alive during the run.
    return [this, info, function = std::move(function)]() {
        // Stays in place if the function throws, as the assignment below is then never reached.
        VoidResult result = VoidResult::createError("Task failed!", "exception");
        runLoggingFailure(info, [&] { result = function ? function() : VoidResult::createOk(); });
        // The function, which may hold the owner of the signal's slots, outlives the signal.
        onTaskFinished(info);
        return result;
    };
}

// The caller holds m_queueLock. Only reads can be duplicates: a property read is dropped when a
// waiting or running property task, read or write, already covers its ranges, and a file read when
// its id is already queued. A file read without an id is always queued unless adding is blocked.
void TaskManagerQueued::addTask(const TaskInfo& info, const SimpleTaskFunction& runner) {
    const bool duplicate =
        (info.type == TaskType::READ_PROPERTY && hasPropertyTaskWaitingOrRunning(info.ranges)) ||
        (info.type == TaskType::READ_FILE && info.fileId && hasFilePropertyTaskWaitingOrRunning(*info.fileId));
    if (m_addingBlocked || duplicate) {
        ZAST_LOG(logging::CORE_PROPERTIES, severityLevel::DEBUG, "task ignored {}", info.toString());
        return;
    }
    m_waiting.push_back(Task{info, runner});
    ZAST_LOG(logging::CORE_PROPERTIES, severityLevel::INFO, "task added {}", info.toString());
    tryRunTasks();
}

// Starts as many waiting tasks as the limit and the conflicts allow; the caller holds m_queueLock.
// A task that cannot start yet is passed over, so a later one may overtake it. With A running, B
// overlapping A and C overlapping neither, C starts while B waits.
void TaskManagerQueued::tryRunTasks() {
    if (m_runningBlocked) {
        return;
    }
    bool progressTaskRunning =
        std::any_of(m_running.begin(), m_running.end(), [](const TaskInfo& info) { return info.withProgress; });
    std::size_t index = 0;
    while (index < m_waiting.size() && m_running.size() < m_maxRunning) {
        const TaskInfo& info = m_waiting[index].info;
        if (!canRunTask(info, m_running, progressTaskRunning)) {
            ++index;
            continue;
        }
        // Moved, not copied: nothing the task holds (its controller, its owner) is released under this lock.
        auto runner = std::make_shared<SimpleTaskFunction>(std::move(m_waiting[index].runner));
        // The function sits behind a shared pointer so that it can be moved back into the queue if
        // the thread cannot be created.
        std::thread worker;
        try {
            // The worker holds the manager; the function and what it holds go first.
            worker = std::thread([self = m_self.lock(), runner]() mutable {
                (*runner)();
                runner.reset();
                self.reset();
            });
        } catch (const std::system_error& error) {
            // Stays waiting; the next submission or finish tries again.
            m_waiting[index].runner = std::move(*runner);
            ZAST_LOG(logging::CORE_PROPERTIES, severityLevel::CRITICAL, "task start failed {}error: {}",
                     info.toString(), error.what());
            // The task was not entered in m_running, so the limit is unaffected.
            return;
        }
        // The worker waits for this lock before it can erase its entry.
        m_running.insert(info);
        progressTaskRunning = progressTaskRunning || info.withProgress;
        ZAST_LOG(logging::CORE_PROPERTIES, severityLevel::INFO, "task started {}", info.toString());
        // Must follow the last use of info, which refers to this element. The next task slides
        // into the same index, so index is not advanced.
        m_waiting.erase(m_waiting.begin() + static_cast<std::ptrdiff_t>(index));
        // No one joins the worker; waiting for tasks goes through m_running instead. Destroying a
        // joinable std::thread would end the program.
        worker.detach();
    }
}

// At most one task with progress runs at a time; beyond that, only a conflict with a running task
// holds a task back.
bool TaskManagerQueued::canRunTask(const TaskInfo& task, const RunningTasks& running, bool progressTaskRunning) {
    if (task.withProgress && progressTaskRunning) {
        return false;
    }
    return std::none_of(running.begin(), running.end(),
                        [&task](const TaskInfo& other) { return task.conflictsWith(other); });
}

void TaskManagerQueued::onTaskFinished(const TaskInfo& info) {
    if (info.type == TaskType::WRITE_WILD) {
        // Emitted whether or not the write succeeded, and before the entry is erased. The task
        // thus still counts as running while the slots work, and conflicting tasks stay back until
        // they are done.
        runLoggingFailure(info, [&] { wildWriteFinishedSignal(info.ranges); });
    }
    const std::lock_guard lock(m_queueLock);
    if (const auto entry = m_running.find(info); entry != m_running.end()) {
        // Erasing through the iterator takes out one entry only, even if others compare equal.
        m_running.erase(entry);
    }
    ZAST_LOG(logging::CORE_PROPERTIES, severityLevel::INFO, "task finished {}", info.toString());
    // The ended task may have freed a place or a range that a waiting task needs.
    tryRunTasks();
}

// Returns once m_running is seen empty. The caller must not hold m_queueLock, and must not be a
// task or a slot of the finished signal: its own entry would stay in m_running and the wait would
// never end.
void TaskManagerQueued::finishTasks(bool cancelRunning) {
    while (true) {
        bool running = false;
        {
            const std::lock_guard lock(m_queueLock);
            // A finishing task starts its successors under the same lock that removes it, so this
            // check does not fall into a gap between two tasks.
            running = !m_running.empty();
            if (running && cancelRunning && getProgressNotifier()) {
                // Repeated on each round, so tasks that started since the last one are cancelled
                // too.
                getProgressNotifier()->cancelProgress();
            }
        }
        if (!running) {
            return;
        }
        std::this_thread::sleep_for(FINISH_POLL_INTERVAL);
    }
}

void TaskManagerQueued::blockAddingTasksAndWait() {
    std::vector<Task> dropped;
    {
        const std::lock_guard lock(m_queueLock);
        m_addingBlocked = true;
        // While running is blocked, waiting tasks would not start and the wait below would not see
        // them; they would run after the block is lifted. They are dropped instead. Otherwise they
        // stay queued, and the wait lasts until they have had their turn.
        if (m_runningBlocked) {
            dropped.swap(m_waiting);
        }
    }
    dropped.clear();
    finishTasks(true);
}

void TaskManagerQueued::unblockAddingTasks() {
    const std::lock_guard lock(m_queueLock);
    m_addingBlocked = false;
}

void TaskManagerQueued::blockRunningTasksAndWait(bool cancelRunning) {
    {
        const std::lock_guard lock(m_queueLock);
        // Waiting tasks are kept and new ones may still be queued; unblockRunningTasks starts
        // them.
        m_runningBlocked = true;
    }
    // Called after the lock is released, since finishTasks takes it itself.
    finishTasks(cancelRunning);
}

void TaskManagerQueued::unblockRunningTasks() {
    const std::lock_guard lock(m_queueLock);
    m_runningBlocked = false;
    tryRunTasks();
}

std::shared_ptr<ITaskManager> TaskManagerQueued::getThis() {
    return m_self.lock();
}

std::pair<std::size_t, std::size_t> TaskManagerQueued::getTaskCount() const {
    const std::lock_guard lock(m_queueLock);
    // Running first, then waiting; both are read under one lock, so a task moving between the
    // lists is not counted twice or missed.
    return {m_running.size(), m_waiting.size()};
}

bool TaskManagerQueued::hasPropertyTaskWaitingOrRunning(connection::AddressRanges ranges) const {
    // One task alone must contain the whole request. With a task for 0 to 7 queued, a read of 0 to
    // 3 is covered; two tasks that cover a request only together do not count.
    const auto covers = [&ranges](const TaskInfo& info) { return info.isPropertyTask() && info.ranges.contains(ranges); };
    return std::any_of(m_running.begin(), m_running.end(), covers) ||
           std::any_of(m_waiting.begin(), m_waiting.end(), [&covers](const Task& task) { return covers(task.info); });
}

bool TaskManagerQueued::hasFilePropertyTaskWaitingOrRunning(std::uint64_t fileId) const {
    // The type is not looked at, so a queued write with the same id also makes a read a duplicate.
    // A task without an id never matches.
    const auto same = [fileId](const TaskInfo& info) { return info.fileTask && info.fileId == fileId; };
    return std::any_of(m_running.begin(), m_running.end(), same) ||
           std::any_of(m_waiting.begin(), m_waiting.end(), [&same](const Task& task) { return same(task.info); });
}

} // namespace core
