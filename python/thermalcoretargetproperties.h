#pragma once

// The one camera object of the Python layer: owns the camera models, keeps one of them as the active target and
// routes every core::Properties call to it or to the owner of the transaction it is given.

#include "connection/connectionrecords.h"
#include "devices/devicekorcommon.h"
#include "properties/device.h"
#include "properties/progress.h"
#include "properties/properties.h"
#include "properties/result.h"

#include <boost/signals2/connection.hpp>
#include <boost/signals2/signal.hpp>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace core {
class PropertiesKor640;
class PropertiesKor640V2;
class PropertiesPex1280;
namespace connection {
class IEbusPlugin;
class IQdjPlugin;
} // namespace connection
} // namespace core

class FirmwareUpdate;

class ThermalCoreTargetProperties : public core::Properties {
public:
    enum class Target : std::uint32_t { KOR640 = 0, KOR640V2 = 1, PEX1280 = 2 };
    // The active model; the alternatives in target order, so the index is the target.
    using ActiveModel = std::variant<std::shared_ptr<core::PropertiesKor640>, std::shared_ptr<core::PropertiesKor640V2>,
                                     std::shared_ptr<core::PropertiesPex1280>>;

    boost::signals2::signal<void()> connectionLostSignal;

    static std::shared_ptr<ThermalCoreTargetProperties> createInstance(
        Mode mode, const std::shared_ptr<core::IMainThreadIndicator>& indicator,
        core::connection::IEbusPlugin* ebusPlugin, core::connection::IQdjPlugin* qdjPlugin);
    ~ThermalCoreTargetProperties();

    // Any value above 1 is the second family.
    void setActiveTarget(Target target);
    Target getActiveTarget() const { return m_target; }
    std::string_view getFirmwareDeviceName() const;
    const std::shared_ptr<core::PropertiesKor640>& getKor640Properties() const { return m_kor640; }
    const std::shared_ptr<core::PropertiesKor640V2>& getKor640V2Properties() const { return m_kor640v2; }
    // For callers that run a body per model type.
    const ActiveModel& getActiveModel() const { return m_activeModel; }

    // The whole file once it holds a package for the active model; a reader's or check's error unchanged.
    core::ValueResult<FirmwareUpdate> readFirmwareFromFile(const std::string& path) const;
    // Checks the file the same way, then flashes the active model's package with the model's own procedure.
    core::VoidResult updateFirmware(const FirmwareUpdate& update, core::ProgressController controller);

    // Triggers on the active model; an activation runs in the model's own exclusive transaction opened with flag.
    bool supportsCommonTrigger(core::CommonTrigger::Item trigger) const;
    bool supportsResetTrigger(core::ResetTrigger::Item trigger) const;
    core::VoidResult activateCommonTriggerAndWaitTillFinished(core::CommonTrigger::Item trigger, bool flag);
    core::VoidResult activateResetTriggerAndWaitTillFinished(core::ResetTrigger::Item trigger, bool flag);

    // The first family's conversions, unchanged.
    static void sortUarts(std::vector<core::connection::SerialPortInfo>& ports);
    static double dacToVoltage(unsigned code);
    static unsigned voltageToDac(double volts);
    static double voltageToAmplifiedVoltage(double volts);
    static double amplifiedVoltageToVoltage(double volts);
    static double getIntegrationTimeUsFromPsync(unsigned psync);
    static unsigned getIntegrationTimePsyncFromUs(double microseconds);

    // What the caller of a connect reads of the new connection, run within the try with its model active.
    using AfterConnect = std::function<void()>;

    // Each tries the models in the fixed order; the first that connects stays active and the others lose their
    // links. A try succeeds only when its model, once its connect and the caller's reads have run, still holds a
    // link it has not found lost and no loss was reported meanwhile; otherwise it fails with "Connection lost!"
    // and the model drops its link. A try that identified its camera and then lost it ends the tries: no other
    // model is asked. A failure restores the target of the call's start. The automatic search tries a port whose
    // camera so hung up at no further rate.
    core::VoidResult connectUart(const core::connection::SerialPortInfo& port, core::Baudrate::Item baudrate,
                                 core::ProgressTask task, const AfterConnect& afterConnect = {});
    core::VoidResult connectUartAuto(const std::vector<core::connection::SerialPortInfo>& ports,
                                     core::ProgressController controller, const AfterConnect& afterConnect = {});
    core::VoidResult connectEbus(const core::connection::EbusDevice& device, const AfterConnect& afterConnect = {});
    core::VoidResult connectQdj(const core::connection::QdjDevice& device, const AfterConnect& afterConnect = {});
    void disconnectCore();
    // Whether the active model holds a link it has not found lost.
    bool isConnected() const;
    // How many connection losses the models have reported so far.
    std::uint64_t getConnectionLossCount() const { return m_connectionLosses.load(); }

    // Of the owning model; empty, false resp. false when no model owns the transaction.
    std::optional<core::connection::SerialPortInfo> getCurrentPortInfo(const PropertiesTransaction& transaction) const;
    bool isCurrentDeviceLoader(const PropertiesTransaction& transaction) const;
    bool hasTransactionOwner(const PropertiesTransaction& transaction) const;

    PropertiesTransaction createPropertiesTransaction() override;
    std::optional<PropertiesTransaction> tryCreatePropertiesTransaction(
        const std::chrono::nanoseconds& timeout) override;
    ConnectionExclusiveTransaction createConnectionExclusiveTransaction(bool cancelRunningTasks) override;
    core::VoidResult tryLoadProperties(const std::set<core::PropertyId>& propertyIds,
                                       const std::chrono::nanoseconds& timeout) override;
    // A transaction of another model is replaced by one of the active model.
    void refreshProperties(const std::set<core::PropertyId>& propertyIds,
                           std::optional<PropertiesTransaction>& transaction) override;
    std::shared_ptr<core::ProgressNotifier> getCommunicationProgressNotifier() const override;
    const std::optional<core::DeviceType>& getCurrentDeviceType(const PropertiesTransaction& transaction) const override;
    core::connection::MemorySpace getCurrentMemorySpace(const PropertiesTransaction& transaction) const override;
    const std::vector<core::PropertyId>& getPropertiesToTouchAfterConnect(
        const PropertiesTransaction& transaction) override;
    // Every model keeps the list; nothing happens for a transaction no model owns.
    void setPropertiesToTouchAfterConnect(const std::vector<core::PropertyId>& propertyIds,
                                          const PropertiesTransaction& transaction) override;
    const std::map<core::PropertyId, core::Version>& getVersionedPropertyIds() const override;
    bool isConnectionLost() const override;
    // A call on every model's device interface, whichever is active when it ends.
    CallScope beginCall() override;

private:
    // Builds its second-family cache on the model, which has no public getter.
    friend class ThermalCoreTargetPalettesManager;

    ThermalCoreTargetProperties(Mode mode, const std::shared_ptr<core::IMainThreadIndicator>& indicator,
                                core::connection::IEbusPlugin* ebusPlugin, core::connection::IQdjPlugin* qdjPlugin);

    core::Properties& activeProperties() const;
    // The model owning the transaction, as a variant; empty when none does.
    std::optional<ActiveModel> ownerOf(const PropertiesTransaction& transaction) const;
    ActiveModel modelOf(Target target) const;
    // Runs the try for each model in the try order until one succeeds, whose result it returns, or one fails so
    // that the tries end; each failure's text joins failures, and the last one is returned.
    template <typename Try>
    core::VoidResult tryModels(Try&& attempt, const AfterConnect& afterConnect, std::vector<std::string>& failures);
    // One model's try: its connect, then the caller's reads.
    template <typename Model, typename Try>
    core::VoidResult tryModel(const std::shared_ptr<Model>& model, Try& attempt, const AfterConnect& afterConnect);
    // connectUart, telling whether the tries ended with a camera whose link hung up.
    core::VoidResult connectUartTry(const core::connection::SerialPortInfo& port, core::Baudrate::Item baudrate,
                                    core::ProgressTask task, const AfterConnect& afterConnect, bool& linkHungUp);
    void onModelConnectionLost();
    void dropLinksOfOtherModels();
    core::VoidResult checkFirmwareForActiveTarget(const FirmwareUpdate& update) const;
    // Runs the body on the active model's exclusive transaction; the transaction ends when the body returns.
    template <typename Body>
    core::VoidResult withActiveConnectionExclusiveTransaction(bool flag, Body&& body);

    std::shared_ptr<core::PropertiesKor640> m_kor640;
    std::shared_ptr<core::PropertiesKor640V2> m_kor640v2;
    std::shared_ptr<core::PropertiesPex1280> m_pex1280;
    Target m_target = Target::KOR640;
    ActiveModel m_activeModel;
    // Counted by whichever thread ends the transaction that found the loss.
    std::atomic<std::uint64_t> m_connectionLosses{0};
    // Released first, so a model that outlives the facade delivers to nothing.
    std::vector<boost::signals2::scoped_connection> m_forwarding;
};
