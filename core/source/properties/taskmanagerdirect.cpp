/*
 * Runs each submitted task inside the call that adds it, so the add methods return only after the
 * task has ended. A single flag, set and cleared by the block methods, decides whether a task runs
 * or is dropped. No queue exists, so a task dropped while blocked is not made up for later. The
 * task's result is discarded, and an exception it throws reaches the caller.
 */
#include "properties/taskmanagerdirect.h"

#include "properties/logging.h"

namespace core {

TaskManagerDirect::TaskManagerDirect(const std::shared_ptr<connection::IDeviceInterface>& device)
    : ITaskManager(device) {}

std::shared_ptr<TaskManagerDirect> TaskManagerDirect::createInstance(
    const std::shared_ptr<connection::IDeviceInterface>& device) {
    auto manager = std::make_shared<TaskManagerDirect>(device);
    // Kept weakly so the manager does not own itself; getThis turns it into the strong reference
    // that the guards hold.
    manager->m_self = manager;
    return manager;
}

void TaskManagerDirect::addTaskSimple(const connection::AddressRanges& ranges, TaskType type,
                                      const SimpleTaskFunction& function) {
    if (m_blocked) {
        return;
    }
    ZAST_LOG(logging::CORE_PROPERTIES, logging::severityLevel::INFO, "run task {}", taskInfoToString(ranges, type));
    // An empty function is skipped, but the task otherwise counts as run: a WRITE_WILD task still
    // emits the signal below.
    if (function) {
        function();
    }
    // Comes after the function, so slots see memory as the write left it. If the function throws,
    // the signal is not emitted.
    if (type == TaskType::WRITE_WILD) {
        wildWriteFinishedSignal(ranges);
    }
}

void TaskManagerDirect::addTaskWithProgress(const connection::AddressRanges& ranges, TaskType type,
                                            const ProgressTaskFunction& function) {
    if (m_blocked) {
        return;
    }
    ZAST_LOG(logging::CORE_PROPERTIES, logging::severityLevel::INFO, "run task {}", taskInfoToString(ranges, type));
    if (function) {
        // This copy goes before the signal fires.
        ProgressController controller = createProgressController();
        function(controller);
    }
    if (type == TaskType::WRITE_WILD) {
        wildWriteFinishedSignal(ranges);
    }
}

void TaskManagerDirect::addFileTaskSimple(const std::string& fileName, TaskType type,
                                          const SimpleTaskFunction& function, std::optional<std::uint64_t>) {
    if (m_blocked) {
        return;
    }
    ZAST_LOG(logging::CORE_PROPERTIES, logging::severityLevel::INFO, "run task {}",
             taskInfoToString(fileName, type));
    if (function) {
        function();
    }
}

void TaskManagerDirect::addFileTaskWithProgress(const std::string& fileName, TaskType type,
                                                const ProgressTaskFunction& function,
                                                std::optional<std::uint64_t>) {
    if (m_blocked) {
        return;
    }
    ZAST_LOG(logging::CORE_PROPERTIES, logging::severityLevel::INFO, "run task {}",
             taskInfoToString(fileName, type));
    if (function) {
        // The temporary controller lives until the call returns, then goes.
        function(createProgressController());
    }
}

void TaskManagerDirect::blockAddingTasksAndWait() {
    // There is nothing to wait for: tasks run within the add calls, not on threads of this
    // manager.
    m_blocked = true;
}

void TaskManagerDirect::unblockAddingTasks() {
    m_blocked = false;
}

// The argument goes unused, as no task is left running in the background that could be cancelled.
void TaskManagerDirect::blockRunningTasksAndWait(bool) {
    m_blocked = true;
}

void TaskManagerDirect::unblockRunningTasks() {
    m_blocked = false;
}

std::shared_ptr<ITaskManager> TaskManagerDirect::getThis() {
    return m_self.lock();
}

ProgressController TaskManagerDirect::createProgressController() const {
    // A manager whose notifier was cleared runs its tasks without an observer.
    const auto& notifier = getProgressNotifier();
    return notifier ? notifier->getOrCreateProgressController() : ProgressController();
}

} // namespace core
