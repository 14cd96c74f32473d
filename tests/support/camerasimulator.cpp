/*
 * Starts the Python camera simulator with its stdin and stdout on pipes and its stderr in an
 * in-memory file, then talks to it in lines: one JSON request out, one JSON reply back. The wait
 * for a line can also end with the process or at a deadline, and both become exceptions that carry
 * the simulator's own error output. The destructor and a failed constructor share stop(), which
 * fetches the transcript if a test failed, closes stdin, reaps the process and prints a report, in
 * that order. An m_pid of -1 means that no process is left to wait for.
 */
#include "support/camerasimulator.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace testsupport {

namespace {

constexpr std::chrono::milliseconds STOP_GRACE{1000};
// What of the transcript a failed test shows: its last entries, each with the start of its bytes.
constexpr std::size_t SHOWN_ENTRIES = 400;
constexpr std::size_t SHOWN_HEX = 48 * 3;  // bytes as "A0 80 ..."

std::runtime_error failure(const std::string& text) {
    return std::runtime_error("camera simulator: " + text);
}

std::runtime_error systemFailure(const std::string& what) {
    return failure(what + ": " + std::strerror(errno));
}

// Marks the descriptor as closed, so a second call does nothing and cannot close a number that has
// since been reused.
void closeFd(int& fd) {
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}

int failedTests() {
    return ::testing::UnitTest::GetInstance()->failed_test_count();
}

}  // namespace

CameraSimulator::CameraSimulator(const std::string& profile) : CameraSimulator(profile, {}) {}

CameraSimulator::CameraSimulator(const std::string& profile, const std::vector<std::string>& options)
    : m_profile(profile), m_started(std::chrono::steady_clock::now()), m_failedTestsAtStart(failedTests()) {
    m_stderr = ::memfd_create("camera_sim-stderr", MFD_CLOEXEC);
    if (m_stderr < 0) {
        throw systemFailure("memfd_create");
    }
    int toChild[2];
    int fromChild[2];
    // Close-on-exec matters here: a child that inherited the write end of its own stdin pipe would
    // never see that pipe end when stop() closes it. The dup2 copies made below do not carry the
    // flag.
    if (::pipe2(toChild, O_CLOEXEC) != 0) {
        closeFd(m_stderr);
        throw systemFailure("pipe");
    }
    if (::pipe2(fromChild, O_CLOEXEC) != 0) {
        ::close(toChild[0]);
        ::close(toChild[1]);
        closeFd(m_stderr);
        throw systemFailure("pipe");
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, toChild[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, fromChild[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, m_stderr, STDERR_FILENO);

    std::string python = ZAST_PYTHON_EXECUTABLE;
    std::string script = ZAST_CAMERA_SIM_SCRIPT;
    std::vector<std::string> arguments{python, script, profile};
    for (const auto& option : options) {
        arguments.insert(arguments.end(), {"--option", option});
    }
    std::vector<char*> argv;
    // argv points into these strings, so arguments must not grow or change from here until the
    // spawn.
    for (auto& argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    const int spawned = ::posix_spawn(&m_pid, python.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(toChild[0]);
    ::close(fromChild[1]);
    // The child's ends are closed in this process by now, so the child's exit shows up as an end
    // of file in readLine() and as EPIPE in command().
    m_stdin = toChild[1];
    m_stdout = fromChild[0];
    if (spawned != 0) {
        // A failed spawn may leave any value in m_pid, and reap() must not wait for it or kill it.
        // The error is in the return value, not in errno.
        m_pid = -1;
        stop();
        throw failure(python + " could not be started: " + std::strerror(spawned));
    }
    ::signal(SIGPIPE, SIG_IGN);  // a simulator that died must fail the test, not kill it

    try {
        m_slavePath = readLine("slave path");
    } catch (...) {
        // The destructor does not run when the constructor throws, so the process and the
        // descriptors are released here.
        stop();
        throw;
    }
}

CameraSimulator::~CameraSimulator() {
    stop();
}

void CameraSimulator::reap(std::chrono::milliseconds grace) {
    if (m_pid <= 0) {
        return;
    }
    int status = 0;
    pid_t done = 0;
    const auto deadline = std::chrono::steady_clock::now() + grace;
    // waitpid comes before the clock check, so a process that has already ended is found even with
    // no grace left.
    while ((done = ::waitpid(m_pid, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (done == 0) {
        ::kill(m_pid, SIGKILL);
        done = ::waitpid(m_pid, &status, 0);
    }
    // A process that had to be killed counts as ended with an error, as does one that waitpid
    // could not report.
    m_endedWithError = !(done == m_pid && WIFEXITED(status) && WEXITSTATUS(status) == 0);
    if (done == m_pid && WIFEXITED(status)) {
        m_exit = "exit status " + std::to_string(WEXITSTATUS(status));
    } else if (done == m_pid && WIFSIGNALED(status)) {
        m_exit = "killed by signal " + std::to_string(WTERMSIG(status));
    } else {
        m_exit = "not reaped";
    }
    // m_exit outlives the process number, so a later ended() can still name the status, and
    // nothing signals a number that the system may have given to another process.
    m_pid = -1;
}

void CameraSimulator::stop() {
    // A test that failed while it ran: the running test, or one of the tests it outlived.
    const bool failed = m_pid > 0 && (::testing::Test::HasFailure() || failedTests() > m_failedTestsAtStart);
    // Fetched while stdin is still open, as it takes one more command. If the simulator turns out
    // to be dead, failed keeps the value it had before ended() cleared m_pid.
    const std::string transcript = failed && m_stdin >= 0 ? transcriptText() : std::string();
    closeFd(m_stdin);  // the simulator ends at the end of its stdin
    reap(STOP_GRACE);
    closeFd(m_stdout);
    std::string report;
    if (failed) {
        report += "camera simulator " + m_profile + " on " + m_slavePath +
                  ", transcript (seconds since its start):\n" + transcript;
    }
    // An exception from ended() or from the timeout already carries the error output, so it is not
    // printed twice.
    if ((failed || m_endedWithError) && !m_errorOutputShown) {
        const std::string text = errorOutput();
        report += "camera simulator stderr (" + m_exit + "):" + (text.empty() ? std::string(" none") : "\n" + text);
        report += "\n";
    }
    if (!report.empty()) {
        std::cerr << report << std::flush;
    }
    closeFd(m_stderr);
}

std::string CameraSimulator::transcriptText() {
    nlohmann::json entries;
    // A failed command becomes text here, because its exception would otherwise leave the
    // destructor through stop().
    try {
        entries = call({{"cmd", "transcript"}});
    } catch (const std::exception& error) {
        return std::string("  none: ") + error.what() + "\n";
    }
    if (!entries.is_array()) {
        return "  unreadable: " + entries.dump() + "\n";
    }
    std::string text;
    std::size_t first = 0;
    if (entries.size() > SHOWN_ENTRIES) {
        first = entries.size() - SHOWN_ENTRIES;
        text += "  (" + std::to_string(first) + " earlier entries left out)\n";
    }
    const double start = std::chrono::duration<double>(m_started.time_since_epoch()).count();
    for (std::size_t i = first; i < entries.size(); ++i) {
        const auto& entry = entries[i];
        std::string hex = entry.value("hex", std::string());
        // Each byte but the last takes three characters: 50 bytes make 149, so the text is cut
        // after 48 bytes and the count shown is (149 + 1) / 3 = 50.
        if (hex.size() > SHOWN_HEX) {
            const std::size_t bytes = (hex.size() + 1) / 3;
            hex = hex.substr(0, SHOWN_HEX) + "... (" + std::to_string(bytes) + " bytes)";
        }
        char time[32];
        std::snprintf(time, sizeof time, "%9.3f", entry.value("time", 0.0) - start);
        text += std::string("  ") + time + " " + entry.value("kind", std::string("?")) + " " + hex + "\n";
    }
    if (entries.empty()) {
        text += "  empty\n";
    }
    return text;
}

std::string CameraSimulator::errorOutput() const {
    std::string text;
    if (m_stderr < 0) {
        return text;
    }
    char chunk[4096];
    ssize_t n = 0;
    // pread leaves the file offset alone, which the child shares through its stderr, so reading
    // while it still runs does not move the place of its next write. The length of the text is the
    // next offset, hence the trimming waits until after the loop.
    while ((n = ::pread(m_stderr, chunk, sizeof chunk, static_cast<off_t>(text.size()))) > 0) {
        text.append(chunk, static_cast<std::size_t>(n));
    }
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) {
        text.pop_back();
    }
    return text;
}

std::runtime_error CameraSimulator::ended(const std::string& what) {
    reap(HANG_GUARD);  // it closed its end, so it is on its way out
    const std::string text = errorOutput();
    m_errorOutputShown = true;
    return failure("ended before its " + what + " (" + m_exit + ")" +
                   (text.empty() ? ", no error output" : ": " + text));
}

std::string CameraSimulator::readLine(const std::string& what) {
    const auto deadline = std::chrono::steady_clock::now() + HANG_GUARD;
    std::size_t end;
    // One read may bring more than a line, and what follows the newline stays in m_buffer for the
    // next call. A last piece without a newline is not returned, as the end of file leads to
    // ended().
    while ((end = m_buffer.find('\n')) == std::string::npos) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            const std::string text = errorOutput();
            m_errorOutputShown = true;
            throw failure("no " + what + " within " + std::to_string(HANG_GUARD.count()) + " s, still running" +
                          (text.empty() ? "" : "; its error output: " + text));
        }
        pollfd fd{m_stdout, POLLIN, 0};
        const int ready = ::poll(&fd, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready < 0) {
            throw systemFailure("waiting for its " + what);
        }
        if (ready == 0) {
            continue;
        }
        char chunk[4096];
        const ssize_t n = ::read(m_stdout, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            throw systemFailure("reading its " + what);
        }
        if (n == 0) {
            throw ended(what);
        }
        m_buffer.append(chunk, static_cast<std::size_t>(n));
    }
    std::string line = m_buffer.substr(0, end);
    m_buffer.erase(0, end + 1);
    return line;
}

nlohmann::json CameraSimulator::command(const nlohmann::json& request) {
    if (m_stdin < 0) {
        throw failure("not running");
    }
    const std::string what = "reply to " + request.dump();
    // dump() without an indent writes no line break and escapes those inside strings, so the
    // newline added here is the only one and ends the request.
    const std::string line = request.dump() + "\n";
    std::size_t written = 0;
    while (written < line.size()) {
        const ssize_t n = ::write(m_stdin, line.data() + written, line.size() - written);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // This arrives as an error code and not as a deadly signal because the constructor ignores
        // SIGPIPE.
        if (n < 0 && errno == EPIPE) {
            throw ended(what);
        }
        if (n < 0) {
            throw systemFailure("sending " + request.dump());
        }
        written += static_cast<std::size_t>(n);
    }
    const std::string reply = readLine(what);
    try {
        return nlohmann::json::parse(reply);
    } catch (const nlohmann::json::exception&) {
        throw failure("unreadable reply: " + reply);
    }
}

nlohmann::json CameraSimulator::call(const nlohmann::json& request) {
    nlohmann::json reply = command(request);
    if (!reply.value("ok", false)) {
        throw failure(request.dump() + " refused: " + reply.value("error", std::string("no error text")));
    }
    return reply["result"];
}

}  // namespace testsupport
