#pragma once

#include <iostream>
#include <sstream>
#include <string>
#include <vector>

// Redirects std::clog, where the console sink writes, for the life of the object.
class LogCapture {
public:
    LogCapture() : m_previous(std::clog.rdbuf(m_buffer.rdbuf())) {}
    ~LogCapture() { std::clog.rdbuf(m_previous); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // The lines written since the last call.
    std::vector<std::string> takeLines() {
        std::vector<std::string> lines;
        std::istringstream stream(m_buffer.str());
        for (std::string line; std::getline(stream, line);) {
            lines.push_back(line);
        }
        m_buffer.str({});
        return lines;
    }

private:
    std::ostringstream m_buffer;
    std::streambuf* m_previous;
};
