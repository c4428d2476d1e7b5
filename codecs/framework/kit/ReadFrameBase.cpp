/*
 * Answers a read frame's questions about size, palette and properties from the description its
 * codec filled in and the side files it borrows. Property requests pass through the codec's hooks
 * first, then turn to the side files. By default the hooks build a fresh set with ownPropertySet
 * and copy from it, so a codec may override just that one or the single hooks.
 */
#include "codecs/framework/kit/ReadFrameBase.h"

#include <algorithm>
#include <cstring>

#include "codecs/framework/correlation/CorrelationPropertySetIterator.h"
#include "codecs/framework/kit/SideFileSet.h"
#include "codecs/framework/resources/CodecResourceStrings.h"

namespace Ivra {

void FrameDescription::setPalette(std::int32_t count, const unsigned char* rgb768) noexcept
{
    paletteCount = count;
    // Reads 768 bytes whatever count is, so a 16-entry palette must also come in a full-size
    // buffer.
    std::memcpy(palette, rgb768, sizeof palette);
}

void ReadFrameBase::readSideFiles(SideFileSet::ImageGeometry geometry)
{
    // Replaces whatever size the caller passed, so mDescription must hold the frame's size before
    // this call.
    geometry.rows = mDescription.height;
    geometry.columns = mDescription.width;
    SideFileSet::applyGeometryAndRead(mSideFiles, geometry);
}

void ReadFrameBase::dimensions(std::int32_t& height, std::int32_t& width)
{
    height = mDescription.height;
    width = mDescription.width;
}

void ReadFrameBase::copyPalette(std::int32_t count, unsigned char* rgb)
{
    if (!rgb || count <= 0)
        return;
    // A request for 256 entries of a 16-entry palette copies 16 triples, 48 bytes; the rest of the
    // buffer is left as it was.
    const std::int32_t n = std::min({count, mDescription.paletteCount, std::int32_t(256)});
    if (n > 0)
        std::memcpy(rgb, mDescription.palette, std::size_t(n) * 3);
}

std::unique_ptr<FormatCodecPropertySetIterator> ReadFrameBase::newPropertySet()
{
    return std::make_unique<FormatCodecPropertySetIterator>();
}

std::unique_ptr<FormatCodecPropertySetIterator> ReadFrameBase::ownPropertySet() { return nullptr; }

void ReadFrameBase::addOwnProperties(FormatCodecPropertySetIterator& set)
{
    addPropertiesOf(set, ownPropertySet().get());
}

FormatCodecPropertyInterface* ReadFrameBase::ownPropertyByKind(std::int32_t kind)
{
    // The temporary set lives until the full expression ends, so the copy is made before its
    // source is destroyed.
    return clonePropertyByKind(ownPropertySet().get(), kind);
}

FormatCodecPropertyInterface* ReadFrameBase::ownPropertyByName(const StringBuffer* name)
{
    return name ? clonePropertyByName(ownPropertySet().get(), *name) : nullptr;
}

FormatCodecPropertySetIterator* ReadFrameBase::propertySet()
{
    std::unique_ptr<FormatCodecPropertySetIterator> set = newPropertySet();
    addOwnProperties(*set);
    SideFileSet::addValidMembers(*set, mSideFiles);
    // Ownership passes to the caller, who gets a new set at each call.
    return set.release();
}

FormatCodecPropertyInterface* ReadFrameBase::propertyByName(const StringBuffer* name)
{
    return name ? ownPropertyByName(name) : nullptr;
}

FormatCodecPropertyInterface* ReadFrameBase::propertyByKind(std::int32_t kind)
{
    if (FormatCodecPropertyInterface* own = ownPropertyByKind(kind))
        return own;
    if (kind == kPropertyKindCorrelation)
        return SideFileSet::firstValidClone(mSideFiles);
    return nullptr;
}

bool ReadFrameBase::nameIsResource(const StringBuffer* name, unsigned resource)
{
    StringBuffer text;
    return name && LoadCodecResourceString(resource, text) && *name == text;
}

} // namespace Ivra
