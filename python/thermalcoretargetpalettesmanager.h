#pragma once

// The palette caches of the facade's models behind one object that answers from the active model's cache and
// re-emits every cache's signals, whichever model is active.

#include "dizeze/palette.h"
#include "python/palettesmanagerkor.h"

#include <boost/signals2/connection.hpp>
#include <boost/signals2/signal.hpp>

#include <memory>
#include <vector>

class ThermalCoreTargetProperties;

class ThermalCoreTargetPalettesManager {
public:
    using Kor640Cache = core::PalettesManagerKor<core::PropertiesKor640>;
    using Kor640V2Cache = core::PalettesManagerKor<core::PropertiesKor640V2>;
    using Pex1280Cache = core::PalettesManagerKor<core::PropertiesPex1280>;

    boost::signals2::signal<void()> palettesChangedSignal;
    boost::signals2::signal<void()> selectedIndexChangedSignal;

    static std::shared_ptr<ThermalCoreTargetPalettesManager> createInstance(
        const std::shared_ptr<ThermalCoreTargetProperties>& facade);
    ~ThermalCoreTargetPalettesManager();
    ThermalCoreTargetPalettesManager(const ThermalCoreTargetPalettesManager&) = delete;
    ThermalCoreTargetPalettesManager& operator=(const ThermalCoreTargetPalettesManager&) = delete;

    // Of the active model's cache.
    std::vector<dizeze::Palette> getPalettes();
    dizeze::Palette getSelectedPalette();
    static const dizeze::Palette& getDefaultGrayPalette();

    const std::shared_ptr<ThermalCoreTargetProperties>& getFacade() const { return m_facade; }
    const std::shared_ptr<Kor640Cache>& getKor640Cache() const { return m_kor640; }
    const std::shared_ptr<Kor640V2Cache>& getKor640V2Cache() const { return m_kor640v2; }
    const std::shared_ptr<Pex1280Cache>& getPex1280Cache() const { return m_pex1280; }

private:
    explicit ThermalCoreTargetPalettesManager(const std::shared_ptr<ThermalCoreTargetProperties>& facade);

    // Runs the body on the cache of the facade's active model.
    template <typename Body>
    auto withActiveCache(Body&& body);

    // Released in reverse order: the forwarding first, then the caches, then the facade.
    std::shared_ptr<ThermalCoreTargetProperties> m_facade;
    std::shared_ptr<Kor640Cache> m_kor640;
    std::shared_ptr<Kor640V2Cache> m_kor640v2;
    std::shared_ptr<Pex1280Cache> m_pex1280;
    std::vector<boost::signals2::scoped_connection> m_forwarding;
};
