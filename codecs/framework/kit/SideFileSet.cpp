/*
 * Carries the side files of an image through reading and writing. On reading, a set is built for
 * the file, told the image's geometry and read; after that the valid members can be copied into a
 * frame's properties. On writing, a set is built for the output, and writeAll stores its valid
 * members once the image's size and depth are known. Members are picked by dynamic_cast, so
 * properties of other types in a set are passed over.
 */
#include "codecs/framework/kit/SideFileSet.h"

#include "codecs/framework/correlation/CorrelationPropertySetIterator.h"
#include "codecs/framework/correlation/FormatCodecExternalCorrelation.h"

namespace Ivra::SideFileSet {

std::unique_ptr<CorrelationPropertySetIterator> forReading(ImageFormatCodec* codec, const FileSpecifier& file,
                                                           CorrelationSearchContext* context)
{
    auto set = std::make_unique<CorrelationPropertySetIterator>(false, codec, file, context);
    // An empty set becomes null, which the functions here that take a set by pointer accept as no
    // side files.
    if (set->getCount() < 1)
        set.reset();
    return set;
}

std::unique_ptr<CorrelationPropertySetIterator> forWriting(ImageFormatCodec* codec, const FileSpecifier& output)
{
    if (output.kind() == FileSpecifier::kNoFile)
        return nullptr;
    return std::make_unique<CorrelationPropertySetIterator>(true, codec, output, nullptr);
}

void applyGeometryAndRead(CorrelationPropertySetIterator* set, const ImageGeometry& geometry)
{
    if (!set)
        return;
    for (int i = 0; i < set->getCount(); ++i) {
        // Only external correlations have a side file to read; other members stay as they are.
        auto* side = dynamic_cast<FormatCodecExternalCorrelation*>(set->propertyAt(i));
        if (!side)
            continue;
        side->setImageSize(geometry.rows, geometry.columns);
        // Units go with the scale: without one, both keep the values the side file object already
        // has.
        if (geometry.hasScale) {
            side->setScale(geometry.scale);
            side->setUnits(geometry.units);
        }
        // Comes last, so that the size and scale are already set when the file is read.
        side->readSideFile();
    }
}

void addValidMembers(FormatCodecPropertySetIterator& to, const FormatCodecPropertySetIterator* set)
{
    if (!set)
        return;
    for (int i = 0; i < set->getCount(); ++i) {
        auto* c = dynamic_cast<FormatCodecCorrelation*>(set->propertyAt(i));
        // Validity is asked at each call, so a set not yet read may yield fewer members than it
        // does after applyGeometryAndRead.
        if (c && c->isValid())
            to.addProperty(c);
    }
}

void addAllMembers(FormatCodecPropertySetIterator& to, const FormatCodecPropertySetIterator* set)
{
    if (!set)
        return;
    for (int i = 0; i < set->getCount(); ++i)
        if (auto* c = dynamic_cast<FormatCodecCorrelation*>(set->propertyAt(i)))
            to.addProperty(c);
}

FormatCodecPropertyInterface* firstValidClone(const FormatCodecPropertySetIterator* set)
{
    if (!set)
        return nullptr;
    for (int i = 0; i < set->getCount(); ++i) {
        auto* c = dynamic_cast<FormatCodecCorrelation*>(set->propertyAt(i));
        if (c && c->isValid())
            return c->clone();
    }
    return nullptr;
}

FormatCodecPropertyInterface* firstClone(const FormatCodecPropertySetIterator* set)
{
    if (!set)
        return nullptr;
    for (int i = 0; i < set->getCount(); ++i)
        if (auto* c = dynamic_cast<FormatCodecCorrelation*>(set->propertyAt(i)))
            return c->clone();
    return nullptr;
}

void writeAll(const FormatCodecPropertySetIterator& set, std::int32_t rows, std::int32_t columns,
              std::int32_t bitsPerPixel)
{
    for (int i = 0; i < set.getCount(); ++i) {
        auto* side = dynamic_cast<FormatCodecExternalCorrelation*>(set.propertyAt(i));
        // Invalid members are skipped without an error, and no side file is written for them.
        if (side && side->isValid()) {
            side->setImageSize(rows, columns);
            side->setImageBitsPerPixel(bitsPerPixel);
            side->writeSideFile();
        }
    }
}

} // namespace Ivra::SideFileSet
