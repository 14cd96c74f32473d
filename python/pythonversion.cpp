/*
 * Compares two version texts by prefix and returns an error message only when they do not fit.
 */
#include "pythonversion.h"

#include <cctype>

namespace python {

std::optional<std::string> checkInterpreterVersion(const std::string& compiledFor, const std::string& interpreter) {
    const bool prefixMatches = interpreter.compare(0, compiledFor.size(), compiledFor) == 0;
    // Keeps "3.1" from accepting "3.10.4": the prefix matches, but the next character is the digit
    // 0. "3.1.4" passes, as does a bare "3.1".
    const bool nextIsDigit = interpreter.size() > compiledFor.size()
        && std::isdigit(static_cast<unsigned char>(interpreter[compiledFor.size()])) != 0;
    if (prefixMatches && !nextIsDigit) {
        return std::nullopt;
    }
    return "Python version mismatch: module was compiled for Python " + compiledFor
        + ", but the interpreter version is incompatible: " + interpreter + ".";
}

} // namespace python
