#pragma once

#include <cstdint>

#include "codecs/common/psd/PsdDocument.h"
#include "codecs/framework/contracts/FormatCodecApiVersionInterface.h"
#include "codecs/framework/kit/CodecBase.h"

namespace Ivra {
class SeekableDataStreamInterface;
}

// Adobe Photoshop documents ("8BPS", version 1), read only: the merged image is frame 0 and
// every layer a further frame. Grayscale and RGB documents of 8 and 16 bits are readable; other
// colour modes are described (model kind 0) but give no rows. Stateless.
class PsdFormatCodec : public Ivra::CodecBase {
public:
    PsdFormatCodec() noexcept;

    // 0 a document that parses, 2 not a PSD, 3 a PSD whose sections do not fit the file.
    bool isWritable(const Ivra::DataModel&, std::int32_t, std::int32_t) override { return false; }
    // The read file parses the document at once: one that does not parse throws
    // FormatCodecException "Corrupt image file".
    Ivra::ReadImageFileInterface* openReadWithContext(const Ivra::FileSpecifier& file,
                                                      CorrelationSearchContext* context) override;
    Ivra::WriteImageFileInterface* createWriteFile() override { return nullptr; }

    // The identification answer for a document read from the stream (open for reading).
    std::int32_t identifyStream(Ivra::SeekableDataStreamInterface& stream) override;
};

class PsdFormatCodecApiVersion : public Ivra::FormatCodecApiVersion {};
