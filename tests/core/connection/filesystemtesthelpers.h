/*
 * Records how a transfer advances: a notifier yields a controller, the controller a bound task,
 * and each advance comes back through the notifier's signal into values.
 */
#pragma once

#include "properties/progress.h"

#include <boost/signals2/connection.hpp>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace testsupport {

// A progress task whose advances are recorded; onAdvance runs at each, on the advancing thread.
class ObservedTask {
public:
    explicit ObservedTask(int total, std::function<void(int)> onAdvance = {}) : m_onAdvance(std::move(onAdvance)) {
        // The slot keeps this, so the object must stay in place while it is connected.
        m_connection = m_notifier->taskAdvancedSignal.connect([this](int value, const std::string&, const int&, bool) {
            values.push_back(value);
            if (m_onAdvance) {
                m_onAdvance(value);
            }
        });
        task = m_controller.createTaskBound("transfer", total, true);
    }
    void cancel() { m_notifier->cancelProgress(); }

    core::ProgressTask task;
    std::vector<int> values;

private:
    std::function<void(int)> m_onAdvance;
    std::shared_ptr<core::ProgressNotifier> m_notifier = core::ProgressNotifier::createProgressNotifier();
    core::ProgressController m_controller = m_notifier->getOrCreateProgressController();
    // Declared last and so destroyed first: the slot is cut off before the members it uses go.
    boost::signals2::scoped_connection m_connection;
};

} // namespace testsupport
