/*
 * Keeps the process-wide registry in which a property id is an index into two parallel vectors,
 * one of ids and one of records. One map leads from id string to index, another from index to the
 * set of equivalent ids. Creation appends to both vectors together and nothing here removes or
 * reorders entries, so an index stays valid once handed out.
 */
#include "properties/propertyid.h"

namespace core {

std::vector<PropertyId>& PropertyId::allPropertyIdsStorage() {
    static std::vector<PropertyId> storage;
    return storage;
}

std::vector<PropertyId::PropertyData>& PropertyId::allPropertyDataStorage() {
    static std::vector<PropertyData> storage;
    return storage;
}

std::unordered_map<std::string, std::uint64_t>& PropertyId::idStringToInternalIdStorage() {
    static std::unordered_map<std::string, std::uint64_t> storage;
    return storage;
}

std::unordered_map<std::uint64_t, std::set<PropertyId>>& PropertyId::equivalentPropertyIdsStorage() {
    static std::unordered_map<std::uint64_t, std::set<PropertyId>> storage;
    return storage;
}

const PropertyId::PropertyData& PropertyId::getPropertyData() const {
    // The reference points into a vector, so it must not be kept across the creation of another
    // property, which may move the records.
    return allPropertyDataStorage()[m_internalId];
}

const std::string& PropertyId::getIdString() const {
    return getPropertyData().idString;
}

const std::string& PropertyId::getInfo() const {
    return getPropertyData().info;
}

bool PropertyId::isVersioned() const {
    return getPropertyData().isVersioned;
}

bool PropertyId::isService() const {
    return getPropertyData().isService;
}

PropertyId PropertyId::createPropertyId(const std::string& idString, const std::string& info, bool isVersioned,
                                        bool isService) {
    auto& ids = allPropertyIdsStorage();
    // The current size is the index the next push_back fills: with three properties registered,
    // the new id is 3. The record must be appended in the same call, or later ids would read the
    // wrong record.
    const PropertyId id(ids.size());
    ids.push_back(id);
    allPropertyDataStorage().push_back(PropertyData{idString, info, isVersioned, isService});
    // emplace leaves an existing entry alone, where operator[] would redirect the string to the
    // newer id.
    idStringToInternalIdStorage().emplace(idString, id.m_internalId);
    return id;
}

PropertyId PropertyId::createServicePropertyId(const std::string& idString, const std::string& info,
                                               bool isVersioned) {
    return createPropertyId(idString, info, isVersioned, true);
}

PropertyId PropertyId::getOrCreatePropertyId(const std::string& idString, const std::string& info, bool isVersioned,
                                             bool isService) {
    const auto& map = idStringToInternalIdStorage();
    if (const auto found = map.find(idString); found != map.end()) {
        return PropertyId(found->second);
    }
    return createPropertyId(idString, info, isVersioned, isService);
}

PropertyId PropertyId::getOrCreateServicePropertyId(const std::string& idString, const std::string& info,
                                                    bool isVersioned) {
    return getOrCreatePropertyId(idString, info, isVersioned, true);
}

std::optional<PropertyId> PropertyId::getPropertyIdByInternalId(std::uint64_t internalId) {
    const auto& ids = allPropertyIdsStorage();
    // Indexes run from 0 to size - 1, so a number equal to the size is already unknown.
    if (internalId >= ids.size()) {
        return std::nullopt;
    }
    return ids[internalId];
}

void PropertyId::registerEquivalentPropertyIds(const std::set<PropertyId>& ids) {
    auto& storage = equivalentPropertyIdsStorage();
    std::set<PropertyId> merged = ids;
    // One pass is enough, because each member of a stored set already maps to that whole set. With
    // {1, 2} stored, registering {2, 3} gives {1, 2, 3}.
    for (const auto& id : ids) {
        if (const auto found = storage.find(id.m_internalId); found != storage.end()) {
            merged.insert(found->second.begin(), found->second.end());
        }
    }
    // Writes to the merged set, not just the given ids; in that example id 1 must be updated too.
    for (const auto& id : merged) {
        storage[id.m_internalId] = merged;
    }
}

std::set<PropertyId> PropertyId::getEquivalentPropertyIds(PropertyId id) {
    const auto& storage = equivalentPropertyIdsStorage();
    if (const auto found = storage.find(id.m_internalId); found != storage.end()) {
        return found->second;
    }
    // An id without registered equivalents stands for itself, so the result is never empty.
    return {id};
}

} // namespace core
