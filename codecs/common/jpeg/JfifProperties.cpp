/*
 * Gives the JPEG properties their starting values, access codes and resource texts, and reduces
 * density values to the 16 bits a JFIF header holds. Both density setters end in setDensity16,
 * which leaves the unit alone.
 */
#include "codecs/common/jpeg/JfifProperties.h"

JfifDensity::JfifDensity() : Ivra::FormatCodecDensity(1.0, 1.0, 0)
{
    access = 2;
    xResolution = 1.0;
    yResolution = 1.0;
    unit = 0;
    loadNameAndDescription(JfifResource::kDensityName, JfifResource::kDensityDescription);
}

namespace {

// Toward zero, then the low 16 bits; values beyond the 64-bit range (and NaN) give 0.
std::uint16_t low16(double v)
{
    // Written as a negated range test so that NaN, which fails both comparisons, also gives 0.
    if (!(v > -9.2e18 && v < 9.2e18))
        return 0;
    // For example, 72.9 gives 72, 65537 gives 1 and -1.5 gives 65535.
    return static_cast<std::uint16_t>(static_cast<std::uint64_t>(static_cast<std::int64_t>(v)) & 0xffffu);
}

} // namespace

bool JfifDensity::setDensity(double x, double y) { return setDensity16(low16(x), low16(y)); }

bool JfifDensity::setDensity16(std::uint16_t x, std::uint16_t y)
{
    xResolution = x;
    yResolution = y;
    return true;
}

JfifCompression::JfifCompression() : Ivra::FormatCodecIntProperty(0, 100, 100)
{
    // The kind is what marks this integer property as the compression setting.
    kind = Ivra::kPropertyKindCompression;
    access = 3;
    loadNameAndDescription(JfifResource::kQualityName, JfifResource::kQualityDescription);
}

JfifComment::JfifComment(const Ivra::StringBuffer& text, int maxLength)
    : Ivra::FormatCodecStringProperty(text, maxLength)
{
    access = 2;
    loadNameAndDescription(JfifResource::kCommentName, JfifResource::kCommentDescription);
}

JfifProgressiveOutput::JfifProgressiveOutput() : Ivra::FormatCodecBooleanProperty(false)
{
    access = 3;
    loadNameAndDescription(JfifResource::kProgressiveName, JfifResource::kProgressiveDescription);
}
