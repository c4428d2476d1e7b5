#pragma once

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "core/contracts/FileSpecifier.h"
#include "core/base/StringBuffer.h"

namespace PagingTest {

// A file-path specifier (kind 0).
inline Ivra::FileSpecifier pathSpecifier(const char* path)
{
    return Ivra::FileSpecifier(Ivra::AsciiStringBuffer(path), 0);
}

// Tile contents that differ by set, page, unit and version.
inline std::vector<unsigned char> tilePattern(std::uint32_t seed, std::size_t bytes)
{
    std::vector<unsigned char> v(bytes);
    std::mt19937 gen(seed);
    for (auto& b : v)
        b = static_cast<unsigned char>(gen());
    return v;
}

} // namespace PagingTest
