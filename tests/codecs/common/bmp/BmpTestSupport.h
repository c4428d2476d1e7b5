/*
 * Helpers shared by the BMP tests: file access, a loop that drains a row iterator, and a
 * conversion of a frame to plain RGB. frameToRgb() builds on readRows() and undoes the stored row
 * order, so tests can compare images without caring how a file lays out its rows or pixels.
 */
#pragma once

#include <cstdint>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "core/contracts/ReadImageFileFrameInterface.h"
#include "core/contracts/RowIteratorInterface.h"
#include "core/base/DataBuffer.h"

namespace bmptest {

inline std::string fixturePath(const std::string& name)
{
    return std::string(IVRA_SOURCE_DIR) + "/tests/codecs/common/bmp/fixtures/" + name;
}

inline std::vector<unsigned char> readFile(const std::string& path)
{
    // A file that cannot be opened gives an empty vector, not an exception.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

inline void writeFile(const std::string& path, const std::vector<unsigned char>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Every delivered row of the iterator, rowBytes bytes each, in delivery order.
inline std::vector<std::vector<unsigned char>> readRows(Ivra::RowIteratorInterface& it)
{
    std::vector<std::vector<unsigned char>> rows;
    Ivra::DataBuffer buffer(it.rowBytes());
    it.begin();
    for (int y = 0; y < it.height(); ++y) {
        // begin() already stands on row 0, so nextRow() is called only between rows, height - 1
        // times.
        if (y > 0)
            it.nextRow();
        it.readRow(buffer);
        rows.emplace_back(buffer.data(), buffer.data() + it.rowBytes());
    }
    it.end();
    return rows;
}

// The frame's pixels as 8-bit RGB, top row first. 5-bit fields are given as read (0..31 or 0..63).
inline std::vector<unsigned char> frameToRgb(Ivra::ReadImageFileFrameInterface& frame)
{
    std::int32_t h = 0, w = 0;
    frame.dimensions(h, w);
    std::unique_ptr<Ivra::RowIteratorInterface> it(frame.createRowIterator());
    if (!it)
        return {};
    auto rows = readRows(*it);
    // All 256 entries start as black, so a pixel index beyond the frame's palette size still reads
    // inside the array.
    std::vector<unsigned char> palette(3 * 256, 0);
    frame.copyPalette(frame.paletteSize(), palette.data());
    std::vector<unsigned char> rgb(std::size_t(w) * h * 3);
    for (int y = 0; y < h; ++y) {
        // Orientation 2 delivers the bottom row first: with h = 3, output row 0 comes from
        // delivered row 2.
        const auto& row = rows[std::size_t(frame.orientation() == 2 ? h - 1 - y : y)];
        for (int x = 0; x < w; ++x) {
            unsigned char* o = &rgb[(std::size_t(y) * w + x) * 3];
            switch (frame.modelKind()) {
            // The leftmost pixel is the high bit: x = 10 reads bit 5 of byte 1.
            case 4: o[0] = o[1] = o[2] = ((row[x / 8] >> (7 - x % 8)) & 1) ? 255 : 0; break;
            case 3: o[0] = o[1] = o[2] = row[x]; break;
            case 2:
                for (int c = 0; c < 3; ++c)
                    o[c] = palette[row[x] * 3 + c];
                break;
            case 5: {
                // The low byte comes first. Bytes 0x1F, 0xF8 make 0xF81F, which layout 2 splits
                // 5-6-5 into 31, 0, 31; other layouts are split 5-5-5.
                const unsigned v = row[2 * x] | (row[2 * x + 1] << 8);
                if (frame.layoutCode() == 2) {
                    o[0] = (v >> 11) & 31;
                    o[1] = (v >> 5) & 63;
                    o[2] = v & 31;
                } else {
                    o[0] = (v >> 10) & 31;
                    o[1] = (v >> 5) & 31;
                    o[2] = v & 31;
                }
                break;
            }
            default:
                // Pixels are four bytes wide here, and the fourth is ignored.
                for (int c = 0; c < 3; ++c)
                    o[c] = row[4 * x + c];
                break;
            }
        }
    }
    return rgb;
}

} // namespace bmptest
