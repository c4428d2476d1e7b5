/*
 * Builds the properties that describe a JPEG 2000 file: its correlation, its datum and projection
 * texts, and the choice of compression. The compression set holds four choices and tracks the
 * current one in selectedIndex, from which selectedRatio derives the writer's ratio.
 */
#include "codecs/elevation/jpeg2000/Jpeg2000Properties.h"

#include <strings.h>

#include "platform/ecwj2/NCSFile.h"

namespace {

bool isRaw(const std::string& text) { return strcasecmp(text.c_str(), "RAW") == 0; }

} // namespace

Jpeg2000Correlation::Jpeg2000Correlation()
{
    kind = Ivra::kPropertyKindCorrelation;
    valueType = Ivra::kValueTypeStructured;
    access = 2;
    origin = Ivra::Point3d(0, 0, 0);
    pixelSize = Ivra::Vector2d(1, 1);
    scale = Ivra::Vector2d(1, 1);
    units = 0;
    valid = true;
}

Jpeg2000Correlation::Jpeg2000Correlation(const NCSFileViewFileInfoEx& info)
    : FileViewCorrelation(info, 17111, std::int32_t(info.nSizeY), std::int32_t(info.nSizeX), true)
{
    rasterSize = {imageWidth(), imageHeight()};
    rasterType = info.bPixelIsPoint ? 2 : 1;
    coordinateSystemCode = info.nEPSG;
    // The projection counts only beside a datum: datum "A" with projection "B" gives "A / B",
    // while a RAW datum leaves the description empty and so reports no coordinate system.
    if (!isRaw(info.szDatum)) {
        mDescription = info.szDatum;
        if (!isRaw(info.szProjection))
            mDescription += " / " + info.szProjection;
    }
}

Jpeg2000StringProperty::Jpeg2000StringProperty(const Ivra::StringBuffer& text, std::int32_t selector)
    : FormatCodecStringProperty(text, text.length()), mSelector(selector)
{
    kind = Ivra::kPropertyKindGeneric;
    access = 2;
    scope = 1;
    loadNameAndDescription(selector == 0 ? 17117 : 17118, selector == 0 ? 17117 : 17118);
}

Jpeg2000CompressionType::Jpeg2000CompressionType(std::int32_t value) : mValue(value)
{
    access = 3;
    scope = 1;
    // Only the resource numbers fall back to choice 0; mValue keeps the value as given. Choice 3
    // loads 17127 and 17128.
    const unsigned v = value >= 0 && value <= 3 ? unsigned(value) : 0u;
    loadNameAndDescription(17121 + 2 * v, 17122 + 2 * v);
}

Jpeg2000Compression::Jpeg2000Compression(std::int32_t value) : FormatCodecExclusivePropertySetInterface(4)
{
    kind = Ivra::kPropertyKindCompression;
    valueType = Ivra::kValueTypeExclusiveSet;
    firstFlag = true;
    secondFlag = false;
    access = 3;
    scope = 1;
    loadNameAndDescription(17113, 17114);
    for (std::int32_t v = 0; v < 4; ++v) {
        Jpeg2000CompressionType t(v);
        addProperty(&t);
    }
    // Lossless is selected first to fix the default index. An unknown value then changes nothing,
    // so lossless stays selected.
    selectByValue(0);
    defaultIndex = selectedIndex;
    selectByValue(value);
}

std::int32_t Jpeg2000Compression::valueAt(std::int32_t index) const
{
    auto* t = dynamic_cast<const Jpeg2000CompressionType*>(getProperty(index));
    return t ? t->value() : 0;
}

bool Jpeg2000Compression::selectByValue(std::int32_t value)
{
    // A failed search leaves selectedIndex untouched. The cast is tested because valueAt answers 0
    // for a foreign entry, which would pass for lossless.
    for (int i = 0; i < getCount(); ++i)
        if (dynamic_cast<const Jpeg2000CompressionType*>(getProperty(i)) && valueAt(i) == value) {
            selectedIndex = i;
            return true;
        }
    return false;
}

std::int32_t Jpeg2000Compression::selectedRatio() const
{
    switch (valueAt(selectedIndex)) {
    case 1: return 4;
    case 2: return 10;
    case 3: return 25;
    default: return 1;
    }
}
