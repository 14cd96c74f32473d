/*
 * Gives long-running work a way to report its steps and to learn that it was cancelled, without
 * knowing who watches. Controller, task and token are copyable handles; the state sits in
 * ProgressSequenceImpl and ProgressTaskImpl, which live as long as a handle refers to them.
 * ProgressNotifier offers the signals and finds the running sequence through a weak pointer. Slots
 * should be connected before the operation begins, because signals are not repeated.
 */
#pragma once

#include "properties/deadlockdetectionmutex.h"

#include <boost/signals2/signal.hpp>

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace core {

class ProgressNotifier;
class ProgressSequenceImpl;
class ProgressTaskImpl;

// Watches whether the operation a step belongs to was cancelled.
class CancelToken {
public:
    // Without a task the token never reports a cancellation.
    CancelToken() = default;
    explicit CancelToken(std::shared_ptr<ProgressTaskImpl> task);

    bool isCancelled() const;

private:
    std::shared_ptr<ProgressTaskImpl> m_task;
};

// One step of a long operation; an empty handle does nothing.
class ProgressTask {
public:
    ProgressTask() = default;
    explicit ProgressTask(std::shared_ptr<ProgressTaskImpl> task);

    bool advanceByIsCancelled(int n);
    void advanceByIgnoreCancel(int n);
    bool isCancelled() const;
    // Both reach the observer only while this step is the current one.
    void sendErrorMessage(const std::string& text);
    void sendProgressMessage(const std::string& text);
    CancelToken getCancelToken() const;

private:
    std::shared_ptr<ProgressTaskImpl> m_task;
};

// One long operation made of consecutive steps.
class ProgressController {
public:
    // A sequence without observer: nothing is reported and nobody can cancel it.
    ProgressController();
    // The sequence must not be null; the methods use it unchecked.
    explicit ProgressController(std::shared_ptr<ProgressSequenceImpl> sequence);

    ProgressTask createTaskBound(const std::string& name, int total, bool cancellable);
    ProgressTask createTaskUnbound(const std::string& name, bool cancellable);
    bool isCancelled() const;
    void sendErrorMessage(const std::string& text);
    void sendResultMessage(const std::string& text);

private:
    std::shared_ptr<ProgressSequenceImpl> m_sequence;
};

// What a user interface observes; it knows the one sequence that is running.
class ProgressNotifier {
public:
    // The way to obtain a notifier, as the constructor is private and m_self has to be set.
    static std::shared_ptr<ProgressNotifier> createProgressNotifier();

    ProgressNotifier(const ProgressNotifier&) = delete;
    ProgressNotifier& operator=(const ProgressNotifier&) = delete;

    ProgressController getOrCreateProgressController();
    std::optional<ProgressController> getProgressController();
    bool isInProgress() const;
    void cancelProgress();

    // Slots run in the thread that reports, so a user interface fed by worker threads must pass
    // the calls on to its own.
    boost::signals2::signal<void()> progressStartedSignal;
    boost::signals2::signal<void()> progressFinishedSignal;
    boost::signals2::signal<void(const std::string&)> errorMessageSignal;
    boost::signals2::signal<void(const std::string&)> resultMessageSignal;
    boost::signals2::signal<void(const std::string&)> progressMessageSignal;
    boost::signals2::signal<void(const std::string& name, int total, bool cancellable)> boundTaskCreatedSignal;
    boost::signals2::signal<void(const std::string& name, bool cancellable)> unboundTaskCreatedSignal;
    // value is the sum of the advances so far, total is 0 for an unbound step.
    boost::signals2::signal<void(int value, const std::string& name, const int& total, bool cancellable)>
        taskAdvancedSignal;
    boost::signals2::signal<void()> taskFinishedSignal;

private:
    ProgressNotifier() = default;

    std::weak_ptr<ProgressNotifier> m_self;
    // Weak, so that observing an operation does not prolong it.
    std::weak_ptr<ProgressSequenceImpl> m_sequence;
    mutable DeadlockDetectionMutex m_mutex;
};

// The state one operation's handles share: its current step and whether it was cancelled.
class ProgressSequenceImpl {
public:
    explicit ProgressSequenceImpl(std::weak_ptr<ProgressNotifier> notifier);
    ~ProgressSequenceImpl();
    ProgressSequenceImpl(const ProgressSequenceImpl&) = delete;
    ProgressSequenceImpl& operator=(const ProgressSequenceImpl&) = delete;

    // self must be the pointer that owns this object, since the new task keeps it.
    std::shared_ptr<ProgressTaskImpl> createTaskImpl(const std::string& name, std::optional<int> total,
                                                     bool cancellable,
                                                     const std::shared_ptr<ProgressSequenceImpl>& self);
    bool isCancelled() const;
    void setCancelled();

    void sendErrorMessage(const std::string& text);
    void sendResultMessage(const std::string& text);
    void sendErrorMessage(std::uint64_t taskId, const std::string& text);
    void sendResultMessage(std::uint64_t taskId, const std::string& text);
    void sendProgressMessage(std::uint64_t taskId, const std::string& text);
    void taskAdvancedTo(std::uint64_t taskId, int value, const std::string& name, const std::optional<int>& total,
                        bool cancellable);
    void taskFinished(std::uint64_t taskId);

private:
    // Ids are given out from 1, so the initial 0 matches no task. The atomic lets this test run
    // without m_mutex.
    bool isCurrent(std::uint64_t taskId) const { return m_currentTaskId.load() == taskId; }

    mutable DeadlockDetectionMutex m_mutex;
    std::weak_ptr<ProgressNotifier> m_notifier;
    // An owning pointer would form a cycle with the task's m_sequence, and neither object would be
    // destroyed.
    std::weak_ptr<ProgressTaskImpl> m_currentTask;
    std::atomic<std::uint64_t> m_currentTaskId{0};
    // Stays true once set; the next operation gets a fresh sequence.
    bool m_cancelled = false;
};

class ProgressTaskImpl {
public:
    ProgressTaskImpl(std::uint64_t id, std::shared_ptr<ProgressSequenceImpl> sequence, std::string name,
                     std::optional<int> total, bool cancellable);
    ~ProgressTaskImpl();
    ProgressTaskImpl(const ProgressTaskImpl&) = delete;
    ProgressTaskImpl& operator=(const ProgressTaskImpl&) = delete;

    void advanceBy(int n);
    bool isCancelled() const;
    void sendErrorMessage(const std::string& text);
    void sendProgressMessage(const std::string& text);

private:
    DeadlockDetectionMutex m_mutex;
    std::string m_name;
    std::optional<int> m_total;
    bool m_cancellable;
    // Guarded by m_mutex; the other members do not change after construction.
    int m_value = 0;
    // Keeps the operation in progress while the step exists.
    std::shared_ptr<ProgressSequenceImpl> m_sequence;
    std::uint64_t m_id;
};

} // namespace core
