/*
 * Fills the property set with one stack-built correlation per kind of side file, each handed to
 * addProperty by an address that is valid only until its block ends.
 */
#include "codecs/framework/correlation/CorrelationPropertySetIterator.h"

#include "codecs/framework/correlation/FormatCodecResourceCorrelation.h"
#include "codecs/framework/correlation/FormatCodecTabCorrelation.h"
#include "codecs/framework/correlation/FormatCodecWorldCorrelation.h"

CorrelationPropertySetIterator::CorrelationPropertySetIterator(bool forWriting, Ivra::ImageFormatCodec* codec,
                                                               const Ivra::FileSpecifier& file,
                                                               CorrelationSearchContext* context)
{
    // Codec and context take no part here: the correlations for writing are built from the output
    // specifier alone, and no tab correlation is added.
    if (forWriting) {
        const FormatCodecWorldCorrelation world(file);
        addProperty(&world);
        const FormatCodecResourceCorrelation resource(file);
        addProperty(&resource);
        return;
    }
    const FormatCodecWorldCorrelation world(codec, file, context);
    addProperty(&world);
    const FormatCodecResourceCorrelation resource(codec, file, context);
    addProperty(&resource);
    const FormatCodecTabCorrelation tab(codec, file, context);
    addProperty(&tab);
}
