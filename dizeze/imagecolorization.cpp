/*
 * Turns raw camera frames into 32-bit pixels or RGB bytes. A frame goes from a public function to
 * one of three templates, for 8-bit grey, 16-bit samples and YUYV; withPacker hands that template
 * a packer, and a sink decides whether the pixels land in a new vector or in the caller's memory.
 * For the two built-in pixel formats the templates pack the palette once and look pixels up, or
 * use SSE2; for other functions they call the function once per pixel. These routes must give the
 * same pixels, so a change to the arithmetic of one has to be made in the others. No state is kept
 * between calls.
 */
#include "dizeze/imagecolorization.h"

#include "dizeze/colorizationworker.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <iterator>
#include <type_traits>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace core {

namespace colorization {

namespace {

using PackPointer = std::uint32_t (*)(int, int, int, int);

// Going through unsigned makes negative values wrap instead of leaking sign bits into the other
// channels: -1 gives 0xFF and 256 gives 0.
constexpr std::uint32_t lowByte(int value) {
    return static_cast<std::uint32_t>(value) & 0xFFu;
}

#if defined(__SSE2__)
// Sixteen pixels whose bytes in memory are b0, b1, b2, b3, taken from four planes of sixteen bytes.
void storeInterleaved(std::uint32_t* out, __m128i b0, __m128i b1, __m128i b2, __m128i b3) {
    // Interleaving bytes first and byte pairs second yields b0 b1 b2 b3 for each pixel. The low
    // halves hold pixels 0 to 7 and the high halves 8 to 15, so the four stores below must keep
    // this order.
    const __m128i low01 = _mm_unpacklo_epi8(b0, b1);
    const __m128i high01 = _mm_unpackhi_epi8(b0, b1);
    const __m128i low23 = _mm_unpacklo_epi8(b2, b3);
    const __m128i high23 = _mm_unpackhi_epi8(b2, b3);
    auto* target = reinterpret_cast<__m128i*>(out);
    // Unaligned stores, because the caller's pixel memory may start at any 32-bit boundary.
    _mm_storeu_si128(target, _mm_unpacklo_epi16(low01, low23));
    _mm_storeu_si128(target + 1, _mm_unpackhi_epi16(low01, low23));
    _mm_storeu_si128(target + 2, _mm_unpacklo_epi16(high01, high23));
    _mm_storeu_si128(target + 3, _mm_unpackhi_epi16(high01, high23));
}
#endif

// The scalar operator and store must agree bit for bit: yuyvGroups uses store for blocks of
// sixteen pixels and the operator for the rest of the same frame.
struct ArgbPacker {
    std::uint32_t operator()(int red, int green, int blue, int alpha) const {
        return lowByte(alpha) << 24 | lowByte(red) << 16 | lowByte(green) << 8 | lowByte(blue);
    }
#if defined(__SSE2__)
    // Sixteen pixels from byte planes: B, G, R, A in memory.
    static void store(std::uint32_t* out, __m128i red, __m128i green, __m128i blue, __m128i alpha) {
        storeInterleaved(out, blue, green, red, alpha);
    }
#endif
};

// Same contract as ArgbPacker with the channel order reversed. Red 0x11, green 0x22, blue 0x33 and
// alpha 0xFF give 0x332211FF here and 0xFF112233 there.
struct BgraPacker {
    std::uint32_t operator()(int red, int green, int blue, int alpha) const {
        return lowByte(blue) << 24 | lowByte(green) << 16 | lowByte(red) << 8 | lowByte(alpha);
    }
#if defined(__SSE2__)
    // Sixteen pixels from byte planes: A, R, G, B in memory.
    static void store(std::uint32_t* out, __m128i red, __m128i green, __m128i blue, __m128i alpha) {
        storeInterleaved(out, alpha, red, green, blue);
    }
#endif
};

// Borrows the caller's function, so it must not outlive the withPacker call that made it. It has
// no store, which is why hasPlaneStore excludes it.
struct CallingPacker {
    const PixelFormatFunction& pack;
    std::uint32_t operator()(int red, int green, int blue, int alpha) const { return pack(red, green, blue, alpha); }
};

// Runs body with a packer the compiler can inline for the two built-in functions, which are pure and may be
// called in any order; any other function is called through as it is, once per pixel in pixel order.
template <typename Body>
auto withPacker(const PixelFormatFunction& pack, Body&& body) {
    // target gives a pointer only when the std::function holds exactly this function pointer type.
    // A lambda that wraps ARGB_PIXEL_FORMAT therefore takes the slower route at the end, with the
    // same pixels. An empty function also ends there and throws std::bad_function_call at the
    // first pixel.
    if (const auto* pointer = pack.target<PackPointer>()) {
        if (*pointer == &ImageColorization::ARGB_PIXEL_FORMAT) {
            return body(ArgbPacker{}, true);
        }
        if (*pointer == &ImageColorization::BGRA_PIXEL_FORMAT) {
            return body(BgraPacker{}, true);
        }
    }
    // The second argument tells body whether it may precompute or reorder calls. body is
    // instantiated for all three packers, and its return type has to be the same for each.
    return body(CallingPacker{pack}, false);
}

// Little-endian 16-bit sample; on a little-endian machine a plain load, which the loops vectorise.
std::uint16_t sampleAt(const unsigned char* bytes, std::size_t index) {
    // memcpy lets the sample sit at an odd address and avoids reading bytes through a pointer of
    // another type.
    if constexpr (std::endian::native == std::endian::little) {
        std::uint16_t sample;
        std::memcpy(&sample, bytes + 2 * index, sizeof(sample));
        return sample;
    } else {
        return static_cast<std::uint16_t>(bytes[2 * index] | bytes[2 * index + 1] << 8);
    }
}

// The palette index of a sample, in single precision at every step, truncated.
std::uint8_t scaledIndex(std::uint16_t sample, std::uint16_t min, float range) {
    // range must not be zero, so callers handle a frame of equal samples before they get here.
    // With min 1000 and range 2000, sample 2000 gives 0.5, then 127.5, then index 127; the maximum
    // itself gives 255. Multiplying before dividing could round differently and move some samples
    // to a neighbouring index.
    float x = static_cast<float>(sample - min) / range;
    x = x * 255.0f;
    // The limits keep the conversion to a byte in range, since converting a float that does not
    // fit is undefined.
    if (x > 255.0f) {
        x = 255.0f;
    }
    if (x < 0.0f) {
        x = 0.0f;
    }
    return static_cast<std::uint8_t>(x);
}

// Smallest and largest sample of a frame, both inclusive. For no samples min stays 0xFFFF and max
// 0, an inverted pair that callers avoid by returning early.
struct Extremes {
    std::uint16_t min;
    std::uint16_t max;
};

Extremes extremesOf(const unsigned char* bytes, std::size_t samples) {
    Extremes extremes{0xFFFF, 0};
    std::size_t i = 0;
#if defined(__SSE2__)
    if constexpr (std::endian::native == std::endian::little) {
        // Four independent accumulators of each; SSE2 compares 16-bit lanes signed only, so samples are flipped
        // by 0x8000 on the way in and back on the way out.
        const __m128i flip = _mm_set1_epi16(static_cast<short>(0x8000));
        __m128i low[4];
        __m128i high[4];
        for (int k = 0; k < 4; ++k) {
            // Start values that any sample can replace: once flipped, 0x7FFF stands for 0xFFFF and
            // 0x8000 for 0.
            low[k] = _mm_set1_epi16(0x7FFF);
            high[k] = _mm_set1_epi16(static_cast<short>(0x8000));
        }
        // Each step takes 32 samples, 64 bytes, as four vectors of eight. The scalar loop below
        // picks up the 0 to 31 samples left.
        for (; i + 32 <= samples; i += 32) {
            for (int k = 0; k < 4; ++k) {
                const __m128i v = _mm_xor_si128(
                    _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 2 * i + 16 * k)), flip);
                low[k] = _mm_min_epi16(low[k], v);
                high[k] = _mm_max_epi16(high[k], v);
            }
        }
        __m128i lowAll = _mm_min_epi16(_mm_min_epi16(low[0], low[1]), _mm_min_epi16(low[2], low[3]));
        __m128i highAll = _mm_max_epi16(_mm_max_epi16(high[0], high[1]), _mm_max_epi16(high[2], high[3]));
        // Folds eight lanes into lane 0 by shifting 8, 4 and then 2 bytes and comparing each time.
        // The zeros shifted in stay in the upper lanes and do not reach lane 0.
        lowAll = _mm_min_epi16(lowAll, _mm_srli_si128(lowAll, 8));
        highAll = _mm_max_epi16(highAll, _mm_srli_si128(highAll, 8));
        lowAll = _mm_min_epi16(lowAll, _mm_srli_si128(lowAll, 4));
        highAll = _mm_max_epi16(highAll, _mm_srli_si128(highAll, 4));
        lowAll = _mm_min_epi16(lowAll, _mm_srli_si128(lowAll, 2));
        highAll = _mm_max_epi16(highAll, _mm_srli_si128(highAll, 2));
        // The 32-bit read also brings lane 1 along, and the cast to 16 bits drops it. When the
        // vector loop did not run, this gives back 0xFFFF and 0, the values the scalar loop needs
        // to start from.
        extremes.min = static_cast<std::uint16_t>(_mm_cvtsi128_si32(lowAll) ^ 0x8000);
        extremes.max = static_cast<std::uint16_t>(_mm_cvtsi128_si32(highAll) ^ 0x8000);
    }
#endif
    for (; i < samples; ++i) {
        const std::uint16_t sample = sampleAt(bytes, i);
        extremes.min = sample < extremes.min ? sample : extremes.min;
        extremes.max = sample > extremes.max ? sample : extremes.max;
    }
    return extremes;
}

// A table over min..max pays when the band is narrow against the frame.
bool tablePays(const Extremes& extremes, std::size_t samples) {
    // The width is computed as size_t, so the full band of 65536 values does not wrap to 0. A
    // frame of 1000 samples gets a table for up to 250 distinct values; from 262144 samples on,
    // every band qualifies.
    return std::size_t{extremes.max} - extremes.min + 1 <= samples / 4;
}

// Scalar counterpart of the saturating pack in yuyvGroups: -20 becomes 0 and 434 becomes 255.
int limitToByte(int value) {
    value = value > 255 ? 255 : value;
    return value < 0 ? 0 : value;
}

// Tells at compile time whether Packer::store may be named. In SSE2 builds a new packer type must
// either provide store or be excluded here as well.
template <typename Packer>
constexpr bool hasPlaneStore = !std::is_same_v<std::decay_t<Packer>, CallingPacker>;

// The result of count pixels that fill(first, n, out) computes, one chunk at a time into a buffer in the cache
// and appended from there: the result memory is written once, where a sized vector is zero-filled first.
constexpr std::size_t chunk = 2048;

// fill has to write all n entries, because the buffer is not cleared and is reused, so a skipped
// entry would carry a pixel of the previous chunk. A count of 5000 gives chunks of 2048, 2048 and
// 904; a count of 0 calls nothing and returns an empty vector.
template <typename Fill>
PixelVector staged(std::size_t count, Fill&& fill) {
    PixelVector pixels;
    pixels.reserve(count);
    alignas(16) std::uint32_t buffer[chunk];
    for (std::size_t first = 0; first < count; first += chunk) {
        const std::size_t n = std::min(chunk, count - first);
        fill(first, n, buffer);
        pixels.insert(pixels.end(), buffer, buffer + n);
    }
    return pixels;
}

// Walks the pixels of a table lookup, table[index(i)], for the vector's range constructor: claiming random access
// lets the vector size itself once and write each pixel straight into place, with no zero-filling pass first.
template <typename IndexOf>
struct LookupIterator {
    using iterator_category = std::random_access_iterator_tag;
    using value_type = std::uint32_t;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = std::uint32_t;

    // Borrowed: the table must outlive the vector construction and cover every index that indexOf
    // can return, as nothing checks the bounds.
    const std::uint32_t* table;
    IndexOf indexOf;
    std::size_t position;

    std::uint32_t operator*() const { return table[indexOf(position)]; }
    LookupIterator& operator++() {
        ++position;
        return *this;
    }
    LookupIterator operator++(int) {
        LookupIterator before = *this;
        ++position;
        return before;
    }
    // std::distance subtracts iterators that claim random access, so this is where the vector
    // learns its size before the first pixel is read.
    difference_type operator-(const LookupIterator& other) const {
        return static_cast<difference_type>(position) - static_cast<difference_type>(other.position);
    }
    bool operator==(const LookupIterator& other) const { return position == other.position; }
};

// Copies the pixels out, so table and whatever indexOf refers to may go away once this returns. A
// count of 0 makes both iterators equal and the vector empty.
template <typename IndexOf>
PixelVector lookedUp(const std::uint32_t* table, std::size_t count, IndexOf indexOf) {
    return PixelVector(LookupIterator<IndexOf>{table, indexOf, 0}, LookupIterator<IndexOf>{table, indexOf, count});
}

// GCC only: clang has no per-function optimisation switch and vectorises these lookups its own way.
#if defined(__GNUC__) && !defined(__clang__)
#define ZAST_SCALAR_LOOP __attribute__((optimize("no-tree-vectorize")))
#else
#define ZAST_SCALAR_LOOP
#endif

// The same without the vectoriser, whose emulated gather (an extract and an insert per element) loses to plain
// loads when the index needs widening first.
template <typename IndexOf>
ZAST_SCALAR_LOOP PixelVector lookedUpScalar(const std::uint32_t* table, std::size_t count, IndexOf indexOf) {
    return PixelVector(LookupIterator<IndexOf>{table, indexOf, 0}, LookupIterator<IndexOf>{table, indexOf, count});
}

// out[i] = table[indexOf(i)] into memory that is already there, vectorised or not as the two above.
template <typename IndexOf>
void lookedUpInto(const std::uint32_t* table, std::size_t count, IndexOf indexOf, std::uint32_t* out) {
    for (std::size_t i = 0; i < count; ++i) {
        out[i] = table[indexOf(i)];
    }
}

// The same without the vectoriser, four at a time: the loop is bound by its own instructions, not by the memory
// it writes.
template <typename IndexOf>
ZAST_SCALAR_LOOP void lookedUpScalarInto(const std::uint32_t* table, std::size_t count, IndexOf indexOf,
                                         std::uint32_t* out) {
    std::size_t i = 0;
    // Comparing i + 4 with count, instead of i with count - 4, avoids unsigned wrap-around when
    // count is below 4. The loop after it handles the last 0 to 3 pixels.
    for (; i + 4 <= count; i += 4) {
        out[i] = table[indexOf(i)];
        out[i + 1] = table[indexOf(i + 1)];
        out[i + 2] = table[indexOf(i + 2)];
        out[i + 3] = table[indexOf(i + 3)];
    }
    for (; i < count; ++i) {
        out[i] = table[indexOf(i)];
    }
}

// Where the pixels go: a vector made for them (VectorSink) or count pixels of memory the caller owns
// (MemorySink). Either way every pixel is written once; the forms differ only in how the memory comes.
struct VectorSink {
    PixelVector pixels;

    // Memory for count pixels, zero where nothing is written.
    std::uint32_t* sized(std::size_t count) {
        pixels.resize(count);
        return pixels.data();
    }
    // assign replaces the contents and writes the value directly, without the zero pass that sized
    // would make.
    void filled(std::size_t count, std::uint32_t value) { pixels.assign(count, value); }
    template <bool Vectorised, typename IndexOf>
    void lookup(const std::uint32_t* table, std::size_t count, IndexOf indexOf) {
        if constexpr (Vectorised) {
            pixels = lookedUp(table, count, indexOf);
        } else {
            pixels = lookedUpScalar(table, count, indexOf);
        }
    }
    template <typename Fill>
    void chunks(std::size_t count, Fill&& fill) {
        pixels = staged(count, fill);
    }
};

// Must offer the same members as VectorSink, since the templates are written once for both.
struct MemorySink {
    // Not owned, and its capacity is unknown here: the caller must provide room for as many pixels
    // as pixelCount gives for the frame.
    std::uint32_t* out;

    // Not zeroed: the callers write every pixel.
    std::uint32_t* sized(std::size_t /*count*/) const { return out; }
    void filled(std::size_t count, std::uint32_t value) const { std::fill_n(out, count, value); }
    template <bool Vectorised, typename IndexOf>
    void lookup(const std::uint32_t* table, std::size_t count, IndexOf indexOf) const {
        if constexpr (Vectorised) {
            lookedUpInto(table, count, indexOf, out);
        } else {
            lookedUpScalarInto(table, count, indexOf, out);
        }
    }
    template <typename Fill>
    void chunks(std::size_t count, Fill&& fill) const {
        // Fills the caller's memory directly, yet still in pieces of at most chunk pixels:
        // mono14Into keeps a local index array of that size, and yuyv422Into relies on each piece
        // starting at an even pixel.
        for (std::size_t first = 0; first < count; first += chunk) {
            fill(first, std::min(chunk, count - first), out + first);
        }
    }
};

// YUYV 4:2:2 groups to pixels by the integer formula, limited to 0..255 per channel.
template <typename Packer>
void yuyvGroups(const unsigned char* bytes, std::size_t groups, Packer packer, int alpha, std::uint32_t* out) {
    // Shared by both loops: the vector loop advances it by eight groups at a time, and the scalar
    // loop goes on from there.
    std::size_t g = 0;
#if defined(__SSE2__)
    if constexpr (hasPlaneStore<Packer>) {
        // Sixteen pixels per step in 16-bit lanes. With 298 = 256 + 42, 409 = 512 - 103, -208 = -256 + 48 and
        // 516 = 512 + 4, each channel (c + term) >> 8 is Y + k + (rest >> 8), where the rest stays within 16 bits;
        // the saturating pack to bytes is the limit to 0..255.
        const __m128i lowBytes = _mm_set1_epi16(0x00FF);
        const __m128i lowWords = _mm_set1_epi32(0x0000FFFF);
        const __m128i half = _mm_set1_epi16(128);
        // -4640 is -16 * 298 + 128: the luma offset of BT.601 and the half that rounds the shift
        // by 8, joined in one constant.
        const __m128i offset = _mm_set1_epi16(-4640);
        const __m128i k42 = _mm_set1_epi16(42);
        const __m128i kRedE = _mm_set1_epi16(-103);
        // Green is the tightest case for 16 bits: 42 * y - 4640 + 48 * e - 100 * d stays between
        // -23484 and 24966. Other constants need this range worked out again, since the additions
        // would wrap silently.
        const __m128i kGreenE = _mm_set1_epi16(48);
        const __m128i kGreenD = _mm_set1_epi16(-100);
        const __m128i kBlueD = _mm_set1_epi16(4);
        // Masked like the scalar packers mask it, so an alpha outside 0..255 gives the same byte
        // in both loops.
        const __m128i alphaPlane = _mm_set1_epi8(static_cast<char>(lowByte(alpha)));
        const auto channels = [&](__m128i source, __m128i& red, __m128i& green, __m128i& blue) {
            // Loaded as little-endian words, each lane has Y in its low byte and chroma in its
            // high byte, U in even lanes and V in odd ones.
            const __m128i y = _mm_and_si128(source, lowBytes);
            const __m128i chroma = _mm_srli_epi16(source, 8);
            __m128i u = _mm_and_si128(chroma, lowWords);
            // Both pixels of a group share one U and one V, so each value is copied into the
            // neighbouring lane.
            u = _mm_or_si128(u, _mm_slli_epi32(u, 16));
            __m128i v = _mm_srli_epi32(chroma, 16);
            v = _mm_or_si128(v, _mm_slli_epi32(v, 16));
            const __m128i d = _mm_sub_epi16(u, half);
            const __m128i e = _mm_sub_epi16(v, half);
            const __m128i c = _mm_add_epi16(_mm_mullo_epi16(y, k42), offset);
            const __m128i redRest = _mm_add_epi16(c, _mm_mullo_epi16(e, kRedE));
            const __m128i greenRest =
                _mm_add_epi16(_mm_add_epi16(c, _mm_mullo_epi16(e, kGreenE)), _mm_mullo_epi16(d, kGreenD));
            const __m128i blueRest = _mm_add_epi16(c, _mm_mullo_epi16(d, kBlueD));
            // Multiples of 256 can leave the shift exactly, so 512 * e >> 8 becomes e + e and
            // nothing is lost. The arithmetic shift rounds down as the scalar one does. For Y 235
            // and neutral chroma this gives 235 + (5230 >> 8) = 255, the same as 65390 >> 8.
            red = _mm_add_epi16(_mm_add_epi16(y, _mm_add_epi16(e, e)), _mm_srai_epi16(redRest, 8));
            green = _mm_add_epi16(_mm_sub_epi16(y, e), _mm_srai_epi16(greenRest, 8));
            blue = _mm_add_epi16(_mm_add_epi16(y, _mm_add_epi16(d, d)), _mm_srai_epi16(blueRest, 8));
        };
        // Eight groups are 32 bytes in and 16 pixels out. The bound keeps both loads inside the
        // whole groups.
        for (; g + 8 <= groups; g += 8) {
            __m128i red0, green0, blue0, red1, green1, blue1;
            channels(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 4 * g)), red0, green0, blue0);
            channels(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 4 * g + 16)), red1, green1, blue1);
            Packer::store(out + 2 * g, _mm_packus_epi16(red0, red1), _mm_packus_epi16(green0, green1),
                          _mm_packus_epi16(blue0, blue1), alphaPlane);
        }
    }
#endif
    // Does the remaining groups, or all of them when the packer has no store or SSE2 is absent. It
    // calls the packer in pixel order, which a caller's own function relies on.
    for (; g < groups; ++g) {
        const unsigned char* group = bytes + 4 * g;
        const int d = group[1] - 128;
        const int e = group[3] - 128;
        const int red = 409 * e;
        const int green = -100 * d - 208 * e;
        const int blue = 516 * d;
        // k picks Y0 at byte 0 or Y1 at byte 2, while the chroma terms computed above serve both
        // pixels.
        for (int k = 0; k < 2; ++k) {
            const int c = 298 * group[2 * k] - 4640;
            out[2 * g + k] = packer(limitToByte((c + red) >> 8), limitToByte((c + green) >> 8),
                                    limitToByte((c + blue) >> 8), alpha);
        }
    }
}

// The palette packed by a pure packer.
template <typename Packer>
void packPalette(const dizeze::Palette::Table& rgb, Packer packer, int alpha, std::uint32_t* colours) {
    // colours must hold 256 entries. Filling all of them means that any byte is a valid index
    // later, with no check per pixel.
    for (std::size_t i = 0; i < 256; ++i) {
        colours[i] = packer(rgb[i][0], rgb[i][1], rgb[i][2], alpha);
    }
}

// With a pure packer the packing cost is a fixed 256 calls, however large the frame is. Otherwise
// the function may keep state or have side effects, so it is called for each pixel in order and
// not once per palette entry.
template <typename Sink>
void mono8Into(const dizeze::Palette::Table& rgb, const unsigned char* bytes, std::size_t count,
               const PixelFormatFunction& pack, int alpha, Sink& sink) {
    withPacker(pack, [&](auto packer, bool pure) {
        if (pure) {
            std::uint32_t colours[256];
            packPalette(rgb, packer, alpha, colours);
            sink.template lookup<true>(colours, count, [bytes](std::size_t i) { return bytes[i]; });
            return;
        }
        std::uint32_t* pixels = sink.sized(count);
        for (std::size_t i = 0; i < count; ++i) {
            const auto& entry = rgb[bytes[i]];
            pixels[i] = packer(entry[0], entry[1], entry[2], alpha);
        }
    });
}

template <typename Sink>
void mono14Into(const dizeze::Palette::Table& rgb, const unsigned char* bytes, std::size_t count,
                const PixelFormatFunction& pack, int alpha, Sink& sink) {
    // Integer division drops an odd last byte.
    const std::size_t samples = count / 2;
    // Without this return an empty frame would go on with min 0xFFFF and max 0. The vector sink
    // stays empty and caller memory is left untouched.
    if (samples == 0) {
        return;
    }
    const Extremes extremes = extremesOf(bytes, samples);
    withPacker(pack, [&](auto packer, bool pure) {
        // A frame of equal samples has range 0, and scaledIndex would divide 0 by 0. Such a frame
        // is painted with palette entry 0 instead, matching the zeros that mono14Indices leaves.
        if (extremes.max == extremes.min) {
            const auto& entry = rgb[0];
            if (pure) {
                sink.filled(samples, packer(entry[0], entry[1], entry[2], alpha));
                return;
            }
            std::uint32_t* pixels = sink.sized(samples);
            // The arguments are the same each time, but a caller's function is still owed one call
            // per pixel.
            for (std::size_t i = 0; i < samples; ++i) {
                pixels[i] = packer(entry[0], entry[1], entry[2], alpha);
            }
            return;
        }
        const auto range = static_cast<float>(extremes.max - extremes.min);
        if (pure) {
            std::uint32_t colours[256];
            packPalette(rgb, packer, alpha, colours);
            if (tablePays(extremes, samples)) {
                // Holds the final colour for each value from min to max, so the float arithmetic
                // runs once per value instead of once per sample. With min 7000 and max 7999 it
                // has 1000 entries; sample 7500 reads entry 500, which was filled from palette
                // index 127.
                std::vector<std::uint32_t> band(std::size_t{extremes.max} - extremes.min + 1);
                for (std::size_t offset = 0; offset < band.size(); ++offset) {
                    const auto sample = static_cast<std::uint16_t>(extremes.min + offset);
                    band[offset] = colours[scaledIndex(sample, extremes.min, range)];
                }
                // The difference lies between 0 and max - min because extremesOf saw these same
                // samples, so it stays inside band. The subtraction is done as int and cast back
                // to 16 bits.
                sink.template lookup<false>(band.data(), samples, [bytes, min = extremes.min](std::size_t i) {
                    return static_cast<std::uint16_t>(sampleAt(bytes, i) - min);
                });
                return;
            }
            // Two passes per chunk: the scaling loop has no table access and can be vectorised,
            // and the lookup then reads byte indices. The index array has room for chunk entries,
            // so a sink must not pass a larger n.
            sink.chunks(samples, [&](std::size_t first, std::size_t n, std::uint32_t* out) {
                std::uint8_t indices[chunk];
                for (std::size_t i = 0; i < n; ++i) {
                    indices[i] = scaledIndex(sampleAt(bytes, first + i), extremes.min, range);
                }
                lookedUpScalarInto(colours, n, [&indices](std::size_t i) { return indices[i]; }, out);
            });
            return;
        }
        std::uint32_t* pixels = sink.sized(samples);
        for (std::size_t i = 0; i < samples; ++i) {
            const auto& entry = rgb[scaledIndex(sampleAt(bytes, i), extremes.min, range)];
            pixels[i] = packer(entry[0], entry[1], entry[2], alpha);
        }
    });
}

template <typename Sink>
void yuyv422Into(const unsigned char* bytes, std::size_t count, const PixelFormatFunction& pack, int alpha,
                 Sink& sink) {
    withPacker(pack, [&](auto packer, bool pure) {
        // A group is four bytes and two pixels. With 10 bytes there are 2 groups and 5 pixels, and
        // the fifth has no complete group to be computed from.
        const std::size_t groups = count / 4;
        const std::size_t pixelCount = count / 2;
        if (pure) {
            // Chunks of whole groups; a last odd pixel (2 or 3 bytes after the last group) stays 0.
            sink.chunks(pixelCount, [&](std::size_t first, std::size_t n, std::uint32_t* out) {
                // first is a multiple of the even chunk size, so no group is split between chunks:
                // pixel first starts at byte 2 * first, in group first / 2.
                const std::size_t whole = std::min(n / 2, groups - first / 2);
                yuyvGroups(bytes + 2 * first, whole, packer, alpha, out);
                // The zero has to be written here, since the staging buffer and the caller's
                // memory are not cleared. It is a plain 0 and not a packed colour, so alpha is not
                // applied to it.
                if (2 * whole < n) {
                    out[n - 1] = 0;
                }
            });
            return;
        }
        std::uint32_t* pixels = sink.sized(pixelCount);
        yuyvGroups(bytes, groups, packer, alpha, pixels);
        // Needed for caller memory, which sized does not clear; for a vector the pixel is already
        // 0.
        if (2 * groups < pixelCount) {
            pixels[pixelCount - 1] = 0;
        }
    });
}

} // namespace

PixelVector mono8(const dizeze::Palette::Table& rgb, const unsigned char* bytes, std::size_t count,
                  const PixelFormatFunction& pack, int alpha) {
    VectorSink sink;
    mono8Into(rgb, bytes, count, pack, alpha, sink);
    // A member of a local object is not moved implicitly on return, so without std::move the whole
    // pixel vector would be copied.
    return std::move(sink.pixels);
}

PixelVector mono14(const dizeze::Palette::Table& rgb, const unsigned char* bytes, std::size_t count,
                   const PixelFormatFunction& pack, int alpha) {
    VectorSink sink;
    mono14Into(rgb, bytes, count, pack, alpha, sink);
    return std::move(sink.pixels);
}

PixelVector yuyv422(const unsigned char* bytes, std::size_t count, const PixelFormatFunction& pack, int alpha) {
    VectorSink sink;
    yuyv422Into(bytes, count, pack, alpha, sink);
    return std::move(sink.pixels);
}

// Writes count pixels to out, one for each input byte, on the calling thread.
void mono8(const dizeze::Palette::Table& rgb, const unsigned char* bytes, std::size_t count,
           const PixelFormatFunction& pack, int alpha, std::uint32_t* out) {
    MemorySink sink{out};
    mono8Into(rgb, bytes, count, pack, alpha, sink);
}

// count is in bytes, and count / 2 pixels are written. A frame of fewer than two bytes leaves out
// as it was.
void mono14(const dizeze::Palette::Table& rgb, const unsigned char* bytes, std::size_t count,
            const PixelFormatFunction& pack, int alpha, std::uint32_t* out) {
    MemorySink sink{out};
    mono14Into(rgb, bytes, count, pack, alpha, sink);
}

// Writes count / 2 pixels, including the 0 for an odd last one, so out needs room for that pixel
// too.
void yuyv422(const unsigned char* bytes, std::size_t count, const PixelFormatFunction& pack, int alpha,
             std::uint32_t* out) {
    MemorySink sink{out};
    yuyv422Into(bytes, count, pack, alpha, sink);
}

// The index half of mono14Into, for callers that want palette indices and not packed pixels. It
// uses the same extremes and scaledIndex, so both forms choose the same palette entry; for equal
// samples the zeros from the constructor are the answer.
std::vector<std::uint8_t> mono14Indices(const unsigned char* bytes, std::size_t count) {
    const std::size_t samples = count / 2;
    std::vector<std::uint8_t> indices(samples);
    if (samples == 0) {
        return indices;
    }
    const Extremes extremes = extremesOf(bytes, samples);
    if (extremes.max != extremes.min) {
        const auto range = static_cast<float>(extremes.max - extremes.min);
        for (std::size_t i = 0; i < samples; ++i) {
            indices[i] = scaledIndex(sampleAt(bytes, i), extremes.min, range);
        }
    }
    return indices;
}

// Tells how many pixels colorData writes for a frame of count bytes, so callers can size out
// beforehand: 7 bytes give 7 pixels for POST_IGC and 3 for the two-byte types. Nothing is returned
// for decoded RGB, which colorData does not convert.
std::optional<std::size_t> pixelCount(ImageData::Type type, std::size_t count) {
    switch (type) {
    case ImageData::Type::POST_IGC:
        return count;
    case ImageData::Type::PRE_IGC:
    case ImageData::Type::POST_COLORING:
        return count / 2;
    case ImageData::Type::POST_COLORING_RGB:
        break;
    }
    return std::nullopt;
}

// Synchronous counterpart of getColorData that writes into caller memory. The palette table must
// be given, though YUYV frames ignore it, and for POST_COLORING_RGB out is left unchanged.
void colorData(ImageData::Type type, const dizeze::Palette::Table& rgb, const unsigned char* bytes, std::size_t count,
               const PixelFormatFunction& pack, int alpha, std::uint32_t* out) {
    switch (type) {
    case ImageData::Type::POST_COLORING:
        yuyv422(bytes, count, pack, alpha, out);
        break;
    case ImageData::Type::POST_IGC:
        mono8(rgb, bytes, count, pack, alpha, out);
        break;
    case ImageData::Type::PRE_IGC:
        mono14(rgb, bytes, count, pack, alpha, out);
        break;
    case ImageData::Type::POST_COLORING_RGB:
        break;
    }
}

} // namespace colorization

// withPacker recognises this function by its address and then uses BgraPacker directly. Delegating
// to the same packer here keeps a direct call and the inlined route equal.
std::uint32_t ImageColorization::BGRA_PIXEL_FORMAT(int red, int green, int blue, int alpha) {
    return colorization::BgraPacker{}(red, green, blue, alpha);
}

std::uint32_t ImageColorization::ARGB_PIXEL_FORMAT(int red, int green, int blue, int alpha) {
    return colorization::ArgbPacker{}(red, green, blue, alpha);
}

namespace {

// Sets only the type and data of the result. Each index becomes three consecutive bytes, so pixel
// i starts at byte 3 * i.
ImageData rgbFrame(const dizeze::Palette::Table& rgb, const std::vector<std::uint8_t>& indices) {
    ImageData frame;
    frame.type = ImageData::Type::POST_COLORING_RGB;
    frame.data.resize(indices.size() * 3);
    for (std::size_t i = 0; i < indices.size(); ++i) {
        const auto& entry = rgb[indices[i]];
        frame.data[3 * i] = entry[0];
        frame.data[3 * i + 1] = entry[1];
        frame.data[3 * i + 2] = entry[2];
    }
    return frame;
}

} // namespace

// The frame bytes already are palette indices, so they pass through unscaled, and this runs on the
// calling thread.
ImageData ImageColorization::mono8ColorizationWithPalette(const dizeze::Palette& palette,
                                                          const std::vector<unsigned char>& frame) {
    return rgbFrame(palette.getRgb(), frame);
}

// Scales the samples to indices first, so the result has three bytes for every two input bytes,
// and an odd last byte is dropped.
ImageData ImageColorization::mono14ColorizationWithPalette(const dizeze::Palette& palette,
                                                           const std::vector<unsigned char>& frame) {
    return rgbFrame(palette.getRgb(), colorization::mono14Indices(frame.data(), frame.size()));
}

std::future<ImageColorization::PixelVector> ImageColorization::mono8ColorizationWithPaletteAsync(
    const dizeze::Palette& palette, const std::vector<unsigned char>& frame, PixelFormatFunction pack, int alpha) {
    // The lambda keeps its own frame, table and function, so the caller may change or release the
    // originals while the thread runs. An exception thrown by pack is stored and comes out of the
    // future's get.
    return std::async(std::launch::async, [rgb = palette.getRgb(), bytes = frame, pack = std::move(pack), alpha] {
        return colorization::mono8(rgb, bytes.data(), bytes.size(), pack, alpha);
    });
}

std::future<ImageColorization::PixelVector> ImageColorization::mono14ColorizationWithPaletteAsync(
    const dizeze::Palette& palette, const std::vector<unsigned char>& frame, PixelFormatFunction pack, int alpha) {
    // Captured by value for the same reason as in the 8-bit form. The search for the extremes also
    // runs on the new thread, so the caller pays only for the copies and the thread start.
    return std::async(std::launch::async, [rgb = palette.getRgb(), bytes = frame, pack = std::move(pack), alpha] {
        return colorization::mono14(rgb, bytes.data(), bytes.size(), pack, alpha);
    });
}

std::future<ImageColorization::PixelVector> ImageColorization::YUYV422ColorizationAsync(
    const std::vector<unsigned char>& frame, PixelFormatFunction pack, int alpha) {
    // No palette is captured, as YUYV frames carry their own colour.
    return std::async(std::launch::async, [bytes = frame, pack = std::move(pack), alpha] {
        return colorization::yuyv422(bytes.data(), bytes.size(), pack, alpha);
    });
}

std::future<ImageColorization::PixelVector> ImageColorization::getColorData(std::optional<dizeze::Palette> palette,
                                                                            ImageData frame, PixelFormatFunction pack,
                                                                            int alpha) {
    switch (frame.type) {
    case ImageData::Type::POST_COLORING:
        return YUYV422ColorizationAsync(frame.data, std::move(pack), alpha);
    case ImageData::Type::POST_IGC:
        // A default palette built here is a temporary, which is enough because the called function
        // captures the table before it returns.
        return mono8ColorizationWithPaletteAsync(palette.value_or(dizeze::Palette()), frame.data, std::move(pack),
                                                 alpha);
    case ImageData::Type::PRE_IGC:
        return mono14ColorizationWithPaletteAsync(palette.value_or(dizeze::Palette()), frame.data, std::move(pack),
                                                  alpha);
    case ImageData::Type::POST_COLORING_RGB:
        break;
    }
    // Reached for decoded RGB and for values outside the enumeration. valid() is false on this
    // future, so callers must test it before calling get or wait.
    return {};
}

} // namespace core
