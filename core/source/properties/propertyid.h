#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace core {

// Names a property by its index in the process-wide registry.
class PropertyId {
public:
    struct PropertyData {
        std::string idString;
        std::string info;
        bool isVersioned;
        bool isService;
    };

    // Valid only for an index the registry handed out; the getters do not check.
    constexpr explicit PropertyId(std::uint64_t internalId) : m_internalId(internalId) {}

    constexpr std::uint64_t getInternalId() const { return m_internalId; }
    const PropertyData& getPropertyData() const;
    const std::string& getIdString() const;
    const std::string& getInfo() const;
    bool isVersioned() const;
    bool isService() const;

    // Always a new id; a repeated id string keeps its first id for the lookup.
    static PropertyId createPropertyId(const std::string& idString, const std::string& info, bool isVersioned,
                                       bool isService = false);
    static PropertyId createServicePropertyId(const std::string& idString, const std::string& info,
                                              bool isVersioned);
    // An existing id keeps its record; the other arguments only serve a new one.
    static PropertyId getOrCreatePropertyId(const std::string& idString, const std::string& info, bool isVersioned,
                                            bool isService = false);
    static PropertyId getOrCreateServicePropertyId(const std::string& idString, const std::string& info,
                                                   bool isVersioned);
    static std::optional<PropertyId> getPropertyIdByInternalId(std::uint64_t internalId);

    // Merges the equivalence sets of all given ids into one.
    static void registerEquivalentPropertyIds(const std::set<PropertyId>& ids);
    static std::set<PropertyId> getEquivalentPropertyIds(PropertyId id);

    auto operator<=>(const PropertyId&) const = default;

private:
    // Made on first use, so ids can be created from any unit's static initialisation.
    static std::vector<PropertyId>& allPropertyIdsStorage();
    static std::vector<PropertyData>& allPropertyDataStorage();
    static std::unordered_map<std::string, std::uint64_t>& idStringToInternalIdStorage();
    static std::unordered_map<std::uint64_t, std::set<PropertyId>>& equivalentPropertyIdsStorage();

    std::uint64_t m_internalId;
};

} // namespace core
