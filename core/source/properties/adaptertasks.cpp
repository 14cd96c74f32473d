/*
 * Turns adapter functions and raw reads and writes into tasks for the task manager. Each queued
 * task holds a shared_ptr to Properties and asks for the device only when it runs. Raw access also
 * shares a promise with its task: the PropertiesTransaction functions return the future, and the
 * ConnectionExclusiveTransaction functions block on it. A task dropped before it runs breaks its
 * promise, which the blocking functions turn into an error. The template bodies are defined here,
 * so the instantiations at the end decide which element types other files can use.
 */
#include "properties/properties.h"

#include "connection/deviceinterface.h"
#include "connection/resultdeviceinfo.h"
#include "properties/utils.h"

#include <limits>
#include <utility>

namespace core {

namespace {

using TaskType = ITaskManager::TaskType;
using Getter = Properties::AdapterTaskCreator::TaskResultTransactionGetter;

// Adapter functions get a getter instead of a transaction, so a transaction is requested only if
// and when they call it. The captured shared_ptr keeps Properties alive as long as any copy of the
// getter exists.
Getter taskResultTransactionGetter(const std::shared_ptr<Properties>& properties) {
    return [properties] { return properties->getTaskResultTransaction(); };
}

// The device of the manager current when the task runs.
connection::IDeviceInterface* currentDevice(Properties& properties) {
    // The result can be null: the raw paths test for it, while adapter functions receive the
    // pointer as it is and must test it themselves.
    return properties.getTaskManager()->getDevice();
}

VoidResult noDeviceError() {
    return VoidResult::createError("No connection!", "no device interface", &connection::INFO_NO_CONNECTION);
}

// std::to_string has no overload for 128 bits. The digits come out lowest first, so each is put in
// front: 120 builds "0", "20", "120". The do loop runs once even for 0, which gives "0" and not an
// empty string.
std::string toDecimal(unsigned __int128 value) {
    std::string digits;
    do {
        digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(value % 10)));
        value /= 10;
    } while (value != 0);
    return digits;
}

// The one range of a raw transfer: count zero is the start address alone; a transfer whose last byte would
// lie past 0xFFFFFFFF is refused.
ValueResult<connection::AddressRanges> rawTransferRanges(std::uint32_t address, std::size_t count,
                                                        std::size_t elementSize) {
    // Computed in 128 bits because the product may not fit in 64: 2^62 elements of 4 bytes make
    // 2^64, which would wrap to 0 and pass as an empty transfer.
    const auto bytes = static_cast<unsigned __int128>(count) * elementSize;
    // Must come before the subtraction below: at address 0 with no bytes, the - 1 would wrap to
    // the largest 128-bit value and the empty transfer would be refused.
    if (bytes == 0) {
        return connection::AddressRanges(connection::AddressRange{address, address});
    }
    // Ranges include their last address, hence the - 1. Four bytes at 0xFFFFFFFC end at 0xFFFFFFFF
    // and pass; five would end at 0x100000000 and are refused.
    const auto last = address + bytes - 1;
    if (last > std::numeric_limits<std::uint32_t>::max()) {
        return ValueResult<connection::AddressRanges>::createError(
            "Invalid address!",
            utils::format("range exceeds address space - address: {} bytes: {}",
                          connection::AddressRange::addressToHexString(address), toDecimal(bytes)));
    }
    return connection::AddressRanges(connection::AddressRange{address, static_cast<std::uint32_t>(last)});
}

// Gives an error found before queuing the same shape as a task's result, so get() returns it at
// once. The value is set before the local promise is destroyed, so the future does not see a
// broken promise.
template <typename R>
std::future<R> readyFuture(R result) {
    std::promise<R> promise;
    promise.set_value(std::move(result));
    return promise.get_future();
}

// Checks the range first, so a refused transfer reaches neither the manager nor the device. The
// values read go to the caller through the promise; the manager gets only the VoidResult. The
// presence of step picks the kind of task, and both kinds share the run body.
template <typename T>
std::future<ValueResult<std::vector<T>>> submitRawRead(const std::shared_ptr<Properties>& properties,
                                                       std::uint32_t address, std::size_t count,
                                                       const std::optional<ProgressTask>& step) {
    using Values = ValueResult<std::vector<T>>;
    const auto ranges = rawTransferRanges(address, count, sizeof(T));
    if (!ranges.isOk()) {
        return readyFuture(Values::createFromError(ranges));
    }
    // run is copied into the task lambdas below and a std::promise cannot be copied, so it is held
    // by shared_ptr. If the last copy goes away without set_value, the future throws
    // std::future_error on get().
    auto promise = std::make_shared<std::promise<Values>>();
    auto future = promise->get_future();
    auto run = [properties, promise, address, count](const ProgressTask& task) {
        // Allocated when the task runs, so reads waiting in the queue hold no memory for their
        // data.
        std::vector<T> buffer(count, T{});
        auto* device = currentDevice(*properties);
        const VoidResult result = device != nullptr ? device->readTypedData<T>(buffer, address, task) : noDeviceError();
        // On failure the buffer is dropped, so a partly read one does not reach the caller. The
        // future is ready before the task returns, so the caller may go on while the manager is
        // still finishing this task.
        promise->set_value(result.isOk() ? Values(std::move(buffer)) : Values::createFromError(result));
        return result;
    };
    auto* manager = properties->getTaskManager();
    if (step) {
        // The controller offered by the manager is ignored: progress goes to the caller's own
        // step, of which the task keeps a copy.
        manager->addTaskWithProgress(ranges.getValue(), TaskType::READ_WILD,
                                     [run, task = *step](ProgressController) { return run(task); });
    } else {
        manager->addTaskSimple(ranges.getValue(), TaskType::READ_WILD, [run] { return run(ProgressTask()); });
    }
    return future;
}

// Follows the same pattern as submitRawRead: range check, shared promise, device looked up at run
// time. There is no value to return, so the promise and the manager receive the same VoidResult.
template <typename T>
std::future<VoidResult> submitRawWrite(const std::shared_ptr<Properties>& properties, std::span<const T> data,
                                       std::uint32_t address, const ProgressTask& task) {
    const auto ranges = rawTransferRanges(address, data.size(), sizeof(T));
    if (!ranges.isOk()) {
        return readyFuture(VoidResult::createFromError(ranges));
    }
    auto promise = std::make_shared<std::promise<VoidResult>>();
    auto future = promise->get_future();
    // A span owns nothing and the caller's buffer may be gone when the task runs, so the elements
    // are copied into the task here.
    auto run = [properties, promise, elements = std::vector<T>(data.begin(), data.end()), address, task] {
        auto* device = currentDevice(*properties);
        // Passes the elements on as they lie in memory, in the host's byte order. The length is
        // scaled to bytes: three elements of 4 bytes give 12, the same figure the range was
        // computed from.
        const std::span<const unsigned char> bytes(reinterpret_cast<const unsigned char*>(elements.data()),
                                                   elements.size() * sizeof(T));
        VoidResult result = device != nullptr ? device->writeData(bytes, address, task) : noDeviceError();
        promise->set_value(result);
        return result;
    };
    // Also with a step: a write takes no controller from the manager.
    properties->getTaskManager()->addTaskSimple(ranges.getValue(), TaskType::WRITE_WILD, run);
    return future;
}

// Blocks until the task has set its result or has been destroyed without one; the latter becomes
// an error with the given text. Other exceptions pass through. Calling this on the very thread
// that has to run the task would wait forever.
template <typename R>
R waitForTask(std::future<R> future, const char* interrupted) {
    try {
        return future.get();
    } catch (const std::future_error&) {
        return R::createError(interrupted, "task terminated", nullptr);
    }
}

} // namespace

// ---- Adapter tasks ----

void Properties::AdapterTaskCreator::createTaskSimpleRead(const connection::AddressRanges& ranges,
                                                          const SimpleAdapterFunction& function) const {
    // The read and write forms differ only in the TaskType they pass on; the checks are in the
    // shared function.
    createTaskSimple(ranges, function, TaskType::READ_PROPERTY);
}

void Properties::AdapterTaskCreator::createTaskSimpleWrite(const connection::AddressRanges& ranges,
                                                           const SimpleAdapterFunction& function) const {
    createTaskSimple(ranges, function, TaskType::WRITE_PROPERTY);
}

void Properties::AdapterTaskCreator::createTaskWithProgressRead(const connection::AddressRanges& ranges,
                                                                const ProgressAdapterFunction& function) const {
    createTaskWithProgress(ranges, function, TaskType::READ_PROPERTY);
}

void Properties::AdapterTaskCreator::createTaskWithProgressWrite(const connection::AddressRanges& ranges,
                                                                 const ProgressAdapterFunction& function) const {
    createTaskWithProgress(ranges, function, TaskType::WRITE_PROPERTY);
}

// The file forms name a file and a property where the others give address ranges.
void Properties::AdapterTaskCreator::createFileTaskWithProgressRead(PropertyId propertyId, const std::string& fileName,
                                                                    const ProgressAdapterFunction& function) const {
    createFileTaskWithProgress(propertyId, fileName, function, TaskType::READ_FILE);
}

void Properties::AdapterTaskCreator::createFileTaskWithProgressWrite(PropertyId propertyId,
                                                                     const std::string& fileName,
                                                                     const ProgressAdapterFunction& function) const {
    createFileTaskWithProgress(propertyId, fileName, function, TaskType::WRITE_FILE);
}

// m_properties is locked for each call, so this object alone does not keep Properties alive. If
// Properties is gone or function is empty, no task is queued and the caller is not told.
void Properties::AdapterTaskCreator::createTaskSimple(const connection::AddressRanges& ranges,
                                                      const SimpleAdapterFunction& function, TaskType type) const {
    const auto properties = m_properties.lock();
    if (!properties || !function) {
        return;
    }
    // The task holds its own shared_ptr and its own copy of function, since both must last until
    // it runs, after this call has returned.
    properties->getTaskManager()->addTaskSimple(ranges, type, [properties, function] {
        return function(currentDevice(*properties), taskResultTransactionGetter(properties));
    });
}

void Properties::AdapterTaskCreator::createTaskWithProgress(const connection::AddressRanges& ranges,
                                                            const ProgressAdapterFunction& function,
                                                            TaskType type) const {
    const auto properties = m_properties.lock();
    if (!properties || !function) {
        return;
    }
    // Here the manager's controller is handed on to the function, unlike in the raw paths, where
    // the caller brings a ProgressTask.
    properties->getTaskManager()->addTaskWithProgress(
        ranges, type, [properties, function](ProgressController controller) {
            return function(currentDevice(*properties), std::move(controller),
                            taskResultTransactionGetter(properties));
        });
}

void Properties::AdapterTaskCreator::createFileTaskWithProgress(PropertyId propertyId, const std::string& fileName,
                                                                const ProgressAdapterFunction& function,
                                                                TaskType type) const {
    const auto properties = m_properties.lock();
    if (!properties || !function) {
        return;
    }
    // The manager receives the file name and the property's internal id, but the lambda captures
    // neither, so function must already know which file it works on.
    properties->getTaskManager()->addFileTaskWithProgress(
        fileName, type,
        [properties, function](ProgressController controller) {
            return function(currentDevice(*properties), std::move(controller),
                            taskResultTransactionGetter(properties));
        },
        propertyId.getInternalId());
}

// ---- Raw access ----

template <typename T>
std::future<ValueResult<std::vector<T>>> Properties::PropertiesTransaction::readDataSimple(std::uint32_t address,
                                                                                           std::size_t count) const {
    // nullopt selects the plain task kind, in which the device gets a default ProgressTask.
    return submitRawRead<T>(getProperties(), address, count, std::nullopt);
}

template <typename T>
std::future<ValueResult<std::vector<T>>> Properties::PropertiesTransaction::readDataWithProgress(
    std::uint32_t address, std::size_t count, ProgressTask task) const {
    // The task fills the optional even when it is default-constructed, so this form is queued with
    // progress in any case.
    return submitRawRead<T>(getProperties(), address, count, task);
}

// data is copied before this returns, so the caller may release its buffer without waiting for the
// future.
template <typename T>
std::future<VoidResult> Properties::PropertiesTransaction::writeDataSimple(std::span<const T> data,
                                                                           std::uint32_t address) const {
    return submitRawWrite<T>(getProperties(), data, address, ProgressTask());
}

// Queued as the same kind of task as writeDataSimple; only the ProgressTask given to the device
// differs.
template <typename T>
std::future<VoidResult> Properties::PropertiesTransaction::writeDataWithProgress(std::span<const T> data,
                                                                                 std::uint32_t address,
                                                                                 ProgressTask task) const {
    return submitRawWrite<T>(getProperties(), data, address, task);
}

// Queues through the same path as the future-based form, then waits. A refused range returns at
// once, since its future is ready from the start.
template <typename T>
ValueResult<std::vector<T>> Properties::ConnectionExclusiveTransaction::readData(std::uint32_t address,
                                                                                 std::size_t count) const {
    return waitForTask(getPropertiesTransaction().readDataSimple<T>(address, count), "Reading interrupted");
}

template <typename T>
ValueResult<std::vector<T>> Properties::ConnectionExclusiveTransaction::readDataWithProgress(
    std::uint32_t address, std::size_t count, ProgressTask task) const {
    return waitForTask(getPropertiesTransaction().readDataWithProgress<T>(address, count, std::move(task)),
                       "Reading interrupted");
}

// A device error keeps its own text; "Writing interrupted" stands for a task that ended without
// setting a result.
template <typename T>
VoidResult Properties::ConnectionExclusiveTransaction::writeData(std::span<const T> data,
                                                                 std::uint32_t address) const {
    return waitForTask(getPropertiesTransaction().writeDataSimple<T>(data, address), "Writing interrupted");
}

template <typename T>
VoidResult Properties::ConnectionExclusiveTransaction::writeDataWithProgress(std::span<const T> data,
                                                                             std::uint32_t address,
                                                                             ProgressTask task) const {
    return waitForTask(getPropertiesTransaction().writeDataWithProgress<T>(data, address, std::move(task)),
                       "Writing interrupted");
}

} // namespace core

// Each macro instantiates the future form and its blocking counterpart together for one T. The
// last declaration has no semicolon, as the line using the macro supplies it.
#define ZAST_INSTANTIATE_RAW_READ(T)                                                                                  \
    template std::future<core::ValueResult<std::vector<T>>>                                                         \
    core::Properties::PropertiesTransaction::readDataSimple<T>(std::uint32_t, std::size_t) const;                   \
    template core::ValueResult<std::vector<T>> core::Properties::ConnectionExclusiveTransaction::readData<T>(        \
        std::uint32_t, std::size_t) const
#define ZAST_INSTANTIATE_RAW_READ_PROGRESS(T)                                                                         \
    template std::future<core::ValueResult<std::vector<T>>>                                                         \
    core::Properties::PropertiesTransaction::readDataWithProgress<T>(std::uint32_t, std::size_t, core::ProgressTask) \
        const;                                                                                                       \
    template core::ValueResult<std::vector<T>> core::Properties::ConnectionExclusiveTransaction::readDataWithProgress< \
        T>(std::uint32_t, std::size_t, core::ProgressTask) const
#define ZAST_INSTANTIATE_RAW_WRITE(T)                                                                                 \
    template std::future<core::VoidResult> core::Properties::PropertiesTransaction::writeDataSimple<T>(             \
        std::span<const T>, std::uint32_t) const;                                                                    \
    template core::VoidResult core::Properties::ConnectionExclusiveTransaction::writeData<T>(std::span<const T>,    \
                                                                                          std::uint32_t) const
#define ZAST_INSTANTIATE_RAW_WRITE_PROGRESS(T)                                                                        \
    template std::future<core::VoidResult> core::Properties::PropertiesTransaction::writeDataWithProgress<T>(       \
        std::span<const T>, std::uint32_t, core::ProgressTask) const;                                                \
    template core::VoidResult core::Properties::ConnectionExclusiveTransaction::writeDataWithProgress<T>(           \
        std::span<const T>, std::uint32_t, core::ProgressTask) const

// The bodies are visible only in this file, so a caller elsewhere using a T not listed for that
// function fails at link time. The lists differ by function: unsigned short, for example, is there
// only for reads with progress. A new element type needs its own line here.
ZAST_INSTANTIATE_RAW_READ(unsigned char);
ZAST_INSTANTIATE_RAW_READ(unsigned int);
ZAST_INSTANTIATE_RAW_READ_PROGRESS(unsigned char);
ZAST_INSTANTIATE_RAW_READ_PROGRESS(unsigned short);
ZAST_INSTANTIATE_RAW_WRITE(unsigned char);
ZAST_INSTANTIATE_RAW_WRITE(unsigned int);
ZAST_INSTANTIATE_RAW_WRITE_PROGRESS(unsigned char);
