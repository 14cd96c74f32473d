// The palette caches: one over a test hub whose reads the tests script, and the facade-level manager over the
// facade, unconnected and connected to the simulated first-family camera.

#include "devices/propertieskor640.h"
#include "devices/propertieskor640v2.h"
#include "devices/propertiespex1280.h"
#include "devices/propertyidlist.h"
#include "dizeze/palette.h"
#include "properties/logging.h"
#include "properties/progress.h"
#include "python/palettesmanagerkor_impl.h"
#include "python/thermalcoretargetpalettesmanager.h"
#include "python/thermalcoretargetproperties.h"
#include "support/camerasimulator.h"
#include "support/simulatorlink.h"
#include "support/testhub.h"
#include "support/threadgate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <variant>
#include <string>
#include <vector>

// Instantiates all the members of the template for the test hub, so a member that no test calls
// still has to compile.
template class core::PalettesManagerKor<testsupport::TestHub>;

namespace ZAST_UNITY_ID {

using core::PropertyId;
using dizeze::Palette;
using testsupport::HANG_GUARD;
using testsupport::waitUntil;
using L = core::PropertyIdList;
using Cache = core::PalettesManagerKor<testsupport::TestHub>;
using Status = core::PropertyAdapterBase::Status;

// Two device types to switch between: the fixture's slots are all writable on TYPE_A, and chosen
// ones become read-only on TYPE_B.
const core::DeviceType TYPE_A = core::DeviceType::createDeviceType();
const core::DeviceType TYPE_B = core::DeviceType::createDeviceType();

// Wraps a value as the outcome of a successful read, in the form scriptRead takes.
template <typename T>
core::OptionalResult<T> loaded(const T& value) {
    return core::OptionalResult<T>(core::ValueResult<T>(value));
}

// The tables are all the same black, so the name alone tells slots apart, both in name lists and
// through Palette's equality.
Palette slotPalette(std::uint32_t slot) { return Palette("slot " + std::to_string(slot), Palette::Table{}); }

std::vector<std::string> names(const std::vector<Palette>& palettes) {
    std::vector<std::string> result;
    for (const auto& palette : palettes) {
        result.push_back(palette.getName());
    }
    return result;
}

// Counts a signal's emissions from any thread. The state is shared with the slot, so an emission that runs
// late cannot reach a destroyed counter.
class SignalCounter {
public:
    // The slot captures the shared state rather than the counter itself, which may already be gone
    // when a late emission runs.
    explicit SignalCounter(boost::signals2::signal<void()>& signal) {
        auto state = m_state;
        m_connection = signal.connect([state]() {
            const std::lock_guard lock(state->mutex);
            ++state->count;
            state->changed.notify_all();
        });
    }
    // False only when the count is not reached within the guard time.
    bool waitFor(int count) const {
        // Counts from construction on and tests for at least the given number, so an emission that
        // came before this call is not missed. After one awaited signal, the next is waitFor(2).
        std::unique_lock lock(m_state->mutex);
        return m_state->changed.wait_for(lock, HANG_GUARD, [&] { return m_state->count >= count; });
    }
    int count() const {
        const std::lock_guard lock(m_state->mutex);
        return m_state->count;
    }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        int count = 0;
    };
    // Shared between the counter and its slot; whichever goes last frees it.
    std::shared_ptr<State> m_state = std::make_shared<State>();
    // Disconnects when the counter goes out of scope, so counters made in a loop do not pile up on
    // the signal.
    boost::signals2::scoped_connection m_connection;
};

// Builds a hub with one adapter for each palette slot and one for the index, plus a cache over it.
// Tests script what the adapters read, start loads through the cache and wait on its signals,
// since the reads run on background threads.
class PaletteCache : public ::testing::Test {
protected:
    PaletteCache() {
        for (std::uint32_t i = 0; i < L::getPalettesCount(); ++i) {
            const PropertyId id = L::getPaletteCurrentId(i);
            slots.push_back(hub->addTestProperty<Palette>(id, [this, id](const std::optional<core::DeviceType>& type) {
                // The set is looked up at each call, so a test picks the slots that change status
                // by filling it before it applies TYPE_B.
                return type == TYPE_B && readOnlyOnB.count(id) != 0 ? Status::READ_ONLY : Status::READ_WRITE;
            }));
        }
        index = hub->addTestProperty<unsigned int>(L::PALETTE_INDEX_CURRENT);
        // Gives the hub a device type on which all slots are writable, the state the tests start
        // from.
        hub->applyDeviceType(TYPE_A);
    }
    // No background thread of the cache outlives the adapters' scripts and hooks.
    void TearDown() override { EXPECT_TRUE(idle()); }

    // Every thread of the cache has ended. Taking the hub's transaction lock afterwards orders what they wrote into
    // the adapters and the hub's records before what the test reads.
    bool idle() const { return !cache || settle(hub, cache); }
    // Takes hub and cache as arguments so that a test with its own pair can wait in the same way
    // as the fixture.
    template <typename Hub>
    static bool settle(const Hub& hub, const std::shared_ptr<Cache>& cache) {
        // A running thread of the cache holds its own shared pointer to it, so a count of 1 means
        // that the caller's pointer is the last one. A test must therefore not keep further
        // copies.
        if (!waitUntil([&] { return cache.use_count() == 1; })) {
            return false;
        }
        hub->createPropertiesTransaction();
        return true;
    }
    // Slot i reads as the palette "slot i", except that the failing one gives an error. With no
    // failing slot the comparison with an empty optional is false for any i, so all of them
    // succeed.
    void scriptSlots(std::optional<std::uint32_t> failing = std::nullopt) {
        for (std::uint32_t i = 0; i < slots.size(); ++i) {
            slots[i]->scriptRead(i == failing ? core::OptionalResult<Palette>::createError("Read error!", "No response")
                                              : loaded(slotPalette(i)));
        }
    }
    // A load started while the test holds the hub's transaction shows the empty list until it is let go.
    template <typename Hub, typename Call>
    static auto whileLoadWaits(Hub& hub, Call&& call) {
        // The result is formed before the transaction is let go, so the call runs wholly under the
        // lock and a load it starts cannot read until it has returned.
        const auto held = hub->createPropertiesTransaction();
        return call();
    }
    // Loads the list and waits until it is stored.
    std::vector<Palette> loadPalettes() {
        // Connected before the load starts, as the signal may come from another thread at once.
        // The list must not be known yet, or the first call would return it and fail the check for
        // an empty one.
        const SignalCounter changed(cache->palettesChangedSignal);
        EXPECT_TRUE(whileLoadWaits(hub, [&] { return cache->getPalettes(); }).empty());
        EXPECT_TRUE(changed.waitFor(1));
        return cache->getPalettes();
    }
    // Reads the index and waits until it is stored.
    void loadIndex(unsigned int value) {
        // The script must be in place before the update, whose thread may read straight away. No
        // transaction may be open either: an index read gives up when the lock is taken and the
        // wait would run out.
        index->scriptRead(loaded(value));
        const SignalCounter changed(cache->selectedIndexChangedSignal);
        cache->updateIndexFromDevice();
        EXPECT_TRUE(changed.waitFor(1));
    }

    // Declared ahead of the cache because members are initialised in this order and the cache is
    // created from the hub.
    std::shared_ptr<testsupport::TestHub> hub = testsupport::TestHub::createInstance();
    // Read by the status functions; changed only while no thread of the cache runs.
    std::set<PropertyId> readOnlyOnB;
    // In slot order, so the position in this vector is the slot number.
    std::vector<std::shared_ptr<testsupport::TestAdapter<Palette>>> slots;
    std::shared_ptr<testsupport::TestAdapter<unsigned int>> index;
    // Created by its initialiser, which runs before the constructor's body, so the hub has no
    // properties yet at that moment.
    std::shared_ptr<Cache> cache = Cache::createInstance(hub);
};

// No read is scripted, so the slots yield nothing. The empty list that results counts as known: it
// must be told apart from a list not loaded yet, or each call would start another load.
TEST_F(PaletteCache, WithNothingReadableOneLoadStoresAnEmptyListAndSignalsOnce) {
    const SignalCounter changed(cache->palettesChangedSignal);
    EXPECT_TRUE(cache->getPalettes().empty());
    ASSERT_TRUE(changed.waitFor(1));
    ASSERT_TRUE(idle());
    for (const auto& slot : slots) {
        // Each slot was tried once, though the ones before it gave nothing.
        EXPECT_EQ(slot->getRefreshCount(), 1);
    }
    // A further load would wait for the transaction held here, keeping the cache alive.
    {
        const auto held = hub->createPropertiesTransaction();
        EXPECT_TRUE(cache->getPalettes().empty());
        cache->updatePalettesFromDevice();
        // Checked while the lock is still held: a load started by either call would be waiting for
        // it and would hold a second pointer to the cache.
        EXPECT_EQ(cache.use_count(), 1);
    }
    EXPECT_EQ(changed.count(), 1);
}

TEST_F(PaletteCache, ALoadReadsEverySlotInOneExclusiveTransactionAndKeepsTheListAfterItsOwnSummary) {
    scriptSlots();
    // The hub already has summaries from the fixture's setup; counting starts after them.
    const auto before = hub->summaries.size();
    std::vector<std::string> expected;
    for (std::uint32_t i = 0; i < slots.size(); ++i) {
        expected.push_back("slot " + std::to_string(i));
    }
    EXPECT_EQ(names(loadPalettes()), expected);
    ASSERT_TRUE(idle());
    // One transaction read every slot; its summary left the list in place.
    const auto readsAll = [](const core::TransactionChanges& changes) {
        for (std::uint32_t i = 0; i < L::getPalettesCount(); ++i) {
            if (!changes.valueChanged(L::getPaletteCurrentId(i))) {
                return false;
            }
        }
        return true;
    };
    // Exactly one summary names all the slots, so the reads shared one transaction. With a
    // transaction per slot, none would.
    EXPECT_EQ(std::count_if(hub->summaries.begin() + static_cast<std::ptrdiff_t>(before), hub->summaries.end(),
                            readsAll),
              1);
    // The load's own summary reports changed values of user palettes too. Had it dropped the list,
    // this call would find it empty and start over.
    EXPECT_EQ(names(cache->getPalettes()), expected);
}

TEST_F(PaletteCache, ALoadEndsAtTheSlotWhoseReadLostTheLink) {
    scriptSlots(2);
    // The hook runs as part of slot 2's read, so the loss is in place when that read returns its
    // error. An error alone does not end a load; it just leaves the slot out.
    slots[2]->setRefreshHook([this](const core::PropertyValues::Transaction&) { hub->connectionLost = true; });
    EXPECT_EQ(names(loadPalettes()), (std::vector<std::string>{"slot 0", "slot 1"}));
    ASSERT_TRUE(idle());
    for (std::uint32_t i = 0; i < slots.size(); ++i) {
        // Slots 0 to 2 were read once, and the 13 after them were not touched.
        EXPECT_EQ(slots[i]->getRefreshCount(), i <= 2 ? 1 : 0) << i;
    }
}

// Two gates hold the load inside its first slot's read: entered tells the test that it has got
// there, release lets it go on. In between, the test calls the cache as another user would.
TEST_F(PaletteCache, WhileALoadRunsTheListIsEmptyAndNoSecondLoadStarts) {
    scriptSlots();
    testsupport::Gate entered;
    testsupport::Gate release;
    // The hook refers to gates on this function's stack, so the load has to be over before the
    // test returns; idle() below sees to that.
    slots[0]->setRefreshHook([&](const auto&) {
        entered.open();
        release.wait();
    });
    const SignalCounter changed(cache->palettesChangedSignal);
    EXPECT_TRUE(cache->getPalettes().empty());
    ASSERT_TRUE(entered.wait());
    EXPECT_TRUE(cache->getPalettes().empty());
    // Its index read finds the transaction lock taken and ends.
    EXPECT_EQ(cache->getSelectedPalette(), Cache::getDefaultGrayPalette());
    release.open();
    ASSERT_TRUE(changed.waitFor(1));
    ASSERT_TRUE(idle());
    // One signal and one read of slot 0: the calls made during the load did not queue another.
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(slots[0]->getRefreshCount(), 1);
    EXPECT_EQ(cache->getPalettes().size(), slots.size());
}

// Loads the list once, then runs each case against it by switching the device type to B and back.
// The hub's summaries reach the cache in both directions, so a case that drops the list does so
// twice.
TEST_F(PaletteCache, SummariesDropTheListOnlyForAStatusChangeOfAUserPalette) {
    const PropertyId factory = L::PALETTES_FACTORY_CURRENT.at(0);
    const PropertyId user1 = L::PALETTES_USER_CURRENT.at(0);
    const PropertyId user2 = L::PALETTES_USER_CURRENT.at(1);
    // statusChanges lists the slots that turn read-only on TYPE_B; valueChange names one slot to
    // be written there; dropped says whether the list must be forgotten.
    struct Case {
        std::string name;
        std::set<PropertyId> statusChanges;
        std::optional<PropertyId> valueChange;
        bool dropped;
    };
    const std::vector<Case> cases{
        {"factory status", {factory}, std::nullopt, false},
        {"user value", {}, user2, false},
        {"factory value", {}, factory, false},
        {"second user status", {user2}, std::nullopt, true},
        {"both user statuses", {user1, user2}, std::nullopt, true},
    };
    scriptSlots();
    ASSERT_EQ(loadPalettes().size(), slots.size());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The status functions read readOnlyOnB, so no thread of the cache may be running when it
        // is replaced.
        ASSERT_TRUE(idle());
        const SignalCounter changed(cache->palettesChangedSignal);
        const SignalCounter indexChanged(cache->selectedIndexChangedSignal);
        readOnlyOnB = c.statusChanges;
        // Only the slots in the set get another status. With an empty set the switch changes no
        // status, which isolates the value cases.
        hub->applyDeviceType(TYPE_B);
        if (c.valueChange) {
            // The transaction ends with this block, so its summary has been delivered before the
            // counts are read.
            const auto transaction = hub->createPropertiesTransaction();
            EXPECT_TRUE(transaction.setValue<Palette>(*c.valueChange, Palette("written", Palette::Table{})).isOk());
        }
        // Read without waiting, because the drop is signalled while the summary is handled. Two
        // user palettes changing together still give one signal.
        EXPECT_EQ(changed.count(), c.dropped ? 1 : 0);
        EXPECT_EQ(indexChanged.count(), 0);
        if (c.dropped) {
            // The next call reloads, from the values cached by now.
            EXPECT_TRUE(whileLoadWaits(hub, [&] { return cache->getPalettes(); }).empty());
            // The first emission was the drop; the second tells that the reloaded list is stored.
            EXPECT_TRUE(changed.waitFor(2));
        }
        EXPECT_EQ(cache->getPalettes().size(), slots.size());
        ASSERT_TRUE(idle());
        hub->applyDeviceType(TYPE_A);
        // Drop, reload, and the drop on returning to TYPE_A make three. Cases that keep the list
        // leave it loaded for the next round.
        if (c.dropped) {
            // Dropped again on the way back.
            EXPECT_EQ(changed.count(), 3);
            EXPECT_EQ(loadPalettes().size(), slots.size());
        }
    }
}

// The index names a slot, not a position in the list, and the two part company once a slot fails
// to read.
TEST_F(PaletteCache, TheSelectedPaletteIsTheSlotNumberedByTheIndex) {
    struct Case {
        std::optional<std::uint32_t> failingSlot;
        unsigned int index;
        std::optional<std::uint32_t> expectedSlot; // empty: the grey default
        std::size_t listed;
    };
    // With slot 2 failing, index 3 must still give slot 3, which by then stands at position 2, and
    // index 2 gives grey. Indices from 16 up name no slot; 258 would turn into 2 if it were cut to
    // a byte (258 - 256), so it must be compared in full.
    const std::vector<Case> cases{
        {std::nullopt, 3, 3, 16}, {std::nullopt, 15, 15, 16},  {std::nullopt, 16, std::nullopt, 16},
        {std::nullopt, 20, std::nullopt, 16}, {std::nullopt, 258, std::nullopt, 16}, {2, 3, 3, 15},
        {2, 2, std::nullopt, 15},  {5, 3, 3, 15},
    };
    for (const auto& c : cases) {
        // 99 is just the label for a case in which no slot fails.
        SCOPED_TRACE(testing::Message() << "failing " << c.failingSlot.value_or(99) << " index " << c.index);
        // Each case needs a hub and a cache that know nothing yet, so the fixture's own pair is
        // left aside.
        auto fresh = testsupport::TestHub::createInstance();
        std::vector<std::shared_ptr<testsupport::TestAdapter<Palette>>> freshSlots;
        for (std::uint32_t i = 0; i < L::getPalettesCount(); ++i) {
            freshSlots.push_back(fresh->addTestProperty<Palette>(L::getPaletteCurrentId(i)));
            freshSlots.back()->scriptRead(i == c.failingSlot
                                              ? core::OptionalResult<Palette>::createError("Read error!", "No response")
                                              : loaded(slotPalette(i)));
        }
        auto freshIndex = fresh->addTestProperty<unsigned int>(L::PALETTE_INDEX_CURRENT);
        freshIndex->scriptRead(loaded(c.index));
        fresh->applyDeviceType(TYPE_A);
        const auto freshCache = Cache::createInstance(fresh);

        // Connected before either read starts. The loop relies on each signal coming once, for the
        // store of the index and for the store of the list.
        const SignalCounter listChanged(freshCache->palettesChangedSignal);
        const SignalCounter indexChanged(freshCache->selectedIndexChangedSignal);
        // One read after the other: a load holds the transaction lock that an index read does not wait for.
        freshCache->updateIndexFromDevice();
        ASSERT_TRUE(indexChanged.waitFor(1));
        // The index alone: the list is loading, the grey default comes back meanwhile.
        EXPECT_EQ(whileLoadWaits(fresh, [&] { return freshCache->getSelectedPalette(); }).getName(), "gray");
        // That load was started by getSelectedPalette itself, which needs the list as well as the
        // index.
        ASSERT_TRUE(listChanged.waitFor(1));
        const auto selected = freshCache->getSelectedPalette();
        EXPECT_EQ(selected, c.expectedSlot ? slotPalette(*c.expectedSlot) : Cache::getDefaultGrayPalette());
        const auto listed = freshCache->getPalettes();
        EXPECT_EQ(listed.size(), c.listed);
        if (c.failingSlot == 2U) {
            // The list closes up over the failed slot: position 2 holds slot 3.
            EXPECT_EQ(listed.at(2), slotPalette(3));
        }
        // The pair goes out of scope at the end of the round, so the cache's threads have to be
        // finished first.
        ASSERT_TRUE(settle(fresh, freshCache));
        // Once stored, the index was reused by both getSelectedPalette calls without another read.
        EXPECT_EQ(freshIndex->getRefreshCount(), 1);
    }
}

// Goes through the outcomes of an index read in turn: lock taken, nothing read, error, and success
// twice. Only success stores and signals.
TEST_F(PaletteCache, IndexReadsStoreWhatTheyReadOrChangeNothing) {
    const SignalCounter changed(cache->selectedIndexChangedSignal);
    // Busy transaction lock: the read gives up at once and reads nothing.
    {
        const auto held = hub->createPropertiesTransaction();
        cache->updateIndexFromDevice();
        // The thread ends although the lock is still held. A palette load in its place would wait
        // and keep the cache's count above 1.
        ASSERT_TRUE(waitUntil([&] { return cache.use_count() == 1; }));
    }
    EXPECT_EQ(index->getRefreshCount(), 0);
    // A read with nothing to store, then a failed one.
    cache->updateIndexFromDevice();
    ASSERT_TRUE(idle());
    // Until here the index had no script, so the read before this one returned nothing.
    index->scriptRead(core::OptionalResult<unsigned int>::createError("Read error!", "No response"));
    cache->updateIndexFromDevice();
    ASSERT_TRUE(idle());
    // Two reads reached the adapter, the empty one and the failed one; the attempt under the held
    // lock did not.
    EXPECT_EQ(index->getRefreshCount(), 2);
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(cache->getSelectedPalette(), Cache::getDefaultGrayPalette());
    // With the index unknown, getSelectedPalette may have started reads of its own. They must end
    // before the index is reset and scripted anew.
    ASSERT_TRUE(idle());
    hub->createPropertiesTransaction().resetValue(L::PALETTE_INDEX_CURRENT);
    // Every call reads and stores, also with the index known.
    index->scriptRead(loaded(4U));
    cache->updateIndexFromDevice();
    ASSERT_TRUE(changed.waitFor(1));
    // Without this wait the first read might still hold the transaction lock, and the second would
    // give up instead of signalling.
    ASSERT_TRUE(idle());
    cache->updateIndexFromDevice();
    // The value is 4 both times, so the signal tells of a store rather than of a different number.
    ASSERT_TRUE(changed.waitFor(2));
}

TEST_F(PaletteCache, AValueChangeOfTheIndexDropsItAndTheNextCallReadsItAgain) {
    scriptSlots();
    ASSERT_EQ(loadPalettes().size(), slots.size());
    loadIndex(3);
    // The write below needs the transaction lock, and the checks need a cache with no read of its
    // own under way.
    ASSERT_TRUE(idle());
    EXPECT_EQ(cache->getSelectedPalette(), slotPalette(3));
    const SignalCounter changed(cache->selectedIndexChangedSignal);
    const SignalCounter listChanged(cache->palettesChangedSignal);
    {
        const auto transaction = hub->createPropertiesTransaction();
        // Leaving the block ends the transaction, and its summary makes the cache forget the
        // index: one signal, with the palette list untouched.
        ASSERT_TRUE(transaction.setValue<unsigned int>(L::PALETTE_INDEX_CURRENT, 7).isOk());
    }
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(listChanged.count(), 0);
    // The result is ignored since it depends on whether the new read is already done. The call
    // matters because it starts that read.
    cache->getSelectedPalette();
    ASSERT_TRUE(changed.waitFor(2));
    // Slot 7 instead of 3 shows that the index was read again after the drop, while the list was
    // still the one loaded at the start.
    EXPECT_EQ(cache->getSelectedPalette(), slotPalette(7));
}

// A cache that emitted while holding a non-recursive lock its getters need would hang in this
// test.
TEST_F(PaletteCache, SlotsMayAskTheCacheFromInsideItsSignals) {
    scriptSlots();
    index->scriptRead(loaded(1U));
    // A plain pointer on purpose: slots holding a shared one would keep the cache alive through
    // its own signals, and idle() would never see the count fall to 1.
    Cache* raw = cache.get();
    // The index slot asks for the selected palette, which starts the load; the list slot asks for both.
    std::mutex mutex;
    // Filled from the cache's threads, hence the mutex around each access.
    std::vector<std::string> seen;
    const auto record = [&](const std::string& text) {
        const std::lock_guard lock(mutex);
        seen.push_back(text);
    };
    const boost::signals2::scoped_connection list = cache->palettesChangedSignal.connect([&, raw]() {
        record("list " + std::to_string(raw->getPalettes().size()));
        record("selected " + raw->getSelectedPalette().getName());
    });
    const boost::signals2::scoped_connection selected = cache->selectedIndexChangedSignal.connect(
        [&, raw]() {
            // Grey or slot 1, as the load it starts is done or not.
            raw->getSelectedPalette();
            record("index");
        });
    const SignalCounter listChanged(cache->palettesChangedSignal);
    // The test asks for the index alone; the list load is started by the index slot's call to
    // getSelectedPalette.
    cache->updateIndexFromDevice();
    ASSERT_TRUE(listChanged.waitFor(1));
    ASSERT_TRUE(idle());
    const std::lock_guard lock(mutex);
    // The two signals may come from different threads, so the order of the entries is not fixed.
    std::sort(seen.begin(), seen.end());
    // Three entries mean that each signal came once. The list slot finds 16 palettes and slot 1
    // selected, as both the list and the index are stored when it runs.
    EXPECT_EQ(seen, (std::vector<std::string>{"index", "list 16", "selected slot 1"}));
}

// Stops an index read midway, queues a load behind it, and then drops the test's own pointers.
// From there on the running threads are the owners of the cache, and the cache keeps the hub
// alive.
TEST_F(PaletteCache, OutsideOwnersMayLetGoWhileReadsRunAndTheLastThreadDestroysCacheAndModel) {
    scriptSlots();
    index->scriptRead(loaded(2U));
    testsupport::Gate indexEntered;
    testsupport::Gate loadEntered;
    testsupport::Gate release;
    index->setRefreshHook([&](const auto&) {
        indexEntered.open();
        release.wait();
    });
    // Slot 15 is the last one read, so the load is held when all the earlier slots are done.
    slots[15]->setRefreshHook([&](const auto&) {
        loadEntered.open();
        release.wait();
    });
    const SignalCounter listChanged(cache->palettesChangedSignal);
    const SignalCounter indexChanged(cache->selectedIndexChangedSignal);
    // The index read holds the transaction lock, so the load waits for it.
    cache->updateIndexFromDevice();
    // Makes sure the index read has the transaction lock before the load is asked for; the other
    // way round the index read would give up.
    ASSERT_TRUE(indexEntered.wait());
    cache->updatePalettesFromDevice();
    const std::weak_ptr<Cache> weakCache = cache;
    const std::weak_ptr<testsupport::TestHub> weakHub = hub;
    // TearDown copes with the empty pointer, as idle() counts a missing cache as settled.
    cache.reset();
    hub.reset();
    // The index read is still stopped at its gate, so hub and cache must both be alive.
    EXPECT_FALSE(weakHub.expired());
    // One gate serves both hooks. It stays open, so the load passes it later without stopping.
    release.open();
    ASSERT_TRUE(loadEntered.wait());
    ASSERT_TRUE(waitUntil([&] { return weakCache.expired() && weakHub.expired(); }));
    // The counters outlive the cache because they own their state. Both results were stored and
    // signalled although no outside owner was left.
    EXPECT_EQ(listChanged.count(), 1);
    EXPECT_EQ(indexChanged.count(), 1);
}

// Runs the manager over a real facade. Tests that need a camera connect the facade to a simulator
// first; the others use it unconnected.
class PalettesManager : public ::testing::Test {
protected:
    void SetUp() override {
        logging::initLogging(nullptr);
        logging::setChannelFilter(std::string(logging::CORE_CONNECTION_CHANNEL_NAME), logging::SEVERITY_NONE);
    }
    void TearDown() override {
        // Weak pointers let TearDown watch the three caches end without keeping them alive itself.
        std::weak_ptr<ThermalCoreTargetPalettesManager::Kor640Cache> weakCache;
        std::weak_ptr<ThermalCoreTargetPalettesManager::Kor640V2Cache> weakV2Cache;
        std::weak_ptr<ThermalCoreTargetPalettesManager::Pex1280Cache> weakPexCache;
        if (manager) {
            weakCache = manager->getKor640Cache();
            weakV2Cache = manager->getKor640V2Cache();
            weakPexCache = manager->getPex1280Cache();
        }
        // The manager goes first and its caches have to expire before the facade disconnects, so
        // no background read is under way when the link is taken down.
        manager.reset();
        EXPECT_TRUE(
            waitUntil([&] { return weakCache.expired() && weakV2Cache.expired() && weakPexCache.expired(); }));
        facade->disconnectCore();
    }

    // Declared before the manager, whose initialiser needs it.
    std::shared_ptr<ThermalCoreTargetProperties> facade = ThermalCoreTargetProperties::createInstance(
        0, std::make_shared<testsupport::SettableMainThreadIndicator>(), nullptr, nullptr);
    std::shared_ptr<ThermalCoreTargetPalettesManager> manager = ThermalCoreTargetPalettesManager::createInstance(facade);
};

TEST_F(PalettesManager, OwnsTheFirstFamilyCacheOnTheFacadesModelAndForwardsItsSignals) {
    const auto& cache = manager->getKor640Cache();
    EXPECT_EQ(cache->getModel(), facade->getKor640Properties());
    // Compares addresses: the manager hands out the cache's own grey palette, not an equal copy.
    EXPECT_EQ(&ThermalCoreTargetPalettesManager::getDefaultGrayPalette(),
              &ThermalCoreTargetPalettesManager::Kor640Cache::getDefaultGrayPalette());
    EXPECT_EQ(ThermalCoreTargetPalettesManager::getDefaultGrayPalette().getName(), "gray");

    const SignalCounter list(manager->palettesChangedSignal);
    const SignalCounter selected(manager->selectedIndexChangedSignal);
    // Emitted by hand. A signal calls its slots before it returns, so the counts can be read at
    // once; the check on the other counter shows that the two signals are not crossed.
    cache->palettesChangedSignal();
    EXPECT_EQ(list.count(), 1);
    EXPECT_EQ(selected.count(), 0);
    cache->selectedIndexChangedSignal();
    EXPECT_EQ(selected.count(), 1);

    // Nothing connected: one load that reads nothing.
    EXPECT_TRUE(manager->getPalettes().empty());
    // The emission by hand was the first, the end of the load is the second.
    ASSERT_TRUE(list.waitFor(2));
    EXPECT_TRUE(manager->getPalettes().empty());
    EXPECT_EQ(manager->getSelectedPalette(), ThermalCoreTargetPalettesManager::getDefaultGrayPalette());
}

TEST_F(PalettesManager, AnswersFromTheConnectedCamera) {
    testsupport::CameraSimulator sim{"kor640"};
    const std::vector<std::uint8_t> two{2, 0, 0, 0};
    // Puts the number 2, low byte first, into the camera's memory before connecting, so that the
    // index read finds it there. It leads to "Palette 3" at the end, the index counting from 0 and
    // the names from 1.
    sim.call({{"cmd", "write_memory"}, {"address", 0x200}, {"data", testsupport::simulatorHex(two)}});
    ASSERT_TRUE(facade->connectUart(testsupport::simulatorPort(sim), core::Baudrate::Item::B_921600,
                                    core::ProgressTask())
                    .isOk());
    // Counters are made after connecting, so signals caused by the connection itself are not
    // counted.
    const SignalCounter list(manager->palettesChangedSignal);
    const SignalCounter selected(manager->selectedIndexChangedSignal);
    {
        // The load waits for the transaction held here.
        const auto held = facade->createPropertiesTransaction();
        EXPECT_TRUE(manager->getPalettes().empty());
    }
    ASSERT_TRUE(list.waitFor(1));
    // Called for the read it starts; its own result may still be the grey default.
    manager->getSelectedPalette();
    ASSERT_TRUE(selected.waitFor(1));
    std::vector<std::string> expected;
    for (int i = 1; i <= 16; ++i) {
        expected.push_back("Palette " + std::to_string(i));
    }
    EXPECT_EQ(names(manager->getPalettes()), expected);
    EXPECT_EQ(manager->getSelectedPalette().getName(), "Palette 3");
}

TEST_F(PalettesManager, OwnsTheSecondRevisionCacheOnItsModelAndForwardsItsSignalsWhileAnotherModelIsActive) {
    const auto& cache = manager->getKor640V2Cache();
    EXPECT_EQ(cache->getModel(), facade->getKor640V2Properties());
    // The first-family model is the active one here, which shows that forwarding does not depend
    // on the cache's model being active.
    ASSERT_EQ(facade->getActiveTarget(), ThermalCoreTargetProperties::Target::KOR640);
    const SignalCounter list(manager->palettesChangedSignal);
    const SignalCounter selected(manager->selectedIndexChangedSignal);
    cache->palettesChangedSignal();
    cache->selectedIndexChangedSignal();
    EXPECT_EQ(list.count(), 1);
    EXPECT_EQ(selected.count(), 1);
}

TEST_F(PalettesManager, AnswersFromTheConnectedSecondRevisionCamera) {
    testsupport::CameraSimulator sim{"kor640v2"};
    const std::vector<std::uint8_t> two{2, 0, 0, 0};
    sim.call({{"cmd", "write_memory"}, {"address", 0x200}, {"data", testsupport::simulatorHex(two)}});
    ASSERT_TRUE(facade->connectUart(testsupport::simulatorPort(sim), core::Baudrate::Item::B_921600,
                                    core::ProgressTask())
                    .isOk());
    // Guards the checks that follow: connecting must have switched the facade to this model, as
    // the manager answers for the active one.
    ASSERT_EQ(facade->getActiveTarget(), ThermalCoreTargetProperties::Target::KOR640V2);
    const SignalCounter list(manager->palettesChangedSignal);
    const SignalCounter selected(manager->selectedIndexChangedSignal);
    {
        // The load waits for the transaction held here.
        const auto held = facade->createPropertiesTransaction();
        EXPECT_TRUE(manager->getPalettes().empty());
        // The two reads behave differently under the held lock: the load waits, while an index
        // read gives up. That is why the selected palette is asked for again once the list is
        // there.
        EXPECT_EQ(manager->getSelectedPalette(), ThermalCoreTargetPalettesManager::getDefaultGrayPalette());
    }
    ASSERT_TRUE(list.waitFor(1));
    manager->getSelectedPalette();
    ASSERT_TRUE(selected.waitFor(1));
    std::vector<std::string> expected;
    for (int i = 1; i <= 16; ++i) {
        expected.push_back("Palette " + std::to_string(i));
    }
    EXPECT_EQ(names(manager->getPalettes()), expected);
    // The same names straight from this model's cache show where the manager's answer comes from.
    EXPECT_EQ(names(manager->getKor640V2Cache()->getPalettes()), expected);
    EXPECT_EQ(manager->getSelectedPalette().getName(), "Palette 3");
}

TEST_F(PalettesManager, OwnsTheSecondFamilyCacheOnItsModelAndForwardsItsSignals) {
    // getActiveModel returns a variant, and the std::get below throws unless this model is the
    // active one.
    facade->setActiveTarget(ThermalCoreTargetProperties::Target::PEX1280);
    const auto& cache = manager->getPex1280Cache();
    EXPECT_EQ(cache->getModel(), std::get<std::shared_ptr<core::PropertiesPex1280>>(facade->getActiveModel()));
    const SignalCounter list(manager->palettesChangedSignal);
    const SignalCounter selected(manager->selectedIndexChangedSignal);
    cache->palettesChangedSignal();
    cache->selectedIndexChangedSignal();
    EXPECT_EQ(list.count(), 1);
    EXPECT_EQ(selected.count(), 1);
}

TEST_F(PalettesManager, AnswersFromTheConnectedSecondFamilyCamera) {
    testsupport::CameraSimulator sim{"pex1280"};
    const std::vector<std::uint8_t> two{2, 0, 0, 0};
    // The same number 2 as in the other camera tests, but this model keeps it at another address.
    sim.call({{"cmd", "write_memory"}, {"address", 0x20C}, {"data", testsupport::simulatorHex(two)}});
    ASSERT_TRUE(facade->connectUart(testsupport::simulatorPort(sim), core::Baudrate::Item::B_921600,
                                    core::ProgressTask())
                    .isOk());
    ASSERT_EQ(facade->getActiveTarget(), ThermalCoreTargetProperties::Target::PEX1280);
    const SignalCounter list(manager->palettesChangedSignal);
    const SignalCounter selected(manager->selectedIndexChangedSignal);
    {
        // Nothing is known while the transaction held here keeps the reads waiting.
        const auto held = facade->createPropertiesTransaction();
        EXPECT_TRUE(manager->getPalettes().empty());
        EXPECT_EQ(manager->getSelectedPalette(), ThermalCoreTargetPalettesManager::getDefaultGrayPalette());
    }
    ASSERT_TRUE(list.waitFor(1));
    manager->getSelectedPalette();
    ASSERT_TRUE(selected.waitFor(1));
    // This camera names its palettes individually, in slot order with the two user palettes last.
    // Index 2 is therefore the third name, "iron".
    const std::vector<std::string> expected{"gray",   "inverted gray", "iron",     "rainbow", "arctic", "lava",
                                            "glowbow", "amber",        "sepia",    "medical", "contrast",
                                            "isotherm", "ocean",       "forest",   "user 1",  "user 2"};
    EXPECT_EQ(names(manager->getPalettes()), expected);
    EXPECT_EQ(manager->getSelectedPalette().getName(), "iron");
}

// Has no check of its own after connecting: the test lies in TearDown, which fails if a cache is
// still alive when the guard time ends.
TEST_F(PalettesManager, MayBeDestroyedWhileItsCacheReadsTheCamera) {
    testsupport::CameraSimulator sim{"kor640"};
    ASSERT_TRUE(facade->connectUart(testsupport::simulatorPort(sim), core::Baudrate::Item::B_921600,
                                    core::ProgressTask())
                    .isOk());
    // Both calls may start background reads over the serial link, and neither is waited for here.
    manager->getSelectedPalette();
    manager->getPalettes();
    // TearDown drops the manager at once and waits for the cache's threads.
}

} // namespace
