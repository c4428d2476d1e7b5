#pragma once

#include <cstdint>

#include "codecs/framework/kit/FileReadingCodec.h"
#include "codecs/geoimagery/spot/SpotReadFile.h"
#include "core/contracts/FileSpecifier.h"

struct SpotSideFileFinder;

// SPOT products and other rasters of raw band-interleaved samples (by line, by pixel or band
// sequential) described by a text header beside them: read only, asked late (the raster file
// has no signature of its own). A product is found from its raster file or from its ".hdr".
class GeospotFormatCodec : public Ivra::FileReadingCodec<SpotReadFile> {
public:
    GeospotFormatCodec() noexcept;

    // The correlation, lookup-table and planar-mapping names.
    bool isGenericPropertyName(const Ivra::StringBuffer* name) override;
    std::int32_t identify(const Ivra::FileSpecifier& file, CorrelationSearchContext* context) override;
    std::int32_t identifyFromProbe(const Ivra::FileProbe& probe, CorrelationSearchContext* context) override;
    bool isWritable(const Ivra::DataModel&, std::int32_t, std::int32_t) override { return false; }

    // The name of the codec's own property of that number (0 lookup table, 1 planar mapping).
    bool customPropertyName(std::int32_t index, Ivra::StringBuffer& out) const;

    // The raster file and the header file of the product a caller names: a ".hdr" file names
    // the raster beside it with the header's layout as extension (then the other layouts);
    // any other file is the raster, with the ".hdr" of its name. False when either is missing.
    static bool locateProduct(const SpotSideFileFinder& finder, const Ivra::FileSpecifier& named,
                              Ivra::FileSpecifier& raster, Ivra::FileSpecifier& header);

protected:
    // A product is several files, never one stream: answers 2 (identify looks at the files).
    std::int32_t identifyStream(Ivra::SeekableDataStreamInterface&) override { return 2; }

private:
    std::int32_t identifyProduct(const Ivra::FileSpecifier& file, CorrelationSearchContext* context,
                                 const Ivra::FileProbe* probe);
};
