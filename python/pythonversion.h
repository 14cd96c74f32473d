#pragma once

#include <optional>
#include <string>

struct PythonProjectInfo {
    static constexpr const char* version = "1.10.0-272";
};

namespace python {

// The import-time interpreter check: the interpreter's version text must start with the
// "major.minor" text the module was built for, and the next character must not be a digit.
// Gives the ImportError text on a mismatch.
std::optional<std::string> checkInterpreterVersion(const std::string& compiledFor, const std::string& interpreter);

} // namespace python
