#pragma once

#include "properties/progress.h"
#include "properties/result.h"
#include "properties/taskmanager.h"
#include "support/threadgate.h"

#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace queuedtest {

// Task functions that record their start, signal it and then wait for a gate of their own, which the test
// opens. Each function object holds a promise that breaks when the last copy goes unrun.
class GatedTasks {
public:
    struct Entry {
        testsupport::Gate started;
        testsupport::Gate release;
        // The controller a progress task was given, kept until its gate opens.
        std::optional<core::ProgressController> controller;
        std::thread::id thread;
        // Runs after the gate, in the task; its result is the task's.
        std::function<core::VoidResult()> body;
        std::shared_future<void> ran;
    };

    ~GatedTasks() { releaseAll(); }

    // A new entry; its function may be made once per name.
    core::ITaskManager::SimpleTaskFunction simple(const std::string& name,
                                                  std::function<core::VoidResult()> body = nullptr) {
        auto entry = add(name, std::move(body));
        auto token = std::make_shared<std::promise<void>>();
        entry->ran = token->get_future().share();
        return [this, entry, token] { return run(*entry, *token, std::nullopt); };
    }
    core::ITaskManager::ProgressTaskFunction progress(const std::string& name,
                                                      std::function<core::VoidResult()> body = nullptr) {
        auto entry = add(name, std::move(body));
        auto token = std::make_shared<std::promise<void>>();
        entry->ran = token->get_future().share();
        return [this, entry, token](core::ProgressController controller) {
            return run(*entry, *token, std::move(controller));
        };
    }

    Entry& entry(const std::string& name) {
        const std::lock_guard lock(m_mutex);
        return *m_entries.at(name);
    }
    bool waitStarted(const std::string& name) { return entry(name).started.wait(); }
    bool hasStarted(const std::string& name) { return entry(name).started.isOpen(); }
    // Whether the controller of the started, still gated progress task reports its sequence cancelled.
    bool isCancelled(const std::string& name) {
        const std::lock_guard lock(m_mutex);
        const auto& controller = m_entries.at(name)->controller;
        return controller && controller->isCancelled();
    }
    std::thread::id thread(const std::string& name) {
        const std::lock_guard lock(m_mutex);
        return m_entries.at(name)->thread;
    }
    void release(const std::string& name) { entry(name).release.open(); }
    void releaseAll() {
        const std::lock_guard lock(m_mutex);
        for (auto& [name, entry] : m_entries) {
            entry->release.open();
        }
    }
    // Every copy of the function is gone and it never ran.
    bool wasDropped(const std::string& name) {
        const auto& ran = entry(name).ran;
        if (ran.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
            return false;
        }
        try {
            ran.get();
            return false;
        } catch (const std::future_error&) {
            return true;
        }
    }
    std::vector<std::string> startOrder() const {
        const std::lock_guard lock(m_mutex);
        return m_order;
    }

private:
    std::shared_ptr<Entry> add(const std::string& name, std::function<core::VoidResult()> body) {
        const std::lock_guard lock(m_mutex);
        auto entry = std::make_shared<Entry>();
        entry->body = std::move(body);
        if (!m_entries.emplace(name, entry).second) {
            throw std::logic_error("task name used twice: " + name);
        }
        return entry;
    }

    core::VoidResult run(Entry& entry, std::promise<void>& token, std::optional<core::ProgressController> controller) {
        {
            const std::lock_guard lock(m_mutex);
            for (const auto& [name, known] : m_entries) {
                if (known.get() == &entry) {
                    m_order.push_back(name);
                }
            }
            entry.controller = std::move(controller);
            entry.thread = std::this_thread::get_id();
        }
        token.set_value();
        entry.started.open();
        entry.release.wait();
        {
            const std::lock_guard lock(m_mutex);
            entry.controller.reset();
        }
        return entry.body ? entry.body() : core::VoidResult::createOk();
    }

    mutable std::mutex m_mutex;
    std::map<std::string, std::shared_ptr<Entry>> m_entries;
    std::vector<std::string> m_order;
};

} // namespace queuedtest
