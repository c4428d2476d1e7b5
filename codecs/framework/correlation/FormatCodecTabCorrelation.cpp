/*
 * Fits an unrotated placement of an image to control points read from a text file. The constructor
 * looks for the file and readSideFile does the rest: each line goes through a small parser that
 * moves a pointer along, each axis is fitted on its own by least squares, and the two fits become
 * a lower-left origin and a positive scale. The row count of the image must be set before
 * readSideFile, because the origin is found by counting rows down from the top.
 */
#include "codecs/framework/correlation/FormatCodecTabCorrelation.h"

#include "codecs/framework/correlation/SideFileText.h"
#include "codecs/framework/correlation/SideFiles.h"
#include "core/platform/FileSystem.h"

#include <cmath>
#include <vector>

using namespace Ivra;

namespace {

constexpr unsigned kNameNumber = 15119;
constexpr unsigned kDescriptionNumber = 15120;

struct ControlPoint {
    double modelX, modelY;
    int pixelX, pixelY;
};

void skipBlanks(const char*& p, const char* end)
{
    while (p < end && (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\f' || *p == '\v'))
        ++p;
}

// A mismatch still consumes the blanks, so p may have moved even when the answer is false.
bool expect(const char*& p, const char* end, char c)
{
    skipBlanks(p, end);
    if (p >= end || *p != c)
        return false;
    ++p;
    return true;
}

bool number(const char*& p, const char* end, double& out)
{
    skipBlanks(p, end);
    return SideFileText::readNumber(p, end, out);
}

// Pixel coordinates may be written with decimals; they are truncated toward zero.
bool pixel(const char*& p, const char* end, int& out)
{
    double v;
    if (!number(p, end, v))
        return false;
    const double t = std::trunc(v);
    // The range test comes before the cast because converting an out-of-range double to int is
    // undefined. 12.9 gives 12 and -0.7 gives 0.
    if (t < -2147483648.0 || t > 2147483647.0)
        return false;
    out = int(t);
    return true;
}

// "( x , y ) ( px , py )" followed by anything (a label).
bool parsePoint(const std::string& line, ControlPoint& point)
{
    const char* p = line.data();
    const char* end = p + line.size();
    // The chain stops at the first mismatch and may leave point partly filled, so it is usable
    // only when the answer is true.
    return expect(p, end, '(') && number(p, end, point.modelX) && expect(p, end, ',') && number(p, end, point.modelY) &&
           expect(p, end, ')') && expect(p, end, '(') && pixel(p, end, point.pixelX) && expect(p, end, ',') &&
           pixel(p, end, point.pixelY) && expect(p, end, ')');
}

// word must be in lower case, because only the letters of text are folded.
bool startsWithNoCase(const std::string& text, std::size_t at, const char* word)
{
    for (std::size_t i = 0; word[i]; ++i) {
        if (at + i >= text.size())
            return false;
        char c = text[at + i];
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
        if (c != word[i])
            return false;
    }
    return true;
}

// Least-squares fit of model = base + step * pixel along one axis. Answers false when the pixel
// positions do not spread (then no step can be told).
bool fitAxis(const std::vector<ControlPoint>& points, bool xAxis, double& base, double& step)
{
    // points must not be empty, since the means divide by n.
    const double n = double(points.size());
    double meanPixel = 0.0, meanModel = 0.0;
    for (const ControlPoint& p : points) {
        meanPixel += xAxis ? p.pixelX : p.pixelY;
        meanModel += xAxis ? p.modelX : p.modelY;
    }
    meanPixel /= n;
    meanModel /= n;
    double spread = 0.0, covariance = 0.0;
    for (const ControlPoint& p : points) {
        const double dp = (xAxis ? p.pixelX : p.pixelY) - meanPixel;
        const double dm = (xAxis ? p.modelX : p.modelY) - meanModel;
        spread += dp * dp;
        covariance += dp * dm;
    }
    // A zero spread would divide by zero, and a zero covariance would give a step and thus a scale
    // of 0.
    if (spread == 0.0 || covariance == 0.0)
        return false;
    // Pixels 0 and 100 at model 500 and 700 have means 50 and 600, spread 5000 and covariance
    // 10000, so step is 2 and base 500.
    step = covariance / spread;
    base = meanModel - step * meanPixel;
    return std::isfinite(step) && std::isfinite(base);
}

} // namespace

FormatCodecTabCorrelation::FormatCodecTabCorrelation(ImageFormatCodec* codec, const FileSpecifier& image,
                                                     CorrelationSearchContext* context)
    : mCodec(codec), mContext(context)
{
    loadNameAndDescription(kNameNumber, kDescriptionNumber);
    findSideFileForReading(codec, image, context, u".tab");
}

void FormatCodecTabCorrelation::readSideFile()
{
    if (!valid)
        return;
    // Cleared first, so that each early return below leaves the correlation invalid.
    valid = false;
    if (sideFileMissing)
        return;
    if (imageRows <= 0)
        return;
    std::string text;
    if (!SideFiles::readWholeFile(sideFile.path().toUtf16(), 0, kMaximumFileSize, text))
        return;

    std::vector<ControlPoint> points;
    SideFileText::LineReader lines(text);
    std::string line;
    // Lines that are not points are passed over without failing the file.
    while (lines.next(line) && int(points.size()) < kMaximumPoints) {
        std::size_t start = 0;
        while (start < line.size() && line[start] == ' ')
            ++start;
        if (start < line.size() && line[start] == '!')
            continue;
        if (startsWithNoCase(line, start, "type"))
            continue;
        ControlPoint point;
        if (parsePoint(line.substr(start), point))
            points.push_back(point);
    }
    if (points.empty())
        return;

    // Working values: model units per pixel. An axis whose pixels do not spread keeps the
    // correlation's scale and takes its base from the first point.
    double baseX, stepX, baseY, stepY;
    // One point at pixel (10, 20) and model (500, 1000) with a scale of 2 on both axes gives stepX
    // 2 and baseX 480, then stepY -2 and baseY 1040. The y step is negative because rows count
    // downward while model y grows upward.
    if (!fitAxis(points, true, baseX, stepX)) {
        stepX = scale.x != 0.0 ? scale.x : 1.0;
        baseX = points[0].modelX - points[0].pixelX * stepX;
    }
    if (!fitAxis(points, false, baseY, stepY)) {
        stepY = scale.y != 0.0 ? -scale.y : -1.0;
        baseY = points[0].modelY - points[0].pixelY * stepY;
    }
    // Pixel positions are pixel centres counted from the upper-left pixel; the origin is the image's
    // lower-left corner.
    origin.x = baseX - 0.5 * stepX;
    // With baseY 1000, stepY -2 and 100 rows, the centre of the bottom row is at 802 and its lower
    // edge, half a pixel further, at 801.
    origin.y = baseY + (double(imageRows) - 0.5) * stepY;
    scale = Vector2d(std::fabs(stepX), std::fabs(stepY));
    rotation = 0.0;
    pixelSize = Vector2d(1.0, 1.0);
    units = kUnitUnknown;
    valid = std::isfinite(origin.x) && std::isfinite(origin.y);
}
