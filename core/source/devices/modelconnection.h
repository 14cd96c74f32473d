#pragma once

// What the camera models share around a connection: the waits of connection changes, the snapshot of
// the connection statistics, the USB string-descriptor pair that comes and goes with a link, status
// constraints and the plug-in and video-format rule.

#include "connection/connectionstatus.h"
#include "connection/resultdeviceinfo.h"
#include "devices/devicekorcommon.h"
#include "properties/properties.h"
#include "properties/propertyadapterbase.h"
#include "properties/propertyid.h"
#include "properties/propertyvalues.h"
#include "properties/result.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <vector>

namespace core::connection {
class IDataLinkInterface;
} // namespace core::connection

namespace core {

class UsbBackend;

// The two USB string-descriptor ids that a model adds and removes with each connection.
const std::vector<PropertyId>& getDynamicPropertyAdapters();

// Sleeps and the clock of a model's waits; injectable so that tests count instead of waiting.
class ModelWaits {
public:
    using Sleeper = std::function<void(const std::chrono::nanoseconds&)>;
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    void setSleeper(Sleeper sleeper) { m_sleeper = std::move(sleeper); }
    void setClock(Clock clock) { m_clock = std::move(clock); }
    const Sleeper& getSleeper() const { return m_sleeper; }
    const Clock& getClock() const { return m_clock; }
    void sleep(const std::chrono::nanoseconds& duration) const;
    std::chrono::steady_clock::time_point now() const;

private:
    Sleeper m_sleeper;
    Clock m_clock;
};

// A properties transaction with a snapshot of the connection statistics, taken on first use.
class ConnectionInfoTransactionBase {
public:
    ConnectionInfoTransactionBase(Properties::PropertiesTransaction transaction,
                                  std::shared_ptr<connection::Status> status)
        : m_transaction(std::move(transaction)), m_status(std::move(status)) {}

    const connection::Stats& getConnectionStats();

protected:
    Properties::PropertiesTransaction m_transaction;

private:
    std::shared_ptr<connection::Status> m_status;
    std::optional<connection::Stats> m_stats;
};

namespace modelconnection {

// Whether the STATUS read a refresh has just made could not reach the camera: it failed on the link (no
// connection, no response or a failed transmission, after the read's own attempts) or left the link lost. A
// camera that answered, busy or refusing, was reached; so was one whose read has not finished.
bool isStatusOutOfReach(const Properties::PropertiesTransaction& transaction);

// The kind of a connect's failure whose camera was identified and then lost before the connect ended. It is a
// device info of the code of connection::INFO_NO_CONNECTION, so whatever tells failures by their code sees no
// connection.
class CameraLostInfo : public connection::ResultDeviceInfo {
public:
    constexpr explicit CameraLostInfo(bool hungUp) : connection::ResultDeviceInfo(0), linkHungUp(hungUp) {}

    // The link itself went away (the device is gone), rather than the camera leaving reads unanswered.
    bool linkHungUp;
};

inline constinit const CameraLostInfo INFO_CAMERA_LOST_LINK_GONE{true};
inline constinit const CameraLostInfo INFO_CAMERA_LOST_SILENT{false};

// The failure of a connect whose camera was identified and then lost before the connect ended (a read left
// unanswered after its own attempts, or the link gone): "Connection lost!", of the kind above. The connect then
// ends as a failed identification does.
VoidResult cameraLostWhileConnecting(bool linkHungUp);
// The kind of a connect's or reconnect's failure that lost its camera so, null for any other result: the camera
// was there and went away, and trying it again at this rate would only wait out the attempts of its reads.
const CameraLostInfo* cameraLostInfo(const VoidResult& result);
bool isCameraLostWhileConnecting(const VoidResult& result);
// Whether a connect failed because its camera answered busy after all the waits of a read: the camera is there
// and speaks the protocol, and no other rate or model would get another answer from it now.
bool isCameraBusy(const VoidResult& result);
// Whether a connect's failure ends the tries of further rates: the camera was lost while connecting or is busy.
bool endsRateTries(const VoidResult& result);
// A reconnect's failure, "Unable to reconnect!": of the kind of its last connect when that lost the camera.
VoidResult unableToReconnect(const VoidResult& lastConnect);

// Readable while PLUGIN_TYPE holds the USB plug-in, nothing otherwise.
PropertyAdapterBase::Status usbPluginStatus(const PropertyValues::Transaction& transaction);

// The constraint on every target, with the source's adapter as its only source; an id without adapter throws
// std::out_of_range.
void addPropertyConstraints(Properties& model, PropertyId source,
                            const PropertyAdapterBase::ConstraintFunction& constraint,
                            std::initializer_list<PropertyId> const& targets);

// USB_PLUGIN_FIRMWARE_VERSION (index 5), then USB_PLUGIN_SERIAL_NUMBER (index 3), read through the link,
// readable only with the USB plug-in. Without a backend the system's USB library is used.
void addDynamicUsbAdapters(Properties& model, const PropertyAdapterBase::StatusFunction& statusFunction,
                           std::uint16_t vendorId, std::uint16_t productId,
                           const std::shared_ptr<connection::IDataLinkInterface>& link,
                           const std::shared_ptr<UsbBackend>& backend = nullptr);
void removeDynamicUsbAdapters(Properties& model);

using VideoFormatCheck = bool (*)(Plugin::Item plugin, VideoFormat::Item videoFormat);

// The plug-in and video-format rule over a model's table of allowed pairs.
RankedValidationResult validatePluginVideoFormat(VideoFormatCheck isValidVideoFormat,
                                                 const OptionalResult<Plugin::Item>& plugin,
                                                 const OptionalResult<VideoFormat::Item>& videoFormat);

} // namespace modelconnection
} // namespace core
