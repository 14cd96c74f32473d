#pragma once

#include "devices/hungarian.h"

#include <functional>
#include <vector>

namespace hungarianreference {

// The replacement assignment as it was before its fast search: the same results, slower on clusters.
std::vector<core::SimplePixel> hungarianDeadPixels(int height, int width, std::vector<core::SimplePixel> deadPixels,
                                                   const std::function<long(int, int)>& cost);

} // namespace hungarianreference
