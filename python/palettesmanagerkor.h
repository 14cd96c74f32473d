#pragma once

// A user interface's cache of one camera model's palette list and current palette index. Reads run on
// short-lived detached threads that keep the cache alive; fresh data is announced by the two signals, which run
// their slots on the reading thread or on the thread that finished a transaction.

#include "dizeze/palette.h"

#include <boost/signals2/connection.hpp>
#include <boost/signals2/signal.hpp>

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace core {

class PropertiesKor640;
class PropertiesKor640V2;
class PropertiesPex1280;
class TransactionSummary;

// T is a core::Properties. Bodies in python/palettesmanagerkor_impl.h, instantiated per model in
// palettesmanagerkor.cpp.
template <typename T>
class PalettesManagerKor {
public:
    boost::signals2::signal<void()> palettesChangedSignal;
    boost::signals2::signal<void()> selectedIndexChangedSignal;

    // The cache in its shared pointer, its change handler connected to the model's finished transactions.
    static std::shared_ptr<PalettesManagerKor> createInstance(const std::shared_ptr<T>& model);
    ~PalettesManagerKor();
    PalettesManagerKor(const PalettesManagerKor&) = delete;
    PalettesManagerKor& operator=(const PalettesManagerKor&) = delete;

    // Starts a load of the palette list unless one is cached or running; returns at once.
    void updatePalettesFromDevice();
    // Starts a read of the camera's palette index; returns at once.
    void updateIndexFromDevice();
    // Starts a load when needed; the palettes loaded, in slot order. Empty while the first load runs.
    std::vector<dizeze::Palette> getPalettes();
    // The palette of the slot the camera uses, or the grey default while index or slot is unknown.
    dizeze::Palette getSelectedPalette();
    static const dizeze::Palette& getDefaultGrayPalette();

    const std::shared_ptr<T>& getModel() const { return m_model; }

private:
    // One entry per slot, empty where the slot did not load.
    using Slots = std::vector<std::optional<dizeze::Palette>>;

    explicit PalettesManagerKor(const std::shared_ptr<T>& model);

    void loadPalettes();
    void readIndex();
    void onTransactionFinished(const TransactionSummary& summary);

    std::shared_ptr<T> m_model;
    std::weak_ptr<PalettesManagerKor> m_self;
    mutable std::mutex m_mutex;
    // Absent: unknown. Present and empty: a load runs, or nothing could be read.
    std::optional<Slots> m_palettes;
    std::optional<std::uint32_t> m_selectedIndex;
    boost::signals2::scoped_connection m_changeConnection;
};

extern template class PalettesManagerKor<PropertiesKor640>;
extern template class PalettesManagerKor<PropertiesKor640V2>;
extern template class PalettesManagerKor<PropertiesPex1280>;

} // namespace core
