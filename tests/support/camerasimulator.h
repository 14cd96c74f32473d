#pragma once

#include <chrono>
#include <string>
#include <vector>

#include <sys/types.h>

#include <nlohmann/json.hpp>

namespace testsupport {

// The camera simulator (tests/sim/camera_sim.py) as a child process. Construction starts it and
// waits for its slave path; failures throw std::runtime_error with a message that says what went
// wrong. Destruction closes its stdin and kills it when it has not ended after a short grace. When a
// test failed while it ran, its transcript (requests, skipped and dropped input, bytes sent, with
// their times) and what it wrote to stderr then go to this program's stderr, as does the error
// output of a simulator that ended with an error.
//
// Waits for its output last until the line comes or the process ends, however slow the machine: a
// simulator that ended fails at once, with its exit status and error output in the message.
class CameraSimulator {
public:
    // Only against a simulator that hangs; not below ctest's per-test timeout (cmake/helpers.cmake).
    static constexpr std::chrono::seconds HANG_GUARD{300};

    explicit CameraSimulator(const std::string& profile = "generic");
    // With the profile's start-up options (camera_sim.py --option NAME).
    CameraSimulator(const std::string& profile, const std::vector<std::string>& options);
    ~CameraSimulator();

    CameraSimulator(const CameraSimulator&) = delete;
    CameraSimulator& operator=(const CameraSimulator&) = delete;

    // The pseudo-terminal a host opens as its serial port.
    const std::string& slavePath() const { return m_slavePath; }

    // Sends one control command, for example {{"cmd", "set_status"}, {"value", 8}}, and returns
    // the reply object ({"ok": true, "result": ...} or {"ok": false, "error": ...}).
    nlohmann::json command(const nlohmann::json& request);

    // Like command(), but returns the result and throws with the simulator's error text on a refusal.
    nlohmann::json call(const nlohmann::json& request);

private:
    std::string readLine(const std::string& what);
    // The failure for a simulator that ended (or stopped writing) before the thing waited for.
    std::runtime_error ended(const std::string& what);
    std::string errorOutput() const;
    // The transcript as lines, oldest first, or why it could not be had.
    std::string transcriptText();
    // Waits up to the grace for the process to end, then kills it; records how it ended.
    void reap(std::chrono::milliseconds grace);
    void stop();

    pid_t m_pid = -1;
    int m_stdin = -1;
    int m_stdout = -1;
    int m_stderr = -1;  // an anonymous file, so that a chatty simulator never blocks on a full pipe
    std::string m_exit;  // how the process ended, once reaped
    bool m_endedWithError = false;
    std::string m_profile;
    std::chrono::steady_clock::time_point m_started;  // the transcript's clock, the system's monotonic one
    int m_failedTestsAtStart = 0;
    bool m_errorOutputShown = false;
    std::string m_buffer;
    std::string m_slavePath;
};

}  // namespace testsupport
