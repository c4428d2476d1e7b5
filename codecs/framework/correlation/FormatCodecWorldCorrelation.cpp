/*
 * Converts between the six coefficients of a world file and a placement held as lower-left origin,
 * scale and rotation. One constructor searches for an existing file, the other only chooses the
 * name to write. readSideFile places three corners of the image from the coefficients and measures
 * the edges between them, and writeSideFile applies the inverse formulas. Reading needs both image
 * dimensions to be set beforehand, writing needs the row count.
 */
#include "codecs/framework/correlation/FormatCodecWorldCorrelation.h"

#include "codecs/framework/correlation/SideFileText.h"
#include "codecs/framework/correlation/SideFiles.h"
#include "codecs/framework/text/CodecText.h"
#include "core/platform/FileSystem.h"
#include "core/base/Exceptions.h"

#include <cmath>
#include <numbers>

using namespace Ivra;

namespace {

constexpr unsigned kNameNumber = 15121;
constexpr unsigned kDescriptionNumber = 15122;
constexpr int kFilePathKind = 0;

// The world-file extension for an image extension e (with its dot): a three-letter e gives its
// first and last letter and "w", the second candidate its first two letters and "w"; any other
// e gets "w" appended.
std::u16string candidateExtension(const std::u16string& e, bool second)
{
    // The length of 4 includes the dot, so e[1] is the first letter.
    if (e.size() == 4)
        return std::u16string(u".") + e[1] + (second ? e[2] : e[3]) + u"w";
    return e + u"w";
}

[[noreturn]] void raise(const char* message) { throw FileIOException(AsciiStringBuffer(message), 5); }

} // namespace

FormatCodecWorldCorrelation::FormatCodecWorldCorrelation(ImageFormatCodec* codec, const FileSpecifier& image,
                                                         CorrelationSearchContext* context)
    : mCodec(codec), mContext(context)
{
    loadNameAndDescription(kNameNumber, kDescriptionNumber);
    valid = false;
    // An image that is not a file path is looked up through the context alone, under one fixed
    // extension. Without a context the correlation stays invalid.
    if (image.kind() != kFilePathKind) {
        if (context && context->findSideFile(codec, image, StringBuffer::fromUtf16(u".WLD"), sideFile)) {
            splitSideFilePath();
            valid = true;
        }
        sideFileMissing = !valid;
        return;
    }
    const std::u16string imagePath = image.path().toUtf16();
    sideFileMissing = true;
    if (imagePath.empty())
        return;
    const PathParts parts = splitFilePath(imagePath);
    std::u16string tried;
    for (int i = 0; i < 2 && !valid; ++i) {
        const std::u16string ext = candidateExtension(parts.extension, i == 1);
        // The first test keeps an image from being taken as its own world file: a.tfw yields .tww
        // and then .tfw, which is skipped. The second saves a repeated search when both candidates
        // are the same, as they are for .jpeg.
        if (ext == parts.extension || ext == tried)
            continue;
        tried = ext;
        if (context) {
            // A file that is found but not readable leaves valid false, so the next candidate
            // still gets its turn.
            if (context->findSideFile(codec, image, StringBuffer::fromUtf16(ext), sideFile))
                valid = SideFiles::isReadable(sideFile.path().toUtf16());
            else if (i == 1)
                break;
        } else {
            std::u16string path = makeCodecPath(u"", parts.folder, parts.name, ext);
            std::u16string found;
            // The match may have its extension in another case, so the found path replaces the one
            // built here. Without a match, sideFile still names the last candidate tried.
            if (SideFiles::findExisting(path, found)) {
                path = found;
                valid = true;
            }
            sideFile.set(StringBuffer::fromUtf16(path), kFilePathKind);
        }
    }
    splitSideFilePath();
    sideFileMissing = !valid;
}

FormatCodecWorldCorrelation::FormatCodecWorldCorrelation(const FileSpecifier& image)
{
    loadNameAndDescription(kNameNumber, kDescriptionNumber);
    const PathParts parts = splitFilePath(image.path().toUtf16());
    // Writing uses the first candidate only, so a.tif gives a.tfw even where reading would also
    // accept a.tiw.
    nameSideFileForWriting(image, candidateExtension(parts.extension, false));
}

void FormatCodecWorldCorrelation::setOrigin(const Point3d& o)
{
    FormatCodecExternalCorrelationBase::setOrigin(o);
    valid = true;
}

void FormatCodecWorldCorrelation::setPixelSize(const Vector2d& v)
{
    FormatCodecExternalCorrelationBase::setPixelSize(v);
    valid = true;
}

void FormatCodecWorldCorrelation::setRotation(const double& r)
{
    FormatCodecExternalCorrelationBase::setRotation(r);
    valid = true;
}

void FormatCodecWorldCorrelation::setScale(const Vector2d& v)
{
    FormatCodecExternalCorrelationBase::setScale(v);
    valid = true;
}

void FormatCodecWorldCorrelation::setUnits(int u)
{
    FormatCodecExternalCorrelationBase::setUnits(u);
    valid = true;
}

void FormatCodecWorldCorrelation::readSideFile()
{
    if (!valid)
        return;
    valid = false;
    if (sideFileMissing)
        return;
    // Without the image size the corners cannot be placed.
    if (imageRows <= 0 || imageColumns <= 0)
        return;
    std::string text;
    if (!SideFiles::readWholeFile(sideFile.path().toUtf16(), 1, kMaximumFileSize, text))
        return;

    double v[6];
    const char* line = text.c_str();
    const char* end = line + text.size();
    // Text after a number on its line is ignored. skipToNextLine gives null when no line break
    // follows, so a file with fewer than six lines leaves the correlation invalid.
    for (int i = 0; i < 6; ++i) {
        if (!line || !SideFileText::leadingNumber(line, end, v[i]))
            return;
        line = SideFileText::skipToNextLine(line, end);
    }
    const double a = v[0], d = v[1], e = v[3], c = v[4], f = v[5];
    double b = v[2];
    // Only a rotation can be represented: B takes D's sign.
    if (b != 0.0 && d != 0.0 && (b < 0.0) != (d < 0.0))
        b = -b;

    const double rows = imageRows, columns = imageColumns;
    const double r = rows - 0.5, w = columns - 0.5;
    // These are the lower-left (l), lower-right (q) and upper-left (u) corners, half a pixel
    // outside the outermost pixel centres. With A 2, E -2, C 101, F 999, D and B 0, and 100
    // columns by 50 rows, they are (100, 900), (300, 900) and (100, 1000). The edges are then 200
    // and 100 long, so both scales are 2 and the angle is 0.
    const double lx = c - 0.5 * a + r * b, ly = f - 0.5 * d + r * e;
    const double qx = c + w * a + r * b, qy = f + w * d + r * e;
    const double ux = c - 0.5 * a - 0.5 * b, uy = f - 0.5 * d - 0.5 * e;
    const double bottomX = qx - lx, bottomY = qy - ly;
    const double bottom = std::hypot(bottomX, bottomY);
    const double left = std::hypot(ux - lx, uy - ly);
    // An edge of length zero has no direction, and the cosine below would divide by it.
    if (!std::isfinite(bottom) || !std::isfinite(left) || bottom == 0.0 || left == 0.0)
        return;

    double cosine = bottomX / bottom;
    // The limits keep a ratio rounded past 1 from making acos return NaN. acos covers only 0 to
    // pi, so a bottom edge that points down is mirrored: bottomX 0 and bottomY -5 give pi/2, then
    // 3pi/2.
    double angle = cosine > 1.0 ? 0.0 : cosine < -1.0 ? std::numbers::pi : std::acos(cosine);
    if (bottomY < 0.0)
        angle = 2.0 * std::numbers::pi - angle;

    Point3d o = origin;
    o.x = lx;
    o.y = ly;
    origin = o;
    // The full size of a pixel goes into scale, so pixelSize must be 1: writeSideFile multiplies
    // the two.
    pixelSize = Vector2d(1.0, 1.0);
    scale = Vector2d(bottom / columns, left / rows);
    rotation = angle;
    units = kUnitUnknown;
    valid = true;
}

void FormatCodecWorldCorrelation::writeSideFile()
{
    const double sx = pixelSize.x * scale.x;
    const double sy = pixelSize.y * scale.y;
    const double t = rotation;
    const double r = double(imageRows) - 0.5;
    const double a = sx * std::cos(t);
    const double d = sx * std::sin(t);
    const double b = sy * std::sin(t);
    const double e = -sy * std::cos(t);
    // Solves the lower-left corner formulas of readSideFile for C and F. Origin (100, 900), a
    // pixel size of 2, no rotation and 50 rows give C 101 and F 999.
    const double c = origin.x + 0.5 * a - r * b;
    const double f = origin.y + 0.5 * d - r * e;

    std::string text;
    // The text is complete before the file is opened, so a formatting failure raises before the
    // target is touched.
    for (double value : {a, d, b, e, c, f}) {
        if (!SideFileText::appendFixed(text, value, 37, 14))
            raise("Unknown Error");
        text += "\r\n";
    }
    const SideFiles::WriteOutcome outcome = SideFiles::writeReplacing(sideFile, text);
    if (outcome == SideFiles::WriteOutcome::notCreated)
        raise("File Create Error");
    if (outcome == SideFiles::WriteOutcome::notWritten)
        raise("Write file error");
}
