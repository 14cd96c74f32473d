#pragma once

#include "properties/result.h"
#include "properties/utils.h"

#include <boost/log/sources/record_ostream.hpp>
#include <boost/log/sources/severity_channel_logger.hpp>

#include <atomic>
#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace logging {

enum class severityLevel : std::uint8_t { DEBUG = 0, INFO = 1, WARNING = 2, CRITICAL = 3, FATAL = 4 };

// A channel minimum that lets no record through.
inline constexpr severityLevel SEVERITY_NONE = static_cast<severityLevel>(5);

// The name of the level, "UNKNOWN" for values beyond FATAL.
std::ostream& operator<<(std::ostream& stream, severityLevel level);

inline constexpr std::string_view CORE_CONNECTION_CHANNEL_NAME = "CORE_CONNECTION";
inline constexpr std::string_view CORE_PROPERTIES_CHANNEL_NAME = "CORE_PROPERTIES";

// Minimum severity of each channel, shared with the plug-in libraries.
class ChannelFilters {
public:
    using Callback = void (*)();

    ChannelFilters() = default;
    ChannelFilters(const ChannelFilters&) = delete;
    ChannelFilters& operator=(const ChannelFilters&) = delete;

    // 5 for a name other than the two channel names (compared exactly).
    severityLevel operator[](std::string_view channel) const;
    // Stores the level for a known channel, then calls every callback, for any name.
    void set(std::string_view channel, severityLevel level);
    void notifyCallbacks();
    void addCallback(Callback callback);

private:
    friend void initLogging(ChannelFilters* filters);

    std::atomic<severityLevel> m_connectionLevel{SEVERITY_NONE};
    std::atomic<severityLevel> m_propertiesLevel{SEVERITY_NONE};
    std::vector<Callback> m_callbacks;
};

using ChannelLogger = boost::log::sources::severity_channel_logger_mt<severityLevel, std::string_view>;

extern ChannelLogger CORE_PROPERTIES;
extern ChannelLogger CORE_CONNECTION;

// The active filters; null until initLogging runs.
extern ChannelFilters* channelFilters;

// Makes the given filters (the built-in default for null) the active ones and installs the console sink.
void initLogging(ChannelFilters* filters);
// Installs the filter built from the active object's levels at this moment.
void applyFilters();

// These work on the built-in default object while no object is active.
core::VoidResult setChannelFilter(const std::string& channel, severityLevel level);
// Enabled stores DEBUG, disabled stores FATAL.
core::VoidResult setChannelEnabled(const std::string& channel, bool enabled);
severityLevel getLoggingLevel(const std::string& channel);

std::vector<severityLevel> getSeverityLevels();

} // namespace logging

// Writes one record; the text is built only for a record that passes the filter.
#define ZAST_LOG(logger, level, ...) BOOST_LOG_SEV(logger, level) << ::utils::format(__VA_ARGS__)
