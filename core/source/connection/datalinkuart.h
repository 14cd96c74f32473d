#pragma once

#include "connection/asiodatalink.h"
#include "connection/connectionrecords.h"
#include "connection/videodevicelookup.h"
#include "devices/size.h"
#include "properties/device.h"

#include <chrono>
#include <cstdint>
#include <memory>

namespace core::connection {

class SerialPort;

// The link over one serial port, opened exclusively by createConnection and closed when its last
// holder lets it go. A closed link does not reopen.
class DataLinkUart : public AsioDataLinkWithBaudrateAndStreamSource {
public:
    class UartStream;

    static constexpr std::uint32_t DROP_READ_TIMEOUT_MILLISECONDS = 1;
    static constexpr std::chrono::milliseconds MIN_WATCHDOG_TIMEOUT{500};

    // The stream size and frame rate only reach the video stream.
    static core::ValueResult<std::shared_ptr<DataLinkUart>> createConnection(const SerialPortInfo& port,
                                                                             core::Baudrate::Item baudrate,
                                                                             core::Size streamSize,
                                                                             unsigned frameRate);
    ~DataLinkUart() override;

    const SerialPortInfo& getPortInfo() const { return m_portInfo; }
    core::Size getStreamSize() const { return m_streamSize; }
    unsigned getFrameRate() const { return m_frameRate; }

    bool isOpened() const override;
    // No limit of its own: the engine's payload limit applies.
    std::uint64_t getMaxDataSize() const override;
    core::ValueResult<core::Baudrate::Item> getBaudrate() const override;
    core::VoidResult setBaudrate(core::Baudrate::Item baudrate) override;
    // EPERM, EIO, ENXIO and end of file.
    bool isConnectionLostIndicator(const boost::system::error_code& error) const override;

    // The capture device of the port for Video4Linux2 ("/dev/tty" ports: the first listed source whose
    // description contains the serial number) and DirectShow capture (every other case).
    VideoDeviceNameWithFormat getVideoDeviceNameWithFormat() const;
    static VideoDeviceNameWithFormat getVideoDeviceNameWithFormat(const SerialPortInfo& port,
                                                                  const VideoInputSourceLister& lister);

    // Twice the timeout, never below MIN_WATCHDOG_TIMEOUT.
    static std::chrono::milliseconds getWatchdogTimeout(std::chrono::milliseconds timeout);

protected:
    void closeConnectionImpl() override;
    core::ValueResult<std::shared_ptr<core::IStream>> createNewStream() override;
    bool readAsync(std::chrono::nanoseconds timeout, std::span<unsigned char> data, boost::system::error_code& error,
                   std::size_t& moved) override;
    bool writeAsync(std::chrono::nanoseconds timeout, std::span<const unsigned char> data,
                    boost::system::error_code& error, std::size_t& moved) override;

private:
    DataLinkUart(const SerialPortInfo& port, core::Size streamSize, unsigned frameRate);

    template <typename Buffer, typename Start>
    bool transferAsync(std::chrono::nanoseconds timeout, const Buffer& buffer, boost::system::error_code& error,
                       std::size_t& moved, Start start);

    SerialPortInfo m_portInfo;
    core::Size m_streamSize;
    unsigned m_frameRate;
    std::unique_ptr<SerialPort> m_serialPort;
};

} // namespace core::connection
