#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "codecs/common/pict/PictPicture.h"
#include "codecs/framework/contracts/FormatCodecApiVersionInterface.h"
#include "codecs/framework/kit/FileReadingCodec.h"
#include "codecs/framework/kit/ReadFileBase.h"
#include "codecs/framework/kit/ReadFrameBase.h"
#include "codecs/framework/kit/RowIteratorBase.h"

// Macintosh QuickDraw pictures (version 1 and 2), read only: the bitmaps, indexed pixel maps
// and direct 16- and 32-bit pixel maps they draw become one frame of 8-bit palette rows (one
// indexed drawing) or 32-bit RGB rows. Works on files, not streams. Stateless.
class PictReadFile;

class PictFormatCodec : public Ivra::FileReadingCodec<PictReadFile> {
public:
    PictFormatCodec() noexcept;

    // 0 readable, 1 a picture this reader does not draw, 2 not a PICT, 3 a picture whose
    // opcodes run past the file.
    std::int32_t identifyStream(Ivra::SeekableDataStreamInterface& stream) override;
    // Index 0 the first extension, any other index the second.
    bool extension(std::int32_t index, Ivra::StringBuffer& out) override;
    bool isWritable(const Ivra::DataModel&, std::int32_t, std::int32_t) override { return false; }
    Ivra::WriteImageFileInterface* createWriteFile() override { return nullptr; }

    // The identification answer for a whole file's bytes.
    static std::int32_t identifyBytes(const unsigned char* data, std::int64_t size);
    // The whole file, or false when it cannot be read or exceeds the allocation cap (or, with
    // onlyPictures, fails the header test). The stream's exception passes when it cannot open.
    static bool readWholeFile(const Ivra::FileSpecifier& file, std::vector<unsigned char>& out,
                              bool onlyPictures = false);
    static bool readWholeStream(Ivra::SeekableDataStreamInterface& stream, std::vector<unsigned char>& out,
                                bool onlyPictures);
};

class PictFormatCodecApiVersion : public Ivra::FormatCodecApiVersion {};

class PictReadFile : public Ivra::ReadFileBase {
public:
    using ReadFileBase::ReadFileBase;

protected:
    // Loads the picture again for every frame: one that is not drawable throws "Corrupt image
    // file" (code 8).
    Ivra::ReadImageFileFrameInterface* makeFrame(std::int32_t index) override;
};

class PictReadFileFrame : public Ivra::ReadFrameBase {
public:
    // sideFiles is borrowed from the read file (may be null).
    PictReadFileFrame(std::unique_ptr<PictPicture> picture, CorrelationPropertySetIterator* sideFiles);

    Ivra::RowIteratorInterface* createRowIterator() override;

private:
    std::unique_ptr<PictPicture> mPicture;
};

// Rows top first; the first begin draws the picture (once for every iterator of the frame).
class PictRowIterator : public Ivra::RowIteratorBase<Ivra::RowIteratorInterface> {
public:
    explicit PictRowIterator(PictPicture& picture); // borrowed from the frame

protected:
    void onBegin() override { mPicture.render(); }
    void decodeRow(std::int32_t sourceRow, unsigned char* out) override { mPicture.copyRow(sourceRow, out); }

private:
    PictPicture& mPicture;
};
