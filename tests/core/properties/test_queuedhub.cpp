/*
 * Tests a connected model whose reads and writes run as tasks on the worker threads of a queued
 * task manager. A typical test closes gates on chosen fake device addresses, starts transfers
 * inside a short transaction, waits until a worker stands at a gate, checks the counts of running
 * and waiting tasks, then opens the gates and collects results through futures, summaries or log
 * lines. Transactions sit in their own blocks because results cannot be stored while one holds the
 * value lock. Exclusive transactions hold the queue back and a disconnect drains it; a cancelled
 * progress controller shows that their waiting has begun.
 */
#include "properties/logging.h"
#include "properties/properties.h"
#include "properties/taskmanagerdirect.h"
#include "properties/taskmanagerqueued.h"

#include "support/recordinglogsink.h"
#include "support/testmodel.h"
#include "support/threadgate.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace ZAST_UNITY_ID {

using core::PropertyId;
using core::TaskManagerQueued;
using core::VoidResult;
using testsupport::FakeDeviceInterface;
using testsupport::TestModel;
using testsupport::waitUntil;
using Count = std::pair<std::size_t, std::size_t>;
using Transfer = FakeDeviceInterface::Transfer;
namespace model = testsupport::model;

// Gives a result as one string, so a failed EXPECT_EQ prints the messages; an error reads as
// general text, slash, detail, for example "Read error! / User cancelled".
std::string text(const core::Result& result) {
    return result.isOk() ? "ok" : result.getGeneralErrorMessage() + " / " + result.getDetailErrorMessage();
}

// Holds back the fake device's transfers that start at chosen addresses until the test lets them go, and
// records the threads that transferred.
class TransferGates {
public:
    // The hook captures this object and runs on the transferring thread, so the device must
    // outlive the gates and the destructor must take the hook out.
    explicit TransferGates(FakeDeviceInterface& device) : m_device(device) {
        device.setTransferHook([this](Transfer transfer, unsigned int address, std::size_t) { pass(transfer, address); });
    }
    ~TransferGates() {
        // Held transfers are released first, so that their threads do not stay at a gate for the
        // rest of the guard time.
        openAll();
        m_device.setTransferHook(nullptr);
    }

    // From now on transfers of that kind starting at the address wait until the gate is opened.
    void close(Transfer transfer, unsigned int address) {
        const std::lock_guard lock(m_mutex);
        m_gates[{transfer, address}].closed = true;
    }
    void open(Transfer transfer, unsigned int address) {
        const std::lock_guard lock(m_mutex);
        m_gates[{transfer, address}].closed = false;
        m_changed.notify_all();
    }
    // Lets the next waiting transfer through and keeps the gate closed for the ones after it.
    void letOnePass(Transfer transfer, unsigned int address) {
        const std::lock_guard lock(m_mutex);
        // A running total compared with arrival positions: at 1 the first arrival passes and the
        // second waits. It may be raised before the transfer arrives.
        ++m_gates[{transfer, address}].allowed;
        m_changed.notify_all();
    }
    void openAll() {
        const std::lock_guard lock(m_mutex);
        for (auto& [key, gate] : m_gates) {
            gate.closed = false;
        }
        m_changed.notify_all();
    }
    // Until so many transfers have reached the closed gate.
    bool waitArrived(Transfer transfer, unsigned int address, int count = 1) {
        // Counts arrivals since the start, including transfers already let through, so a count of
        // 2 means the second one has come. Returns false after the guard time, which makes the
        // test fail instead of hang.
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, testsupport::HANG_GUARD,
                                  [&] { return m_gates[{transfer, address}].arrived >= count; });
    }
    int arrived(Transfer transfer, unsigned int address) {
        const std::lock_guard lock(m_mutex);
        return m_gates[{transfer, address}].arrived;
    }
    std::set<std::thread::id> threads() {
        const std::lock_guard lock(m_mutex);
        return m_threads;
    }
    void forgetThreads() {
        const std::lock_guard lock(m_mutex);
        m_threads.clear();
    }

private:
    struct Gate {
        bool closed = false;
        int arrived = 0;
        int allowed = 0;
    };

    // Runs on the thread doing the transfer. The mutex is given up during the wait, so other
    // transfers and the test can go on meanwhile.
    void pass(Transfer transfer, unsigned int address) {
        std::unique_lock lock(m_mutex);
        // Recorded before the gate is looked at, so threads of transfers that are not held are
        // known too.
        m_threads.insert(std::this_thread::get_id());
        // The reference survives the wait because std::map elements stay in place when other
        // threads add gates.
        auto& gate = m_gates[{transfer, address}];
        if (!gate.closed) {
            return;
        }
        const int position = ++gate.arrived;
        m_changed.notify_all();
        // After the guard time the transfer goes on by itself, so a forgotten gate cannot block a
        // worker for good.
        m_changed.wait_for(lock, testsupport::HANG_GUARD,
                           [&gate, position] { return !gate.closed || gate.allowed >= position; });
    }

    FakeDeviceInterface& m_device;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::map<std::pair<Transfer, unsigned int>, Gate> m_gates;
    std::set<std::thread::id> m_threads;
};

// The test model in mode 1, connected as the first device type, over a fake device whose transfers can be held.
class QueuedModel : public ::testing::Test {
protected:
    static constexpr unsigned int GAIN = 42;
    static constexpr double EXPOSURE = 2.5;

    void SetUp() override {
        logging::initLogging(nullptr);
        // Tests count the manager's info lines about added and finished tasks, so the channel has
        // to let that level through.
        logging::setChannelFilter(std::string(logging::CORE_PROPERTIES_CHANNEL_NAME), logging::severityLevel::INFO);
        device->setWord<unsigned int>(TestModel::IDENTIFIER_ADDRESS, TestModel::IDENTIFIER_ONE);
        device->setWord<unsigned int>(TestModel::GAIN_ADDRESS, GAIN);
        device->setWord<int>(TestModel::LIMIT_HIGH_ADDRESS, 100);
        device->setWord<double>(TestModel::EXPOSURE_ADDRESS, EXPOSURE);
        // Inside the connection transactions every task runs at once.
        ASSERT_EQ(text(model->connect()), "ok");
        // Transfers made by the connection would otherwise show up in the tests' read counts and
        // thread lists.
        device->resetCounts();
        gates.forgetThreads();
    }
    void TearDown() override {
        // The gates go first, or the wait for an idle queue would stand behind a held transfer.
        // The model is null after the test that drops it.
        gates.openAll();
        if (model) {
            waitIdle();
        }
        // A worker can keep the model alive for a moment after its task, so expiry is awaited
        // rather than checked at once.
        const std::weak_ptr<TestModel> watcher = model;
        model.reset();
        EXPECT_TRUE(waitUntil([&] { return watcher.expired(); }));
        logging::setChannelFilter(std::string(logging::CORE_PROPERTIES_CHANNEL_NAME), logging::SEVERITY_NONE);
    }

    // The cast throws std::bad_cast while a direct manager is current, as inside an exclusive
    // transaction, so take the reference before one starts.
    TaskManagerQueued& queued() { return dynamic_cast<TaskManagerQueued&>(*model->getTaskManager()); }
    // The pair is running tasks first, then waiting ones: (1, 1) is one task at a gate and one
    // behind it.
    Count count() { return queued().getTaskCount(); }
    void waitIdle() { ASSERT_TRUE(waitUntil([this] { return count() == Count(0, 0); })); }

    // A running progress sequence on the model's notifier: a connection transaction that waits for tasks
    // cancels it, which tells the test that the wait has begun.
    core::ProgressController runningSequence() {
        return model->getCommunicationProgressNotifier()->getOrCreateProgressController();
    }

    testsupport::RecordingLogSink log;
    std::shared_ptr<FakeDeviceInterface> device = std::make_shared<FakeDeviceInterface>();
    // Member order matters: the gates refer to the device, and the model is made last, so the hook
    // is in place before the model can transfer anything.
    TransferGates gates{*device};
    std::shared_ptr<TestModel> model = TestModel::createInstance(device, 1);
};

TEST_F(QueuedModel, AnyOtherModeMakesTheQueuedManagerAndSettingItAgainKeepsIt) {
    auto* manager = model->getTaskManager();
    EXPECT_NE(dynamic_cast<TaskManagerQueued*>(manager), nullptr);
    EXPECT_EQ(model->getMode(manager), 1U);
    // Mode 7 also means queued, and because a queued manager is already in place the same object
    // stays.
    EXPECT_EQ(text(model->setNonexclusiveMode(7)), "ok");
    EXPECT_EQ(model->getTaskManager(), manager);

    const auto other = TestModel::createInstance(std::make_shared<FakeDeviceInterface>(), 2);
    EXPECT_NE(dynamic_cast<TaskManagerQueued*>(other->getTaskManager()), nullptr);
    EXPECT_EQ(other->getMode(other->getTaskManager()), 1U);

    // From the direct mode the switch makes a queued manager on the same notifier, and back.
    const auto direct = TestModel::createInstance(std::make_shared<FakeDeviceInterface>(), 0);
    // Holding the old manager keeps its signal available for inspection after the switch.
    const auto first = direct->getTaskManager()->getThis();
    const auto notifier = direct->getCommunicationProgressNotifier();
    EXPECT_EQ(text(direct->setNonexclusiveMode(1)), "ok");
    EXPECT_EQ(direct->getMode(direct->getTaskManager()), 1U);
    EXPECT_EQ(direct->getCommunicationProgressNotifier(), notifier);
    // The model's slot has moved from the old manager to the new one: 0 left here, 1 there.
    EXPECT_EQ(first->wildWriteFinishedSignal.num_slots(), 0U);
    EXPECT_EQ(direct->getTaskManager()->wildWriteFinishedSignal.num_slots(), 1U);
    EXPECT_EQ(text(direct->setNonexclusiveMode(0)), "ok");
    EXPECT_NE(dynamic_cast<core::TaskManagerDirect*>(direct->getTaskManager()), nullptr);
    EXPECT_EQ(direct->getCommunicationProgressNotifier(), notifier);
}

TEST_F(QueuedModel, LeavingTheQueuedModeIsRefusedWhileTasksWaitButNotWhileTheyRun) {
    constexpr unsigned int address = 0x200;
    device->setWord<unsigned int>(address, 0xC0FFEE);
    // With the first read held, the second read of the same address has to wait behind it, which
    // gives one running and one waiting task.
    gates.close(Transfer::READ, address);
    auto old = model->getTaskManager()->getThis();
    std::future<core::ValueResult<std::vector<unsigned int>>> first;
    std::future<core::ValueResult<std::vector<unsigned int>>> second;
    {
        const auto transaction = model->createPropertiesTransaction();
        first = transaction.readDataSimple<unsigned int>(address, 1);
        second = transaction.readDataSimple<unsigned int>(address, 1);
    }
    ASSERT_TRUE(gates.waitArrived(Transfer::READ, address));
    EXPECT_EQ(count(), Count(1, 1));
    EXPECT_EQ(text(model->setNonexclusiveMode(0)), "Unable to change mode! / waiting tasks count: 1");
    // The refusal leaves everything as it was: same manager, slot still connected.
    EXPECT_EQ(model->getTaskManager(), old.get());
    EXPECT_EQ(old->wildWriteFinishedSignal.num_slots(), 1U);

    // Once the second read runs, nothing waits.
    gates.letOnePass(Transfer::READ, address);
    // Arrival 2 is the second read, now held while running, so the manager counts (1, 0).
    ASSERT_TRUE(gates.waitArrived(Transfer::READ, address, 2));
    EXPECT_EQ(count(), Count(1, 0));
    EXPECT_EQ(text(model->setNonexclusiveMode(0)), "ok");
    EXPECT_NE(dynamic_cast<core::TaskManagerDirect*>(model->getTaskManager()), nullptr);
    EXPECT_EQ(model->getCommunicationProgressNotifier(), old->getProgressNotifier());
    EXPECT_EQ(old->wildWriteFinishedSignal.num_slots(), 0U);

    gates.openAll();
    // The replaced manager still finishes the task it was running, and the futures from before the
    // switch are fulfilled.
    EXPECT_EQ(first.get().getValue(), std::vector<unsigned int>{0xC0FFEE});
    EXPECT_EQ(second.get().getValue(), std::vector<unsigned int>{0xC0FFEE});
    EXPECT_TRUE(waitUntil([&] { return dynamic_cast<TaskManagerQueued&>(*old).getTaskCount() == Count(0, 0); }));
    model->setNonexclusiveMode(1); // for the fixture
}

TEST_F(QueuedModel, TheFirstReadIsEmptyAndTheValueArrivesOnAWorkerInASummaryOfItsOwn) {
    std::mutex mutex;
    std::vector<std::pair<std::thread::id, bool>> seen;
    model->transactionFinishedSignal.connect([&](const core::TransactionSummary& summary) {
        const std::lock_guard lock(mutex);
        seen.emplace_back(std::this_thread::get_id(), summary.getTransactionChanges().valueChanged(model::EXPOSURE));
    });
    {
        const auto transaction = model->createPropertiesTransaction();
        // Asking for a value not yet loaded starts the read and returns empty at once.
        EXPECT_FALSE(transaction.getValue<double>(model::EXPOSURE).has_value());
        // The read has run, but its result waits for the value lock that this transaction holds.
        ASSERT_TRUE(waitUntil([&] { return device->getReadCount(TestModel::EXPOSURE_ADDRESS) == 1; }));
        EXPECT_FALSE(transaction.hasValueResult(model::EXPOSURE));
    }
    // Blocks until the value has arrived, outside any transaction so that the worker can get the
    // value lock.
    EXPECT_EQ(text(model->tryLoadProperties({model::EXPOSURE}, testsupport::HANG_GUARD)), "ok");
    waitIdle();
    {
        const auto transaction = model->createPropertiesTransaction();
        EXPECT_EQ(transaction.getValue<double>(model::EXPOSURE)->getValue(), EXPOSURE);
    }
    const std::lock_guard lock(mutex);
    // The transactions ended on this thread changed no value and made no summary; the one entry
    // comes from the worker that stored EXPOSURE.
    ASSERT_EQ(seen.size(), 1U);
    EXPECT_NE(seen[0].first, std::this_thread::get_id());
    EXPECT_TRUE(seen[0].second);
    EXPECT_EQ(device->getReadCount(TestModel::EXPOSURE_ADDRESS), 1);
}

TEST_F(QueuedModel, RefreshValueAsyncIsReadyWhenTheQueuedReadChangesTheValue) {
    gates.close(Transfer::READ, TestModel::GAIN_ADDRESS);
    device->setWord<unsigned int>(TestModel::GAIN_ADDRESS, 77);
    std::future<void> refreshed;
    {
        const auto transaction = model->createPropertiesTransaction();
        refreshed = transaction.refreshValueAsync(model::GAIN);
        // A wait of zero seconds merely polls: the read is held, so the future cannot be ready.
        EXPECT_NE(refreshed.wait_for(std::chrono::seconds(0)), std::future_status::ready);
    }
    gates.open(Transfer::READ, TestModel::GAIN_ADDRESS);
    ASSERT_EQ(refreshed.wait_for(testsupport::HANG_GUARD), std::future_status::ready);
    {
        const auto transaction = model->createPropertiesTransaction();
        EXPECT_EQ(transaction.getValue<unsigned int>(model::GAIN)->getValue(), 77U);
    }
    // Under the exclusive transaction's direct manager the refresh has run when it returns.
    device->setWord<unsigned int>(TestModel::GAIN_ADDRESS, 78);
    const auto exclusive = model->createConnectionExclusiveTransaction(false);
    auto direct = exclusive.getPropertiesTransaction().refreshValueAsync(model::GAIN);
    EXPECT_EQ(direct.wait_for(std::chrono::seconds(0)), std::future_status::ready);
}

TEST_F(QueuedModel, RawTransfersRunOnWorkersAndProgressReadsOneAtATime) {
    for (const unsigned int address : {0x200U, 0x300U}) {
        device->setWord<unsigned short>(address, static_cast<unsigned short>(address));
        gates.close(Transfer::READ, address);
    }
    gates.close(Transfer::WRITE, 0x400);
    std::future<core::ValueResult<std::vector<unsigned short>>> first;
    std::future<core::ValueResult<std::vector<unsigned short>>> second;
    std::future<VoidResult> write;
    {
        const auto transaction = model->createPropertiesTransaction();
        first = transaction.readDataWithProgress<unsigned short>(0x200, 1, core::ProgressTask());
        second = transaction.readDataWithProgress<unsigned short>(0x300, 1, core::ProgressTask());
        const std::vector<unsigned char> bytes{1, 2};
        write = transaction.writeDataWithProgress<unsigned char>(bytes, 0x400, core::ProgressTask());
    }
    // The write is no progress task for the manager: it runs beside the first read.
    ASSERT_TRUE(gates.waitArrived(Transfer::READ, 0x200));
    ASSERT_TRUE(gates.waitArrived(Transfer::WRITE, 0x400));
    // Running are the read at 0x200 and the write; the read at 0x300 waits although its address
    // differs, because one progress read runs at a time.
    EXPECT_EQ(count(), Count(2, 1));
    EXPECT_EQ(gates.arrived(Transfer::READ, 0x300), 0);
    gates.open(Transfer::READ, 0x200);
    ASSERT_TRUE(gates.waitArrived(Transfer::READ, 0x300));
    gates.openAll();
    EXPECT_EQ(first.get().getValue(), std::vector<unsigned short>{0x200});
    EXPECT_EQ(second.get().getValue(), std::vector<unsigned short>{0x300});
    EXPECT_EQ(text(write.get()), "ok");
    EXPECT_EQ(device->getBytes(0x400, 2), (std::vector<unsigned char>{1, 2}));
    EXPECT_FALSE(gates.threads().contains(std::this_thread::get_id()));
}

TEST_F(QueuedModel, AnExclusiveTransactionWaitsForRunningTasksWithTheValueLockFree) {
    constexpr unsigned int progressAddress = 0x200;
    gates.close(Transfer::READ, TestModel::GAIN_ADDRESS);
    gates.close(Transfer::READ, progressAddress);
    device->setWord<unsigned int>(TestModel::GAIN_ADDRESS, 55);
    auto controller = runningSequence();
    std::future<core::ValueResult<std::vector<unsigned char>>> progressRead;
    std::future<core::ValueResult<std::vector<unsigned int>>> waitingRead;
    {
        // Three tasks: the refresh and the progress read run up to their gates, while the raw read
        // waits because it uses GAIN's address.
        const auto transaction = model->createPropertiesTransaction();
        transaction.refreshValue(model::GAIN);
        progressRead = transaction.readDataWithProgress<unsigned char>(
            progressAddress, 16, controller.createTaskBound("image", 16, true));
        waitingRead = transaction.readDataSimple<unsigned int>(TestModel::GAIN_ADDRESS, 1);
    }
    ASSERT_TRUE(gates.waitArrived(Transfer::READ, TestModel::GAIN_ADDRESS));
    ASSERT_TRUE(gates.waitArrived(Transfer::READ, progressAddress));
    EXPECT_EQ(count(), Count(2, 1));
    const std::size_t summariesBefore = model->copySummaries().size();

    struct Inside {
        Count count;
        std::optional<unsigned int> gain;
        std::string ownRead;
        bool direct = false;
    };
    // Taken now, because inside the exclusive transaction the model's current manager is the
    // direct one and queued() would throw.
    auto& nonexclusive = queued();
    auto exclusive = std::async(std::launch::async, [this, &nonexclusive] {
        Inside inside;
        const auto transaction = model->createConnectionExclusiveTransaction(true);
        inside.count = nonexclusive.getTaskCount();
        inside.direct = dynamic_cast<core::TaskManagerDirect*>(model->getTaskManager()) != nullptr;
        const auto gain = transaction.getPropertiesTransaction().getValue<unsigned int>(model::GAIN);
        if (gain && gain->isOk()) {
            inside.gain = gain->getValue();
        }
        // The transaction's own read goes through the direct manager and is done on return, even
        // though the queue still has a waiting task.
        const auto own = transaction.readData<unsigned int>(TestModel::LIMIT_HIGH_ADDRESS, 1);
        inside.ownRead = own.isOk() ? std::to_string(own.getValue().at(0)) : text(own);
        return inside;
    });
    // Cancelled at the first poll, once the transaction has given up the value lock and waits.
    ASSERT_TRUE(waitUntil([&] { return controller.isCancelled(); }));
    EXPECT_NE(exclusive.wait_for(std::chrono::seconds(0)), std::future_status::ready);
    // The waiting raw read of GAIN's memory will be held at the gate after the running read.
    gates.letOnePass(Transfer::READ, TestModel::GAIN_ADDRESS);
    gates.open(Transfer::READ, progressAddress);
    const Inside inside = exclusive.get();

    // Running tasks were finished first; the waiting one was kept back, not dropped.
    EXPECT_EQ(inside.count, Count(0, 1));
    EXPECT_TRUE(inside.direct);
    EXPECT_EQ(inside.gain, 55U);
    EXPECT_EQ(inside.ownRead, "100");
    // The cancelled controller was bound to this read, so it ends with an error although its gate
    // was opened.
    EXPECT_EQ(text(progressRead.get()), "Read error! / User cancelled");
    // The running task's change is in the exclusive transaction's summary; no other summary was made.
    const auto summaries = model->copySummaries();
    // The transaction ended when the lambda returned, before get() delivered, so its summary is
    // already present.
    ASSERT_EQ(summaries.size(), summariesBefore + 1);
    EXPECT_TRUE(summaries.back().valueChanged(model::GAIN));

    // The waiting task starts after the end.
    ASSERT_TRUE(gates.waitArrived(Transfer::READ, TestModel::GAIN_ADDRESS, 2));
    gates.openAll();
    EXPECT_EQ(waitingRead.get().getValue(), std::vector<unsigned int>{55});
}

TEST_F(QueuedModel, ATaskTouchesThroughItsTaskResultTransactionWhileAConnectionTransactionWaits) {
    // The task signals that it has begun and then waits, so the connection transaction meets a
    // running task.
    testsupport::Gate release;
    testsupport::Gate started;
    const core::Properties::AdapterTaskCreator creator(model->getSelfReference());
    {
        const auto transaction = model->createPropertiesTransaction();
        // LIMIT_HIGH must still be unloaded, or the touch below would have nothing to read.
        ASSERT_FALSE(transaction.hasValueResult(model::LIMIT_HIGH));
        creator.createTaskSimpleRead(
            core::connection::AddressRanges(core::connection::AddressRange{0x500, 0x503}),
            [this, &release, &started](core::connection::IDeviceInterface*, const auto& getTransaction) {
                started.open();
                release.wait();
                // The result transaction stays open during the touch. It has to be obtainable
                // while the connection transaction waits for this task, otherwise the two threads
                // would wait for each other.
                const auto results = getTransaction();
                // A dependent property asks for LIMIT_HIGH to be loaded.
                model->getPropertyAdapters().at(model::LIMIT_LOW)->touchRequestSignal(model::LIMIT_HIGH.getInternalId());
                return VoidResult::createOk();
            });
    }
    ASSERT_TRUE(started.wait());
    auto controller = runningSequence();
    // The transaction is dropped at once, so get() returns when it has both begun and ended.
    auto exclusive = std::async(std::launch::async, [this] { model->createConnectionExclusiveTransaction(true); });
    ASSERT_TRUE(waitUntil([&] { return controller.isCancelled(); }));
    release.open();
    exclusive.get();

    // The read was queued from the task, and started once the transaction had ended.
    const std::string read = "[CORE_PROPERTIES][INFO] task added READ_PROPERTY [0x0000010C - 0x0000010F] ";
    // One entry: the four bytes of LIMIT_HIGH, 0x10C to 0x10F, were queued once.
    EXPECT_EQ(log.count(read), 1U);
    waitIdle();
    const auto transaction = model->createPropertiesTransaction();
    EXPECT_EQ(transaction.getValue<int>(model::LIMIT_HIGH)->getValue(), 100);
    for (const auto& line : log.lines()) {
        EXPECT_EQ(line.find("task failed"), std::string::npos) << line;
    }
}

TEST_F(QueuedModel, AConnectionStateTransactionStopsAddingAndWaitsUntilTheQueueHasDrained) {
    gates.close(Transfer::READ, TestModel::GAIN_ADDRESS);
    device->setWord<unsigned int>(TestModel::GAIN_ADDRESS, 56);
    std::future<core::ValueResult<std::vector<unsigned int>>> waitingRead;
    {
        const auto transaction = model->createPropertiesTransaction();
        transaction.refreshValue(model::GAIN);
        waitingRead = transaction.readDataSimple<unsigned int>(TestModel::GAIN_ADDRESS, 1);
    }
    ASSERT_TRUE(gates.waitArrived(Transfer::READ, TestModel::GAIN_ADDRESS));
    EXPECT_EQ(count(), Count(1, 1));
    auto controller = runningSequence();
    auto disconnect = std::async(std::launch::async, [this] { model->disconnect(); });
    ASSERT_TRUE(waitUntil([&] { return controller.isCancelled(); }));

    // New tasks are dropped; those queued before still run.
    int late = 0;
    // Added while the disconnect waits: the function must not run, so late stays 0.
    queued().addTaskSimple(core::connection::AddressRanges(), core::ITaskManager::TaskType::READ_WILD, [&late] {
        ++late;
        return VoidResult::createOk();
    });
    EXPECT_EQ(log.count("[CORE_PROPERTIES][INFO] task added READ_WILD "), 0U);
    gates.openAll();
    // Returns once both earlier tasks have run. Unlike in the exclusive case above, the waiting
    // read is not held back until after the end.
    disconnect.get();
    EXPECT_EQ(waitingRead.get().getValue(), std::vector<unsigned int>{56});
    EXPECT_EQ(count(), Count(0, 0));
    EXPECT_EQ(late, 0);
    EXPECT_EQ(model->getDeviceType(), std::nullopt);
    const auto summaries = model->copySummaries();
    EXPECT_TRUE(summaries.back().connectionChanged());
}

TEST_F(QueuedModel, TheLastReferenceGoesOnTheWorkerAfterTheTaskHasFinished) {
    gates.close(Transfer::READ, TestModel::GAIN_ADDRESS);
    {
        const auto transaction = model->createPropertiesTransaction();
        transaction.refreshValue(model::GAIN);
    }
    ASSERT_TRUE(gates.waitArrived(Transfer::READ, TestModel::GAIN_ADDRESS));
    const std::weak_ptr<TestModel> hub = model;
    const std::weak_ptr<core::ITaskManager> manager = model->getTaskManager()->getThis();
    // The running task now keeps the model alive, so it cannot go while the read is held.
    model.reset();
    EXPECT_FALSE(hub.expired());
    gates.open(Transfer::READ, TestModel::GAIN_ADDRESS);
    // The worker drops the last reference after the task, so the model is destroyed on that
    // thread, at a moment the test has to wait for.
    EXPECT_TRUE(waitUntil([&] { return hub.expired(); }));
    EXPECT_TRUE(waitUntil([&] { return manager.expired(); }));
    // The line is there although the model went away in between: the read of GAIN's four bytes was
    // completed and logged exactly once.
    EXPECT_EQ(log.count("[CORE_PROPERTIES][INFO] task finished READ_PROPERTY [0x00000100 - 0x00000103] "), 1U);
}

} // namespace
