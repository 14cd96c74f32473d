#include "core/properties/modeltesthelpers.h"

#include "connection/resultdeviceinfo.h"
#include "properties/progress.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <future>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace ZAST_UNITY_ID {

using namespace modeltest;
using core::connection::AddressRange;
using core::connection::AddressRanges;
using Creator = core::Properties::AdapterTaskCreator;
using Getter = Creator::TaskResultTransactionGetter;

class AdapterTasks : public ModelTest {
protected:
    void SetUp() override {
        ModelTest::SetUp();
        connect();
        setPropertiesLogLevel(logging::severityLevel::INFO);
        log.takeLines();
        auto notifier = model->getCommunicationProgressNotifier();
        notifier->progressStartedSignal.connect([this] { ++progressStarts; });
    }

    std::vector<std::string> taskLines() { return log.takeChannelLines(logging::CORE_PROPERTIES_CHANNEL_NAME); }

    // What one task function saw when it ran.
    struct Seen {
        int runs = 0;
        core::connection::IDeviceInterface* device = nullptr;
        bool progressRunning = false;
        std::shared_ptr<core::Properties::TransactionData> transactionData;
    };

    Creator::SimpleAdapterFunction simple(Seen& seen) {
        return [&seen](core::connection::IDeviceInterface* device, const Getter& getter) {
            ++seen.runs;
            seen.device = device;
            seen.transactionData = getter().getTransactionData();
            return VoidResult::createOk();
        };
    }

    Creator::ProgressAdapterFunction progress(Seen& seen) {
        return [this, &seen](core::connection::IDeviceInterface* device, core::ProgressController,
                             const Getter& getter) {
            ++seen.runs;
            seen.device = device;
            seen.progressRunning = model->getCommunicationProgressNotifier()->isInProgress();
            seen.transactionData = getter().getTransactionData();
            return VoidResult::createOk();
        };
    }

    const AddressRanges ranges{AddressRange{0x200, 0x203}};
    int progressStarts = 0;
};

TEST_F(AdapterTasks, EachOperationSubmitsItsTypeAndHandsTheTaskWhatItNeeds) {
    const Creator creator(model->getSelfReference());
    const auto transaction = model->createPropertiesTransaction();
    struct Case {
        const char* name;
        std::function<void(Seen&)> submit;
        std::string line;
        bool withProgress;
    };
    const std::vector<Case> cases{
        {"simple read", [&](Seen& s) { creator.createTaskSimpleRead(ranges, simple(s)); },
         "INFO] run task READ_PROPERTY [0x00000200 - 0x00000203] ", false},
        {"simple write", [&](Seen& s) { creator.createTaskSimpleWrite(ranges, simple(s)); },
         "INFO] run task WRITE_PROPERTY [0x00000200 - 0x00000203] ", false},
        {"progress read", [&](Seen& s) { creator.createTaskWithProgressRead(ranges, progress(s)); },
         "INFO] run task READ_PROPERTY [0x00000200 - 0x00000203] ", true},
        {"progress write", [&](Seen& s) { creator.createTaskWithProgressWrite(ranges, progress(s)); },
         "INFO] run task WRITE_PROPERTY [0x00000200 - 0x00000203] ", true},
        {"file read", [&](Seen& s) { creator.createFileTaskWithProgressRead(model::NAME, "name.txt", progress(s)); },
         "INFO] run task READ_FILE name.txt ", true},
        {"file write",
         [&](Seen& s) { creator.createFileTaskWithProgressWrite(model::NAME, "name.txt", progress(s)); },
         "INFO] run task WRITE_FILE name.txt ", true},
    };
    for (const auto& [name, submit, line, withProgress] : cases) {
        Seen seen;
        const int startsBefore = progressStarts;
        submit(seen);
        EXPECT_EQ(seen.runs, 1) << name;
        EXPECT_EQ(seen.device, device.get()) << name;
        EXPECT_EQ(seen.progressRunning, withProgress) << name;
        EXPECT_EQ(progressStarts - startsBefore, withProgress ? 1 : 0) << name;
        // The direct manager runs the task inside the caller's transaction.
        EXPECT_EQ(seen.transactionData, transaction.getData()) << name;
        EXPECT_EQ(taskLines(), std::vector<std::string>{line}) << name;
    }
}

TEST_F(AdapterTasks, InsideAConnectionExclusiveTransactionTheExclusiveManagerRunsThem) {
    const Creator creator(model->getSelfReference());
    const auto exclusive = model->createConnectionExclusiveTransaction(false);
    Seen seen;
    creator.createTaskSimpleRead(ranges, simple(seen)); // the paused nonexclusive manager would drop it
    EXPECT_EQ(seen.runs, 1);
    EXPECT_EQ(seen.transactionData, exclusive.getPropertiesTransaction().getData());
}

TEST_F(AdapterTasks, ACreatorWhoseHubIsGoneSubmitsNothing) {
    std::weak_ptr<core::Properties> gone;
    {
        auto other = TestModel::createInstance(device);
        gone = other->getSelfReference();
    }
    ASSERT_TRUE(gone.expired());
    Seen seen;
    Creator(gone).createTaskSimpleRead(ranges, simple(seen));
    EXPECT_EQ(seen.runs, 0);
}

class RawAccess : public AdapterTasks {};

TEST_F(RawAccess, ReadsGiveReadyFuturesOfTheTypedValues) {
    device->setWord<unsigned int>(0x200, 0x11223344);
    device->setWord<unsigned int>(0x204, 0x55667788);
    const auto transaction = model->createPropertiesTransaction();
    auto words = transaction.readDataSimple<unsigned int>(0x200, 2);
    ASSERT_EQ(words.wait_for(std::chrono::seconds(0)), std::future_status::ready);
    EXPECT_EQ(words.get().getValue(), (std::vector<unsigned int>{0x11223344, 0x55667788}));
    auto bytes = transaction.readDataSimple<unsigned char>(0x201, 3);
    EXPECT_EQ(bytes.get().getValue(), (std::vector<unsigned char>{0x33, 0x22, 0x11}));
    EXPECT_EQ(taskLines(), (std::vector<std::string>{"INFO] run task READ_WILD [0x00000200 - 0x00000207] ",
                                                     "INFO] run task READ_WILD [0x00000201 - 0x00000203] "}));
    EXPECT_EQ(progressStarts, 0);
}

TEST_F(RawAccess, AFailedReadCarriesTheDevicesError) {
    device->failReadsAt(0x204, 6);
    const auto transaction = model->createPropertiesTransaction();
    const auto result = transaction.readDataSimple<unsigned int>(0x200, 2).get();
    EXPECT_EQ(text(result), "Read error! / scripted failure - address: 0x00000200 size: 8");
    EXPECT_EQ(result.getSpecificInfo(), &core::connection::INFO_INVALID_SETTINGS);
    EXPECT_FALSE(result.hasValue());
}

TEST_F(RawAccess, RangesOfZeroCountsAndOfTheEndOfTheAddressSpace) {
    const auto transaction = model->createPropertiesTransaction();
    struct Case {
        const char* name;
        std::function<core::Result(const core::Properties::PropertiesTransaction&)> call;
        std::string result;
        std::vector<std::string> lines;
    };
    const auto exceeds = [](const std::string& address, const std::string& bytes) {
        return "Invalid address! / range exceeds address space - address: " + address + " bytes: " + bytes;
    };
    const std::vector<std::uint32_t> one{7};
    const std::vector<Case> cases{
        {"zero count at 0x200", [](const auto& t) { return t.template readDataSimple<unsigned char>(0x200, 0).get(); },
         "ok", {"INFO] run task READ_WILD [0x00000200 - 0x00000200] "}},
        {"zero count at 0", [](const auto& t) { return t.template readDataSimple<unsigned int>(0, 0).get(); }, "ok",
         {"INFO] run task READ_WILD [0x00000000 - 0x00000000] "}},
        {"zero-length write at 0",
         [](const auto& t) { return t.template writeDataSimple<unsigned char>({}, 0).get(); }, "ok",
         {"INFO] run task WRITE_WILD [0x00000000 - 0x00000000] "}},
        {"last byte of the space",
         [](const auto& t) { return t.template readDataSimple<unsigned char>(0xFFFFFFFF, 1).get(); },
         "Read error! / outside the image - address: 0xFFFFFFFF size: 1",
         {"INFO] run task READ_WILD [0xFFFFFFFF - 0xFFFFFFFF] "}},
        {"a word across the end",
         [](const auto& t) { return t.template readDataSimple<unsigned int>(0xFFFFFFFE, 1).get(); },
         exceeds("0xFFFFFFFE", "4"), {}},
        {"a written word across the end",
         [&one](const auto& t) { return t.template writeDataSimple<unsigned int>(one, 0xFFFFFFFE).get(); },
         exceeds("0xFFFFFFFE", "4"), {}},
        {"more than the space", [](const auto& t) { return t.template readDataSimple<unsigned char>(0, 0x100000001).get(); },
         exceeds("0x00000000", "4294967297"), {}},
        {"a count past 64 bits of bytes",
         [](const auto& t) {
             return t.template readDataSimple<unsigned int>(0x10, std::numeric_limits<std::size_t>::max()).get();
         },
         exceeds("0x00000010", "73786976294838206460"), {}},
    };
    for (const auto& [name, call, result, lines] : cases) {
        EXPECT_EQ(text(call(transaction)), result) << name;
        EXPECT_EQ(taskLines(), lines) << name;
    }
    EXPECT_EQ(device->getReadCount(), 3);
    EXPECT_EQ(device->getWriteCount(), 1);
}

TEST_F(RawAccess, TheZeroCountReadYieldsAnEmptyVector) {
    const auto transaction = model->createPropertiesTransaction();
    const auto result = transaction.readDataSimple<unsigned char>(0x200, 0).get();
    ASSERT_TRUE(result.hasValue());
    EXPECT_TRUE(result.getValue().empty());
    EXPECT_EQ(device->getReadCount(0x200), 1);
}

TEST_F(RawAccess, TheProgressReadPassesTheCallersStep) {
    device->setWord<unsigned short>(0x200, 0xBEEF);
    const auto notifier = core::ProgressNotifier::createProgressNotifier();
    std::vector<int> advances;
    notifier->taskAdvancedSignal.connect(
        [&advances](int value, const std::string&, const int&, bool) { advances.push_back(value); });
    auto controller = notifier->getOrCreateProgressController();
    const auto transaction = model->createPropertiesTransaction();

    auto step = controller.createTaskBound("read", 40, true);
    const auto words = transaction.readDataWithProgress<unsigned short>(0x200, 20, step).get();
    ASSERT_TRUE(words.hasValue());
    EXPECT_EQ(words.getValue().size(), 20U);
    EXPECT_EQ(words.getValue().front(), 0xBEEF);
    EXPECT_EQ(advances, (std::vector<int>{16, 32, 40})); // packets of 16 bytes
    EXPECT_EQ(progressStarts, 1); // the manager's controller, which the read ignores

    notifier->cancelProgress();
    const auto cancelled = transaction.readDataWithProgress<unsigned char>(0x200, 4, step).get();
    EXPECT_EQ(text(cancelled), "Read error! / User cancelled");
    EXPECT_EQ(cancelled.getSpecificInfo(), &core::connection::INFO_USER_CANCELLED);
}

TEST_F(RawAccess, WritesStoreTheBytesAsTheyLieInMemory) {
    const auto bigEndian = std::make_shared<FakeDeviceInterface>(
        0x1000, 16, core::connection::IDeviceInterface::DeviceEndianity::BIG);
    bigEndian->setWord<unsigned int>(TestModel::IDENTIFIER_ADDRESS, 0x01005A4B); // IDENTIFIER_ONE read swapped
    const auto other = TestModel::createInstance(bigEndian);
    ASSERT_EQ(text(other->connect()), "ok");
    const auto transaction = other->createPropertiesTransaction();
    {
        std::vector<unsigned int> words{0x11223344};
        auto written = transaction.writeDataSimple<unsigned int>(words, 0x200);
        words.assign(1, 0); // the task has its own copy
        EXPECT_EQ(text(written.get()), "ok");
    }
    unsigned int host = 0x11223344;
    const auto* hostBytes = reinterpret_cast<const unsigned char*>(&host);
    EXPECT_EQ(bigEndian->getBytes(0x200, 4), FakeDeviceInterface::Bytes(hostBytes, hostBytes + 4));
    // Reads of words swap on this device; bytes stay as they are.
    EXPECT_EQ(transaction.readDataSimple<unsigned char>(0x200, 4).get().getValue(),
              FakeDeviceInterface::Bytes(hostBytes, hostBytes + 4));
}

TEST_F(RawAccess, TheProgressWritePassesTheStepAndIsASimpleTask) {
    const auto notifier = core::ProgressNotifier::createProgressNotifier();
    int advanced = 0;
    notifier->taskAdvancedSignal.connect([&advanced](int value, const std::string&, const int&, bool) {
        advanced = value;
    });
    auto controller = notifier->getOrCreateProgressController();
    const auto transaction = model->createPropertiesTransaction();
    const std::vector<unsigned char> bytes(20, 0xAB);
    EXPECT_EQ(text(transaction.writeDataWithProgress<unsigned char>(bytes, 0x300, controller.createTaskBound("write", 20, true))
                       .get()),
              "ok");
    EXPECT_EQ(advanced, 20);
    EXPECT_EQ(progressStarts, 0);
    EXPECT_EQ(device->getBytes(0x300, 20), bytes);
    EXPECT_EQ(taskLines(), std::vector<std::string>{"INFO] run task WRITE_WILD [0x00000300 - 0x00000313] "});
}

TEST_F(RawAccess, EveryRawWriteDropsTheCachedValuesItMadeStale) {
    for (const bool fails : {false, true}) {
        if (fails) {
            device->failWritesAt(TestModel::GAIN_ADDRESS + 2, 2);
        }
        {
            const auto transaction = model->createPropertiesTransaction();
            transaction.touch(model::GAIN);
            transaction.touch(model::OFFSET);
            transaction.touch(model::LIMIT_LOW);
        }
        {
            // The last two bytes of GAIN and the first of OFFSET.
            const auto transaction = model->createPropertiesTransaction();
            const std::vector<unsigned char> bytes{1, 2, 3};
            EXPECT_EQ(transaction.writeDataSimple<unsigned char>(bytes, TestModel::GAIN_ADDRESS + 2).get().isOk(), !fails);
            EXPECT_FALSE(transaction.hasValueResult(model::GAIN));
            EXPECT_FALSE(transaction.hasValueResult(model::OFFSET));
            EXPECT_TRUE(transaction.hasValueResult(model::LIMIT_LOW));
        }
        EXPECT_EQ(lastSummary().getPropertiesValueChanged(), (std::set<PropertyId>{model::GAIN, model::OFFSET}))
            << fails;
    }
}

TEST_F(RawAccess, TheSynchronousFormsReturnTheResultOrTheInterruption) {
    device->setWord<unsigned int>(0x200, 5);
    const auto exclusive = model->createConnectionExclusiveTransaction(false);
    const std::vector<unsigned char> bytes{9};
    EXPECT_EQ(exclusive.readData<unsigned int>(0x200, 1).getValue(), std::vector<unsigned int>{5});
    EXPECT_EQ(exclusive.readDataWithProgress<unsigned short>(0x200, 1, core::ProgressTask()).getValue(),
              std::vector<unsigned short>{5});
    EXPECT_EQ(text(exclusive.writeData<unsigned char>(bytes, 0x200)), "ok");
    EXPECT_EQ(text(exclusive.writeDataWithProgress<unsigned char>(bytes, 0x201, core::ProgressTask())), "ok");
    EXPECT_EQ(text(exclusive.readData<unsigned char>(0xFFFFFFFF, 2)),
              "Invalid address! / range exceeds address space - address: 0xFFFFFFFF bytes: 2");

    auto* manager = model->getTaskManager();
    manager->blockAddingTasksAndWait();
    EXPECT_EQ(text(exclusive.readData<unsigned char>(0x200, 1)), "Reading interrupted / task terminated");
    EXPECT_EQ(text(exclusive.readDataWithProgress<unsigned char>(0x200, 1, core::ProgressTask())),
              "Reading interrupted / task terminated");
    EXPECT_EQ(text(exclusive.writeData<unsigned int>(std::vector<unsigned int>{1}, 0x200)),
              "Writing interrupted / task terminated");
    EXPECT_EQ(text(exclusive.writeDataWithProgress<unsigned char>(bytes, 0x200, core::ProgressTask())),
              "Writing interrupted / task terminated");
    // The future forms break their promise.
    auto dropped = exclusive.getPropertiesTransaction().readDataSimple<unsigned char>(0x200, 1);
    EXPECT_THROW(dropped.get(), std::future_error);
    manager->unblockAddingTasks();
    EXPECT_EQ(device->getWord<unsigned short>(0x200), 0x0909);
}

} // namespace
