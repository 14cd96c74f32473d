#include "devices/deadpixels.h"
#include "devices/hungarian.h"
#include "devices/hungarian/counting.h"
#include "core/devices/hungarianreference.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstdint>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <new>
#include <ostream>
#include <random>
#include <set>
#include <stdexcept>
#include <string>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace core {
void PrintTo(const SimplePixel& pixel, std::ostream* stream) {
    *stream << "(" << pixel.row << ", " << pixel.column << ")";
}
} // namespace core

namespace ZAST_UNITY_ID {

using core::SimplePixel;
using Pixels = std::vector<SimplePixel>;

Pixels assign(int height, int width, const Pixels& dead) {
    return core::hungarianDeadPixels(height, width, dead, core::deadPixelReplacementCost);
}

Pixels block(int top, int left, int rows, int columns) {
    Pixels pixels;
    for (int r = top; r < top + rows; ++r) {
        for (int c = left; c < left + columns; ++c) {
            pixels.push_back({r, c});
        }
    }
    return pixels;
}

using Cost = std::function<long(int, int)>;

// Summed cost of a result: each pixel's cost, plus one for every healthy pixel used a second time.
long totalCost(const Pixels& dead, const Pixels& result, const Cost& cost = core::deadPixelReplacementCost) {
    long total = 0;
    std::map<std::pair<int, int>, int> uses;
    for (std::size_t i = 0; i < dead.size(); ++i) {
        total += cost(result[i].row - dead[i].row, result[i].column - dead[i].column);
        if (++uses[{result[i].row, result[i].column}] == 2) {
            ++total;
        }
    }
    return total;
}

// Plain O(n^2 m) assignment over D rows and the 2G slot columns of the healthy pixels.
long denseOptimum(int height, int width, const Pixels& dead, const Cost& rowCost = core::deadPixelReplacementCost) {
    std::set<std::pair<int, int>> deadSet;
    for (const auto& pixel : dead) {
        deadSet.insert({pixel.row, pixel.column});
    }
    Pixels healthy;
    for (int r = 0; r < height; ++r) {
        for (int c = 0; c < width; ++c) {
            if (!deadSet.contains({r, c})) {
                healthy.push_back({r, c});
            }
        }
    }
    const int n = static_cast<int>(dead.size());
    const int g = static_cast<int>(healthy.size());
    const int m = 2 * g;
    const auto cost = [&](int i, int j) {
        const SimplePixel& target = healthy[static_cast<std::size_t>(j % g)];
        const SimplePixel& source = dead[static_cast<std::size_t>(i)];
        return rowCost(target.row - source.row, target.column - source.column) + (j >= g ? 1 : 0);
    };
    // Above every reduced cost of costs up to the top of the assignment's range.
    const long infinity = std::numeric_limits<long>::max();
    std::vector<long> u(n + 1, 0), v(m + 1, 0), minimum(m + 1);
    std::vector<int> p(m + 1, 0), way(m + 1, 0);
    for (int i = 1; i <= n; ++i) {
        p[0] = i;
        int j0 = 0;
        std::fill(minimum.begin(), minimum.end(), infinity);
        std::vector<char> used(m + 1, 0);
        do {
            used[j0] = true;
            const int i0 = p[j0];
            long delta = infinity;
            int j1 = 0;
            for (int j = 1; j <= m; ++j) {
                if (!used[j]) {
                    const long current = cost(i0 - 1, j - 1) - u[i0] - v[j];
                    if (current < minimum[j]) {
                        minimum[j] = current;
                        way[j] = j0;
                    }
                    if (minimum[j] < delta) {
                        delta = minimum[j];
                        j1 = j;
                    }
                }
            }
            for (int j = 0; j <= m; ++j) {
                if (used[j]) {
                    u[p[j]] += delta;
                    v[j] -= delta;
                } else {
                    minimum[j] -= delta;
                }
            }
            j0 = j1;
        } while (p[j0] != 0);
        do {
            const int j1 = way[j0];
            p[j0] = p[j1];
            j0 = j1;
        } while (j0 != 0);
    }
    long total = 0;
    for (int j = 1; j <= m; ++j) {
        if (p[j] != 0) {
            total += cost(p[j] - 1, j - 1);
        }
    }
    return total;
}

TEST(HungarianDeadPixels, ExamplesComeOutAsListed) {
    struct Case {
        const char* name;
        int height;
        int width;
        Pixels dead;
        Pixels expected;
    };
    const Case cases[] = {
        {"empty", 6, 6, {}, {}},
        {"middle takes the pixel above", 5, 5, {{2, 2}}, {{1, 2}}},
        {"top row takes its left neighbour", 5, 5, {{0, 3}}, {{0, 2}}},
        {"corner takes its right neighbour", 5, 5, {{0, 0}}, {{0, 1}}},
        {"vertical pair", 6, 6, {{2, 2}, {3, 2}}, {{1, 2}, {3, 1}}},
        {"2 x 2 block", 6, 6, block(2, 2, 2, 2), {{1, 2}, {1, 3}, {3, 1}, {2, 4}}},
        {"dead row", 3, 8, block(1, 0, 1, 8), block(0, 0, 1, 8)},
        {"3 x 3 block",
         6,
         6,
         block(1, 1, 3, 3),
         {{0, 1}, {0, 2}, {0, 3}, {2, 0}, {0, 2}, {1, 4}, {3, 0}, {4, 2}, {2, 4}}},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        EXPECT_EQ(assign(test.height, test.width, test.dead), test.expected);
    }
}

TEST(HungarianDeadPixels, RandomSensorsReachTheDenseOptimum) {
    std::mt19937 random(1234);
    for (int round = 0; round < 150; ++round) {
        const int height = std::uniform_int_distribution<int>(1, 8)(random);
        const int width = std::uniform_int_distribution<int>(height == 1 ? 2 : 1, 8)(random);
        const int pixelCount = height * width;
        const int maxDead = (2 * pixelCount) / 3; // at most twice as many dead as healthy
        const int deadCount = std::uniform_int_distribution<int>(1, std::max(1, maxDead))(random);
        std::vector<int> indexes(static_cast<std::size_t>(pixelCount));
        for (int i = 0; i < pixelCount; ++i) {
            indexes[static_cast<std::size_t>(i)] = i;
        }
        std::shuffle(indexes.begin(), indexes.end(), random);
        Pixels dead;
        for (int i = 0; i < deadCount; ++i) {
            dead.push_back({indexes[static_cast<std::size_t>(i)] / width, indexes[static_cast<std::size_t>(i)] % width});
        }
        SCOPED_TRACE(testing::Message() << "round " << round << ": " << height << " x " << width << ", " << deadCount
                                        << " dead");

        const Pixels result = assign(height, width, dead);
        ASSERT_EQ(result.size(), dead.size());
        std::map<std::pair<int, int>, int> uses;
        for (const auto& pixel : result) {
            ASSERT_TRUE(pixel.row >= 0 && pixel.row < height && pixel.column >= 0 && pixel.column < width);
            EXPECT_FALSE(std::find(dead.begin(), dead.end(), pixel) != dead.end());
            EXPECT_LE(++uses[std::make_pair(pixel.row, pixel.column)], 2);
        }
        const long total = totalCost(dead, result);
        EXPECT_EQ(total, denseOptimum(height, width, dead));

        Pixels permuted = dead;
        std::shuffle(permuted.begin(), permuted.end(), random);
        const Pixels permutedResult = assign(height, width, permuted);
        ASSERT_EQ(permutedResult.size(), permuted.size());
        EXPECT_EQ(totalCost(permuted, permutedResult), total);
    }
}

// A seeded dead-pixel map: blocks (some cut to a random part), single pixels, all in raster or shuffled order.
struct SeededMap {
    const char* name;
    int height;
    int width;
    std::vector<std::array<int, 4>> blocks; // top, left, rows, columns
    int scattered;     // further pixels anywhere
    int keepPercent;   // of each block's pixels
    bool shuffled;
    unsigned seed;
};

Pixels build(const SeededMap& map) {
    std::mt19937 random(map.seed);
    std::set<std::pair<int, int>> taken;
    Pixels dead;
    const auto add = [&](int row, int column) {
        if (taken.insert({row, column}).second) {
            dead.push_back({row, column});
        }
    };
    for (const auto& [top, left, rows, columns] : map.blocks) {
        for (const auto& pixel : block(top, left, rows, columns)) {
            if (std::uniform_int_distribution<int>(0, 99)(random) < map.keepPercent) {
                add(pixel.row, pixel.column);
            }
        }
    }
    for (int i = 0; i < map.scattered; ++i) {
        add(std::uniform_int_distribution<int>(0, map.height - 1)(random),
            std::uniform_int_distribution<int>(0, map.width - 1)(random));
    }
    if (map.shuffled) {
        std::shuffle(dead.begin(), dead.end(), random);
    }
    return dead;
}

TEST(HungarianDeadPixels, SameReplacementsAsTheReferenceOnSeededMaps) {
    const SeededMap maps[] = {
        {"scattered", 60, 80, {}, 300, 100, false, 1},
        {"scattered, shuffled", 60, 80, {}, 300, 100, true, 2},
        {"dead column segment", 40, 40, {{5, 20, 25, 1}}, 0, 100, false, 3},
        {"dead row and a broken column", 40, 40, {{12, 0, 1, 40}, {0, 7, 40, 1}}, 0, 100, true, 4},
        {"2 x 2 to 10 x 10 blocks", 60, 90, {{3, 3, 2, 2}, {10, 20, 4, 4}, {30, 5, 7, 7}, {40, 60, 10, 10}}, 0, 100, false, 5},
        {"10 x 10 block, shuffled", 30, 30, {{10, 10, 10, 10}}, 0, 100, true, 6},
        {"12 x 9 block with holes", 30, 30, {{8, 10, 12, 9}}, 0, 80, false, 7},
        {"blocks in the corners", 24, 30, {{0, 0, 5, 5}, {0, 24, 6, 6}, {19, 0, 5, 4}, {17, 25, 7, 5}}, 0, 100, false, 8},
        {"blocks on the edges", 30, 30, {{0, 10, 4, 8}, {12, 0, 6, 3}, {26, 14, 4, 6}, {10, 26, 8, 4}}, 0, 100, true, 9},
        {"two blocks close together", 30, 40, {{8, 8, 8, 8}, {8, 18, 8, 8}}, 0, 100, false, 10},
        {"two blocks one pixel apart, diagonal", 30, 30, {{5, 5, 7, 7}, {13, 13, 7, 7}}, 0, 100, true, 11},
        {"blocks and scattered pixels", 40, 50, {{5, 5, 6, 6}, {20, 30, 8, 5}}, 120, 90, true, 12},
        {"near the limit, rows", 9, 9, {{0, 0, 9, 9}}, 0, 66, false, 13},
        {"near the limit, shuffled", 8, 12, {{0, 0, 8, 12}}, 0, 66, true, 14},
        {"exactly at the limit", 3, 3, {{0, 0, 3, 1}, {0, 2, 3, 1}}, 0, 100, true, 15},
        {"one row sensor", 1, 40, {{0, 3, 1, 10}, {0, 20, 1, 12}}, 0, 100, false, 16},
        {"12 x 12 block far from the edges, with holes", 80, 100, {{34, 44, 12, 12}}, 0, 90, true, 17},
    };
    for (const auto& map : maps) {
        SCOPED_TRACE(map.name);
        const Pixels dead = build(map);
        const Pixels expected =
            hungarianreference::hungarianDeadPixels(map.height, map.width, dead, core::deadPixelReplacementCost);
        EXPECT_EQ(assign(map.height, map.width, dead), expected);
    }
    // Near the limit two rows reach a column at one key from candidates of one key; the column then taken
    // keeps the row the candidate queue gives first.
    const Pixels tied = {{0, 0}, {4, 8}, {6, 2}, {0, 7}, {5, 8}, {1, 0}, {1, 7}, {2, 6}, {5, 1}, {0, 4}, {2, 2},
                         {3, 0}, {4, 6}, {2, 4}, {3, 3}, {6, 4}, {2, 8}, {6, 7}, {3, 6}, {3, 7}, {1, 4}, {2, 7},
                         {6, 8}, {2, 5}, {5, 6}, {3, 5}, {4, 3}, {5, 2}, {5, 3}, {0, 3}, {1, 8}, {3, 2}, {6, 1},
                         {6, 5}, {5, 7}, {5, 5}, {0, 2}, {1, 1}, {4, 7}, {4, 4}, {3, 4}, {1, 2}};
    EXPECT_EQ(assign(7, 9, tied), hungarianreference::hungarianDeadPixels(7, 9, tied, core::deadPixelReplacementCost));
}

// One healthy pixel of the sensor for each dead pixel, none used more than twice.
void expectValid(int height, int width, const Pixels& dead, const Pixels& result) {
    ASSERT_EQ(result.size(), dead.size());
    std::set<std::pair<int, int>> deadSet;
    for (const auto& pixel : dead) {
        deadSet.insert({pixel.row, pixel.column});
    }
    std::map<std::pair<int, int>, int> uses;
    for (const auto& pixel : result) {
        ASSERT_TRUE(pixel.row >= 0 && pixel.row < height && pixel.column >= 0 && pixel.column < width);
        EXPECT_FALSE(deadSet.contains({pixel.row, pixel.column}));
        EXPECT_LE(++uses[std::make_pair(pixel.row, pixel.column)], 2);
    }
}

// Regions whose replacements lie far away (corners, edges, bands) and random maps of several densities: every
// dead pixel gets a healthy pixel that serves at most two, the total is the full-matrix optimum, and the
// replacements are those of the reference, ties included.
TEST(HungarianDeadPixels, RegionsAndDensitiesReachTheDenseOptimum) {
    const SeededMap maps[] = {
        {"top-left corner block", 24, 32, {{0, 0, 12, 12}}, 0, 100, false, 31},
        {"bottom-right corner block", 24, 32, {{14, 21, 10, 11}}, 0, 100, false, 32},
        {"band along the top edge", 24, 32, {{0, 0, 6, 32}}, 0, 100, false, 33},
        {"band along the left edge, shuffled", 24, 32, {{0, 0, 24, 5}}, 0, 100, true, 34},
        {"band across the middle", 24, 32, {{9, 0, 5, 32}}, 0, 100, false, 35},
        {"block in the middle", 30, 30, {{9, 9, 12, 12}}, 0, 100, false, 36},
        {"corner block and a band", 30, 40, {{0, 0, 10, 10}, {22, 0, 4, 40}}, 0, 100, true, 37},
        {"10 % at random", 20, 24, {}, 48, 100, false, 39},
        {"30 % at random", 20, 24, {}, 144, 100, true, 40},
        {"50 % at random", 20, 24, {}, 240, 100, false, 41},
        {"two thirds at random", 20, 24, {}, 380, 100, true, 42},
    };
    for (const auto& map : maps) {
        SCOPED_TRACE(map.name);
        const Pixels dead = build(map);
        ASSERT_LE(3 * dead.size(), 2 * static_cast<std::size_t>(map.height * map.width));
        const Pixels result = assign(map.height, map.width, dead);
        expectValid(map.height, map.width, dead, result);
        EXPECT_EQ(totalCost(dead, result), denseOptimum(map.height, map.width, dead));
        EXPECT_EQ(result,
                  hungarianreference::hungarianDeadPixels(map.height, map.width, dead, core::deadPixelReplacementCost));
    }
}

// Costs beyond the camera's, on maps that take each way of the search: an L1 cost on corner blocks restarts rows
// beyond both limits of their entries, plateaus of a coarse cost meet columns at one key from candidates of one key,
// where the exact search decides, and a cost beyond what the fast search holds leaves it to the exact search alone.
// Every result is the full-matrix optimum.
TEST(HungarianDeadPixels, CostsBeyondTheCamerasReachTheDenseOptimumOnEveryWay) {
    using Counts = core::hungarian::SearchCounts;
    using Count = std::uint64_t Counts::*;
    struct Case {
        const char* name;
        Cost cost;
        std::vector<Count> ways; // counts that must not stay 0
        std::vector<SeededMap> maps; // beside those of every cost
    };
    // Rows of a corner block restart, where those that lose part of the sensor then come to need it.
    const SeededMap corner{"top-left corner block of 32 x 32", 32, 32, {{0, 0, 16, 16}}, 0, 100, false, 50};
    const Case cases[] = {
        {"L1", [](int dr, int dc) { return static_cast<long>(std::abs(dr) + std::abs(dc)); }, {}, {}},
        {"10 L1", [](int dr, int dc) { return 10L * (std::abs(dr) + std::abs(dc)); },
         {&Counts::restarts, &Counts::restartsBeyondMost}, {corner}},
        {"Chebyshev", [](int dr, int dc) { return static_cast<long>(std::max(std::abs(dr), std::abs(dc))); }, {}, {}},
        {"3 dr^2 + dc^2", [](int dr, int dc) { return 3L * dr * dr + static_cast<long>(dc) * dc; }, {}, {}},
        {"L1 / 3", [](int dr, int dc) { return static_cast<long>(std::abs(dr) + std::abs(dc)) / 3; },
         {&Counts::fallbacks}, {}},
        {"2^30 L1", [](int dr, int dc) { return (1L << 30) * (std::abs(dr) + std::abs(dc)); },
         {&Counts::exactOnly}, {}},
    };
    const SeededMap maps[] = {
        {"top-left corner block", 24, 24, {{0, 0, 12, 12}}, 0, 100, false, 51},
        {"block in the middle", 20, 20, {{5, 5, 10, 10}}, 0, 100, false, 52},
        {"band along the top edge", 10, 30, {{0, 0, 4, 30}}, 0, 100, true, 53},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        Counts counts;
        const auto check = [&](int height, int width, const Pixels& dead) {
            const Pixels result = core::hungarian::assignCounting(height, width, dead, test.cost, counts);
            expectValid(height, width, dead, result);
            EXPECT_EQ(totalCost(dead, result, test.cost), denseOptimum(height, width, dead, test.cost));
        };
        for (const auto& list : {std::vector<SeededMap>(std::begin(maps), std::end(maps)), test.maps}) {
            for (const auto& map : list) {
                SCOPED_TRACE(map.name);
                check(map.height, map.width, build(map));
            }
        }
        // Dense random maps of small sensors, up to the limit.
        std::mt19937 random(77);
        for (int round = 0; round < 60; ++round) {
            const int height = std::uniform_int_distribution<int>(2, 10)(random);
            const int width = std::uniform_int_distribution<int>(2, 10)(random);
            const int percent = std::uniform_int_distribution<int>(40, 66)(random);
            Pixels dead;
            for (const auto& pixel : block(0, 0, height, width)) {
                if (std::uniform_int_distribution<int>(0, 99)(random) < percent
                    && 3 * (dead.size() + 1) <= 2U * height * width) {
                    dead.push_back(pixel);
                }
            }
            SCOPED_TRACE(testing::Message() << "round " << round);
            check(height, width, dead);
        }
        for (const Count way : test.ways) {
            EXPECT_GT(counts.*way, 0U);
        }
    }
}

// The top of the cost range, a second slot there included, gives the full-matrix optimum; a cost outside the range is
// refused wherever the assignment asks for it.
TEST(HungarianDeadPixels, CostsUpToTheTopOfTheRangeAreTakenAndOthersRefused) {
    constexpr long top = core::LARGEST_REPLACEMENT_COST;
    // 0 at the dead pixel, 1 one step away, `far` from two steps on.
    const auto steps = [](long far) {
        return Cost([far](int dr, int dc) {
            const int d = std::max(std::abs(dr), std::abs(dc));
            return d == 0 ? 0L : (d == 1 ? 1L : far);
        });
    };
    const Cost squares = [](int dr, int dc) {
        return std::min(core::LARGEST_REPLACEMENT_COST, (1L << 54) * (long{dr} * dr + long{dc} * dc));
    };
    const Pixels run = block(0, 1, 1, 3);
    struct Map {
        const char* name;
        int height;
        int width;
        Pixels dead;
        Cost cost;
    };
    const Map taken[] = {
        {"a run of 3 in a 1 x 5 row, the middle at the top", 1, 5, run, steps(top)},
        {"3 x 3 block, squares cut at the top", 6, 6, block(1, 1, 3, 3), squares},
        {"band of a 4 x 6 sensor, squares cut at the top", 4, 6, block(1, 0, 2, 6), squares},
    };
    for (const auto& test : taken) {
        SCOPED_TRACE(test.name);
        const Pixels result = core::hungarianDeadPixels(test.height, test.width, test.dead, test.cost);
        expectValid(test.height, test.width, test.dead, result);
        EXPECT_EQ(totalCost(test.dead, result, test.cost), denseOptimum(test.height, test.width, test.dead, test.cost));
    }
    EXPECT_EQ(totalCost(run, core::hungarianDeadPixels(1, 5, run, steps(top)), steps(top)), top + 3);

    const Cost belowZero = [](int dr, int dc) { return std::abs(dr) + std::abs(dc) - 5L; };
    const Cost negativeNeighbour = [](int dr, int dc) { return dr == -1 && dc == 0 ? -1L : 10L * (dr * dr + dc * dc); };
    const Map refused[] = {
        {"the largest long", 1, 5, run, steps(std::numeric_limits<long>::max())},
        {"one above the top", 1, 5, run, steps(top + 1)},
        {"below 0 at the dead pixel", 20, 20, block(5, 5, 10, 10), belowZero},
        {"below 0 above it", 5, 5, {{2, 2}}, negativeNeighbour},
    };
    for (const auto& test : refused) {
        SCOPED_TRACE(test.name);
        EXPECT_THROW(core::hungarianDeadPixels(test.height, test.width, test.dead, test.cost), std::invalid_argument);
    }
}

// Costs that fall away from the dead pixel somewhere the search looks are refused: a ring cheapest at distance 3, a
// 1 x 12 sensor with a cost of 1 at (0, +-5) and 10 d^2 elsewhere, a dip at (0, +-40) that only a long dead run
// reaches, and a cost of 1 from 20 steps on around the middle of 64 x 64, all within the box the assignment checks.
// From 40 steps on around the middle of 128 x 128 the dip lies beyond it: the assignment stays valid.
TEST(HungarianDeadPixels, CostsThatFallAwayFromTheDeadPixelAreRefused) {
    const Cost ring = [](int dr, int dc) {
        return static_cast<long>(std::abs(dr * dr + dc * dc - 9)) * 4 + (dr > 0 ? 1 : 0);
    };
    const Cost dipAtFive = [](int dr, int dc) {
        return dr == 0 && std::abs(dc) == 5 ? 1 : 10L * (dr * dr + dc * dc);
    };
    const Cost dipAtForty = [](int dr, int dc) {
        return dr == 0 && std::abs(dc) == 40 ? 5 : 10L * (dr * dr + dc * dc);
    };
    const auto dipFrom = [](int steps) {
        return Cost([steps](int dr, int dc) {
            return std::max(std::abs(dr), std::abs(dc)) < steps ? 10L * (dr * dr + dc * dc) : 1L;
        });
    };
    const struct {
        const char* name;
        int height;
        int width;
        Pixels dead;
        Cost cost;
    } cases[] = {
        {"ring, block", 20, 20, block(6, 6, 5, 5), ring},
        {"ring, one pixel", 20, 20, {{10, 10}}, ring},
        {"cheaper at (0, 5)", 1, 12, {{0, 0}}, dipAtFive},
        {"cheaper at (0, 40), a dead run", 1, 100, block(0, 0, 1, 30), dipAtForty},
        {"cheaper from 20 steps on", 64, 64, {{32, 32}}, dipFrom(20)},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        EXPECT_THROW(core::hungarianDeadPixels(test.height, test.width, test.dead, test.cost), std::invalid_argument);
    }
    // Without the dip the run gets its optimum.
    const Cost square = [](int dr, int dc) { return 10L * (dr * dr + dc * dc); };
    const Pixels run = block(0, 0, 1, 30);
    EXPECT_EQ(totalCost(run, core::hungarianDeadPixels(1, 100, run, square), square),
              denseOptimum(1, 100, run, square));
    const Pixels middle = {{64, 64}};
    expectValid(128, 128, middle, core::hungarianDeadPixels(128, 128, middle, dipFrom(40)));
}

// On sensors much larger than the region the fast search goes on, though offsets no search reaches cost more than it
// takes, and the region gets the replacements it gets on a small sensor.
TEST(HungarianDeadPixels, LargeSensorsKeepTheFastSearch) {
    const struct {
        const char* name;
        Pixels dead;
        int smallHeight;
        int smallWidth;
        std::vector<std::pair<int, int>> large;
    } cases[] = {
        {"corner block", block(0, 0, 8, 8), 64, 64, {{2000, 8000}, {8000, 2000}}},
        {"run at the start of a row", block(0, 0, 1, 60), 1, 400, {{1, 20000}}},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        const Pixels expected = assign(test.smallHeight, test.smallWidth, test.dead);
        for (const auto& [height, width] : test.large) {
            SCOPED_TRACE(testing::Message() << width << " x " << height);
            core::hungarian::SearchCounts counts;
            EXPECT_EQ(core::hungarian::assignCounting(height, width, test.dead, core::deadPixelReplacementCost, counts),
                      expected);
            EXPECT_EQ(counts.exactOnly, 0U);
        }
    }
}

// The largest sensors the assignment takes, past 2^30 pixels, where pixel and offset numbers pass 32 bits.
TEST(HungarianDeadPixels, TheLargestSensorsGiveTheNeighbours) {
    constexpr int height = 32767;
    constexpr int width = 32768;
    const Pixels corners = {{0, 0}, {0, width - 1}, {height - 1, 0}, {height - 1, width - 1}};
    EXPECT_EQ(assign(height, width, corners),
              (Pixels{{0, 1}, {0, width - 2}, {height - 2, 0}, {height - 2, width - 1}}));
    EXPECT_THROW(assign(width, width, {{0, 0}}), std::out_of_range);
}

// The process's address space in bytes, 0 when unknown.
std::uint64_t addressSpace() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmSize:", 0) == 0) {
            return std::stoull(line.substr(7)) * 1024;
        }
    }
    return 0;
}

// An assignment whose arrays the system cannot map ends in std::bad_alloc: a dead band of 640 x 480, whose columns
// alone take 20 MB, in a child whose address space holds a few MB beyond what it has.
TEST(HungarianDeadPixels, ArraysThatCannotBeMappedEndInBadAlloc) {
    const Pixels band = block(0, 0, 25, 640);
    for (const std::uint64_t headroom : {1U << 20, 8U << 20}) {
        const pid_t child = ::fork();
        if (child == 0) {
            rlimit limit{};
            const std::uint64_t now = addressSpace();
            if (now == 0 || ::getrlimit(RLIMIT_AS, &limit) != 0) {
                ::_exit(3);
            }
            limit.rlim_cur = now + headroom;
            if (::setrlimit(RLIMIT_AS, &limit) != 0) {
                ::_exit(3);
            }
            try {
                assign(480, 640, band);
                ::_exit(1);
            } catch (const std::bad_alloc&) {
                ::_exit(0);
            } catch (...) {
                ::_exit(2);
            }
        }
        ASSERT_GT(child, 0);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status)) << "headroom " << headroom << ": signal " << WTERMSIG(status);
        EXPECT_EQ(WEXITSTATUS(status), 0) << "headroom " << headroom;
    }
}

TEST(HungarianDeadPixels, PixelOutsideTheSensorThrowsBeforeAssigning) {
    for (const SimplePixel outside : {SimplePixel{4, 0}, SimplePixel{0, 5}, SimplePixel{-1, 2}, SimplePixel{1, -1}}) {
        EXPECT_THROW(assign(4, 5, {{1, 1}, outside}), std::out_of_range);
    }
}

TEST(HungarianDeadPixels, MoreThanTwiceAsManyDeadAsHealthyGivesNothing) {
    // 7 dead pixels leave 2 healthy pixels with 4 slots.
    const Pixels seven = {{0, 0}, {0, 1}, {0, 2}, {1, 0}, {1, 2}, {2, 0}, {2, 1}};
    EXPECT_TRUE(assign(3, 3, seven).empty());

    // 6 dead pixels fill the 6 slots of 3 healthy pixels exactly.
    const Pixels six = {{0, 0}, {0, 2}, {1, 0}, {1, 2}, {2, 0}, {2, 2}};
    const Pixels result = assign(3, 3, six);
    ASSERT_EQ(result.size(), six.size());
    std::map<std::pair<int, int>, int> uses;
    for (const auto& pixel : result) {
        ++uses[{pixel.row, pixel.column}];
    }
    EXPECT_EQ(uses, (std::map<std::pair<int, int>, int>{{{0, 1}, 2}, {{1, 1}, 2}, {{2, 1}, 2}}));
}

TEST(HungarianDeadPixels, DeadPixelCostFavoursPixelsBefore) {
    const std::tuple<int, int, long> cases[] = {
        {0, 0, 0}, {-1, 0, 10}, {0, -1, 10}, {0, 1, 30}, {1, 0, 30}, {-2, 1, 50}, {1, -3, 120},
        // Squares in 64 bits, beyond the 32 bits of offsets up to 65535.
        {0, 65536, 42949672980}, {-65536, 0, 42949672960}, {46341, -46341, 42949765640},
        // The top of the assignment's range, from where 10 (dr^2 + dc^2) + 20 would pass it.
        {0, -339546978, 1152921502689324840}, {0, 339546978, 1152921502689324860},
        {0, 339546979, core::LARGEST_REPLACEMENT_COST},
        {std::numeric_limits<int>::min(), std::numeric_limits<int>::min(), core::LARGEST_REPLACEMENT_COST},
    };
    for (const auto& [dr, dc, expected] : cases) {
        EXPECT_EQ(core::deadPixelReplacementCost(dr, dc), expected) << dr << ", " << dc;
    }
}

} // namespace
