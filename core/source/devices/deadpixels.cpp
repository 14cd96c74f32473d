/*
 * Keeps the map from dead pixels to the healthy pixels that replace them, checks it, and converts
 * it to and from camera memory records and CSV files. createAndCheckReplacementsList holds the
 * rules for the whole map and turns it into one record per replacement pixel, naming dead pixels
 * by their position in map order. The dead pixel list and the records therefore belong together
 * and must come from the same map. m_users is the reverse index from replacement to dead pixels;
 * it exists only while the map passes the check, and lets insertPixel test just what changes. Bulk
 * changes drop it.
 */
#include "devices/deadpixels.h"

#include "dizeze/textline.h"
#include "properties/logging.h"
#include "properties/utils.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <limits>
#include <set>
#include <string_view>

namespace core {

namespace {

const std::string INVALID_DATA = "Invalid dead pixels data!";
const std::string USER_CANCELLED = "User cancelled";
const std::string EXPORT_ERROR = "Error exporting dead pixels";
const std::string IMPORT_ERROR = "Error importing dead pixels";

// Numbers start at 1 so that 0 is free to end a list in memory. At width 640, row 1 and column 2
// give 1 * 640 + 2 + 1 = 643.
std::uint32_t pixelNumber(const PixelCoordinates& coordinates, const Size& resolution) {
    return coordinates.getPixelIndex(static_cast<std::uint32_t>(resolution.width)) + 1;
}

// Decodes a non-zero 1-based pixel number; false when its row is not below the height.
bool decodePixelNumber(std::uint32_t number, const Size& resolution, PixelCoordinates& decoded) {
    // A width of 0 or less is raised to 1 to keep the division defined; the return below still
    // refuses such a resolution.
    const auto width = static_cast<std::uint32_t>(std::max(resolution.width, 1));
    // The reverse of pixelNumber: at width 640, 643 gives row 642 / 640 = 1 and column 642 % 640 =
    // 2. The result is written even when the number is refused, because the callers print it in
    // their error text.
    decoded = PixelCoordinates{(number - 1) / width, (number - 1) % width};
    return resolution.width > 0 && static_cast<std::int64_t>(decoded.row) < resolution.height;
}

template <typename T>
ValueResult<T> invalidData(const std::string& detail) {
    return ValueResult<T>::createError(INVALID_DATA, detail);
}

// The rules of a valid map, one part at a time, in the order in which createAndCheckReplacementsList applies them.

bool isInside(const PixelCoordinates& coordinates, const Size& resolution) {
    // Coordinates are unsigned and the resolution is signed, so both are compared as signed 64-bit
    // values. A zero or negative width or height then contains no pixel.
    return static_cast<std::int64_t>(coordinates.column) < resolution.width
        && static_cast<std::int64_t>(coordinates.row) < resolution.height;
}

VoidResult checkDeadPixelCount(std::size_t count) {
    if (count > DeadPixels::MAX_DEAD_PIXELS) {
        return VoidResult::createError(
            "Invalid replacements!",
            utils::format("too many dead pixels: {} max allowed: {}", count, DeadPixels::MAX_DEAD_PIXELS));
    }
    return VoidResult::createOk();
}

// isDeadPixel tells the dead pixels of the map under check.
template <typename IsDeadPixel>
VoidResult checkEntry(const PixelCoordinates& coordinates, const std::vector<PixelCoordinates>& replacements,
                      const Size& resolution, const IsDeadPixel& isDeadPixel) {
    // The order of these tests decides which error is reported when an entry breaks several rules.
    // insertPixel and the check of the whole map share this function so that their messages agree.
    if (!isInside(coordinates, resolution)) {
        return VoidResult::createError("Invalid coordinates!", coordinates.toString());
    }
    // Equal neighbours count as sorted, so a repeated replacement passes here; it is counted once
    // per occurrence in the size limit and in the use count.
    if (std::is_sorted_until(replacements.begin(), replacements.end()) != replacements.end()) {
        return VoidResult::createError("Invalid replacement!", "replacements of dead pixels not sorted");
    }
    if (replacements.size() > DeadPixel::MAX_REPLACEMENTS) {
        return VoidResult::createError("Invalid replacements!",
                                       utils::format("too many replacements: {} max allowed: {}", replacements.size(),
                                                     DeadPixel::MAX_REPLACEMENTS));
    }
    for (const auto& replacement : replacements) {
        if (!isInside(replacement, resolution)) {
            return VoidResult::createError("Invalid coordinates!", replacement.toString());
        }
        // In both callers the entry's own pixel counts as dead, so a pixel cannot be its own
        // replacement either.
        if (isDeadPixel(replacement)) {
            return VoidResult::createError(
                "Invalid replacement!", utils::format("replacement cannot use dead pixel: {}", replacement.toString()));
        }
    }
    return VoidResult::createOk();
}

// The number of uses of one replacement coordinate.
VoidResult checkUseCount(std::size_t count) {
    if (count > static_cast<std::size_t>(ReplacementPixel::MAX_REPLACED_PIXELS)) {
        return VoidResult::createError("Invalid replacements!",
                                       utils::format("replacement for too many ded pixels: {} max allowed: {}", count,
                                                     ReplacementPixel::MAX_REPLACED_PIXELS));
    }
    return VoidResult::createOk();
}

// Takes out a single use per call, so callers call it once for each listed replacement, repeats
// included. Removing emptied lists keeps the index to coordinates that are really in use.
void removeUse(DeadPixels::DeadPixelToReplacementsMap& users, const PixelCoordinates& replacement,
               const PixelCoordinates& deadPixel) {
    const auto found = users.find(replacement);
    if (found == users.end()) {
        return;
    }
    auto& list = found->second;
    if (const auto use = std::find(list.begin(), list.end(), deadPixel); use != list.end()) {
        list.erase(use);
    }
    if (list.empty()) {
        users.erase(found);
    }
}

} // namespace

std::string PixelCoordinates::toString() const {
    return utils::format("[r:{}, c:{}]", row, column);
}

// Zero-based index in row-major order. The column must be below the width, or the result is the
// index of a pixel in a later row.
std::uint32_t PixelCoordinates::getPixelIndex(std::uint32_t width) const {
    return row * width + column;
}

// ---- DeadPixel

DeadPixel::DeadPixel(const PixelCoordinates& coordinates) : m_coordinates(coordinates) {}

// Refuses a coordinate beyond the limit or one already present, and reports that through the
// return value. Sorting after each addition keeps the order that checkEntry demands.
bool DeadPixel::addReplacement(const PixelCoordinates& coordinates) {
    if (m_replacements.size() >= MAX_REPLACEMENTS
        || std::find(m_replacements.begin(), m_replacements.end(), coordinates) != m_replacements.end()) {
        return false;
    }
    m_replacements.push_back(coordinates);
    std::sort(m_replacements.begin(), m_replacements.end());
    return true;
}

bool DeadPixel::removeReplacement(const PixelCoordinates& coordinates) {
    const auto found = std::find(m_replacements.begin(), m_replacements.end(), coordinates);
    if (found == m_replacements.end()) {
        return false;
    }
    m_replacements.erase(found);
    return true;
}

void DeadPixel::clearReplacements() {
    m_replacements.clear();
}

// Appends the pixel number as four bytes, lowest first: 643 is 0x283 and becomes 83 02 00 00.
void DeadPixel::writeToMemoryData(std::vector<std::uint8_t>& data, const Size& resolution) const {
    const std::uint32_t number = pixelNumber(m_coordinates, resolution);
    for (int shift = 0; shift < 32; shift += 8) {
        data.push_back(static_cast<std::uint8_t>(number >> shift));
    }
}

std::vector<std::uint8_t> DeadPixel::serializeDeadPixels(const std::vector<DeadPixel>& deadPixels,
                                                         const Size& resolution) {
    std::vector<std::uint8_t> data;
    data.reserve(4 * deadPixels.size() + 4);
    for (const auto& pixel : deadPixels) {
        pixel.writeToMemoryData(data, resolution);
    }
    // Four zero bytes end the list. They cannot be taken for an entry, because the number of a
    // pixel inside the resolution is at least 1. An empty list consists of this terminator alone.
    data.insert(data.end(), 4, 0);
    return data;
}

// Reads entries until the zero terminator; the source has no other way to signal a regular end.
// The order of the entries must be kept, since the replacement records refer to dead pixels by
// position. Repeated coordinates are not noticed here but in createDeadPixels.
ValueResult<std::vector<DeadPixel>> DeadPixel::deserializeDeadPixels(const DeadPixelsByteSource& source,
                                                                     const Size& resolution, ProgressTask progress) {
    using Result = ValueResult<std::vector<DeadPixel>>;
    std::vector<DeadPixel> deadPixels;
    for (;;) {
        // Progress advances before each read, so the step for the terminator is counted too and a
        // cancelled task stops before asking the source again.
        if (progress.advanceByIsCancelled(1)) {
            return invalidData<std::vector<DeadPixel>>(USER_CANCELLED);
        }
        const auto bytes = source(4);
        if (!bytes.isOk()) {
            return Result::createFromError(bytes);
        }
        const auto& entry = bytes.getValue();
        // Each byte is widened before the shift, so a high top byte cannot reach the sign bit of
        // an int. The source must deliver four bytes with an ok result.
        const std::uint32_t number = static_cast<std::uint32_t>(entry[0]) | static_cast<std::uint32_t>(entry[1]) << 8
                                   | static_cast<std::uint32_t>(entry[2]) << 16
                                   | static_cast<std::uint32_t>(entry[3]) << 24;
        if (number == 0) {
            return deadPixels;
        }
        PixelCoordinates coordinates;
        if (!decodePixelNumber(number, resolution, coordinates)) {
            return invalidData<std::vector<DeadPixel>>(
                utils::format("Invalid dead pixel pixelnum: {} {}", number, coordinates.toString()));
        }
        deadPixels.emplace_back(coordinates);
    }
}

// ---- ReplacementPixel

ReplacementPixel::ReplacementPixel(const PixelCoordinates& coordinates) : m_coordinates(coordinates) {}

// Packs a record into eight bytes: index B in bytes 0 and 1, flag B and index A across bytes 2 to
// 4, flag A in the high half of byte 4, the pixel number in bytes 5 to 7. With A = 0x1234, B = 5
// and number 643 the bytes are 05 00 41 23 11 83 02 00. The number has 24 bits here, against 32 in
// the dead pixel list.
void ReplacementPixel::writeToMemoryData(std::vector<std::uint8_t>& data, const Size& resolution) const {
    const std::uint16_t a = getPixelIndexA();
    const std::uint16_t b = getPixelIndexB();
    const std::uint8_t hasA = hasPixelIndexA() ? 1 : 0;
    const std::uint8_t hasB = hasPixelIndexB() ? 1 : 0;
    const std::uint32_t number = pixelNumber(m_coordinates, resolution);
    data.push_back(static_cast<std::uint8_t>(b));
    data.push_back(static_cast<std::uint8_t>(b >> 8));
    data.push_back(static_cast<std::uint8_t>(hasB | (a & 0x0F) << 4));
    data.push_back(static_cast<std::uint8_t>(a >> 4));
    data.push_back(static_cast<std::uint8_t>((a >> 12 & 0x0F) | hasA << 4));
    data.push_back(static_cast<std::uint8_t>(number));
    data.push_back(static_cast<std::uint8_t>(number >> 8));
    data.push_back(static_cast<std::uint8_t>(number >> 16));
}

// Rearranges the slots so that two records naming the same dead pixel hold it in different slots,
// which deserializeReplacements demands. In a valid map, records linked by shared dead pixels form
// chains or rings, and each is followed from one record in both directions. For records {A:0},
// {A:0, B:1}, {A:1} the walk swaps the second to {A:1, B:0} and the third to {B:1}.
std::vector<ReplacementPixel> ReplacementPixel::deadPixelsSlotDecollision(std::vector<ReplacementPixel> records) {
    enum class Slot { A, B };
    const auto has = [](const ReplacementPixel& record, Slot slot) {
        return slot == Slot::A ? record.hasPixelIndexA() : record.hasPixelIndexB();
    };
    const auto index = [](const ReplacementPixel& record, Slot slot) {
        return slot == Slot::A ? record.getPixelIndexA() : record.getPixelIndexB();
    };

    // Maps each dead pixel index to the positions of the records that name it. A swap changes only
    // the slot within a record, not which dead pixels it names, so this map stays right during the
    // walks.
    std::map<std::uint16_t, std::vector<std::size_t>> users;
    for (std::size_t position = 0; position < records.size(); ++position) {
        for (const auto slot : {Slot::A, Slot::B}) {
            if (has(records[position], slot)) {
                users[index(records[position], slot)].push_back(position);
            }
        }
    }

    std::vector<bool> visited(records.size(), false);
    // A chain visits each record once before it ends or closes, so a longer walk can only come from
    // records that name a dead pixel more often than a valid map does.
    const auto walk = [&](std::size_t start, Slot slot) {
        if (!has(records[start], slot)) {
            return;
        }
        std::size_t current = start;
        for (std::size_t steps = 0; steps <= records.size(); ++steps) {
            const std::uint16_t deadPixel = index(records[current], slot);
            const auto& pixelUsers = users[deadPixel];
            // No other record names this dead pixel, so there is nothing to separate and the chain
            // ends here.
            if (pixelUsers.size() == 1) {
                return;
            }
            // One of the first two users is the current record, so the neighbour is the other one.
            const std::size_t other = records[pixelUsers[0]] == records[current] ? pixelUsers[1] : pixelUsers[0];
            visited[other] = true;
            // The ring has closed. Each record on the way received the shared pixel in the
            // opposite slot, so the last one already fits the start record, which must not be
            // swapped.
            if (other == start) {
                return;
            }
            ReplacementPixel& record = records[other];
            if (record.hasPixelIndexA() && record.hasPixelIndexB()) {
                // The shared dead pixel has to sit in the slot opposite to the one just left. The
                // same slot then holds the neighbour's other dead pixel, and the next step follows
                // that one.
                if ((slot == Slot::A && record.getPixelIndexB() != deadPixel)
                    || (slot == Slot::B && record.getPixelIndexA() != deadPixel)) {
                    std::swap(record.m_pixelIndexA, record.m_pixelIndexB);
                }
                current = other;
                continue;
            }
            // A record with one index ends the chain; its index changes slot only if it sits in
            // the same slot as in the record before it.
            if (record.hasPixelIndexA() && slot == Slot::A) {
                std::swap(record.m_pixelIndexA, record.m_pixelIndexB);
            } else if (record.hasPixelIndexB() && slot == Slot::B) {
                std::swap(record.m_pixelIndexA, record.m_pixelIndexB);
            }
            return;
        }
    };

    // The first unvisited record of a chain may lie in its middle, so both slots are followed. The
    // records met on the way are marked and are not used as a start again.
    for (std::size_t position = 0; position < records.size(); ++position) {
        if (!visited[position]) {
            walk(position, Slot::A);
            walk(position, Slot::B);
        }
    }
    return records;
}

std::vector<std::uint8_t> ReplacementPixel::serializeReplacements(const std::vector<ReplacementPixel>& records,
                                                                  const Size& resolution) {
    std::vector<std::uint8_t> data;
    data.reserve(8 * records.size() + 8);
    for (const auto& record : deadPixelsSlotDecollision(records)) {
        record.writeToMemoryData(data, resolution);
    }
    // Eight zero bytes make a record with pixel number 0, the end mark for
    // deserializeReplacements. Without records this is the whole output.
    data.insert(data.end(), 8, 0);
    return data;
}

// Undoes writeToMemoryData record by record and enforces the slot rule: within each slot a dead
// pixel index may occur once. Whether an index points to an existing dead pixel cannot be judged
// here, as the list is not at hand; createDeadPixels does that.
ValueResult<std::vector<ReplacementPixel>> ReplacementPixel::deserializeReplacements(
    const DeadPixelsByteSource& source, const Size& resolution, ProgressTask progress) {
    using Records = std::vector<ReplacementPixel>;
    std::vector<ReplacementPixel> records;
    std::set<std::uint16_t> slotA;
    std::set<std::uint16_t> slotB;
    for (;;) {
        if (progress.advanceByIsCancelled(1)) {
            return invalidData<Records>(USER_CANCELLED);
        }
        const auto bytes = source(8);
        if (!bytes.isOk()) {
            return ValueResult<Records>::createFromError(bytes);
        }
        const auto& entry = bytes.getValue();
        const std::uint32_t number = static_cast<std::uint32_t>(entry[5]) | static_cast<std::uint32_t>(entry[6]) << 8
                                   | static_cast<std::uint32_t>(entry[7]) << 16;
        // Only the pixel number decides about the end; the index and flag bytes of the last record
        // are not looked at.
        if (number == 0) {
            return records;
        }
        PixelCoordinates coordinates;
        if (!decodePixelNumber(number, resolution, coordinates)) {
            return invalidData<Records>(
                utils::format("Invalid replacement pixelnum: {} {}", number, coordinates.toString()));
        }
        // The flags take a whole half byte each although only 0 and 1 are valid, so other values
        // reveal damaged data.
        const unsigned hasA = entry[4] >> 4;
        if (hasA > 1) {
            return invalidData<Records>(utils::format("Invalid replacement value - has index A: {}", hasA));
        }
        const unsigned hasB = entry[2] & 0x0F;
        if (hasB > 1) {
            return invalidData<Records>(utils::format("Invalid replacement value - has index B: {}", hasB));
        }
        ReplacementPixel record(coordinates);
        if (hasA == 1) {
            // Joins the three parts of index A: bytes 41 23 11 give 0x4 + 0x230 + 0x1000 = 0x1234.
            // The low half of byte 2 is flag B and the high half of byte 4 is flag A, hence the
            // shift and the mask.
            const auto a = static_cast<std::uint16_t>(entry[2] >> 4 | entry[3] << 4 | (entry[4] & 0x0F) << 12);
            if (!slotA.insert(a).second) {
                return invalidData<Records>("Invalid replacement - slot A of dead pixel used twice");
            }
            record.setPixelIndexA(a);
        }
        if (hasB == 1) {
            const auto b = static_cast<std::uint16_t>(entry[0] | entry[1] << 8);
            if (!slotB.insert(b).second) {
                return invalidData<Records>("Invalid replacement - slot B of dead pixel used twice");
            }
            record.setPixelIndexB(b);
        }
        records.push_back(record);
    }
}

// ---- DeadPixels

const std::string DeadPixels::CSV_DELIMITER = ";";
const std::vector<std::string> DeadPixels::DEAD_PIXELS_HEADER = {"Row", "Column"};
// Accepted only by an import without replacements; the export writes the English headings.
const std::vector<std::string> DeadPixels::DEAD_PIXELS_LYNRED_HEADER = {"Ligne", "Colonne"};
const std::vector<std::string> DeadPixels::REPLACEMENTS_HEADER = {"Replacement 1 Row", "Replacement 1 Column",
                                                                  "Replacement 2 Row", "Replacement 2 Column"};

DeadPixels::DeadPixels() : m_resolution{640, 480} {}

DeadPixels::DeadPixels(const Size& resolution) : m_resolution(resolution) {}

// The map iterates in coordinate order, so a pixel's position in this list equals the number that
// createAndCheckReplacementsList gives it. Changing the order here would make the serialized
// replacement records point to other pixels.
std::vector<DeadPixel> DeadPixels::createDeadPixelsList() const {
    std::vector<DeadPixel> list;
    list.reserve(m_deadPixelToReplacements.size());
    for (const auto& [coordinates, replacements] : m_deadPixelToReplacements) {
        DeadPixel& pixel = list.emplace_back(coordinates);
        for (const auto& replacement : replacements) {
            pixel.addReplacement(replacement);
        }
    }
    return list;
}

// Returns a copy, so adding replacements to it does not change the map; insertPixel puts the
// changed pixel back.
std::optional<DeadPixel> DeadPixels::getDeadPixel(const PixelCoordinates& coordinates) const {
    const auto found = m_deadPixelToReplacements.find(coordinates);
    if (found == m_deadPixelToReplacements.end()) {
        return std::nullopt;
    }
    DeadPixel pixel(coordinates);
    for (const auto& replacement : found->second) {
        pixel.addReplacement(replacement);
    }
    return pixel;
}

bool DeadPixels::containsDeadPixel(const PixelCoordinates& coordinates) const {
    return m_deadPixelToReplacements.contains(coordinates);
}

bool DeadPixels::erasePixel(const PixelCoordinates& coordinates) {
    const auto found = m_deadPixelToReplacements.find(coordinates);
    if (found == m_deadPixelToReplacements.end()) {
        return false;
    }
    // A map that passes the check still does without one of its dead pixels.
    if (m_users) {
        // The uses must be removed before the map entry goes, since the list being walked belongs
        // to that entry.
        for (const auto& replacement : found->second) {
            removeUse(*m_users, replacement, coordinates);
        }
    }
    m_deadPixelToReplacements.erase(found);
    return true;
}

// Builds the reverse index from a map that passes the check. If it does not pass, m_users stays
// unset and the next insertPixel tries again, so a set m_users implies a valid map.
bool DeadPixels::indexUsers() {
    if (!createAndCheckReplacementsList(m_deadPixelToReplacements).isOk()) {
        return false;
    }
    DeadPixelToReplacementsMap& users = m_users.emplace();
    for (const auto& [coordinates, replacements] : m_deadPixelToReplacements) {
        for (const auto& replacement : replacements) {
            users[replacement].push_back(coordinates);
        }
    }
    return true;
}

// Adds a dead pixel or replaces its entry, and drops it from the replacements of other pixels,
// since a dead pixel cannot replace anything. With the index available, only the new entry and the
// coordinates it uses are tested; otherwise the whole map is. A refused pixel leaves the map as it
// was.
VoidResult DeadPixels::insertPixel(const DeadPixel& pixel) {
    if (!m_users && !indexUsers()) {
        return insertCheckingWholeMap(pixel);
    }
    DeadPixelToReplacementsMap& users = *m_users;
    const PixelCoordinates& coordinates = pixel.getCoordinates();
    auto replacements = pixel.getReplacements();
    // Sorting the copy lets the caller pass replacements in no particular order, satisfies
    // checkEntry and puts equal coordinates side by side for the loop below.
    std::sort(replacements.begin(), replacements.end());
    const auto own = m_deadPixelToReplacements.find(coordinates);
    const bool present = own != m_deadPixelToReplacements.end();

    // The map passes the check, and taking the pixel out of the other entries' replacements keeps that so: only
    // the new entry and the coordinates it uses can fail the check of the new map, with the errors the whole check
    // would report first.
    if (auto count = checkDeadPixelCount(m_deadPixelToReplacements.size() + (present ? 0 : 1)); !count.isOk()) {
        // A pixel already in the map is replaced rather than added, so it does not raise the count
        // and can still be changed in a full map.
        return count;
    }
    // The new pixel is not in the map yet but has to count as dead already, or it could name
    // itself as a replacement.
    const auto isDeadPixel = [this, &coordinates](const PixelCoordinates& candidate) {
        return candidate == coordinates || m_deadPixelToReplacements.contains(candidate);
    };
    if (auto entry = checkEntry(coordinates, replacements, m_resolution, isDeadPixel); !entry.isOk()) {
        return entry;
    }
    // The step with upper_bound jumps over equal coordinates, so each distinct one is tested once.
    for (auto replacement = replacements.begin(); replacement != replacements.end();
         replacement = std::upper_bound(replacement, replacements.end(), *replacement)) {
        const auto found = users.find(*replacement);
        std::size_t uses = found != users.end() ? found->second.size() : 0;
        if (present) {
            // The old entry is about to be replaced, so its uses do not count. For a coordinate
            // used by this pixel and one other, and named again in the new entry, that is 2 - 1 +
            // 1 = 2.
            uses -= static_cast<std::size_t>(std::count(own->second.begin(), own->second.end(), *replacement));
        }
        uses += static_cast<std::size_t>(std::count(replacements.begin(), replacements.end(), *replacement));
        if (auto result = checkUseCount(uses); !result.isOk()) {
            return result;
        }
    }

    // Changes begin here, after the last test that can refuse the pixel. The old uses are removed
    // while own still holds the old replacements; insert_or_assign at the end overwrites them.
    if (present) {
        for (const auto& replacement : own->second) {
            removeUse(users, replacement, coordinates);
        }
    }
    // The pixel served as a replacement until now. Each dead pixel that used it loses it and may
    // be left with no replacement; recomputeReplacements is not called for that.
    if (const auto usedBy = users.find(coordinates); usedBy != users.end()) {
        for (const auto& deadPixel : usedBy->second) {
            std::erase(m_deadPixelToReplacements.at(deadPixel), coordinates);
        }
        users.erase(usedBy);
    }
    // The order inside a list may differ from what indexUsers would build. That does not matter,
    // because the lists are only counted, searched and walked.
    for (const auto& replacement : replacements) {
        users[replacement].push_back(coordinates);
    }
    m_deadPixelToReplacements.insert_or_assign(coordinates, std::move(replacements));
    return VoidResult::createOk();
}

// Used when the current map fails the check, so testing the new entry alone would prove nothing.
// The change is made on a copy and taken over only if the whole result passes; one insertion can
// thus make the map valid again, after which the next insertPixel can build the index.
VoidResult DeadPixels::insertCheckingWholeMap(const DeadPixel& pixel) {
    DeadPixelToReplacementsMap candidate = m_deadPixelToReplacements;
    const PixelCoordinates& coordinates = pixel.getCoordinates();
    candidate.erase(coordinates);
    for (auto& [deadPixel, replacements] : candidate) {
        std::erase(replacements, coordinates);
    }
    auto replacements = pixel.getReplacements();
    std::sort(replacements.begin(), replacements.end());
    candidate.emplace(coordinates, std::move(replacements));

    const auto check = createAndCheckReplacementsList(candidate);
    if (!check.isOk()) {
        return VoidResult::createFromError(check);
    }
    m_deadPixelToReplacements = std::move(candidate);
    return VoidResult::createOk();
}

// Discards the present replacements and gives each dead pixel exactly one, chosen for all of them
// together by the assignment. If no assignment is found, the map and its index stay as they were
// and the failure is only logged.
void DeadPixels::recomputeReplacements() {
    if (m_deadPixelToReplacements.empty()) {
        return;
    }
    std::vector<SimplePixel> pixels;
    pixels.reserve(m_deadPixelToReplacements.size());
    for (const auto& [coordinates, replacements] : m_deadPixelToReplacements) {
        pixels.push_back(SimplePixel{static_cast<std::int32_t>(coordinates.row),
                                     static_cast<std::int32_t>(coordinates.column)});
    }
    const auto assigned = hungarianDeadPixelsInstance(m_resolution.height, m_resolution.width, pixels);
    // The assignment delivers one healthy pixel per dead pixel; a result of another size means
    // that there is none.
    if (assigned.size() != pixels.size()) {
        const std::int64_t pixelCount = static_cast<std::int64_t>(m_resolution.width) * m_resolution.height;
        ZAST_LOG(logging::CORE_PROPERTIES, logging::severityLevel::DEBUG, "{}{}", "Invalid replacements!",
                 utils::format("no replacement assignment - dead pixels: {} healthy pixels: {}", pixels.size(),
                               pixelCount - static_cast<std::int64_t>(pixels.size())));
        return;
    }
    // The replacements change below, so the reverse index would no longer match. insertPixel
    // rebuilds it when needed.
    m_users.reset();
    auto next = assigned.begin();
    // The results carry no reference to their dead pixel. They are matched by order, so this loop
    // must run through the map in the same order as the one that filled pixels.
    for (auto& [coordinates, replacements] : m_deadPixelToReplacements) {
        replacements = {
            PixelCoordinates{static_cast<std::uint32_t>(next->row), static_cast<std::uint32_t>(next->column)}};
        ++next;
    }
    // The new replacements are kept even if this check fails; it only leaves a log entry.
    // insertPixel copes with such a map by checking it as a whole.
    const auto check = createAndCheckReplacementsList(m_deadPixelToReplacements);
    if (!check.isOk()) {
        ZAST_LOG(logging::CORE_PROPERTIES, logging::severityLevel::DEBUG, "{}{}", check.getGeneralErrorMessage(),
                 check.getDetailErrorMessage());
    }
}

// Applies the rules to a map given as an argument, so a candidate can be tested before it replaces
// the member, and returns the records ready for serialization. The resolution is still the
// member's.
ValueResult<std::vector<ReplacementPixel>> DeadPixels::createAndCheckReplacementsList(
    const DeadPixelToReplacementsMap& deadPixelToReplacements) const {
    using Records = ValueResult<std::vector<ReplacementPixel>>;
    if (auto count = checkDeadPixelCount(deadPixelToReplacements.size()); !count.isOk()) {
        return Records::createFromError(count);
    }
    const auto isDeadPixel = [&deadPixelToReplacements](const PixelCoordinates& candidate) {
        return deadPixelToReplacements.contains(candidate);
    };
    std::map<PixelCoordinates, std::vector<std::size_t>> users;
    // Position of the dead pixel in map order, the same as its place in createDeadPixelsList. The
    // records store this number instead of coordinates.
    std::size_t number = 0;
    for (const auto& [coordinates, replacements] : deadPixelToReplacements) {
        if (auto entry = checkEntry(coordinates, replacements, m_resolution, isDeadPixel); !entry.isOk()) {
            return Records::createFromError(entry);
        }
        for (const auto& replacement : replacements) {
            users[replacement].push_back(number);
        }
        ++number;
    }

    std::vector<ReplacementPixel> records;
    records.reserve(users.size());
    // Use counts are known only after all entries are read, so an error in an entry is reported
    // before an overused replacement. Records come out in coordinate order.
    for (const auto& [coordinates, numbers] : users) {
        if (auto uses = checkUseCount(numbers.size()); !uses.isOk()) {
            return Records::createFromError(uses);
        }
        ReplacementPixel& record = records.emplace_back(coordinates);
        // Each list has at least one number, as its key was made by a push_back. If dead pixels 0
        // and 1 share a replacement, its record gets A = 0 and B = 1; slot collisions between
        // records are left to deadPixelsSlotDecollision.
        record.setPixelIndexA(static_cast<std::uint16_t>(numbers[0]));
        if (numbers.size() > 1) {
            record.setPixelIndexB(static_cast<std::uint16_t>(numbers[1]));
        }
    }
    return records;
}

std::vector<std::uint8_t> DeadPixels::serializeDeadPixels() const {
    return DeadPixel::serializeDeadPixels(createDeadPixelsList(), m_resolution);
}

// The check runs again here because it also builds the records. If it fails, the output is the
// terminator alone, as for a map without replacements.
std::vector<std::uint8_t> DeadPixels::serializeReplacements() const {
    const auto records = createAndCheckReplacementsList(m_deadPixelToReplacements);
    return ReplacementPixel::serializeReplacements(records.hasValue() ? records.getValue()
                                                                      : std::vector<ReplacementPixel>{},
                                                   m_resolution);
}

// Joins the two lists read from memory into a map. Indexes in the records mean positions in
// deadPixels as read, so they are resolved before the map puts the pixels into its own order.
ValueResult<DeadPixels> DeadPixels::createDeadPixels(const std::vector<DeadPixel>& deadPixels,
                                                     const std::vector<ReplacementPixel>& records) {
    // The sets sort the replacements as checkEntry expects, and a record naming the same dead
    // pixel in both slots counts once.
    std::vector<std::set<PixelCoordinates>> replacements(deadPixels.size());
    for (const auto& record : records) {
        if (record.hasPixelIndexA()) {
            if (record.getPixelIndexA() >= deadPixels.size()) {
                return invalidData<DeadPixels>(
                    utils::format("Invalid replacement index A: {}", record.getPixelIndexA()));
            }
            replacements[record.getPixelIndexA()].insert(record.getCoordinates());
        }
        if (record.hasPixelIndexB()) {
            if (record.getPixelIndexB() >= deadPixels.size()) {
                return invalidData<DeadPixels>(
                    utils::format("Invalid replacement index B: {}", record.getPixelIndexB()));
            }
            replacements[record.getPixelIndexB()].insert(record.getCoordinates());
        }
    }

    // The map starts with the default resolution of 640 x 480, and the check at the end measures
    // coordinates against it.
    DeadPixels map;
    for (std::size_t position = 0; position < deadPixels.size(); ++position) {
        const auto& set = replacements[position];
        if (set.size() > DeadPixel::MAX_REPLACEMENTS) {
            return invalidData<DeadPixels>(
                utils::format("More than {} replacements for one pixel", DeadPixel::MAX_REPLACEMENTS));
        }
        const auto& coordinates = deadPixels[position].getCoordinates();
        // The same dead pixel listed twice is refused rather than merged, since each position has
        // replacements of its own.
        if (!map.m_deadPixelToReplacements.emplace(coordinates, std::vector<PixelCoordinates>(set.begin(), set.end()))
                 .second) {
            return invalidData<DeadPixels>(utils::format("Coordinates duplicity: {}", coordinates.toString()));
        }
    }
    const auto check = map.createAndCheckReplacementsList(map.m_deadPixelToReplacements);
    if (!check.isOk()) {
        return invalidData<DeadPixels>(check.getDetailErrorMessage());
    }
    return map;
}

// The reverse index is left out: it is derived from the map, and whether it has been built says
// nothing about the content.
bool DeadPixels::operator==(const DeadPixels& other) const {
    return m_resolution == other.m_resolution && m_deadPixelToReplacements == other.m_deadPixelToReplacements;
}

// ---- CSV files

namespace {

// The longest CSV line the import takes in, line feed not counted. A data line holds at most 6 cells of 32-bit
// integers, 11 bytes each with a sign, and 5 separators: 71 bytes; the longest header has 87. The import also
// accepts blanks and leading zeros before a number, text after it, doubled and trailing separators, ignored cells
// after the sixth and a carriage return; 4 KiB leaves over 600 bytes a cell for them. A longer line fails before
// more of it is read, and a file fails at the first data line beyond what a map holds, so no file is read beyond
// MAX_DEAD_PIXELS + 1 such lines.
constexpr std::size_t CSV_MAX_LINE_BYTES = 4 * 1024;

// Keeps empty cells, so "a;;b" gives "a", "" and "b", and an empty line gives one empty cell. The
// delimiter must not be empty, or the loop would never move on.
std::vector<std::string> splitCells(std::string_view line, const std::string& delimiter) {
    std::vector<std::string> cells;
    std::size_t start = 0;
    for (;;) {
        const auto found = line.find(delimiter, start);
        if (found == std::string_view::npos) {
            cells.emplace_back(line.substr(start));
            return cells;
        }
        cells.emplace_back(line.substr(start, found - start));
        start = found + delimiter.size();
    }
}

std::vector<std::string> concatenate(const std::vector<std::string>& first, const std::vector<std::string>& second) {
    std::vector<std::string> all = first;
    all.insert(all.end(), second.begin(), second.end());
    return all;
}

// Optional white space and sign, then digits up to the first other character; empty for no digit or a
// value beyond 32 signed bits.
std::optional<std::int64_t> readInteger(const std::string& text) {
    std::size_t position = 0;
    while (position < text.size() && std::isspace(static_cast<unsigned char>(text[position]))) {
        ++position;
    }
    bool negative = false;
    if (position < text.size() && (text[position] == '+' || text[position] == '-')) {
        negative = text[position] == '-';
        ++position;
    }
    const std::size_t firstDigit = position;
    std::int64_t value = 0;
    for (; position < text.size() && std::isdigit(static_cast<unsigned char>(text[position])); ++position) {
        value = value * 10 + (text[position] - '0');
        // Testing after each digit stops long inputs before the 64-bit value can overflow.
        // 2147483648 is let through here because with a minus sign it still fits into 32 bits; the
        // test after the sign is applied refuses it as a positive number.
        if (value > static_cast<std::int64_t>(std::numeric_limits<std::int32_t>::max()) + 1) {
            return std::nullopt;
        }
    }
    if (position == firstDigit) {
        return std::nullopt;
    }
    value = negative ? -value : value;
    if (value > std::numeric_limits<std::int32_t>::max()) {
        return std::nullopt;
    }
    return value;
}

} // namespace

// Files count rows and columns from 1, the map from 0. At width 640, column "640" becomes 639 and
// "641" is refused. The column comes first in the arguments but second in the files, so callers
// pass the cells in reverse.
std::optional<PixelCoordinates> DeadPixels::getCoordinatesFromString(const std::string& columnText,
                                                                     const std::string& rowText) const {
    const auto column = readInteger(columnText);
    const auto row = readInteger(rowText);
    if (!column || !row || *column <= 0 || *row <= 0 || *row - 1 >= m_resolution.height
        || *column - 1 >= m_resolution.width) {
        return std::nullopt;
    }
    return PixelCoordinates{static_cast<std::uint32_t>(*row - 1), static_cast<std::uint32_t>(*column - 1)};
}

VoidResult DeadPixels::exportPixelsToCSV(const std::string& filePath, bool withReplacements) const {
    std::ofstream file(filePath, std::ios::out | std::ios::trunc);
    if (!file.is_open()) {
        return VoidResult::createError(EXPORT_ERROR, "Unable to open file!");
    }
    file << utils::joinStringVector(DEAD_PIXELS_HEADER, CSV_DELIMITER);
    if (withReplacements) {
        file << CSV_DELIMITER << utils::joinStringVector(REPLACEMENTS_HEADER, CSV_DELIMITER);
    }
    file << "\n" << std::flush;
    for (const auto& [coordinates, replacements] : m_deadPixelToReplacements) {
        // Adding 1ULL widens the 32-bit coordinate first, so the change to counting from 1 cannot
        // wrap to 0.
        file << coordinates.row + 1ULL << CSV_DELIMITER << coordinates.column + 1ULL;
        if (withReplacements) {
            // The limit keeps a row within the columns that the header names. A pixel with fewer
            // replacements gets a shorter row, which the import accepts.
            const std::size_t count = std::min<std::size_t>(replacements.size(), DeadPixel::MAX_REPLACEMENTS);
            for (std::size_t index = 0; index < count; ++index) {
                file << CSV_DELIMITER << replacements[index].row + 1ULL << CSV_DELIMITER
                     << replacements[index].column + 1ULL;
            }
        }
        file << "\n" << std::flush;
    }
    file.close();
    // The failure state of a stream is kept until cleared, so this one test after closing also
    // covers errors of the earlier writes.
    if (file.fail()) {
        return VoidResult::createError(EXPORT_ERROR, "Unable to write file!");
    }
    return VoidResult::createOk();
}

// Reads the file into a map of its own and takes it over only after each row and the whole map
// have passed, so a failed import leaves the present dead pixels untouched.
VoidResult DeadPixels::importPixelsFromCSV(const std::string& filePath, bool withReplacements) {
    const auto fail = [](const std::string& detail) { return VoidResult::createError(IMPORT_ERROR, detail); };

    std::ifstream file(filePath);
    if (!file.is_open()) {
        return fail("Unable to open file!");
    }
    // Room for the longest line and the terminating zero that istream::getline stores.
    std::vector<char> buffer(CSV_MAX_LINE_BYTES + 1);
    const auto lineTooLong = [&fail](std::size_t lineNumber) {
        return fail(utils::format("row {}: line too long, max allowed: {} bytes", lineNumber, CSV_MAX_LINE_BYTES));
    };
    std::string_view line;
    const dizeze::LineRead header = dizeze::readLine(file, buffer, line);
    if (header == dizeze::LineRead::END) {
        return fail("File is empty or unreadable!");
    }
    if (header == dizeze::LineRead::TOO_LONG) {
        return lineTooLong(1);
    }

    // An import with replacements insists on the full header. One without also accepts the full
    // header and then ignores the replacement columns.
    const std::vector<std::vector<std::string>> headers =
        withReplacements ? std::vector<std::vector<std::string>>{concatenate(DEAD_PIXELS_HEADER, REPLACEMENTS_HEADER)}
                         : std::vector<std::vector<std::string>>{DEAD_PIXELS_LYNRED_HEADER, DEAD_PIXELS_HEADER,
                                                                 concatenate(DEAD_PIXELS_HEADER, REPLACEMENTS_HEADER)};
    std::optional<std::string> delimiter;
    // The delimiter is found by trying: the one that splits the first line into exactly a known
    // header is used for the rest of the file.
    for (const std::string& candidate : {CSV_DELIMITER, std::string(",")}) {
        const auto cells = splitCells(line, candidate);
        if (std::find(headers.begin(), headers.end(), cells) != headers.end()) {
            delimiter = candidate;
            break;
        }
    }
    if (!delimiter) {
        return fail("Invalid file header");
    }

    DeadPixelToReplacementsMap imported;
    // Line numbers in messages start at 1 for the header, so the data begins at 2.
    for (std::size_t lineNumber = 2;; ++lineNumber) {
        const dizeze::LineRead read = dizeze::readLine(file, buffer, line);
        if (read == dizeze::LineRead::END) {
            break;
        }
        if (read == dizeze::LineRead::TOO_LONG) {
            return lineTooLong(lineNumber);
        }
        // Every row read so far holds a dead pixel of its own: one more than a map holds ends the import.
        if (imported.size() == MAX_DEAD_PIXELS) {
            return fail(utils::format("row {}: too many rows, max allowed: {} dead pixels", lineNumber,
                                      MAX_DEAD_PIXELS));
        }
        auto cells = splitCells(line, *delimiter);
        // Spreadsheets may pad rows with empty cells at the end. An empty line loses its only cell
        // here and then fails the test for two columns.
        while (!cells.empty() && cells.back().empty()) {
            cells.pop_back();
        }
        if (cells.size() < 2) {
            return fail(utils::format("row {}: expected min {} columns", lineNumber, 2));
        }
        const auto deadPixel = getCoordinatesFromString(cells[1], cells[0]);
        if (!deadPixel) {
            return fail(utils::format("row {} columns 1,2: invalid coordinates", lineNumber));
        }
        std::vector<PixelCoordinates> replacements;
        if (withReplacements) {
            // Row and column pairs sit in cells 2, 3 and 4, 5. With five cells the second pair is
            // incomplete and is ignored. A pair that cannot be read is skipped without an error,
            // unlike the dead pixel's own coordinates.
            for (std::size_t first = 2; first + 1 < std::min<std::size_t>(cells.size(), 6); first += 2) {
                if (const auto replacement = getCoordinatesFromString(cells[first + 1], cells[first])) {
                    replacements.push_back(*replacement);
                }
            }
            std::sort(replacements.begin(), replacements.end());
        }
        if (!imported.emplace(*deadPixel, std::move(replacements)).second) {
            return fail(utils::format("row {}: dead pixel coordinates duplicity", lineNumber));
        }
    }

    // The rows were read one by one; rules between them, such as a replacement that is itself dead
    // in another row, can be tested only now.
    const auto check = createAndCheckReplacementsList(imported);
    if (!check.isOk()) {
        return fail(check.getDetailErrorMessage());
    }
    m_deadPixelToReplacements = std::move(imported);
    // The index described the previous map; keeping it would make insertPixel count uses that no
    // longer exist.
    m_users.reset();
    if (!withReplacements) {
        recomputeReplacements();
    }
    return VoidResult::createOk();
}

// ---- replacement cost

long deadPixelReplacementCost(int dr, int dc) {
    // In 64 bits: both squares of any int fit, and so does their sum unsigned.
    const auto squares =
        static_cast<std::uint64_t>(std::int64_t{dr} * dr) + static_cast<std::uint64_t>(std::int64_t{dc} * dc);
    // The surcharge favours offsets before the dead pixel in reading order at equal distance: (0,
    // -1) costs 10 and (0, 1) costs 30. It can outweigh a small difference in distance, as (-1,
    // -1) costs 20.
    const long after = dr > 0 || (dr == 0 && dc > 0) ? 20 : 0;
    constexpr long MOST = LARGEST_REPLACEMENT_COST;
    // Offsets of about 340 million pixels and more reach the largest cost the assignment takes, which never falls
    // away from the dead pixel.
    if (squares > static_cast<std::uint64_t>((MOST - 20) / 10)) {
        return MOST;
    }
    // The limit above leaves room for the surcharge of 20, so this sum does not exceed MOST.
    return static_cast<long>(squares) * 10 + after;
}

// The pixels go in by value and are moved on. The result answers them in the same order, on which
// recomputeReplacements relies.
std::vector<SimplePixel> hungarianDeadPixelsInstance(int height, int width, std::vector<SimplePixel> deadPixels) {
    return hungarianDeadPixels(height, width, std::move(deadPixels), deadPixelReplacementCost);
}

} // namespace core
