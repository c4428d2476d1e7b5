#pragma once

#include <cstdint>

#include "codecs/elevation/dted/DtedReadFile.h"
#include "codecs/framework/kit/FileReadingCodec.h"

// Digital Terrain Elevation Data cells (levels 0, 1 and 2): read only. Each data record (a
// longitude line, south to north) is one stored row of signed 16-bit elevations; the frame
// reports orientation 6, so profiles appear as image columns from west to east.
class DtedFormatCodec : public Ivra::FileReadingCodec<DtedReadFile> {
public:
    DtedFormatCodec() noexcept;

    // The names of the header properties.
    bool isGenericPropertyName(const Ivra::StringBuffer* name) override;

protected:
    // 0 for a DTED header with usable sizes, 3 for DTED records whose profile count or length
    // is not a positive number, else 2.
    std::int32_t identifyStream(Ivra::SeekableDataStreamInterface& stream) override;
};
