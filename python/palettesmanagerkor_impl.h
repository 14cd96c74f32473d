#pragma once

// Bodies of core::PalettesManagerKor; include in the one .cpp that instantiates a model's cache.

#include "devices/paletteproperties.h"
#include "devices/propertyidlist.h"
#include "properties/properties.h"
#include "properties/transactionsummary.h"
#include "python/palettesmanagerkor.h"

#include <chrono>
#include <exception>
#include <system_error>
#include <thread>
#include <utility>

namespace core {

template <typename T>
std::shared_ptr<PalettesManagerKor<T>> PalettesManagerKor<T>::createInstance(const std::shared_ptr<T>& model) {
    std::shared_ptr<PalettesManagerKor> cache(new PalettesManagerKor(model));
    cache->m_self = cache;
    // Tracked, so that a handler running on another thread keeps the cache alive until it returns.
    using Slot = typename decltype(Properties::transactionFinishedSignal)::slot_type;
    PalettesManagerKor* raw = cache.get();
    cache->m_changeConnection = static_cast<Properties&>(*model).transactionFinishedSignal.connect(
        Slot([raw](const TransactionSummary& summary) { raw->onTransactionFinished(summary); })
            .track_foreign(std::weak_ptr<PalettesManagerKor>(cache)));
    return cache;
}

template <typename T>
PalettesManagerKor<T>::PalettesManagerKor(const std::shared_ptr<T>& model) : m_model(model) {}

template <typename T>
PalettesManagerKor<T>::~PalettesManagerKor() = default;

template <typename T>
void PalettesManagerKor<T>::updatePalettesFromDevice() {
    std::shared_ptr<PalettesManagerKor> self;
    {
        const std::lock_guard lock(m_mutex);
        if (m_palettes) {
            return;
        }
        self = m_self.lock();
        if (!self) {
            return;
        }
        m_palettes.emplace();
    }
    try {
        std::thread([self]() { self->loadPalettes(); }).detach();
    } catch (const std::system_error&) {
        // No thread: the list stays unknown, so the next call tries again.
        const std::lock_guard lock(m_mutex);
        m_palettes.reset();
    }
}

template <typename T>
void PalettesManagerKor<T>::loadPalettes() {
    const std::uint32_t count = PropertyIdList::getPalettesCount();
    Slots loaded(count);
    try {
        const auto exclusive = static_cast<Properties&>(*m_model).createConnectionExclusiveTransaction(false);
        const auto& transaction = exclusive.getPropertiesTransaction();
        // A lost link ends the load: the slots left stay unknown instead of each waiting out its read.
        for (std::uint32_t i = 0; i < count && !transaction.isConnectionLost(); ++i) {
            try {
                const auto result = transaction.template getValue<dizeze::Palette>(PropertyIdList::getPaletteCurrentId(i));
                if (result && result->isOk() && result->hasValue()) {
                    loaded[i] = result->getValue();
                }
            } catch (const std::exception&) {
                // A slot that throws counts as not loaded.
            }
        }
        // Closing here may run the change handler on this thread; the list is stored after it.
    } catch (const std::exception&) {
        // No transaction: nothing was read.
    }
    {
        const std::lock_guard lock(m_mutex);
        m_palettes = std::move(loaded);
    }
    palettesChangedSignal();
}

template <typename T>
void PalettesManagerKor<T>::updateIndexFromDevice() {
    auto self = m_self.lock();
    if (!self) {
        return;
    }
    try {
        std::thread([self]() { self->readIndex(); }).detach();
    } catch (const std::system_error&) {
        // No thread: the index stays as it is.
    }
}

template <typename T>
void PalettesManagerKor<T>::readIndex() {
    std::optional<std::uint32_t> index;
    try {
        auto transaction = static_cast<Properties&>(*m_model).tryCreatePropertiesTransaction(std::chrono::nanoseconds(0));
        if (!transaction) {
            return;
        }
        const auto result = transaction->template getValue<unsigned int>(PropertyIdList::PALETTE_INDEX_CURRENT);
        if (result && result->isOk() && result->hasValue()) {
            index = result->getValue();
        }
        // Closed before the store, so that the summary of this read does not drop what it read.
    } catch (const std::exception&) {
        return;
    }
    if (!index) {
        return;
    }
    {
        const std::lock_guard lock(m_mutex);
        m_selectedIndex = index;
    }
    selectedIndexChangedSignal();
}

template <typename T>
std::vector<dizeze::Palette> PalettesManagerKor<T>::getPalettes() {
    updatePalettesFromDevice();
    std::vector<dizeze::Palette> palettes;
    const std::lock_guard lock(m_mutex);
    if (m_palettes) {
        for (const auto& slot : *m_palettes) {
            if (slot) {
                palettes.push_back(*slot);
            }
        }
    }
    return palettes;
}

template <typename T>
dizeze::Palette PalettesManagerKor<T>::getSelectedPalette() {
    bool indexKnown = false;
    {
        const std::lock_guard lock(m_mutex);
        indexKnown = m_selectedIndex.has_value();
    }
    if (!indexKnown) {
        updateIndexFromDevice();
    }
    updatePalettesFromDevice();
    const std::lock_guard lock(m_mutex);
    if (m_selectedIndex && m_palettes && *m_selectedIndex < m_palettes->size()) {
        const auto& slot = (*m_palettes)[*m_selectedIndex];
        if (slot) {
            return *slot;
        }
    }
    return getDefaultGrayPalette();
}

template <typename T>
const dizeze::Palette& PalettesManagerKor<T>::getDefaultGrayPalette() {
    static const dizeze::Palette DEFAULT_GREY_PALETTE;
    return DEFAULT_GREY_PALETTE;
}

template <typename T>
void PalettesManagerKor<T>::onTransactionFinished(const TransactionSummary& summary) {
    // Announces only what it dropped: a read's own summary finds nothing stored yet.
    const auto& changes = summary.getTransactionChanges();
    for (const auto& propertyId : PropertyIdList::PALETTES_USER_CURRENT) {
        if (changes.statusChanged(propertyId)) {
            bool dropped = false;
            {
                const std::lock_guard lock(m_mutex);
                dropped = m_palettes.has_value();
                m_palettes.reset();
            }
            if (dropped) {
                palettesChangedSignal();
            }
            break;
        }
    }
    if (changes.valueChanged(PropertyIdList::PALETTE_INDEX_CURRENT)) {
        bool dropped = false;
        {
            const std::lock_guard lock(m_mutex);
            dropped = m_selectedIndex.has_value();
            m_selectedIndex.reset();
        }
        if (dropped) {
            selectedIndexChangedSignal();
        }
    }
}

} // namespace core
