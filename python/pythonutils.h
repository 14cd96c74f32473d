#pragma once

#include "connection/connectionrecords.h"

#include <string>
#include <vector>

namespace python::pythonUtils {

// The record of the listed port whose port name or system location is the name; for a name the
// platform does not list (a full device path, a pseudo-terminal), a record with the name as system
// location, the name without a leading "/dev/" as port name and no serial number or ids.
core::connection::SerialPortInfo fromString(const std::string& name);

// The platform's serial ports, known USB serial bridges first (the first family's port order).
std::vector<core::connection::SerialPortInfo> availablePorts();

} // namespace python::pythonUtils
