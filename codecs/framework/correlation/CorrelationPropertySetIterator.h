#pragma once

#include "codecs/framework/correlation/FormatCodecExternalCorrelation.h"
#include "codecs/framework/properties/FormatCodecPropertySets.h"

// The side-file correlations of an image. For reading it holds a world, a resource and a tab
// correlation, in that order, whether or not their side files exist (a missing side file gives a
// member that is not valid). For writing it holds a world and a resource correlation named after
// the output image.
class CorrelationPropertySetIterator : public Ivra::FormatCodecPropertySetIterator {
public:
    CorrelationPropertySetIterator(bool forWriting, Ivra::ImageFormatCodec* codec, const Ivra::FileSpecifier& file,
                                   CorrelationSearchContext* context);
    CorrelationPropertySetIterator(const CorrelationPropertySetIterator& other) = default;
};
