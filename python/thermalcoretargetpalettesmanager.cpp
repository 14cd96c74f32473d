/*
 * Keeps one palette cache per camera model and answers palette questions from the cache of the
 * model that is active at the moment of the call. Both signals of all three caches are forwarded
 * to the manager's own, so a listener connects once and may also hear of changes in an inactive
 * model. createInstance is the way in, because the forwarding needs a shared_ptr that already owns
 * the manager.
 */
#include "python/thermalcoretargetpalettesmanager.h"

#include "devices/propertieskor640.h"
#include "devices/propertieskor640v2.h"
#include "devices/propertiespex1280.h"
#include "python/thermalcoretargetproperties.h"

#include <type_traits>
#include <variant>

namespace {

using Manager = ThermalCoreTargetPalettesManager;

// Connects a cache's signal to the manager's, tracking the manager so that a forward running on another thread
// keeps it alive until it returns.
boost::signals2::connection forward(boost::signals2::signal<void()>& from, boost::signals2::signal<void()> Manager::*to,
                                    const std::shared_ptr<Manager>& manager) {
    // The slot holds a plain pointer, as a shared_ptr in it would let the manager's own cache keep
    // the manager alive for ever. The tracked weak_ptr makes up for that: once the manager has
    // expired, the slot is no longer called.
    Manager* raw = manager.get();
    return from.connect(boost::signals2::signal<void()>::slot_type([raw, to]() { (raw->*to)(); })
                            .track_foreign(std::weak_ptr<Manager>(manager)));
}

} // namespace

// The facade must not be null, as its models are read from it here.
ThermalCoreTargetPalettesManager::ThermalCoreTargetPalettesManager(
    const std::shared_ptr<ThermalCoreTargetProperties>& facade)
    : m_facade(facade), m_kor640(Kor640Cache::createInstance(facade->getKor640Properties())),
      m_kor640v2(Kor640V2Cache::createInstance(facade->getKor640V2Properties())),
      m_pex1280(Pex1280Cache::createInstance(facade->m_pex1280)) {}

ThermalCoreTargetPalettesManager::~ThermalCoreTargetPalettesManager() = default;

std::shared_ptr<ThermalCoreTargetPalettesManager> ThermalCoreTargetPalettesManager::createInstance(
    const std::shared_ptr<ThermalCoreTargetProperties>& facade) {
    std::shared_ptr<Manager> manager(new Manager(facade));
    // In model order, each cache's two signals.
    manager->m_forwarding.emplace_back(forward(manager->m_kor640->palettesChangedSignal, &Manager::palettesChangedSignal, manager));
    manager->m_forwarding.emplace_back(
        forward(manager->m_kor640->selectedIndexChangedSignal, &Manager::selectedIndexChangedSignal, manager));
    manager->m_forwarding.emplace_back(
        forward(manager->m_kor640v2->palettesChangedSignal, &Manager::palettesChangedSignal, manager));
    manager->m_forwarding.emplace_back(
        forward(manager->m_kor640v2->selectedIndexChangedSignal, &Manager::selectedIndexChangedSignal, manager));
    manager->m_forwarding.emplace_back(
        forward(manager->m_pex1280->palettesChangedSignal, &Manager::palettesChangedSignal, manager));
    manager->m_forwarding.emplace_back(
        forward(manager->m_pex1280->selectedIndexChangedSignal, &Manager::selectedIndexChangedSignal, manager));
    return manager;
}

// The active model is looked up anew on each call. All three branches have to return the same
// type, since std::visit allows only one.
template <typename Body>
auto ThermalCoreTargetPalettesManager::withActiveCache(Body&& body) {
    return std::visit(
        [this, &body](const auto& model) {
            using Model = typename std::decay_t<decltype(model)>::element_type;
            if constexpr (std::is_same_v<Model, core::PropertiesKor640>) {
                return body(*m_kor640);
            } else if constexpr (std::is_same_v<Model, core::PropertiesKor640V2>) {
                return body(*m_kor640v2);
            } else {
                // A further model in the facade's variant stops the build here instead of being
                // answered from the PEX1280 cache.
                static_assert(std::is_same_v<Model, core::PropertiesPex1280>);
                return body(*m_pex1280);
            }
        },
        m_facade->getActiveModel());
}

std::vector<dizeze::Palette> ThermalCoreTargetPalettesManager::getPalettes() {
    return withActiveCache([](auto& cache) { return cache.getPalettes(); });
}

dizeze::Palette ThermalCoreTargetPalettesManager::getSelectedPalette() {
    return withActiveCache([](auto& cache) { return cache.getSelectedPalette(); });
}

// Taken from the KOR640 cache class whichever model is active.
const dizeze::Palette& ThermalCoreTargetPalettesManager::getDefaultGrayPalette() {
    return Kor640Cache::getDefaultGrayPalette();
}
