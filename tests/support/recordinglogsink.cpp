/*
 * Turns log records into text lines and keeps them for tests to read, take, count or wait for.
 * Backend formats a record in the thread that feeds it, then appends the line to a Record that it
 * shares with RecordingLogSink's Impl. The Record's mutex guards the lines and its condition
 * variable wakes waitFor. The constructor silences std::clog before it adds the sink to the
 * logging core, and the destructor removes the sink again.
 */
#include "support/recordinglogsink.h"

#include "properties/logging.h"
#include "support/lockwaitlines.h"
#include "support/threadgate.h"

#include <boost/log/attributes/value_extraction.hpp>
#include <boost/log/core.hpp>
#include <boost/log/sinks/basic_sink_backend.hpp>
#include <boost/log/sinks/sync_frontend.hpp>
#include <boost/smart_ptr/make_shared_object.hpp>

#include <algorithm>
#include <condition_variable>
#include <iostream>
#include <mutex>
#include <sstream>
#include <streambuf>
#include <string_view>
#include <utility>

namespace testsupport {

namespace {

class NullBuffer final : public std::streambuf {
protected:
    // The buffer has no put area, so written characters end up here; returning the character
    // reports success and the stream does not go bad.
    int overflow(int character) override { return character; }
};

// Until the program ends; the console's own buffer is put back before the standard streams are flushed.
void silenceConsole() {
    struct Silenced {
        NullBuffer buffer;
        // Members are initialised in declaration order, so the buffer exists before std::clog
        // points at it.
        std::streambuf* previous = std::clog.rdbuf(&buffer);
        ~Silenced() { std::clog.rdbuf(previous); }
    };
    // The local static makes the swap happen once, on the first call, even if several threads
    // arrive together.
    static Silenced silenced;
}

struct Record {
    mutable std::mutex mutex;
    mutable std::condition_variable added;
    std::vector<std::string> lines;
};

// With concurrent_feeding the frontend does not serialise calls to consume, so the Record's own
// mutex has to protect the lines.
class Backend final : public boost::log::sinks::basic_sink_backend<boost::log::sinks::concurrent_feeding> {
public:
    explicit Backend(std::shared_ptr<Record> record) : m_record(std::move(record)) {}

    void consume(const boost::log::record_view& view) {
        const auto channel = boost::log::extract<std::string_view>("Channel", view);
        const auto severity = boost::log::extract<logging::severityLevel>("Severity", view);
        const auto message = boost::log::extract<std::string>("Message", view);
        std::ostringstream line;
        // A missing attribute leaves its place empty: without channel and severity the line reads
        // "[][] text".
        line << "[" << (channel ? *channel : std::string_view()) << "][";
        if (severity) {
            line << *severity;
        }
        line << "] " << (message ? *message : std::string());
        if (isLockWaitLine(line.str())) {
            return;
        }
        const std::lock_guard lock(m_record->mutex);
        m_record->lines.push_back(line.str());
        m_record->added.notify_all();
    }

private:
    std::shared_ptr<Record> m_record;
};

using Sink = boost::log::sinks::synchronous_sink<Backend>;

} // namespace

struct RecordingLogSink::Impl {
    std::shared_ptr<Record> record = std::make_shared<Record>();
    boost::shared_ptr<Sink> sink;
};

RecordingLogSink::RecordingLogSink() : m_impl(std::make_unique<Impl>()) {
    silenceConsole();
    m_impl->sink = boost::make_shared<Sink>(boost::make_shared<Backend>(m_impl->record));
    boost::log::core::get()->add_sink(m_impl->sink);
}

RecordingLogSink::~RecordingLogSink() {
    boost::log::core::get()->remove_sink(m_impl->sink);
}

std::vector<std::string> RecordingLogSink::lines() const {
    const std::lock_guard lock(m_impl->record->mutex);
    return m_impl->record->lines;
}

std::vector<std::string> RecordingLogSink::takeLines() {
    const std::lock_guard lock(m_impl->record->mutex);
    return std::exchange(m_impl->record->lines, {});
}

std::size_t RecordingLogSink::count(const std::string& line) const {
    const std::lock_guard lock(m_impl->record->mutex);
    const auto& lines = m_impl->record->lines;
    return static_cast<std::size_t>(std::count(lines.begin(), lines.end(), line));
}

bool RecordingLogSink::waitFor(const std::string& line, std::size_t times) const {
    auto& record = *m_impl->record;
    std::unique_lock lock(record.mutex);
    // The predicate runs under the lock and before the first sleep, so a line that is already
    // there returns at once; the wait releases the lock so that consume can append.
    return record.added.wait_for(lock, HANG_GUARD, [&] {
        return static_cast<std::size_t>(std::count(record.lines.begin(), record.lines.end(), line)) >= times;
    });
}

} // namespace testsupport
