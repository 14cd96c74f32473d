/*
 * Sets up Boost.Log for two channels with a severity threshold each and writes the records to
 * std::clog. The thresholds live in a ChannelFilters object, either the caller's or a built-in
 * default. Changing one runs the registered callbacks, among them applyFilters() once
 * initLogging() has added it, which builds a new filter from the current thresholds and installs
 * it in the Boost core.
 */
#include "properties/logging.h"

#include <boost/core/null_deleter.hpp>
#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <boost/log/attributes/value_extraction.hpp>
#include <boost/log/core.hpp>
#include <boost/log/expressions.hpp>
#include <boost/log/expressions/formatters/date_time.hpp>
#include <boost/log/sinks/sync_frontend.hpp>
#include <boost/log/sinks/text_ostream_backend.hpp>
#include <boost/log/support/date_time.hpp>
#include <boost/log/utility/setup/common_attributes.hpp>

#include <algorithm>
#include <iostream>
#include <memory>
#include <mutex>

namespace logging {

namespace {

// Built on the first call, so it is also usable from static initialisers of other units.
ChannelFilters& defaultChannelFilters() {
    static ChannelFilters filters;
    return filters;
}

// Falls back to the default object while initLogging() has not yet set the pointer, so levels can
// be read and changed before that.
ChannelFilters& activeChannelFilters() {
    return channelFilters != nullptr ? *channelFilters : defaultChannelFilters();
}

std::mutex& initMutex() {
    static std::mutex mutex;
    return mutex;
}

void addConsoleSink() {
    namespace expr = boost::log::expressions;
    using Backend = boost::log::sinks::text_ostream_backend;
    auto backend = boost::make_shared<Backend>();
    // The null deleter keeps the shared pointer from destroying std::clog, which the sink does not
    // own.
    backend->add_stream(boost::shared_ptr<std::ostream>(&std::clog, boost::null_deleter()));
    // Flushes after each record, so the last ones are not left in a buffer if the process ends
    // abruptly.
    backend->auto_flush(true);
    auto sink = boost::make_shared<boost::log::sinks::synchronous_sink<Backend>>(backend);
    sink->set_formatter(expr::stream
                        << "[" << expr::format_date_time<boost::posix_time::ptime>("TimeStamp", "%d:%m:%Y-%H:%M:%S:%f")
                        << "][" << expr::attr<std::string_view>("Channel") << "]["
                        << expr::attr<severityLevel>("Severity") << "] " << expr::smessage);
    boost::log::core::get()->add_sink(sink);
}

} // namespace

std::ostream& operator<<(std::ostream& stream, severityLevel level) {
    switch (level) {
    case severityLevel::DEBUG:
        return stream << "DEBUG";
    case severityLevel::INFO:
        return stream << "INFO";
    case severityLevel::WARNING:
        return stream << "WARNING";
    case severityLevel::CRITICAL:
        return stream << "CRITICAL";
    case severityLevel::FATAL:
        return stream << "FATAL";
    }
    // Reached only by a value outside the enumerators, for instance one cast from a number.
    return stream << "UNKNOWN";
}

severityLevel ChannelFilters::operator[](std::string_view channel) const {
    if (channel == CORE_CONNECTION_CHANNEL_NAME) {
        return m_connectionLevel.load();
    }
    if (channel == CORE_PROPERTIES_CHANNEL_NAME) {
        return m_propertiesLevel.load();
    }
    return SEVERITY_NONE;
}

// The level is stored before the callbacks run, because applyFilters() reads it back. An unknown
// channel changes no level, but the callbacks still run.
void ChannelFilters::set(std::string_view channel, severityLevel level) {
    if (channel == CORE_CONNECTION_CHANNEL_NAME) {
        m_connectionLevel.store(level);
    } else if (channel == CORE_PROPERTIES_CHANNEL_NAME) {
        m_propertiesLevel.store(level);
    }
    notifyCallbacks();
}

void ChannelFilters::notifyCallbacks() {
    for (const auto callback : m_callbacks) {
        callback();
    }
}

// Does not look for duplicates; initLogging() does so itself before adding applyFilters().
void ChannelFilters::addCallback(Callback callback) {
    m_callbacks.push_back(callback);
}

// Properties channel first, then connection channel.
ChannelLogger CORE_PROPERTIES(boost::log::keywords::channel = CORE_PROPERTIES_CHANNEL_NAME);
ChannelLogger CORE_CONNECTION(boost::log::keywords::channel = CORE_CONNECTION_CHANNEL_NAME);

ChannelFilters* channelFilters = nullptr;

// Only the pointer is kept, so a filters object passed in must outlive its use for logging. A
// later call may switch to another object, and null selects the default one.
void initLogging(ChannelFilters* filters) {
    std::lock_guard guard(initMutex());
    ChannelFilters* active = filters != nullptr ? filters : &defaultChannelFilters();
    channelFilters = active;

    // Attributes and sink once per process, so a second call writes no record twice.
    static bool sinkInstalled = false;
    if (!sinkInstalled) {
        boost::log::add_common_attributes();
        addConsoleSink();
        sinkInstalled = true;
    }
    auto& callbacks = active->m_callbacks;
    // Searched per object: a second call with the same filters adds nothing, while a new object
    // gets its own registration.
    if (std::find(callbacks.begin(), callbacks.end(), &applyFilters) == callbacks.end()) {
        active->addCallback(&applyFilters);
    }
    // Registering the callback does not run it, so the current levels are applied here once.
    applyFilters();
}

// The lambda holds copies of both levels, so filtering a record does not touch the ChannelFilters
// object. A changed level therefore takes effect only when this runs again and replaces the
// filter.
void applyFilters() {
    const ChannelFilters& filters = activeChannelFilters();
    const severityLevel connectionLevel = filters[CORE_CONNECTION_CHANNEL_NAME];
    const severityLevel propertiesLevel = filters[CORE_PROPERTIES_CHANNEL_NAME];
    const auto filter = [connectionLevel, propertiesLevel](const boost::log::attribute_value_set& values) {
        const auto channel = boost::log::extract<std::string_view>("Channel", values);
        const auto severity = boost::log::extract<severityLevel>("Severity", values);
        // Extraction also fails when an attribute is stored under another type, so records from
        // loggers that lack a matching channel or severity are dropped.
        if (!channel || !severity) {
            return false;
        }
        if (*channel == CORE_CONNECTION_CHANNEL_NAME) {
            // The threshold itself passes: at level WARNING, a WARNING record is written.
            return *severity >= connectionLevel;
        }
        if (*channel == CORE_PROPERTIES_CHANNEL_NAME) {
            return *severity >= propertiesLevel;
        }
        return false;
    };
    boost::log::core::get()->set_filter(filter);
}

core::VoidResult setChannelFilter(const std::string& channel, severityLevel level) {
    activeChannelFilters().set(channel, level);
    return core::VoidResult::createOk();
}

// Disabling raises the threshold to FATAL, so FATAL records still pass. Enabling sets DEBUG and
// does not bring back a level chosen earlier.
core::VoidResult setChannelEnabled(const std::string& channel, bool enabled) {
    activeChannelFilters().set(channel, enabled ? severityLevel::DEBUG : severityLevel::FATAL);
    return core::VoidResult::createOk();
}

severityLevel getLoggingLevel(const std::string& channel) {
    return activeChannelFilters()[channel];
}

std::vector<severityLevel> getSeverityLevels() {
    return {severityLevel::DEBUG, severityLevel::INFO, severityLevel::WARNING, severityLevel::CRITICAL,
            severityLevel::FATAL};
}

} // namespace logging
