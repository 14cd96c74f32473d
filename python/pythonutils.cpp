/*
 * Turns Qt's view of the serial ports into the connection layer's records, either for one port
 * found by name or for the whole list. Both paths share one conversion, and the lookup falls back
 * to a record made from the name alone.
 */
#include "python/pythonutils.h"

#include "devices/propertieskor640.h"

#include <QList>
#include <QSerialPortInfo>
#include <QString>

#include <string_view>

namespace python::pythonUtils {

namespace {

core::connection::SerialPortInfo convertSerialPortInfo(const QSerialPortInfo& port) {
    // Qt reports a missing vendor or product id as 0, so 0 here can mean unknown.
    return core::connection::SerialPortInfo{port.systemLocation().toStdString(), port.portName().toStdString(),
                                            port.serialNumber().toStdString(), port.vendorIdentifier(),
                                            port.productIdentifier()};
}

} // namespace

core::connection::SerialPortInfo fromString(const std::string& name) {
    const auto wanted = QString::fromStdString(name);
    for (const auto& port : QSerialPortInfo::availablePorts()) {
        if (port.portName() == wanted || port.systemLocation() == wanted) {
            return convertSerialPortInfo(port);
        }
    }
    constexpr std::string_view DEVICE_FOLDER = "/dev/";
    core::connection::SerialPortInfo info;
    info.systemLocation = name;
    // "/dev/ttyUSB0" gives the port name "ttyUSB0"; a name without the prefix, such as "COM3", is
    // kept whole.
    info.portName = std::string_view(name).starts_with(DEVICE_FOLDER) ? name.substr(DEVICE_FOLDER.size()) : name;
    return info;
}

std::vector<core::connection::SerialPortInfo> availablePorts() {
    std::vector<core::connection::SerialPortInfo> ports;
    for (const auto& port : QSerialPortInfo::availablePorts()) {
        ports.push_back(convertSerialPortInfo(port));
    }
    // Sorted after the conversion, because sortUarts orders the converted records in place.
    core::PropertiesKor640::sortUarts(ports);
    return ports;
}

} // namespace python::pythonUtils
