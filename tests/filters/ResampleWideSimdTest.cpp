// The half-float and float RGBA passes with F16C and AVX2 beside the scalar passes: every one of
// the 65536 halves (infinities, NaNs, subnormals and the largest values included), and floats
// of every kind, give the same output bits, alone under a weight of one and in sums of several
// taps with negative lobes. Of two NaNs in one sum, which one the scalar pass keeps is the
// compiler's choice of operand order: there a NaN must give a NaN.

#include "filters/ResampleRows.h"
#include "filters/ResampleRowsAvx2.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace {

using namespace Ivra::resample;

bool sameHalf(const std::uint8_t* a, const std::uint8_t* b)
{
    std::uint16_t x, y;
    std::memcpy(&x, a, 2);
    std::memcpy(&y, b, 2);
    const auto nan = [](std::uint16_t h) { return (h & 0x7c00) == 0x7c00 && (h & 0x3ff) != 0; };
    return x == y || (nan(x) && nan(y));
}

bool sameFloat(const std::uint8_t* a, const std::uint8_t* b)
{
    float x, y;
    std::memcpy(&x, a, 4);
    std::memcpy(&y, b, 4);
    return std::memcmp(a, b, 4) == 0 || (std::isnan(x) && std::isnan(y));
}
using Ivra::Contribution;
using Ivra::ContributionList;

class ResampleWideSimdTest : public testing::Test {
protected:
    void SetUp() override
    {
        if (!avx2::compiled() || !simdUsable(Simd::Avx2) || !avx2::halfUsable())
            GTEST_SKIP() << "AVX2 with F16C is not usable on this machine";
    }
};

// Every half pattern once, four to a pixel, in a shuffled order.
std::vector<std::uint8_t> everyHalf(std::mt19937& rng)
{
    std::vector<std::uint16_t> bits(65536);
    for (std::uint32_t i = 0; i < bits.size(); ++i)
        bits[i] = static_cast<std::uint16_t>(i);
    std::shuffle(bits.begin(), bits.end(), rng);
    std::vector<std::uint8_t> row(bits.size() * 2);
    std::memcpy(row.data(), bits.data(), row.size());
    return row;
}

// Lists of `taps` contributions each over random source pixels (ragged: 1 to `taps` of them, a
// different count for neighbouring pixels).
struct Lists {
    std::vector<Contribution> pool;
    std::vector<ContributionList> lists;
};

Lists makeLists(std::mt19937& rng, std::int32_t sourceWidth, std::int32_t width, std::int32_t taps, bool unit,
                bool ragged = false)
{
    Lists l;
    l.pool.resize(static_cast<std::size_t>(width) * taps);
    l.lists.resize(static_cast<std::size_t>(width));
    std::uniform_int_distribution<std::int32_t> pixel(0, sourceWidth - 1);
    std::uniform_real_distribution<float> weight(-0.4f, 1.2f);
    for (std::int32_t i = 0; i < width; ++i) {
        for (std::int32_t k = 0; k < taps; ++k) {
            Contribution& c = l.pool[static_cast<std::size_t>(i) * taps + k];
            c.pixel = unit ? i : pixel(rng);
            c.weight = unit ? 1.0f : weight(rng);
            if (c.weight == 0.0f)
                c.weight = 0.5f;
        }
        l.lists[i] = {&l.pool[static_cast<std::size_t>(i) * taps], ragged ? 1 + (i * 5 + i / 3) % taps : taps};
    }
    return l;
}

TEST_F(ResampleWideSimdTest, HorizontalGivesTheScalarBitsForEveryHalf)
{
    std::mt19937 rng(7);
    const auto row = everyHalf(rng);
    const std::int32_t pixels = static_cast<std::int32_t>(row.size() / 8);
    // Ragged lists: neighbouring pixels summed together with different counts of taps, over a
    // width that leaves pixels after the last four.
    const std::pair<std::int32_t, bool> cases[] = {{1, false}, {2, false}, {5, false}, {12, false}, {9, true}};
    for (const auto& [taps, ragged] : cases) {
        SCOPED_TRACE(testing::Message() << taps << (ragged ? " ragged" : ""));
        const Lists l = makeLists(rng, pixels, pixels, taps, taps == 1, ragged);
        std::vector<std::uint8_t> scalar(row.size()), simd(row.size());
        horizontalHalfRgba(row.data(), scalar.data(), l.lists.data(), ragged ? pixels - 3 : pixels);
        avx2::horizontalHalfRgba(row.data(), simd.data(), l.lists.data(), ragged ? pixels - 3 : pixels);
        if (taps == 1) {
            // A weight of one keeps every finite half (infinities clamp to the largest; the
            // sum starts from +0, so -0 gives +0).
            for (std::size_t i = 0; i < row.size(); i += 2) {
                std::uint16_t in, got;
                std::memcpy(&in, &row[i], 2);
                std::memcpy(&got, &simd[i], 2);
                if ((in & 0x7c00) != 0x7c00 && in != 0x8000) {
                    ASSERT_EQ(got, in);
                }
            }
        }
        std::size_t differ = 0;
        for (std::size_t i = 0; i < simd.size(); i += 2) {
            if (!sameHalf(&simd[i], &scalar[i]) && differ++ < 5) {
                std::uint16_t a, b;
                std::memcpy(&a, &simd[i], 2);
                std::memcpy(&b, &scalar[i], 2);
                ADD_FAILURE() << "sample " << i / 2 << ": " << std::hex << a << " where the scalar pass gives " << b;
            }
        }
        EXPECT_EQ(differ, 0u);
    }
}

TEST_F(ResampleWideSimdTest, VerticalGivesTheScalarBitsForEveryHalf)
{
    std::mt19937 rng(11);
    const std::int32_t pixels = 65536 / 4;
    for (const std::int32_t count : {1, 3, 8}) {
        SCOPED_TRACE(count);
        std::vector<std::vector<std::uint8_t>> rows;
        std::vector<const std::uint8_t*> pointers;
        std::vector<Contribution> list;
        std::uniform_real_distribution<float> weight(-0.3f, 1.1f);
        for (std::int32_t k = 0; k < count; ++k) {
            rows.push_back(everyHalf(rng));
            list.push_back({count == 1 ? 1.0f : weight(rng), k});
        }
        for (const auto& r : rows)
            pointers.push_back(r.data());
        std::vector<std::uint8_t> scalar(rows[0].size()), simd(rows[0].size());
        const std::int32_t width = count == 3 ? pixels - 1 : pixels; // an odd width: a last lone pixel
        verticalHalfRgba(pointers.data(), list.data(), count, scalar.data(), width);
        avx2::verticalHalfRgba(pointers.data(), list.data(), count, simd.data(), width);
        std::size_t differ = 0;
        for (std::size_t i = 0; i < simd.size(); i += 2)
            if (!sameHalf(&simd[i], &scalar[i]) && differ++ < 5)
                ADD_FAILURE() << "sample " << i / 2;
        EXPECT_EQ(differ, 0u);
    }
}

// Floats of every kind, four to a pixel: random magnitudes of both signs across the whole range,
// zeros of both signs, subnormals, the largest float, infinities and NaNs with payloads.
std::vector<std::uint8_t> floatRow(std::mt19937& rng, std::size_t pixels)
{
    std::uniform_int_distribution<std::uint32_t> bits;
    std::uniform_real_distribution<float> unit(-2.0f, 2.0f);
    const float specials[] = {0.0f,
                              -0.0f,
                              FLT_MAX,
                              -FLT_MAX,
                              FLT_MIN,
                              1e-40f,
                              -1e-42f,
                              std::numeric_limits<float>::infinity(),
                              -std::numeric_limits<float>::infinity(),
                              std::numeric_limits<float>::quiet_NaN(),
                              1.0f,
                              65504.0f};
    std::vector<float> v(pixels * 4);
    for (std::size_t i = 0; i < v.size(); ++i) {
        const std::uint32_t kind = bits(rng) % 8;
        if (kind == 0) {
            v[i] = specials[bits(rng) % (sizeof specials / sizeof *specials)];
        } else if (kind == 1) {
            const std::uint32_t b = bits(rng); // any pattern: NaN payloads, huge and tiny values
            std::memcpy(&v[i], &b, 4);
        } else {
            v[i] = unit(rng) * std::ldexp(1.0f, static_cast<int>(bits(rng) % 60) - 30);
        }
    }
    std::vector<std::uint8_t> row(v.size() * 4);
    std::memcpy(row.data(), v.data(), row.size());
    return row;
}

std::size_t differingFloats(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b)
{
    std::size_t differ = 0;
    for (std::size_t i = 0; i + 4 <= a.size(); i += 4)
        if (!sameFloat(&a[i], &b[i]) && differ++ < 5) {
            std::uint32_t x, y;
            std::memcpy(&x, &a[i], 4);
            std::memcpy(&y, &b[i], 4);
            ADD_FAILURE() << "sample " << i / 4 << std::hex << ": " << x << " where the scalar pass gives " << y;
        }
    return differ;
}

TEST_F(ResampleWideSimdTest, FloatPassesGiveTheScalarBits)
{
    std::mt19937 rng(5);
    const std::int32_t pixels = 20000;
    const auto row = floatRow(rng, pixels);
    const std::pair<std::int32_t, bool> cases[] = {{1, false}, {2, false}, {6, false}, {13, false}, {9, true}};
    for (const auto& [taps, ragged] : cases) {
        SCOPED_TRACE(testing::Message() << taps << (ragged ? " ragged" : ""));
        const Lists l = makeLists(rng, pixels, pixels, taps, taps == 1, ragged);
        std::vector<std::uint8_t> scalar(row.size()), simd(row.size());
        horizontalFloatRgba(row.data(), scalar.data(), l.lists.data(), ragged ? pixels - 3 : pixels);
        avx2::horizontalFloatRgba(row.data(), simd.data(), l.lists.data(), ragged ? pixels - 3 : pixels);
        EXPECT_EQ(differingFloats(simd, scalar), 0u);
    }
    for (const std::int32_t count : {1, 3, 8}) {
        SCOPED_TRACE(count);
        std::vector<std::vector<std::uint8_t>> rows;
        std::vector<const std::uint8_t*> pointers;
        std::vector<Contribution> list;
        std::uniform_real_distribution<float> weight(-0.3f, 1.1f);
        for (std::int32_t k = 0; k < count; ++k) {
            rows.push_back(floatRow(rng, pixels));
            list.push_back({count == 1 ? 1.0f : weight(rng), k});
        }
        for (const auto& r : rows)
            pointers.push_back(r.data());
        std::vector<std::uint8_t> scalar(rows[0].size()), simd(rows[0].size());
        const std::int32_t width = count == 3 ? pixels - 1 : pixels; // an odd width: a last lone pixel
        verticalFloatRgba(pointers.data(), list.data(), count, scalar.data(), width);
        avx2::verticalFloatRgba(pointers.data(), list.data(), count, simd.data(), width);
        EXPECT_EQ(differingFloats(simd, scalar), 0u);
    }
}

} // namespace
