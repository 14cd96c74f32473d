#pragma once

#include "devices/hungarian.h"
#include "devices/size.h"
#include "properties/progress.h"
#include "properties/result.h"

#include <compare>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace core {

// A sensor position, 0-based; ordered by row, then column.
struct PixelCoordinates {
    std::uint32_t row = 0;
    std::uint32_t column = 0;

    auto operator<=>(const PixelCoordinates&) const = default;

    // "[r:{}, c:{}]"
    std::string toString() const;
    // row * width + column, wrapping in 32 bits.
    std::uint32_t getPixelIndex(std::uint32_t width) const;
};

// Gives the next n bytes of a camera list.
using DeadPixelsByteSource = std::function<ValueResult<std::span<const std::uint8_t>>(std::uint64_t count)>;

// One dead pixel with its replacements, distinct and sorted.
class DeadPixel {
public:
    static constexpr std::uint64_t MAX_REPLACEMENTS = 2;

    explicit DeadPixel(const PixelCoordinates& coordinates);

    const PixelCoordinates& getCoordinates() const { return m_coordinates; }
    const std::vector<PixelCoordinates>& getReplacements() const { return m_replacements; }

    // False, with nothing changed, when two replacements are there or this one is.
    bool addReplacement(const PixelCoordinates& coordinates);
    bool removeReplacement(const PixelCoordinates& coordinates);
    void clearReplacements();

    // Appends the 4-byte entry of the dead-pixel list.
    void writeToMemoryData(std::vector<std::uint8_t>& data, const Size& resolution) const;

    // The dead-pixel list with its end entry.
    static std::vector<std::uint8_t> serializeDeadPixels(const std::vector<DeadPixel>& deadPixels,
                                                         const Size& resolution);
    static ValueResult<std::vector<DeadPixel>> deserializeDeadPixels(const DeadPixelsByteSource& source,
                                                                     const Size& resolution, ProgressTask progress);

    bool operator==(const DeadPixel&) const = default;

private:
    PixelCoordinates m_coordinates;
    std::vector<PixelCoordinates> m_replacements;
};

// One replacement pixel as the camera stores it, with the dead pixels it serves through slots A and B.
class ReplacementPixel {
public:
    static constexpr std::int32_t MAX_REPLACED_PIXELS = 2;

    explicit ReplacementPixel(const PixelCoordinates& coordinates);

    const PixelCoordinates& getCoordinates() const { return m_coordinates; }

    bool hasPixelIndexA() const { return m_pixelIndexA.has_value(); }
    // Only meaningful while the index is present.
    std::uint16_t getPixelIndexA() const { return m_pixelIndexA.value_or(0); }
    void setPixelIndexA(std::uint16_t index) { m_pixelIndexA = index; }
    void resetPixelIndexA() { m_pixelIndexA.reset(); }

    bool hasPixelIndexB() const { return m_pixelIndexB.has_value(); }
    std::uint16_t getPixelIndexB() const { return m_pixelIndexB.value_or(0); }
    void setPixelIndexB(std::uint16_t index) { m_pixelIndexB = index; }
    void resetPixelIndexB() { m_pixelIndexB.reset(); }

    // Appends the 8-byte record.
    void writeToMemoryData(std::vector<std::uint8_t>& data, const Size& resolution) const;

    // Moves indexes between slots so that no dead pixel is named twice in one slot; keeps every index
    // and the record order.
    static std::vector<ReplacementPixel> deadPixelsSlotDecollision(std::vector<ReplacementPixel> records);
    // The records after the slot pass, with the end record.
    static std::vector<std::uint8_t> serializeReplacements(const std::vector<ReplacementPixel>& records,
                                                           const Size& resolution);
    static ValueResult<std::vector<ReplacementPixel>> deserializeReplacements(const DeadPixelsByteSource& source,
                                                                              const Size& resolution,
                                                                              ProgressTask progress);

    bool operator==(const ReplacementPixel&) const = default;

private:
    PixelCoordinates m_coordinates;
    std::optional<std::uint16_t> m_pixelIndexA;
    std::optional<std::uint16_t> m_pixelIndexB;
};

// The dead-pixel map of a sensor: each dead pixel with its replacement coordinates.
class DeadPixels {
public:
    using DeadPixelToReplacementsMap = std::map<PixelCoordinates, std::vector<PixelCoordinates>>;

    static const std::string CSV_DELIMITER;
    static const std::vector<std::string> DEAD_PIXELS_HEADER;
    static const std::vector<std::string> DEAD_PIXELS_LYNRED_HEADER;
    static const std::vector<std::string> REPLACEMENTS_HEADER;
    // Dead pixels are numbered with 16 bits in the replacement records.
    static constexpr std::size_t MAX_DEAD_PIXELS = 65536;

    DeadPixels();
    // An empty map of another sensor's resolution.
    explicit DeadPixels(const Size& resolution);

    std::size_t getSize() const { return m_deadPixelToReplacements.size(); }
    const Size& getResolutionInPixels() const { return m_resolution; }
    const DeadPixelToReplacementsMap& getDeadPixelToReplacementsMap() const { return m_deadPixelToReplacements; }

    std::vector<DeadPixel> createDeadPixelsList() const;
    std::optional<DeadPixel> getDeadPixel(const PixelCoordinates& coordinates) const;
    bool containsDeadPixel(const PixelCoordinates& coordinates) const;

    bool erasePixel(const PixelCoordinates& coordinates);
    // Adds or replaces the pixel's entry and takes it out of other pixels' replacements; commits only a
    // map that passes the check.
    VoidResult insertPixel(const DeadPixel& pixel);
    // Gives every dead pixel the one replacement the assignment picks.
    void recomputeReplacements();

    // Checks the given map against this resolution and builds its replacement records.
    ValueResult<std::vector<ReplacementPixel>> createAndCheckReplacementsList(
        const DeadPixelToReplacementsMap& deadPixelToReplacements) const;

    std::vector<std::uint8_t> serializeDeadPixels() const;
    // Only for a map that passes the check.
    std::vector<std::uint8_t> serializeReplacements() const;

    // A 640 x 480 map from the two camera lists.
    static ValueResult<DeadPixels> createDeadPixels(const std::vector<DeadPixel>& deadPixels,
                                                    const std::vector<ReplacementPixel>& records);

    VoidResult exportPixelsToCSV(const std::string& filePath, bool withReplacements) const;
    VoidResult importPixelsFromCSV(const std::string& filePath, bool withReplacements);
    // Column first, then row, both 1-based texts; empty when either is no number, 0 or outside.
    std::optional<PixelCoordinates> getCoordinatesFromString(const std::string& columnText,
                                                             const std::string& rowText) const;

    bool operator==(const DeadPixels& other) const;

private:
    // Builds m_users for a map that passes the check; false, with nothing built, for one that does not.
    bool indexUsers();
    // The insert of a map not known to pass the check: the whole new map is checked.
    VoidResult insertCheckingWholeMap(const DeadPixel& pixel);

    Size m_resolution;
    DeadPixelToReplacementsMap m_deadPixelToReplacements;
    // Only while the map is known to pass the check: each replacement coordinate with the dead pixels that use
    // it, once per use, so that an insert checks and changes only what it touches. Kept by insertPixel and
    // erasePixel, dropped by every other change of the map.
    std::optional<DeadPixelToReplacementsMap> m_users;
};

// The replacement cost of a candidate at row offset dr and column offset dc from a dead pixel.
long deadPixelReplacementCost(int dr, int dc);

// hungarianDeadPixels with the dead-pixel cost.
std::vector<SimplePixel> hungarianDeadPixelsInstance(int height, int width, std::vector<SimplePixel> deadPixels);

} // namespace core
