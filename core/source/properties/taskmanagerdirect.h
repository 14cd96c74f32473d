#pragma once

#include "properties/taskmanager.h"

namespace core {

// Runs each task at once in the thread that adds it. No lock: tasks run under the caller's locks.
class TaskManagerDirect : public ITaskManager {
public:
    // Managers are made by createInstance, which the guards need for their strong reference.
    explicit TaskManagerDirect(const std::shared_ptr<connection::IDeviceInterface>& device);

    static std::shared_ptr<TaskManagerDirect> createInstance(
        const std::shared_ptr<connection::IDeviceInterface>& device);

    // While blocked, each of these drops its task silently; the function is never called.
    void addTaskSimple(const connection::AddressRanges& ranges, TaskType type,
                       const SimpleTaskFunction& function) override;
    void addTaskWithProgress(const connection::AddressRanges& ranges, TaskType type,
                             const ProgressTaskFunction& function) override;
    void addFileTaskSimple(const std::string& fileName, TaskType type, const SimpleTaskFunction& function,
                           std::optional<std::uint64_t> fileId) override;
    void addFileTaskWithProgress(const std::string& fileName, TaskType type, const ProgressTaskFunction& function,
                                 std::optional<std::uint64_t> fileId) override;
    // One flag for both kinds of block: any unblock lifts any block. Nothing can be running elsewhere.
    void blockAddingTasksAndWait() override;
    void unblockAddingTasks() override;
    void blockRunningTasksAndWait(bool cancelRunning) override;
    void unblockRunningTasks() override;
    std::shared_ptr<ITaskManager> getThis() override;

private:
    ProgressController createProgressController() const;

    bool m_blocked = false;
    std::weak_ptr<TaskManagerDirect> m_self;
};

} // namespace core
