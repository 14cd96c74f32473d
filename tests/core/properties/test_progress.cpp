/*
 * Drives a progress notifier through controllers, steps and cancel tokens, and compares the
 * signals it emits, recorded as texts, with the expected order. A controller opens a sequence, a
 * new step supersedes the one before it, and the sequence finishes when the last handle holding it
 * is gone. The tests therefore keep handles in optionals and reset them at chosen points.
 * Cancelling is a state of the sequence that its handles poll, not a signal.
 */
#include "properties/progress.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace ZAST_UNITY_ID {

using Events = std::vector<std::string>;

std::string flag(bool value) {
    return value ? "1" : "0";
}

// Records every signal of a notifier as one text, in emission order.
class ProgressTest : public ::testing::Test {
protected:
    ProgressTest() {
        auto& n = *notifier;
        n.progressStartedSignal.connect([this] { record("started"); });
        n.progressFinishedSignal.connect([this] { record("finished"); });
        n.errorMessageSignal.connect([this](const std::string& text) { record("error " + text); });
        n.resultMessageSignal.connect([this](const std::string& text) { record("result " + text); });
        n.progressMessageSignal.connect([this](const std::string& text) { record("message " + text); });
        // Arguments are joined in signal order with flags as 1 or 0, so a cancellable step "read"
        // with a total of 100 becomes "bound read 100 1".
        n.boundTaskCreatedSignal.connect([this](const std::string& name, int total, bool cancellable) {
            record("bound " + name + " " + std::to_string(total) + " " + flag(cancellable));
        });
        n.unboundTaskCreatedSignal.connect(
            [this](const std::string& name, bool cancellable) { record("unbound " + name + " " + flag(cancellable)); });
        n.taskAdvancedSignal.connect([this](int value, const std::string& name, const int& total, bool cancellable) {
            record("advanced " + std::to_string(value) + " " + name + " " + std::to_string(total) + " " +
                   flag(cancellable));
        });
        n.taskFinishedSignal.connect([this] { record("task finished"); });
    }

    void record(const std::string& event) {
        // The lock is needed because the slots run on whichever thread emits; in the last test
        // that is a worker thread.
        std::lock_guard guard(m_mutex);
        m_events.push_back(event);
    }

    // The events since the last call.
    Events take() {
        std::lock_guard guard(m_mutex);
        return std::exchange(m_events, {});
    }

    std::shared_ptr<core::ProgressNotifier> notifier = core::ProgressNotifier::createProgressNotifier();

private:
    std::mutex m_mutex;
    Events m_events;
};

TEST_F(ProgressTest, TypicalOperation) {
    auto controller = std::make_optional(notifier->getOrCreateProgressController());
    // This call finds the sequence that is already running, so "started" is recorded once and both
    // controllers hold the same sequence.
    auto second = std::make_optional(notifier->getOrCreateProgressController());
    EXPECT_TRUE(notifier->isInProgress());
    EXPECT_EQ(take(), (Events{"started"}));

    auto read = std::make_optional(controller->createTaskBound("read", 100, true));
    // The signal carries the position reached, not the amount added: three advances by 10 report
    // 10, 20 and 30.
    for (int i = 0; i < 3; ++i) {
        EXPECT_FALSE(read->advanceByIsCancelled(10));
    }
    read->sendProgressMessage("block");
    read->sendErrorMessage("retry");
    second->sendResultMessage("half");
    EXPECT_EQ(take(), (Events{"bound read 100 1", "advanced 10 read 100 1", "advanced 20 read 100 1",
                              "advanced 30 read 100 1", "message block", "error retry", "result half"}));

    // A new step supersedes the held one: its end is reported at once, its messages are dropped.
    auto verify = std::make_optional(second->createTaskUnbound("verify", false));
    // The superseded step also advances silently, and releasing it adds no second "task finished".
    // A controller is not tied to one step, so its message still gets through.
    read->advanceByIgnoreCancel(5);
    read->sendProgressMessage("late");
    read->sendErrorMessage("late");
    controller->sendErrorMessage("controller");
    read.reset();
    EXPECT_EQ(take(), (Events{"task finished", "unbound verify 0", "error controller"}));

    verify->advanceByIgnoreCancel(7);
    // A negative amount moves the position back, here from 7 to 5. Steps without a known total
    // report 0 as their total.
    verify->advanceByIgnoreCancel(-2);
    verify.reset();
    EXPECT_EQ(take(), (Events{"advanced 7 verify 0 0", "advanced 5 verify 0 0", "task finished"}));

    controller.reset();
    EXPECT_TRUE(notifier->isInProgress());
    EXPECT_TRUE(take().empty());
    second.reset();
    EXPECT_FALSE(notifier->isInProgress());
    // Unlike getOrCreateProgressController, this lookup starts nothing and comes back empty once
    // the sequence has ended.
    EXPECT_FALSE(notifier->getProgressController().has_value());
    EXPECT_EQ(take(), (Events{"finished"}));
}

TEST_F(ProgressTest, StepReleasedBeforeTheNextEndsOnce) {
    auto controller = notifier->getOrCreateProgressController();
    // The returned step is discarded and so dies at the end of this statement. Its end is reported
    // before "two" is created, and creating "two" must not report it again.
    controller.createTaskUnbound("one", true);
    auto two = controller.createTaskBound("two", 3, true);
    EXPECT_EQ(take(), (Events{"started", "unbound one 1", "task finished", "bound two 3 1"}));
}

TEST_F(ProgressTest, SequenceHoldsItsStepsWeaklyAndStepsHoldTheSequence) {
    auto controller = std::make_optional(notifier->getOrCreateProgressController());
    auto step = std::make_optional(controller->createTaskBound("read", 10, true));
    // The token alone keeps the step and its sequence alive after the other handles are released
    // below.
    auto token = std::make_optional(step->getCancelToken());
    controller.reset();
    step.reset();
    EXPECT_TRUE(notifier->isInProgress());
    EXPECT_EQ(take(), (Events{"started", "bound read 10 1"}));

    // The found controller reaches the same sequence and step.
    auto found = notifier->getProgressController();
    ASSERT_TRUE(found.has_value());
    // The found controller holds the sequence as well, so it has to go first; otherwise dropping
    // the token would end the step but not the sequence.
    found.reset();
    EXPECT_FALSE(token->isCancelled());
    token.reset();
    EXPECT_EQ(take(), (Events{"task finished", "finished"}));
    EXPECT_FALSE(notifier->isInProgress());
}

TEST_F(ProgressTest, CancellingIsSeenEverywhereAndNeverCleared) {
    // With no sequence running there is nothing to cancel, and the request is not remembered: the
    // step created below starts uncancelled.
    notifier->cancelProgress();
    EXPECT_FALSE(notifier->isInProgress());

    auto controller = std::make_optional(notifier->getOrCreateProgressController());
    auto step = std::make_optional(controller->createTaskBound("read", 100, true));
    const auto token = step->getCancelToken();
    take();
    EXPECT_FALSE(step->isCancelled());

    notifier->cancelProgress();
    EXPECT_TRUE(take().empty());
    EXPECT_TRUE(controller->isCancelled());
    EXPECT_TRUE(step->isCancelled());
    EXPECT_TRUE(token.isCancelled());
    EXPECT_TRUE(notifier->getProgressController()->isCancelled());
    // Cancelling does not block a step that goes on: this call returns true but still moves to 1,
    // and the next one reports 1 + 2 = 3.
    EXPECT_TRUE(step->advanceByIsCancelled(1));
    step->advanceByIgnoreCancel(2);
    // Steps created after the cancel are cancelled from the start. Creating this one also ends
    // "read".
    const auto later = controller->createTaskUnbound("later", false);
    EXPECT_TRUE(later.isCancelled());
    EXPECT_EQ(take(), (Events{"advanced 1 read 100 1", "advanced 3 read 100 1", "task finished", "unbound later 0"}));

    controller.reset();
    step.reset();
    EXPECT_TRUE(notifier->isInProgress()); // the token and the later step still hold it
}

TEST_F(ProgressTest, NewSequenceStartsUncancelledWithStepIdOne) {
    {
        // A sequence built directly emits no "started", and its methods can be called with
        // explicit step ids.
        auto sequence = std::make_shared<core::ProgressSequenceImpl>(notifier);
        core::ProgressController controller(sequence);
        EXPECT_TRUE(take().empty());
        auto one = controller.createTaskUnbound("one", true);
        auto two = controller.createTaskUnbound("two", true);
        auto three = controller.createTaskUnbound("three", true);
        take();
        // Ids count up from 1 in order of creation. Step 3 is the current one, so texts sent for 1
        // and 2 are dropped, results included.
        sequence->sendProgressMessage(1, "to one");
        sequence->sendProgressMessage(2, "to two");
        sequence->sendProgressMessage(3, "to three");
        sequence->sendErrorMessage(3, "error three");
        sequence->sendResultMessage(2, "result two");
        // Leaves the first sequence cancelled, so that the check on the second one proves the
        // state is not carried over.
        sequence->setCancelled();
        EXPECT_EQ(take(), (Events{"message to three", "error error three"}));
    }
    // Drops what the end of the first sequence emitted.
    take();
    auto sequence = std::make_shared<core::ProgressSequenceImpl>(notifier);
    core::ProgressController controller(sequence);
    EXPECT_FALSE(controller.isCancelled());
    auto first = controller.createTaskBound("first", 1, false);
    sequence->sendProgressMessage(1, "to first");
    // Takes an absolute position, which is passed on even beyond the total: 4 of 1.
    sequence->taskAdvancedTo(1, 4, "first", 1, false);
    EXPECT_EQ(take(), (Events{"bound first 1 0", "message to first", "advanced 4 first 1 0"}));
}

// The slots call back into the notifier and the controller, which could block if the emitting call
// still held their locks. The expected values also fix the timing: the notifier already counts as
// in progress when "started" is emitted, and no longer does when "finished" is.
TEST_F(ProgressTest, SignalsAreEmittedOutsideTheSequenceAndNotifierLocks) {
    std::optional<core::ProgressController> controller;
    std::vector<bool> seen;
    notifier->progressStartedSignal.connect([&] { seen.push_back(notifier->isInProgress()); });
    notifier->unboundTaskCreatedSignal.connect([&](const std::string&, bool) {
        seen.push_back(controller->isCancelled()); // takes the sequence lock
    });
    notifier->progressFinishedSignal.connect([&] { seen.push_back(notifier->isInProgress()); });
    // Has to be assigned before a step is created, because the slot for unbound steps dereferences
    // it.
    controller = notifier->getOrCreateProgressController();
    controller->createTaskUnbound("step", true);
    controller.reset();
    EXPECT_EQ(seen, (std::vector<bool>{true, false, false}));
}

TEST_F(ProgressTest, HandlesOutliveTheNotifierSilently) {
    auto controller = notifier->getOrCreateProgressController();
    auto step = controller.createTaskBound("read", 10, true);
    take();
    // The handles must stay usable without the notifier. The recorded events belong to the
    // fixture, so they can still be checked afterwards.
    notifier.reset();
    step.advanceByIgnoreCancel(1);
    step.sendProgressMessage("gone");
    controller.sendResultMessage("gone");
    controller.createTaskUnbound("next", true);
    EXPECT_FALSE(controller.isCancelled());
    EXPECT_TRUE(take().empty());
}

TEST_F(ProgressTest, UnobservedAndEmptyHandlesDoNothing) {
    // A default-made controller has no sequence, yet it hands out steps that accept calls and
    // never count as cancelled here.
    core::ProgressController unobserved;
    auto step = unobserved.createTaskBound("read", 10, true);
    EXPECT_FALSE(step.advanceByIsCancelled(5));
    step.sendProgressMessage("nobody");
    unobserved.sendErrorMessage("nobody");
    unobserved.sendResultMessage("nobody");
    EXPECT_FALSE(unobserved.isCancelled());
    EXPECT_FALSE(step.getCancelToken().isCancelled());

    core::ProgressTask empty;
    EXPECT_FALSE(empty.advanceByIsCancelled(1));
    empty.advanceByIgnoreCancel(1);
    empty.sendErrorMessage("x");
    empty.sendProgressMessage("x");
    EXPECT_FALSE(empty.isCancelled());
    EXPECT_FALSE(empty.getCancelToken().isCancelled());
    EXPECT_FALSE(core::CancelToken().isCancelled());

    EXPECT_FALSE(notifier->isInProgress());
    EXPECT_TRUE(take().empty());
}

TEST_F(ProgressTest, CancelFromAnotherThreadStopsTheAdvancingOne) {
    std::atomic<int> advances{0};
    notifier->taskAdvancedSignal.connect([&](int, const std::string&, const int&, bool) { ++advances; });
    auto controller = notifier->getOrCreateProgressController();

    // The step is created on the test thread and moved into the worker. The loop has no exit but
    // the cancel; reaching the total would not end it.
    std::thread worker([task = controller.createTaskBound("read", 1 << 30, true)]() mutable {
        while (!task.advanceByIsCancelled(1)) {
        }
    });
    std::thread canceller([&] {
        // Waits until the worker is well under way, so that the cancel meets a running loop. More
        // advances may follow before the worker notices, hence the lower bound below.
        while (advances < 100) {
            std::this_thread::yield();
        }
        notifier->cancelProgress();
    });
    canceller.join();
    worker.join();
    EXPECT_TRUE(controller.isCancelled());
    EXPECT_GE(advances, 100);
}

} // namespace
