/*
 * Maps firmware type items to strings and back, with both sides kept unique and ordered by set_of.
 */
#pragma once

#include "firmware/firmwarekor.h"

#include <boost/bimap.hpp>
#include <boost/bimap/set_of.hpp>

#include <string>

namespace core {

class FirmwareKor::FirmwareTypeJsonStringBimap
    : public boost::bimap<boost::bimaps::set_of<FirmwareType::Item>, boost::bimaps::set_of<std::string>> {
public:
    using bimap::bimap;
};

} // namespace core
