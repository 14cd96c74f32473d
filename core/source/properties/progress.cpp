/*
 * Carries progress reports and messages from long-running work to an observer, and cancellation
 * the other way. Controllers and task handles forward to a shared sequence, which emits the
 * notifier's signals in the reporting thread. A task owns its sequence, while the sequence refers
 * to its task and notifier weakly, so dropping the last handle is what ends a step and then the
 * operation. Cancelling sets a flag in the sequence that the work has to poll.
 */
#include "properties/progress.h"

#include <mutex>
#include <utility>

namespace core {

// --- CancelToken

CancelToken::CancelToken(std::shared_ptr<ProgressTaskImpl> task) : m_task(std::move(task)) {}

bool CancelToken::isCancelled() const {
    return m_task && m_task->isCancelled();
}

// --- ProgressTask

ProgressTask::ProgressTask(std::shared_ptr<ProgressTaskImpl> task) : m_task(std::move(task)) {}

// Signals the advance before it asks about cancellation, so the last piece of work is still
// reported after a cancel. An empty handle answers false and lets the caller's loop go on.
bool ProgressTask::advanceByIsCancelled(int n) {
    if (!m_task) {
        return false;
    }
    m_task->advanceBy(n);
    return m_task->isCancelled();
}

void ProgressTask::advanceByIgnoreCancel(int n) {
    if (m_task) {
        m_task->advanceBy(n);
    }
}

bool ProgressTask::isCancelled() const {
    return m_task && m_task->isCancelled();
}

void ProgressTask::sendErrorMessage(const std::string& text) {
    if (m_task) {
        m_task->sendErrorMessage(text);
    }
}

void ProgressTask::sendProgressMessage(const std::string& text) {
    if (m_task) {
        m_task->sendProgressMessage(text);
    }
}

// The token shares the task, so a token kept after its ProgressTask delays the step's end and
// keeps the operation in progress.
CancelToken ProgressTask::getCancelToken() const {
    return CancelToken(m_task);
}

// --- ProgressController

ProgressController::ProgressController()
    : m_sequence(std::make_shared<ProgressSequenceImpl>(std::weak_ptr<ProgressNotifier>())) {}

ProgressController::ProgressController(std::shared_ptr<ProgressSequenceImpl> sequence)
    : m_sequence(std::move(sequence)) {}

ProgressTask ProgressController::createTaskBound(const std::string& name, int total, bool cancellable) {
    return ProgressTask(m_sequence->createTaskImpl(name, total, cancellable, m_sequence));
}

ProgressTask ProgressController::createTaskUnbound(const std::string& name, bool cancellable) {
    return ProgressTask(m_sequence->createTaskImpl(name, std::nullopt, cancellable, m_sequence));
}

bool ProgressController::isCancelled() const {
    return m_sequence->isCancelled();
}

void ProgressController::sendErrorMessage(const std::string& text) {
    m_sequence->sendErrorMessage(text);
}

void ProgressController::sendResultMessage(const std::string& text) {
    m_sequence->sendResultMessage(text);
}

// --- ProgressNotifier

std::shared_ptr<ProgressNotifier> ProgressNotifier::createProgressNotifier() {
    // The private constructor rules out make_shared. m_self is weak, otherwise the notifier would
    // own itself and never be destroyed.
    std::shared_ptr<ProgressNotifier> notifier(new ProgressNotifier());
    notifier->m_self = notifier;
    return notifier;
}

ProgressController ProgressNotifier::getOrCreateProgressController() {
    std::shared_ptr<ProgressSequenceImpl> sequence;
    {
        // Lookup and creation share one lock, so two threads starting at once join the same
        // sequence.
        std::lock_guard guard(m_mutex);
        sequence = m_sequence.lock();
        if (sequence) {
            return ProgressController(std::move(sequence));
        }
        sequence = std::make_shared<ProgressSequenceImpl>(m_self);
        m_sequence = sequence;
    }
    // Emitted after the lock is released, so a slot may call isInProgress() or cancelProgress();
    // the local pointer already makes the operation count as running.
    if (const auto self = m_self.lock()) {
        self->progressStartedSignal();
    }
    return ProgressController(std::move(sequence));
}

std::optional<ProgressController> ProgressNotifier::getProgressController() {
    std::shared_ptr<ProgressSequenceImpl> sequence;
    {
        std::lock_guard guard(m_mutex);
        sequence = m_sequence.lock();
    }
    if (!sequence) {
        return std::nullopt;
    }
    return ProgressController(std::move(sequence));
}

bool ProgressNotifier::isInProgress() const {
    std::lock_guard guard(m_mutex);
    return !m_sequence.expired();
}

void ProgressNotifier::cancelProgress() {
    // Declared before the guard: should this be the last owner, the sequence ends after the lock is released.
    std::shared_ptr<ProgressSequenceImpl> sequence;
    std::lock_guard guard(m_mutex);
    sequence = m_sequence.lock();
    if (sequence) {
        // Takes the sequence's mutex under the notifier's. Signals are emitted outside the
        // sequence's mutex, so the two are not locked in the opposite order.
        sequence->setCancelled();
    }
}

// --- ProgressSequenceImpl

ProgressSequenceImpl::ProgressSequenceImpl(std::weak_ptr<ProgressNotifier> notifier)
    : m_notifier(std::move(notifier)) {}

ProgressSequenceImpl::~ProgressSequenceImpl() {
    // The notifier's weak pointer has expired by now, so slots find this operation no longer in
    // progress.
    if (const auto notifier = m_notifier.lock()) {
        notifier->progressFinishedSignal();
    }
}

// Makes the new step the current one. With task 1 alive, creating task 2 signals the end of task 1
// and then the start of 2; later reports from task 1 fail isCurrent() and are dropped.
std::shared_ptr<ProgressTaskImpl>
ProgressSequenceImpl::createTaskImpl(const std::string& name, std::optional<int> total, bool cancellable,
                                     const std::shared_ptr<ProgressSequenceImpl>& self) {
    bool previousAlive = false;
    std::shared_ptr<ProgressTaskImpl> task;
    {
        std::lock_guard guard(m_mutex);
        previousAlive = !m_currentTask.expired();
        const std::uint64_t id = ++m_currentTaskId;
        task = std::make_shared<ProgressTaskImpl>(id, self, name, total, cancellable);
        m_currentTask = task;
    }
    if (const auto notifier = m_notifier.lock()) {
        if (previousAlive) {
            notifier->taskFinishedSignal();
        }
        if (total) {
            notifier->boundTaskCreatedSignal(name, *total, cancellable);
        } else {
            notifier->unboundTaskCreatedSignal(name, cancellable);
        }
    }
    return task;
}

bool ProgressSequenceImpl::isCancelled() const {
    std::lock_guard guard(m_mutex);
    return m_cancelled;
}

void ProgressSequenceImpl::setCancelled() {
    std::lock_guard guard(m_mutex);
    m_cancelled = true;
}

void ProgressSequenceImpl::sendErrorMessage(const std::string& text) {
    if (const auto notifier = m_notifier.lock()) {
        notifier->errorMessageSignal(text);
    }
}

void ProgressSequenceImpl::sendResultMessage(const std::string& text) {
    if (const auto notifier = m_notifier.lock()) {
        notifier->resultMessageSignal(text);
    }
}

void ProgressSequenceImpl::sendErrorMessage(std::uint64_t taskId, const std::string& text) {
    if (isCurrent(taskId)) {
        sendErrorMessage(text);
    }
}

void ProgressSequenceImpl::sendResultMessage(std::uint64_t taskId, const std::string& text) {
    if (isCurrent(taskId)) {
        sendResultMessage(text);
    }
}

void ProgressSequenceImpl::sendProgressMessage(std::uint64_t taskId, const std::string& text) {
    if (!isCurrent(taskId)) {
        return;
    }
    if (const auto notifier = m_notifier.lock()) {
        notifier->progressMessageSignal(text);
    }
}

void ProgressSequenceImpl::taskAdvancedTo(std::uint64_t taskId, int value, const std::string& name,
                                          const std::optional<int>& total, bool cancellable) {
    if (!isCurrent(taskId)) {
        return;
    }
    if (const auto notifier = m_notifier.lock()) {
        // The signal has no optional total, so an unbound step reports 0.
        notifier->taskAdvancedSignal(value, name, total.value_or(0), cancellable);
    }
}

void ProgressSequenceImpl::taskFinished(std::uint64_t taskId) {
    // A replaced step stays silent here, as createTaskImpl() signalled its end when the next one
    // began.
    if (!isCurrent(taskId)) {
        return;
    }
    if (const auto notifier = m_notifier.lock()) {
        notifier->taskFinishedSignal();
    }
}

// --- ProgressTaskImpl

ProgressTaskImpl::ProgressTaskImpl(std::uint64_t id, std::shared_ptr<ProgressSequenceImpl> sequence,
                                   std::string name, std::optional<int> total, bool cancellable)
    : m_name(std::move(name)), m_total(total), m_cancellable(cancellable), m_sequence(std::move(sequence)),
      m_id(id) {}

ProgressTaskImpl::~ProgressTaskImpl() {
    // m_sequence is released after this body, so when the task is the last owner, the step's end
    // is signalled before the operation's.
    m_sequence->taskFinished(m_id);
}

void ProgressTaskImpl::advanceBy(int n) {
    // Held during the signal as well, so values from several threads arrive in order; a slot must
    // not advance this same task.
    std::lock_guard guard(m_mutex);
    // Wraps instead of overflowing.
    m_value = static_cast<int>(static_cast<unsigned int>(m_value) + static_cast<unsigned int>(n));
    // Slots get the running sum: advancing by 3 and then by 4 reports 3 and 7.
    m_sequence->taskAdvancedTo(m_id, m_value, m_name, m_total, m_cancellable);
}

bool ProgressTaskImpl::isCancelled() const {
    return m_sequence->isCancelled();
}

void ProgressTaskImpl::sendErrorMessage(const std::string& text) {
    m_sequence->sendErrorMessage(m_id, text);
}

void ProgressTaskImpl::sendProgressMessage(const std::string& text) {
    m_sequence->sendProgressMessage(m_id, text);
}

} // namespace core
