#pragma once
// The fax tests' pages and TIFF helpers (CCITTPages.h, shared with the benchmark) and their
// GoogleTest assertion.

#include <gtest/gtest.h>

#include "codecs/document/ccitt/CCITTPages.h"

namespace ccitttest {

// Rows equal on every pixel (pad bits ignored); the first differing row and column in the trace.
inline ::testing::AssertionResult samePixels(const Page& expected, const unsigned char* rows, std::uint32_t height)
{
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < expected.width; ++x) {
            const bool got = (rows[y * expected.rowBytes() + (x >> 3)] >> (7 - (x & 7))) & 1;
            if (got != expected.get(x, y))
                return ::testing::AssertionFailure()
                       << "row " << y << " column " << x << " is " << (got ? "black" : "white");
        }
    return ::testing::AssertionSuccess();
}

} // namespace ccitttest
