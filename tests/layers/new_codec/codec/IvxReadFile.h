#pragma once

#include <cstdint>

#include "codecs/framework/kit/RowIteratorBase.h"
#include "codecs/framework/kit/StreamReadFrameBase.h"

// The one frame of an IVX file: 8-bit grey, top-down. A header whose raster does not fit the
// file throws FormatCodecException "Corrupt image file".
class IvxReadFileFrame : public Ivra::StreamReadFrameBase {
public:
    explicit IvxReadFileFrame(const Ivra::StreamOrigin& origin);

    Ivra::RowIteratorInterface* createRowIterator() override;
};

class IvxReadFile : public Ivra::StreamReadFile<IvxReadFileFrame> {
public:
    using StreamReadFile::StreamReadFile;
};

// Rows read where they stand.
class IvxRowIterator : public Ivra::RowIteratorBase<Ivra::RowIteratorInterface> {
public:
    IvxRowIterator(std::int32_t height, std::int32_t width, Ivra::ByteSource& source);

protected:
    void decodeRow(std::int32_t sourceRow, unsigned char* out) override;

private:
    Ivra::ByteSource& mSource; // the frame's, which outlives its iterators
    std::int32_t mWidth;
};
