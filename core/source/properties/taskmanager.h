#pragma once

#include "connection/addressrange.h"
#include "properties/progress.h"
#include "properties/result.h"

#include <boost/signals2/signal.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace core::connection {
class IDeviceInterface;
}

namespace core {

// Decides when, and on which thread, the device tasks of one model run.
class ITaskManager {
public:
    enum class TaskType : std::uint32_t {
        READ_PROPERTY = 0,
        WRITE_PROPERTY = 1,
        READ_WILD = 2,
        WRITE_WILD = 3,
        READ_FILE = 4,
        WRITE_FILE = 5,
        READ_BUS = 6,
        WRITE_BUS = 7,
    };

    using SimpleTaskFunction = std::function<VoidResult()>;
    using ProgressTaskFunction = std::function<VoidResult(ProgressController)>;

    // Blocks adding tasks for its life; holds the manager strongly.
    class StopAndBlockTasksData {
    public:
        explicit StopAndBlockTasksData(std::shared_ptr<ITaskManager> manager);
        ~StopAndBlockTasksData();
        StopAndBlockTasksData(const StopAndBlockTasksData&) = delete;
        StopAndBlockTasksData& operator=(const StopAndBlockTasksData&) = delete;

    private:
        std::shared_ptr<ITaskManager> m_manager;
    };

    // Blocks running tasks for its life; holds the manager strongly.
    class PauseTasksData {
    public:
        PauseTasksData(std::shared_ptr<ITaskManager> manager, bool cancelRunning);
        ~PauseTasksData();
        PauseTasksData(const PauseTasksData&) = delete;
        PauseTasksData& operator=(const PauseTasksData&) = delete;

    private:
        std::shared_ptr<ITaskManager> m_manager;
    };

    // Holders of the shared guard data: the block lasts until the last holder goes.
    class StopAndBlockTasks {
    public:
        explicit StopAndBlockTasks(std::shared_ptr<StopAndBlockTasksData> data) : m_data(std::move(data)) {}

    private:
        std::shared_ptr<StopAndBlockTasksData> m_data;
    };

    class PauseTasks {
    public:
        explicit PauseTasks(std::shared_ptr<PauseTasksData> data) : m_data(std::move(data)) {}

    private:
        std::shared_ptr<PauseTasksData> m_data;
    };

    // The ranges of a raw memory write, after it has run, whatever its result.
    boost::signals2::signal<void(const connection::AddressRanges&)> wildWriteFinishedSignal;

    // Starts with a progress notifier of its own.
    explicit ITaskManager(const std::shared_ptr<connection::IDeviceInterface>& device);
    ITaskManager(const ITaskManager&) = delete;
    ITaskManager& operator=(const ITaskManager&) = delete;
    virtual ~ITaskManager();

    virtual void addTaskSimple(const connection::AddressRanges& ranges, TaskType type,
                               const SimpleTaskFunction& function) = 0;
    virtual void addTaskWithProgress(const connection::AddressRanges& ranges, TaskType type,
                                     const ProgressTaskFunction& function) = 0;
    // The file id tells duplicate file tasks apart.
    virtual void addFileTaskSimple(const std::string& fileName, TaskType type, const SimpleTaskFunction& function,
                                   std::optional<std::uint64_t> fileId) = 0;
    virtual void addFileTaskWithProgress(const std::string& fileName, TaskType type,
                                         const ProgressTaskFunction& function,
                                         std::optional<std::uint64_t> fileId) = 0;
    // From now on submitted tasks are dropped; returns when no task runs.
    virtual void blockAddingTasksAndWait() = 0;
    virtual void unblockAddingTasks() = 0;
    // From now on no task starts; returns when no task runs.
    virtual void blockRunningTasksAndWait(bool cancelRunning) = 0;
    virtual void unblockRunningTasks() = 0;
    // Empty for a manager not made by its factory.
    virtual std::shared_ptr<ITaskManager> getThis() = 0;

    connection::IDeviceInterface* getDevice() { return m_device.get(); }
    const connection::IDeviceInterface* getDevice() const { return m_device.get(); }

    const std::shared_ptr<ProgressNotifier>& getProgressNotifier() const { return m_progressNotifier; }
    void setProgressNotifier(const std::shared_ptr<ProgressNotifier>& notifier);

    // The live guard while one exists (the argument then goes unused), otherwise a new one, which blocks.
    std::shared_ptr<PauseTasksData> getOrCreatePauseTasksObject(bool cancelRunning);
    std::shared_ptr<StopAndBlockTasksData> getOrCreateStopAndBlockTasksObject();

    // Parts each followed by one blank: the type (0 to 7 only), then every range.
    static std::string taskInfoToString(const connection::AddressRanges& ranges, TaskType type);
    // The type (READ_FILE and WRITE_FILE only), then the file name, each followed by one blank.
    static std::string taskInfoToString(const std::string& fileName, TaskType type);

private:
    std::shared_ptr<connection::IDeviceInterface> m_device;
    std::weak_ptr<StopAndBlockTasksData> m_stopAndBlockTasksData;
    std::weak_ptr<PauseTasksData> m_pauseTasksData;
    std::shared_ptr<ProgressNotifier> m_progressNotifier;
};

} // namespace core
