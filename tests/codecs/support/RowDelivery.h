#pragma once
// Reading a frame's rows the ways a consumer may: into buffers that hold old bytes, and passing
// over rows with nextRow without reading them. Decoders that write straight into the caller's
// buffer must give the same rows either way.

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "core/base/DataBuffer.h"
#include "core/base/Exceptions.h"
#include "core/contracts/ReadImageFileFrameInterface.h"
#include "core/contracts/RowIteratorInterface.h"

namespace codectest {

// The rows y with y % step == 0 of one pass, each read into a buffer filled with `fill` first;
// the other rows are passed over unread.
inline std::vector<std::vector<unsigned char>> readEveryNthRow(Ivra::ReadImageFileFrameInterface& frame,
                                                               std::int32_t step, unsigned char fill)
{
    std::unique_ptr<Ivra::RowIteratorInterface> it(frame.createRowIterator());
    std::vector<std::vector<unsigned char>> rows;
    Ivra::DataBuffer buffer(it->rowBytes());
    it->begin();
    for (std::int32_t y = 0; y < it->height(); ++y) {
        if (y % step == 0) {
            std::memset(buffer.data(), fill, std::size_t(buffer.size()));
            it->readRow(buffer);
            rows.emplace_back(buffer.data(), buffer.data() + it->rowBytes());
        }
        if (y + 1 < it->height())
            it->nextRow();
    }
    it->end();
    return rows;
}

// Whether reading the first row a second time without advancing throws FormatCodecException (a
// decoder that wrote the row straight into the caller's buffer no longer holds it).
inline bool secondReadOfARowIsRefused(Ivra::ReadImageFileFrameInterface& frame)
{
    std::unique_ptr<Ivra::RowIteratorInterface> it(frame.createRowIterator());
    Ivra::DataBuffer row(it->rowBytes());
    it->begin();
    it->readRow(row);
    bool refused = false;
    try {
        it->readRow(row);
    } catch (const Ivra::FormatCodecException&) {
        refused = true;
    }
    it->end();
    return refused;
}

} // namespace codectest
