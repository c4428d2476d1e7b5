#pragma once

#include <memory>
#include <type_traits>

#include "codecs/framework/correlation/CorrelationPropertySetIterator.h"
#include "codecs/framework/kit/CodecBase.h"
#include "codecs/framework/kit/SideFileSet.h"

namespace Ivra {

// A codec that opens files through one read-file class. The read file's constructor decides
// what it is handed:
// - ReadFile(codec, file, side files, search context): the side-file set found for the file, and
//   the context for the further files it finds itself;
// - ReadFile(codec, file, side files): the side-file set alone;
// - ReadFile(codec, file, search context): a read file that finds its side files itself.
// ReadFile may be declared after the codec class (the call below is instantiated where the
// codec's own calls are defined). Codec: the class the read file takes as its codec, when that is
// the codec's own class rather than ImageFormatCodec.
template <class ReadFile, class Codec = ImageFormatCodec> class FileReadingCodec : public CodecBase {
public:
    using CodecBase::CodecBase;

    ReadImageFileInterface* openReadWithContext(const FileSpecifier& file, CorrelationSearchContext* context) override
    {
        using SideFiles = std::unique_ptr<CorrelationPropertySetIterator>;
        Codec* codec = static_cast<Codec*>(this);
        if constexpr (std::is_constructible_v<ReadFile, Codec*, const FileSpecifier&, SideFiles,
                                              CorrelationSearchContext*>)
            return new ReadFile(codec, file, SideFileSet::forReading(this, file, context), context);
        else if constexpr (std::is_constructible_v<ReadFile, Codec*, const FileSpecifier&, SideFiles>)
            return new ReadFile(codec, file, SideFileSet::forReading(this, file, context));
        else
            return new ReadFile(codec, file, context);
    }
};

} // namespace Ivra
