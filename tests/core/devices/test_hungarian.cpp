#include "devices/deadpixels.h"
#include "devices/hungarian.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <map>
#include <ostream>
#include <random>
#include <set>
#include <stdexcept>

namespace core {
void PrintTo(const SimplePixel& pixel, std::ostream* stream) {
    *stream << "(" << pixel.row << ", " << pixel.column << ")";
}
} // namespace core

namespace {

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

// Summed cost of a result: each pixel's cost, plus one for every healthy pixel used a second time.
long totalCost(const Pixels& dead, const Pixels& result) {
    long total = 0;
    std::map<std::pair<int, int>, int> uses;
    for (std::size_t i = 0; i < dead.size(); ++i) {
        total += core::deadPixelReplacementCost(result[i].row - dead[i].row, result[i].column - dead[i].column);
        if (++uses[{result[i].row, result[i].column}] == 2) {
            ++total;
        }
    }
    return total;
}

// Plain O(n^2 m) assignment over D rows and the 2G slot columns of the healthy pixels.
long denseOptimum(int height, int width, const Pixels& dead) {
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
        return core::deadPixelReplacementCost(target.row - source.row, target.column - source.column) + (j >= g ? 1 : 0);
    };
    const long infinity = std::numeric_limits<long>::max() / 4;
    std::vector<long> u(n + 1, 0), v(m + 1, 0), minimum(m + 1);
    std::vector<int> p(m + 1, 0), way(m + 1, 0);
    for (int i = 1; i <= n; ++i) {
        p[0] = i;
        int j0 = 0;
        std::fill(minimum.begin(), minimum.end(), infinity);
        std::vector<bool> used(m + 1, false);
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
    };
    for (const auto& [dr, dc, expected] : cases) {
        EXPECT_EQ(core::deadPixelReplacementCost(dr, dc), expected) << dr << ", " << dc;
    }
}

} // namespace
