#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace testsupport {

// Records every log record that passes the logging filter as "[CHANNEL][SEVERITY] text", from any thread, and
// lets a test wait for a line; the hub's lines about lock waits are left out (support/lockwaitlines.h). It is
// part of the logging core for its life. The first one made silences the console sink for the rest of the
// program, so that worker threads never race a redirection of std::clog.
class RecordingLogSink {
public:
    RecordingLogSink();
    ~RecordingLogSink();
    RecordingLogSink(const RecordingLogSink&) = delete;
    RecordingLogSink& operator=(const RecordingLogSink&) = delete;

    std::vector<std::string> lines() const;
    // The lines recorded since the last call.
    std::vector<std::string> takeLines();
    std::size_t count(const std::string& line) const;
    // Until the line has been recorded that many times since the last take; false after the guard time.
    bool waitFor(const std::string& line, std::size_t times = 1) const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace testsupport
