#pragma once

#include <chrono>
#include <string>
#include <vector>

#include <sys/types.h>

#include <nlohmann/json.hpp>

namespace testsupport {

// The camera simulator (tests/sim/camera_sim.py) as a child process. Construction starts it and
// waits for its slave path; failures throw std::runtime_error with a message that says what went
// wrong. Destruction closes its stdin and kills it when it has not ended after a short grace.
class CameraSimulator {
public:
    static constexpr std::chrono::seconds START_TIMEOUT{5};
    static constexpr std::chrono::seconds REPLY_TIMEOUT{10};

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
    std::string readLine(std::chrono::milliseconds timeout, const std::string& what);
    void stop();

    pid_t m_pid = -1;
    int m_stdin = -1;
    int m_stdout = -1;
    std::string m_buffer;
    std::string m_slavePath;
};

}  // namespace testsupport
