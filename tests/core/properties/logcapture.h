#pragma once

#include "support/lockwaitlines.h"

#include <iostream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

// Redirects std::clog, where the console sink writes, for the life of the object.
class LogCapture {
public:
    LogCapture() : m_previous(std::clog.rdbuf(m_buffer.rdbuf())) {}
    ~LogCapture() { std::clog.rdbuf(m_previous); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // The lines written since the last call; the hub's lines about lock waits only when kept.
    std::vector<std::string> takeLines() {
        std::vector<std::string> lines;
        std::istringstream stream(m_buffer.str());
        for (std::string line; std::getline(stream, line);) {
            if (keepLockWaits || !testsupport::isLockWaitLine(line)) {
                lines.push_back(line);
            }
        }
        m_buffer.str({});
        return lines;
    }

    // The lines of one channel written since the last call, from the severity on: "WARNING] text".
    std::vector<std::string> takeChannelLines(std::string_view channel) {
        const std::string marker = "][" + std::string(channel) + "][";
        std::vector<std::string> lines;
        for (const auto& line : takeLines()) {
            const auto at = line.find(marker);
            if (at != std::string::npos) {
                lines.push_back(line.substr(at + marker.size()));
            }
        }
        return lines;
    }

    // For the tests of those lines.
    bool keepLockWaits = false;

private:
    std::ostringstream m_buffer;
    std::streambuf* m_previous;
};
