#pragma once

#include <string_view>

namespace testsupport {

// A hub's line about a wait of more than 1 ms for its transaction or value lock. Whether one is written
// says how busy the machine is, not whether the code is right: log captures leave these lines out.
inline bool isLockWaitLine(std::string_view line) {
    return line.find("[CORE_PROPERTIES][") != std::string_view::npos &&
           (line.find("] lock adapters DELAY! - thread: ") != std::string_view::npos ||
            line.find("] transaction created - thread: ") != std::string_view::npos);
}

} // namespace testsupport
