#pragma once

#include <stdexcept>

namespace python {

// map.at with the text the Python layer reports for a key without a row (IndexError in Python).
template <typename Map>
const typename Map::mapped_type& tableAt(const Map& map, const typename Map::key_type& key) {
    const auto found = map.find(key);
    if (found == map.end()) {
        throw std::out_of_range("map::at:  key not found");
    }
    return found->second;
}

} // namespace python
