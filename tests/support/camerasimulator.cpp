#include "support/camerasimulator.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace testsupport {

namespace {

constexpr std::chrono::milliseconds STOP_GRACE{1000};

std::runtime_error failure(const std::string& text) {
    return std::runtime_error("camera simulator: " + text);
}

std::runtime_error systemFailure(const std::string& what) {
    return failure(what + ": " + std::strerror(errno));
}

void closeFd(int& fd) {
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}

}  // namespace

CameraSimulator::CameraSimulator(const std::string& profile) : CameraSimulator(profile, {}) {}

CameraSimulator::CameraSimulator(const std::string& profile, const std::vector<std::string>& options) {
    int toChild[2];
    int fromChild[2];
    if (::pipe2(toChild, O_CLOEXEC) != 0) {
        throw systemFailure("pipe");
    }
    if (::pipe2(fromChild, O_CLOEXEC) != 0) {
        ::close(toChild[0]);
        ::close(toChild[1]);
        throw systemFailure("pipe");
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, toChild[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, fromChild[1], STDOUT_FILENO);

    std::string python = ZAST_PYTHON_EXECUTABLE;
    std::string script = ZAST_CAMERA_SIM_SCRIPT;
    std::vector<std::string> arguments{python, script, profile};
    for (const auto& option : options) {
        arguments.insert(arguments.end(), {"--option", option});
    }
    std::vector<char*> argv;
    for (auto& argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    const int spawned = ::posix_spawn(&m_pid, python.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(toChild[0]);
    ::close(fromChild[1]);
    m_stdin = toChild[1];
    m_stdout = fromChild[0];
    if (spawned != 0) {
        m_pid = -1;
        stop();
        throw failure(python + " could not be started: " + std::strerror(spawned));
    }
    ::signal(SIGPIPE, SIG_IGN);  // a simulator that died must fail the test, not kill it

    try {
        m_slavePath = readLine(START_TIMEOUT, "slave path");
    } catch (...) {
        stop();
        throw;
    }
}

CameraSimulator::~CameraSimulator() {
    stop();
}

void CameraSimulator::stop() {
    closeFd(m_stdin);  // the simulator ends at the end of its stdin
    if (m_pid > 0) {
        const auto deadline = std::chrono::steady_clock::now() + STOP_GRACE;
        int status = 0;
        pid_t ended = 0;
        while ((ended = ::waitpid(m_pid, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (ended == 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, &status, 0);
        }
        m_pid = -1;
    }
    closeFd(m_stdout);
}

std::string CameraSimulator::readLine(std::chrono::milliseconds timeout, const std::string& what) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::size_t end;
    while ((end = m_buffer.find('\n')) == std::string::npos) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd fd{m_stdout, POLLIN, 0};
        const int ready = left.count() > 0 ? ::poll(&fd, 1, static_cast<int>(left.count())) : 0;
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready < 0) {
            throw systemFailure("waiting for its " + what);
        }
        if (ready == 0) {
            throw failure("no " + what + " within " + std::to_string(timeout.count()) + " ms");
        }
        char chunk[4096];
        const ssize_t n = ::read(m_stdout, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            throw failure("ended before its " + what);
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
    const std::string line = request.dump() + "\n";
    std::size_t written = 0;
    while (written < line.size()) {
        const ssize_t n = ::write(m_stdin, line.data() + written, line.size() - written);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            throw systemFailure("sending " + request.dump());
        }
        written += static_cast<std::size_t>(n);
    }
    const std::string reply = readLine(REPLY_TIMEOUT, "reply to " + request.dump());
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
