#pragma once

#include <cstdint>

#include "codecs/document/ig4/Ig4ReadFile.h"
#include "codecs/framework/kit/FileReadingCodec.h"

// IG4: bilevel images coded with CCITT Group 4 in horizontal strips, read only. The trailer at
// the end of the file (format code 5) says where the strips start and where the coded data ends.
class Ig4FormatCodec : public Ivra::FileReadingCodec<Ig4ReadFile> {
public:
    Ig4FormatCodec() noexcept;

    // The names of the IG4 properties.
    bool isGenericPropertyName(const Ivra::StringBuffer* name) override;

protected:
    // 0 when an IG4 trailer ends the file, else 2; nothing else of the file is examined.
    std::int32_t identifyStream(Ivra::SeekableDataStreamInterface& stream) override;
};
