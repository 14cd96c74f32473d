#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/serial_port.hpp>
#include <boost/system/error_code.hpp>

#include <string>

namespace core::connection {

// The open serial port of one link, bound to the link's event loop; never shared.
class SerialPort {
public:
    explicit SerialPort(boost::asio::io_context& ioContext) : m_port(ioContext) {}

    SerialPort(const SerialPort&) = delete;
    SerialPort& operator=(const SerialPort&) = delete;

    // Raw mode, then exclusive use of the terminal; when that is refused the port is closed again.
    void open(const std::string& path, boost::system::error_code& error);
    // The TIOCEXCL request.
    void requestExclusiveAccess(boost::system::error_code& error);
    void close(boost::system::error_code& error);
    // EBADF without descriptor; otherwise cancels the pending operations.
    void cancel(boost::system::error_code& error);
    // True while a descriptor is held.
    bool isOpen() const { return m_port.is_open(); }
    boost::asio::serial_port& asioPort() { return m_port; }

    // Reads the descriptor's current line settings.
    template <typename Option>
    void getOption(Option& option, boost::system::error_code& error) const {
        m_port.get_option(option, error);
    }

private:
    boost::asio::serial_port m_port;
};

} // namespace core::connection
