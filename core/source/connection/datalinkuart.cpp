/*
 * Carries bytes over one serial port by running asynchronous Asio operations to completion on the
 * calling thread, so a caller sees blocking calls with a timeout. createConnection opens and
 * configures the port; reads and writes then both pass through transferAsync, which races the
 * transfer against a deadline and a later watchdog. A missed deadline only cancels the transfer,
 * while the watchdog marks the connection lost and closes the port. The link also derives the
 * camera's capture device from the port's serial number and creates the video stream for it.
 */
#include "connection/datalinkuart.h"

#include "connection/resultdeviceinfo.h"
#include "connection/serialport.h"
#include "connection/uartstream.h"
#include "properties/logging.h"
#include "properties/utils.h"

#include <boost/asio/buffer.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>

#include <algorithm>
#include <cerrno>
#include <limits>

namespace core::connection {

namespace {

using logging::severityLevel;

} // namespace

DataLinkUart::DataLinkUart(const SerialPortInfo& port, core::Size streamSize, unsigned frameRate)
    : AsioDataLinkWithBaudrateAndStreamSource(DROP_READ_TIMEOUT_MILLISECONDS),
      m_portInfo(port),
      m_streamSize(streamSize),
      m_frameRate(frameRate) {}

// The base destructor can no longer dispatch to this class's closeConnectionImpl, so the port has
// to be closed here. After an earlier close this finds no port and does nothing.
DataLinkUart::~DataLinkUart() {
    closeConnectionImpl();
}

core::ValueResult<std::shared_ptr<DataLinkUart>> DataLinkUart::createConnection(const SerialPortInfo& port,
                                                                                core::Baudrate::Item baudrate,
                                                                                core::Size streamSize,
                                                                                unsigned frameRate) {
    using R = core::ValueResult<std::shared_ptr<DataLinkUart>>;
    if (streamSize.width <= 0 || streamSize.height <= 0) {
        return R::createError("Invalid stream size!", utils::format("{}x{}", streamSize.width, streamSize.height),
                              nullptr);
    }
    // Released on every failure below, which closes whatever was opened.
    std::shared_ptr<DataLinkUart> link(new DataLinkUart(port, streamSize, frameRate));
    link->m_serialPort = std::make_unique<SerialPort>(link->getIoContext());

    boost::system::error_code error;
    link->m_serialPort->open(port.systemLocation, error);
    if (error) {
        // Dropping the port object makes closeConnectionImpl return at once when the link is
        // destroyed, so a port that did not open is not closed.
        link->m_serialPort.reset();
        return R::createError("Connection error", utils::format("uart Asio({}): {}", error.message(), error.value()),
                              &INFO_NO_CONNECTION);
    }
    const auto speed = link->setBaudrate(baudrate);
    if (!speed.isOk()) {
        return R::createFromError(speed);
    }

    using boost::asio::serial_port_base;
    auto& asioPort = link->m_serialPort->asioPort();
    const auto setOption = [&](const auto& option) {
        asioPort.set_option(option, error);
        return !error;
    };
    // Sets 8 data bits, no parity, one stop bit and no flow control. The chain stops at the first
    // refused option, so error still holds the reason for that one.
    if (!setOption(serial_port_base::flow_control(serial_port_base::flow_control::none))
        || !setOption(serial_port_base::parity(serial_port_base::parity::none))
        || !setOption(serial_port_base::stop_bits(serial_port_base::stop_bits::one))
        || !setOption(serial_port_base::character_size(8))) {
        return R::createFromError(link->createBoostAsioError(SETTINGS_ACTION, error));
    }
    return link;
}

// Both tests are needed: the port object is gone after closeConnectionImpl, but still exists,
// closed, after the watchdog has fired.
bool DataLinkUart::isOpened() const {
    return m_serialPort && m_serialPort->isOpen();
}

std::uint64_t DataLinkUart::getMaxDataSize() const {
    return std::numeric_limits<std::uint64_t>::max();
}

core::ValueResult<core::Baudrate::Item> DataLinkUart::getBaudrate() const {
    using R = core::ValueResult<core::Baudrate::Item>;
    if (!isOpened()) {
        return R::createFromError(createNotOpenedError(SETTINGS_ACTION));
    }
    boost::asio::serial_port_base::baud_rate speed;
    boost::system::error_code error;
    m_serialPort->getOption(speed, error);
    if (error) {
        return R::createFromError(createBoostAsioError(SETTINGS_ACTION, error));
    }
    // Only an exact match counts: a port running at a speed that no item has is reported as an
    // error, not rounded to the nearest item.
    for (const auto item : core::Baudrate::ALL_ITEMS) {
        if (core::Baudrate::getBaudrateSpeed(item) == speed.value()) {
            return item;
        }
    }
    return R::createError("Invalid connection baudrate", utils::format("baudrate value: {}", speed.value()), nullptr);
}

core::VoidResult DataLinkUart::setBaudrate(core::Baudrate::Item baudrate) {
    if (!isOpened()) {
        return createNotOpenedError(SETTINGS_ACTION);
    }
    const std::uint32_t speed = core::Baudrate::getBaudrateSpeed(baudrate);
    // Speed 0 would hang up the line.
    if (speed == 0) {
        return core::VoidResult::createError("Invalid connection baudrate", utils::format("baudrate value: {}", speed),
                                             nullptr);
    }
    boost::system::error_code error;
    m_serialPort->asioPort().set_option(boost::asio::serial_port_base::baud_rate(speed), error);
    if (error) {
        return createBoostAsioError(SETTINGS_ACTION, error);
    }
    return core::VoidResult::createOk();
}

bool DataLinkUart::isConnectionLostIndicator(const boost::system::error_code& error) const {
    // End of file is tested first because Asio reports it in a category of its own, which the next
    // test would reject.
    if (error == boost::asio::error::eof) {
        return true;
    }
    // Errno values mean something only in the system category. Asio's already_open, for example,
    // also has the value 1, which is EPERM on Linux.
    if (error.category() != boost::system::system_category()) {
        return false;
    }
    const int value = error.value();
    return value == EPERM || value == EIO || value == ENXIO;
}

// Gives the deadline time to cancel the transfer first: 100 ms doubles to 200 and is raised to
// 500, while 400 ms gives 800.
std::chrono::milliseconds DataLinkUart::getWatchdogTimeout(std::chrono::milliseconds timeout) {
    return std::max(2 * timeout, MIN_WATCHDOG_TIMEOUT);
}

void DataLinkUart::closeConnectionImpl() {
    if (!m_serialPort) {
        return;
    }
    // The stream goes first, while the port and context still exist. Resetting the pointer last
    // makes a second call a no-op and isOpened false.
    stopHandedOutStream();
    boost::system::error_code error;
    m_serialPort->close(error);
    if (error) {
        ZAST_LOG(logging::CORE_CONNECTION, severityLevel::WARNING, "Error on sereal port closing: {}", error.message());
    }
    getIoContext().stop();
    m_serialPort.reset();
}

core::ValueResult<std::shared_ptr<core::IStream>> DataLinkUart::createNewStream() {
#ifdef __APPLE__
    const auto [deviceName, inputFormat] = findVideoDeviceNameWithFormat(m_portInfo.serialNumber);
#else
    const auto [deviceName, inputFormat] = getVideoDeviceNameWithFormat();
#endif
    auto stream = UartStream::createStream(deviceName, inputFormat, m_streamSize, m_frameRate);
    if (!stream.isOk()) {
        return core::ValueResult<std::shared_ptr<core::IStream>>::createFromError(stream);
    }
    return std::shared_ptr<core::IStream>(stream.getValue());
}

VideoDeviceNameWithFormat DataLinkUart::getVideoDeviceNameWithFormat() const {
    return getVideoDeviceNameWithFormat(m_portInfo, listVideoInputSources);
}

// The lister is a parameter, so the choice depends only on the arguments. With serial number 123,
// /dev/ttyUSB0 yields the name of the first listed source whose description contains 123; without
// a match, or for a port such as COM3, the result is "video=ZAST 123" with dshow.
VideoDeviceNameWithFormat DataLinkUart::getVideoDeviceNameWithFormat(const SerialPortInfo& port,
                                                                      const VideoInputSourceLister& lister) {
    ZAST_LOG(logging::CORE_CONNECTION, severityLevel::FATAL, "{}", port.systemLocation);
    if (port.systemLocation.starts_with("/dev/tty")) {
        static const std::string V4L2 = "v4l2";
        for (const auto& source : lister(V4L2)) {
            if (source.description.find(port.serialNumber) != std::string::npos) {
                return {source.name, V4L2};
            }
        }
    }
    return {utils::format("video=ZAST {}", port.serialNumber), "dshow"};
}

// Starts the transfer through start, then blocks until its handler and both timer handlers have
// run. Returns true when the deadline expired; if that cancelled the transfer, error stays as the
// caller left it and moved holds the partial count. For example, a 10-byte read that has 4 bytes
// at its deadline returns true with moved at 4.
template <typename Buffer, typename Start>
bool DataLinkUart::transferAsync(std::chrono::nanoseconds timeout, const Buffer& buffer,
                                 boost::system::error_code& error, std::size_t& moved, Start start) {
    // A closed link fails with EBADF, which isConnectionLostIndicator does not count as a lost
    // device; moved is left untouched.
    if (!m_serialPort) {
        error = {EBADF, boost::system::system_category()};
        return false;
    }
    const auto milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(timeout);
    auto& ioContext = getIoContext();
    boost::asio::steady_timer deadline(ioContext);
    boost::asio::steady_timer watchdog(ioContext);
    bool timedOut = false;

    // The handlers capture locals by reference, which relies on run below not returning while one
    // of them is pending.
    start(m_serialPort->asioPort(), buffer, [&](const boost::system::error_code& completion, std::size_t count) {
        ZAST_LOG(logging::CORE_CONNECTION, severityLevel::DEBUG, "Call async handler");
        // Without cancelling both timers, run would keep waiting for them after the transfer is
        // done.
        deadline.cancel();
        watchdog.cancel();
        // Cancelled by a timer: no error, but the bytes moved until then count.
        if (completion != boost::asio::error::operation_aborted) {
            error = completion;
        }
        moved = count;
    });
    deadline.expires_after(milliseconds);
    deadline.async_wait([&](const boost::system::error_code& waited) {
        boost::system::error_code cancelled;
        m_serialPort->cancel(cancelled);
        if (cancelled) {
            ZAST_LOG(logging::CORE_CONNECTION, severityLevel::WARNING, "Error on sereal port cancellation: {}",
                     cancelled.message());
        }
        if (waited == boost::asio::error::operation_aborted) {
            return;
        }
        timedOut = true;
        ZAST_LOG(logging::CORE_CONNECTION, severityLevel::DEBUG, "Operation was timeouted");
    });
    watchdog.expires_after(getWatchdogTimeout(milliseconds));
    watchdog.async_wait([&](const boost::system::error_code& waited) {
        if (waited == boost::asio::error::operation_aborted) {
            return;
        }
        // The line hangs beyond its deadline: give it up for good.
        setConnectionLost();
        boost::system::error_code closed;
        m_serialPort->close(closed);
        if (closed) {
            ZAST_LOG(logging::CORE_CONNECTION, severityLevel::WARNING, "Error on sereal port closing: {}",
                     closed.message());
        }
        ZAST_LOG(logging::CORE_CONNECTION, severityLevel::DEBUG, "Close serial port");
    });
    // A context whose run has ended stays stopped; without restart the next run would return at
    // once with the transfer unfinished.
    ioContext.restart();
    ioContext.run();
    return timedOut;
}

bool DataLinkUart::readAsync(std::chrono::nanoseconds timeout, std::span<unsigned char> data,
                             boost::system::error_code& error, std::size_t& moved) {
    return transferAsync(timeout, boost::asio::buffer(data.data(), data.size()), error, moved,
                         [](auto& port, const auto& buffer, auto handler) {
                             // async_read completes only when the buffer is full or an error
                             // occurs, so a short read shows up as a timeout with a partial count.
                             boost::asio::async_read(port, buffer, std::move(handler));
                         });
}

bool DataLinkUart::writeAsync(std::chrono::nanoseconds timeout, std::span<const unsigned char> data,
                              boost::system::error_code& error, std::size_t& moved) {
    return transferAsync(timeout, boost::asio::buffer(data.data(), data.size()), error, moved,
                         [](auto& port, const auto& buffer, auto handler) {
                             boost::asio::async_write(port, buffer, std::move(handler));
                         });
}

} // namespace core::connection
