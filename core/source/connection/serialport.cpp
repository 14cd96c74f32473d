/*
 * Opens a serial port and claims its terminal exclusively, reporting each failure through the
 * caller's error code instead of an exception.
 */
#include "connection/serialport.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>

namespace core::connection {

namespace {

boost::system::error_code lastSystemError() {
    // Reads errno, so call it straight after the failed system call, before another one overwrites
    // it.
    return {errno, boost::system::system_category()};
}

} // namespace

void SerialPort::open(const std::string& path, boost::system::error_code& error) {
    m_port.open(path, error);
    if (error) {
        return;
    }
    requestExclusiveAccess(error);
    if (error) {
        // A separate code keeps the close from overwriting the ioctl error that the caller must
        // see.
        boost::system::error_code ignored;
        m_port.close(ignored);
        return;
    }
    // Child processes must not keep the line.
    ::fcntl(m_port.native_handle(), F_SETFD, FD_CLOEXEC);
}

void SerialPort::requestExclusiveAccess(boost::system::error_code& error) {
    if (::ioctl(m_port.native_handle(), TIOCEXCL) != 0) {
        error = lastSystemError();
        return;
    }
    error.clear();
}

void SerialPort::close(boost::system::error_code& error) {
    m_port.close(error);
}

void SerialPort::cancel(boost::system::error_code& error) {
    if (!m_port.is_open()) {
        error = {EBADF, boost::system::system_category()};
        return;
    }
    m_port.cancel(error);
}

} // namespace core::connection
