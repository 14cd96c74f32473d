// The simple kind's task bodies, the kind with progress and the file-backed kind, with the direct task manager.

#include "core/properties/deviceadaptertesthelpers.h"

#include "properties/propertiestypedaccess_impl.h"
#include "properties/propertyadaptervaluedevicefile_impl.h"
#include "properties/propertyadaptervaluedeviceprogress_impl.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace ZAST_UNITY_ID {

using namespace deviceadaptertest;
using core::ProgressController;
using core::connection::getDeviceInfoCode;
using Words = std::vector<unsigned int>;
using Simple = core::PropertyAdapterValueDeviceSimple<unsigned int>;
using Progress = core::PropertyAdapterValueDeviceProgress<Words>;
using File = core::PropertyAdapterValueDeviceFile<unsigned int>;

// The simple kind with its task bodies in reach.
class ProbedSimple final : public Simple {
public:
    using Simple::PropertyAdapterValueDeviceSimple;
    using Simple::readTask;
    using Simple::writeTask;
};

// Every value the store announces for one property, as it stood at the announcement.
template <typename T>
struct ValueChanges {
    std::vector<OptionalResult<T>> seen;

    // The slot keeps a raw pointer to this object, so it has to stay in place, uncopied and alive,
    // for as long as the store may still announce. Connect it before the action under test, since
    // earlier announcements are not recorded.
    void follow(core::PropertyValues& values, PropertyId propertyId) {
        values.propertyValueChangedSignal.connect([this, propertyId](unsigned long index, Transaction transaction) {
            if (index == propertyId.getInternalId()) {
                // Reading through the transaction that came with the signal gives the value of
                // this moment; a read after the test step would show just the final one.
                seen.push_back(transaction.getValue<T>(propertyId));
            }
        });
    }
};

class SimpleKind : public DeviceAdapterTest {};

// The getter runs between device access and storing, so it is the place to check the order: it
// compares the device's counters with the counts expected at that moment. A body that took the
// result first would be one access short, 0 reads instead of 1 in the first case.
TEST_F(SimpleKind, BothTaskBodiesFinishTheDeviceAccessBeforeTakingTheTaskResult) {
    const auto address = nextAddress();
    device->setWord<unsigned int>(address, 11);
    auto adapter = add(std::make_shared<ProbedSimple>(
        deviceId("PROBED"), fixedStatus(), creator(), rangeOf(address, 4),
        [address](IDeviceInterface* dev) { return readWord<unsigned int>(dev, address); },
        [address](IDeviceInterface* dev, const unsigned int& value) { return writeWord(dev, address, value); },
        nullptr));
    const auto transaction = model->createPropertiesTransaction();
    const auto& values = transaction.getValuesTransaction();
    // Expected access counts, set before the task calls; the getter captures them by reference and
    // so compares with the current numbers.
    int reads = 0;
    int writes = 0;
    int taken = 0;
    const Getter getter = [&] {
        ++taken;
        EXPECT_EQ(device->getReadCount(address), reads);
        EXPECT_EQ(device->getWriteCount(address), writes);
        return model->getTaskResultTransaction();
    };

    reads = 1;
    EXPECT_EQ(text(adapter->readTask(device.get(), getter)), "ok");
    EXPECT_EQ(values.getValue<unsigned int>(adapter->getPropertyId()), valuetest::loaded(11U));

    // A failed read still counts as a device access, and its error is stored like a value. The
    // body returns that same error.
    reads = 2;
    device->failReadsAt(address, 1, 1);
    const auto readError = adapter->readTask(device.get(), getter);
    const auto cachedError = values.getValue<unsigned int>(adapter->getPropertyId());
    ASSERT_TRUE(cachedError.has_value());
    EXPECT_EQ(readError, core::VoidResult::createFromError(*cachedError));
    EXPECT_EQ(getDeviceInfoCode(readError.getSpecificInfo()), 1U);

    // reads stays at 2 here: a successful write stores the written value without reading it back.
    writes = 1;
    EXPECT_EQ(text(adapter->writeTask(device.get(), 12, getter)), "ok");
    EXPECT_EQ(values.getValue<unsigned int>(adapter->getPropertyId()), valuetest::loaded(12U));

    // Both the failed write and the read-back must be over when the getter runs. The body still
    // answers with the write's error, code 5, not with the outcome of the read-back.
    writes = 2;
    reads = 3; // the read-back
    device->failWritesAt(address, 5, 1);
    const auto writeError = adapter->writeTask(device.get(), 13, getter);
    EXPECT_EQ(writeError, adapter->getLastWriteResult());
    EXPECT_EQ(getDeviceInfoCode(writeError.getSpecificInfo()), 5U);
    EXPECT_EQ(taken, 4);
}

// The argument is an empty handle, yet 5 can be read through a transaction of the model, so the
// task must have stored it through a transaction other than its argument.
TEST_F(SimpleKind, AddWriteTaskStoresThroughTheTaskResultNotItsArgument) {
    auto adapter = addWordAdapter<unsigned int>("IGNORED_TRANSACTION", nextAddress());
    const auto transaction = model->createPropertiesTransaction();
    adapter->addWriteTask(5, Transaction()); // an empty handle
    EXPECT_EQ(transaction.getValuesTransaction().getValue<unsigned int>(adapter->getPropertyId()),
              valuetest::loaded(5U));
}

// A word vector of the fake device, transferred in one bound step per call as the models' readers do.
class ProgressKind : public DeviceAdapterTest {
protected:
    static constexpr std::uint32_t COUNT = 8;

    void SetUp() override {
        DeviceAdapterTest::SetUp();
        device->setWord<std::array<unsigned int, COUNT>>(address, {1, 2, 3, 4, 5, 6, 7, 8});
        adapter = add(std::make_shared<Progress>(
            deviceId("PROGRESS"), fixedStatus(), creator(), rangeOf(address, COUNT * 4),
            [this](IDeviceInterface* dev, ProgressController controller) {
                readCancelled.push_back(controller.isCancelled());
                auto step = controller.createTaskBound("words", COUNT * 4, true);
                // The end of the range is inclusive: 8 words of 4 bytes run from address to
                // address + 31.
                return dev->readTypedDataFromRange<unsigned int>(AddressRange{address, address + COUNT * 4 - 1}, step);
            },
            [this](IDeviceInterface* dev, const Words& value, ProgressController controller) {
                // The hook runs first, so a cancellation or status change made in it is already in
                // force for the rest of this same call.
                if (writerHook) {
                    writerHook();
                }
                // A refusal returns before writeCancelled gets its entry, so that list counts the
                // calls that went on to the cancel check.
                if (writerRefusal) {
                    return *writerRefusal;
                }
                writeCancelled.push_back(controller.isCancelled());
                // Returns before any word is transferred, so a cancelled write leaves the device
                // memory as it was.
                if (controller.isCancelled()) {
                    return core::VoidResult::createError("Write error!", "User cancelled",
                                                         &core::connection::INFO_USER_CANCELLED);
                }
                auto step = controller.createTaskBound("words", COUNT * 4, true);
                return dev->writeTypedData<unsigned int>(value, address, step);
            }));
        changes.follow(*model->getPropertyValues(), adapter->getPropertyId());
    }

    const std::uint32_t address = nextAddress();
    std::shared_ptr<Progress> adapter;
    // Whether the operation of each call was cancelled (the writer's after its hook). No controller is kept, so each
    // direct task that finds no operation running starts a new one.
    std::vector<bool> readCancelled;
    std::vector<bool> writeCancelled;
    std::function<void()> writerHook;
    // What the writer answers instead of writing.
    std::optional<core::VoidResult> writerRefusal;
    ValueChanges<Words> changes;
};

// The old value is dropped before the writer's result is stored, so followers see an empty entry
// and then the new words. The reader count of 1 comes from the first touch.
TEST_F(ProgressKind, AWriteAnnouncesNotLoadedThenTheStoredResult) {
    touch(*adapter);
    ASSERT_EQ(changes.seen, (std::vector<OptionalResult<Words>>{valuetest::loaded(Words{1, 2, 3, 4, 5, 6, 7, 8})}));
    changes.seen.clear();
    const Words written(COUNT, 9);
    EXPECT_EQ(text(setValue(*adapter, written)), "ok");
    EXPECT_EQ(changes.seen, (std::vector<OptionalResult<Words>>{{}, valuetest::loaded(written)}));
    EXPECT_EQ(readCancelled.size(), 1U); // no read-back after a success
    EXPECT_EQ(text(adapter->getLastWriteResult()), "ok");

    // An equal value resets nothing and makes no task.
    changes.seen.clear();
    // Equal to the cached words, so the call answers ok without reaching the writer: its count
    // stays at 1.
    EXPECT_EQ(text(setValue(*adapter, written)), "ok");
    EXPECT_TRUE(changes.seen.empty());
    EXPECT_EQ(writeCancelled.size(), 1U);
}

// The hook cancels the running operation from inside the writer, and the read-back then works
// under that cancelled operation. It fails as well, so the cache ends with an error instead of the
// old words.
TEST_F(ProgressKind, ACancelledWriteReadsBackWithTheCancelledControllerAndTheNextTouchReloads) {
    touch(*adapter);
    writerHook = [this] { model->getCommunicationProgressNotifier()->cancelProgress(); };
    EXPECT_EQ(text(setValue(*adapter, Words(COUNT, 9))), "Write error! / User cancelled");
    ASSERT_EQ(readCancelled.size(), 2U);
    EXPECT_TRUE(writeCancelled.back());
    EXPECT_TRUE(readCancelled.back()); // the same operation
    EXPECT_EQ(text(adapter->getLastWriteResult()), "Write error! / User cancelled");
    const auto kept = cached(*adapter);
    ASSERT_TRUE(kept.has_value());
    EXPECT_EQ(getDeviceInfoCode(kept->getSpecificInfo()), 7U);

    writerHook = nullptr;
    // With the cancelled error in the cache, this touch reads again. The words are the initial
    // ones because the cancelled writer returned before its transfer.
    touch(*adapter);
    ASSERT_EQ(readCancelled.size(), 3U);
    EXPECT_FALSE(readCancelled.back()); // a new operation
    EXPECT_EQ(cached(*adapter), valuetest::loaded(Words{1, 2, 3, 4, 5, 6, 7, 8}));
}

// Unlike in the test above, nothing is cancelled, so the read-back succeeds: the cache returns to
// 1 to 8, not to the proposed nines, while the error goes to the caller and to the last write
// result.
TEST_F(ProgressKind, ARefusedWriteAnswersWithTheWritersErrorAndCachesTheReadBack) {
    touch(*adapter);
    const Words onDevice{1, 2, 3, 4, 5, 6, 7, 8};
    writerRefusal = core::VoidResult::createError("Unable to write words", "refused by the camera",
                                                  &core::connection::INFO_ACCESS_DENIED);
    const auto refused = setValue(*adapter, Words(COUNT, 9));
    EXPECT_EQ(refused, *writerRefusal);
    EXPECT_EQ(adapter->getLastWriteResult(), *writerRefusal);
    EXPECT_EQ(cached(*adapter), valuetest::loaded(onDevice));
    EXPECT_EQ(readCancelled.size(), 2U); // the first read and one read-back

    // The confirmed write returns the same refusal at once: no second read-back, no confirmation loop.
    {
        const auto exclusive = model->createConnectionExclusiveTransaction(false);
        EXPECT_EQ(exclusive.setValueAndConfirm<Words>(adapter->getPropertyId(), Words(COUNT, 7)), *writerRefusal);
    }
    // First read, one read-back for the plain write and one for the confirmed write; a
    // confirmation loop would add more.
    EXPECT_EQ(readCancelled.size(), 3U);
    EXPECT_EQ(cached(*adapter), valuetest::loaded(onDevice));

    writerRefusal.reset();
    EXPECT_EQ(text(setValue(*adapter, Words(COUNT, 7))), "ok");
    EXPECT_EQ(cached(*adapter), valuetest::loaded(Words(COUNT, 7)));
}

// The status turns to write-only while the writer runs. The write itself succeeds and reaches the
// device, but its value is not stored, so the cache stays empty after the reset that came before
// the write.
TEST_F(ProgressKind, NotReadableAtTheEndOfTheWriteItStaysNotLoaded) {
    touch(*adapter);
    WriteFinished finished;
    finished.connectTo(*adapter);
    const auto transaction = model->createPropertiesTransaction();
    writerHook = [&] { adapter->setStatus(Status::WRITE_ONLY, transaction.getValuesTransaction()); };
    EXPECT_EQ(text(adapter->setValue(Words(COUNT, 9), transaction.getValuesTransaction())), "ok");
    EXPECT_FALSE(transaction.getValuesTransaction().getValue<Words>(adapter->getPropertyId()).has_value());
    EXPECT_EQ(finished.messages.size(), 1U);
    EXPECT_EQ(device->getWord<unsigned int>(address), 9U);
}

// Files of the tests' own, by path, behind the file adapters' readers and writers.
class FileKind : public DeviceAdapterTest {
protected:
    static constexpr const char* PATH = "/presets/1/metadata.cbor";

    // The reader and writer outlive this call, so they hold their own copy of the path; files and
    // refuseWrites are looked up through the fixture at each call, which lets a test change them
    // between tasks.
    std::shared_ptr<File> addFileAdapter(const std::string& name, const std::string& path = PATH) {
        return add(std::make_shared<File>(
            deviceId(name), fixedStatus(), creator(), path,
            [this, path](IDeviceInterface*, ProgressController) {
                const auto found = files.find(path);
                return found != files.end()
                           ? ValueResult<unsigned int>(found->second)
                           : ValueResult<unsigned int>::createError("File error!", "missing: " + path,
                                                                    &core::connection::INFO_INVALID_SETTINGS);
            },
            [this, path](IDeviceInterface*, const unsigned int& value, ProgressController) {
                if (refuseWrites) {
                    return core::VoidResult::createError("File error!", "read-only: " + path,
                                                         &core::connection::INFO_INVALID_SETTINGS);
                }
                files[path] = value;
                return core::VoidResult::createOk();
            },
            nullptr));
    }

    std::map<std::string, unsigned int> files{{PATH, 3}};
    bool refuseWrites = false;
};

TEST_F(FileKind, TasksAreFileTasksOnThePathAndTheValueIsResetBeforeAWrite) {
    auto adapter = addFileAdapter("FILE");
    EXPECT_TRUE(adapter->getAddressRanges().getRanges().empty());
    ValueChanges<unsigned int> changes;
    changes.follow(*model->getPropertyValues(), adapter->getPropertyId());
    // The task lines are logged at INFO, so the level is set first, and lines from the setup are
    // taken out so that the comparison below sees these two tasks alone.
    setPropertiesLogLevel(logging::severityLevel::INFO);
    log.takeLines();

    EXPECT_EQ(getValue(*adapter), valuetest::loaded(3U));
    EXPECT_EQ(text(setValue(*adapter, 4)), "ok");
    EXPECT_EQ(files[PATH], 4U);
    EXPECT_EQ(log.takeChannelLines(logging::CORE_PROPERTIES_CHANNEL_NAME),
              (std::vector<std::string>{"INFO] run task READ_FILE /presets/1/metadata.cbor ",
                                        "INFO] run task WRITE_FILE /presets/1/metadata.cbor "}));
    EXPECT_EQ(changes.seen,
              (std::vector<OptionalResult<unsigned int>>{valuetest::loaded(3U), {}, valuetest::loaded(4U)}));
}

// Here setValue answers ok even though the writer refused; the error shows up in the last write
// result. The read-back restores 3, so the refused 8 is not left in the cache.
TEST_F(FileKind, AFailedWriteReadsTheFileBack) {
    auto adapter = addFileAdapter("FILE_REFUSED");
    touch(*adapter);
    refuseWrites = true;
    EXPECT_EQ(text(setValue(*adapter, 8)), "ok");
    EXPECT_EQ(text(adapter->getLastWriteResult()), "File error! / read-only: /presets/1/metadata.cbor");
    EXPECT_EQ(cached(*adapter), valuetest::loaded(3U));

    // With the file gone the read-back fails too, and the cache then holds the reader's message,
    // not the writer's.
    files.clear();
    EXPECT_EQ(text(setValue(*adapter, 8)), "ok");
    EXPECT_EQ(text(*cached(*adapter)), "File error! / missing: /presets/1/metadata.cbor");
}

// The word adapter is the control: losing its value shows that the raw write did reset cached
// properties in its range. The file property has no address range to overlap, so its 3 stays.
TEST_F(FileKind, ARawMemoryWriteNeverResetsAFileBackedProperty) {
    auto file = addFileAdapter("FILE_RAW");
    auto word = addWordAdapter<unsigned int>("WORD_RAW", nextAddress());
    touch(*file);
    touch(*word);
    {
        // 0x1000 bytes from address 0, which has to cover the address given to the word adapter.
        const std::vector<unsigned char> zeros(0x1000, 0);
        const auto transaction = model->createPropertiesTransaction();
        ASSERT_EQ(text(transaction.writeDataSimple<unsigned char>(zeros, 0).get()), "ok");
    }
    EXPECT_FALSE(cached(*word).has_value());
    EXPECT_EQ(cached(*file), valuetest::loaded(3U));
}

} // namespace
