/*
 * Supplies what task managers share: scoped guards that block a manager, and the text that
 * describes a task in the log. A guard blocks in its constructor and unblocks in its destructor.
 * The manager remembers the live guard of each kind only weakly, so callers share one guard and
 * the block ends with its last holder.
 */
#include "properties/taskmanager.h"

#include <array>
#include <string_view>

namespace core {

namespace {

// Indexed by the numeric value of TaskType, so the order must follow the enum: READ_FILE is 4 and
// finds the fifth text.
constexpr std::array<std::string_view, 8> TASK_TYPE_TEXTS{"READ_PROPERTY", "WRITE_PROPERTY", "READ_WILD",
                                                          "WRITE_WILD",    "READ_FILE",      "WRITE_FILE",
                                                          "READ_BUS",      "WRITE_BUS"};

void appendPart(std::string& text, std::string_view part) {
    text.append(part);
    text.push_back(' ');
}

} // namespace

ITaskManager::StopAndBlockTasksData::StopAndBlockTasksData(std::shared_ptr<ITaskManager> manager)
    : m_manager(std::move(manager)) {
    // The manager may be null, as getThis can return an empty pointer; the guard then does
    // nothing.
    if (m_manager) {
        m_manager->blockAddingTasksAndWait();
    }
}

ITaskManager::StopAndBlockTasksData::~StopAndBlockTasksData() {
    if (m_manager) {
        m_manager->unblockAddingTasks();
    }
}

ITaskManager::PauseTasksData::PauseTasksData(std::shared_ptr<ITaskManager> manager, bool cancelRunning)
    : m_manager(std::move(manager)) {
    if (m_manager) {
        m_manager->blockRunningTasksAndWait(cancelRunning);
    }
}

ITaskManager::PauseTasksData::~PauseTasksData() {
    if (m_manager) {
        m_manager->unblockRunningTasks();
    }
}

ITaskManager::ITaskManager(const std::shared_ptr<connection::IDeviceInterface>& device)
    : m_device(device), m_progressNotifier(ProgressNotifier::createProgressNotifier()) {}

ITaskManager::~ITaskManager() = default;

void ITaskManager::setProgressNotifier(const std::shared_ptr<ProgressNotifier>& notifier) {
    m_progressNotifier = notifier;
}

std::shared_ptr<ITaskManager::PauseTasksData> ITaskManager::getOrCreatePauseTasksObject(bool cancelRunning) {
    // Sharing the live guard matters: with two separate ones, the first to go would lift the block
    // while the other still stood.
    if (auto live = m_pauseTasksData.lock()) {
        return live;
    }
    // The constructor blocks, so this call returns only after the manager has finished waiting.
    auto data = std::make_shared<PauseTasksData>(getThis(), cancelRunning);
    m_pauseTasksData = data;
    return data;
}

std::shared_ptr<ITaskManager::StopAndBlockTasksData> ITaskManager::getOrCreateStopAndBlockTasksObject() {
    if (auto live = m_stopAndBlockTasksData.lock()) {
        return live;
    }
    auto data = std::make_shared<StopAndBlockTasksData>(getThis());
    m_stopAndBlockTasksData = data;
    return data;
}

std::string ITaskManager::taskInfoToString(const connection::AddressRanges& ranges, TaskType type) {
    std::string text;
    const auto index = static_cast<std::uint32_t>(type);
    // A value beyond the table is left out of the text instead of being used as an index.
    if (index < TASK_TYPE_TEXTS.size()) {
        appendPart(text, TASK_TYPE_TEXTS[index]);
    }
    for (const auto& range : ranges.getRanges()) {
        appendPart(text, range.toHexString());
    }
    return text;
}

std::string ITaskManager::taskInfoToString(const std::string& fileName, TaskType type) {
    std::string text;
    // Other types add no text here, so with READ_BUS the result is just the file name and a blank.
    if (type == TaskType::READ_FILE || type == TaskType::WRITE_FILE) {
        appendPart(text, TASK_TYPE_TEXTS[static_cast<std::uint32_t>(type)]);
    }
    appendPart(text, fileName);
    return text;
}

} // namespace core
