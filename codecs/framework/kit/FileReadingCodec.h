#pragma once

#include "codecs/framework/correlation/CorrelationPropertySetIterator.h"
#include "codecs/framework/kit/CodecBase.h"
#include "codecs/framework/kit/SideFileSet.h"

namespace Ivra {

// A codec that opens files through one read-file class, ReadFile(codec, file, side files): the
// read file gets the side-file set found for the file. ReadFile may be declared after the codec
// class (the call below is instantiated where the codec's own calls are defined).
template <class ReadFile>
class FileReadingCodec : public CodecBase {
public:
    using CodecBase::CodecBase;

    ReadImageFileInterface* openReadWithContext(const FileSpecifier& file, CorrelationSearchContext* context) override
    {
        return new ReadFile(this, file, SideFileSet::forReading(this, file, context));
    }
};

} // namespace Ivra
