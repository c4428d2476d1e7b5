#include "codecs/elevation/arcasciigrid/AAIGridDataset.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <string>
#include <string_view>

#include "codecs/elevation/common/KeywordText.h"
#include "codecs/framework/streams/FormatStreamIo.h"
#include "core/base/AllocationCap.h"
#include "core/base/Exceptions.h"

namespace KT = Ivra::KeywordText;

namespace {

constexpr std::size_t kHeaderBlock = 1024;
constexpr std::size_t kMaxValueChars = 497; // a value of 498 characters or more fails its row
constexpr std::size_t kReadAhead = 8192;
constexpr std::string_view kDelimiters = " \n\r\t";

// Bytes read from the start of the stream: up to the header block.
std::string readBlock(Ivra::SeekableDataStreamInterface& stream)
{
    std::string block(kHeaderBlock, '\0');
    int got = 0;
    stream.seek(0, 0);
    stream.read(int(kHeaderBlock), block.data(), got);
    block.resize(std::size_t(std::max(got, 0)));
    return block;
}

// The value token after the keyword, or null.
const std::string* valueOf(const std::vector<std::string>& tokens, std::string_view key)
{
    const int i = KT::findKeyword(tokens, key, false);
    if (i < 0 || std::size_t(i) + 1 >= tokens.size())
        return nullptr;
    return &tokens[std::size_t(i) + 1];
}

// Start of the first line whose first character (after blanks) is not a letter; -1 when the
// block holds none. Lines end at LF or CR.
std::int64_t findDataStart(std::string_view block)
{
    std::size_t i = 0;
    while (i < block.size()) {
        std::size_t first = i;
        while (first < block.size() && (block[first] == ' ' || block[first] == '\t'))
            ++first;
        if (first < block.size() && block[first] != '\n' && block[first] != '\r') {
            if (!KT::isLetter(static_cast<unsigned char>(block[first])))
                return i == 0 ? -1 : std::int64_t(first); // the file cannot start with data
        }
        const std::size_t end = block.find_first_of("\n\r", first);
        if (end == std::string_view::npos)
            return -1;
        i = end + 1;
    }
    return -1;
}

// A point, a decimal comma or an exponent.
bool hasRealMarks(std::string_view text) { return text.find_first_of(".,eE") != std::string_view::npos; }

float toFloat(double v)
{
    if (std::isnan(v) || std::isinf(v))
        return float(v);
    return float(std::clamp(v, double(-FLT_MAX), double(FLT_MAX)));
}

} // namespace

AAIGridLayout::Status readAAIGridLayout(Ivra::SeekableDataStreamInterface& stream, AAIGridLayout& layout)
{
    layout = AAIGridLayout{};
    const std::string block = readBlock(stream);
    const std::vector<std::string> tokens = KT::tokenizeString(block, kDelimiters);

    const std::string* ncols = valueOf(tokens, "ncols");
    const std::string* nrows = valueOf(tokens, "nrows");
    const std::string* cellsize = valueOf(tokens, "cellsize");
    const std::string* xCorner = valueOf(tokens, "xllcorner");
    const std::string* yCorner = valueOf(tokens, "yllcorner");
    const std::string* xCentre = valueOf(tokens, "xllcenter");
    const std::string* yCentre = valueOf(tokens, "yllcenter");
    const bool corner = xCorner && yCorner;
    const bool centre = xCentre && yCentre;
    if (!ncols || !nrows || !cellsize || (!corner && !centre))
        return AAIGridLayout::kNotGrid;

    // Every header number is read whole (a comma may be its decimal mark); a value that is not a
    // number makes the header unreadable rather than 0.
    AAIGridHeader& h = layout.header;
    double x = 0.0, y = 0.0, columns = 0.0, rows = 0.0;
    const std::string* xOrigin = corner ? xCorner : xCentre;
    const std::string* yOrigin = corner ? yCorner : yCentre;
    if (!KT::parseWholeNumber(*ncols, columns) || !KT::parseWholeNumber(*nrows, rows) ||
        !KT::parseWholeNumber(*cellsize, h.cellSize) || !KT::parseWholeNumber(*xOrigin, x) ||
        !KT::parseWholeNumber(*yOrigin, y))
        return AAIGridLayout::kInvalid;
    KT::parseIntPrefix(*ncols, h.columns);
    KT::parseIntPrefix(*nrows, h.rows);
    h.lowerLeftX = x;
    h.lowerLeftY = y;
    if (!corner) {
        h.lowerLeftX -= 0.5 * h.cellSize;
        h.lowerLeftY -= 0.5 * h.cellSize;
    }
    const std::string* noData = valueOf(tokens, "NODATA_value");
    if (noData && !KT::parseWholeNumber(*noData, h.noData))
        return AAIGridLayout::kInvalid;
    if (corner == centre || h.columns < 1 || h.rows < 1)
        return AAIGridLayout::kInvalid;

    layout.dataStart = findDataStart(block);
    if (layout.dataStart < 0)
        return AAIGridLayout::kInvalid;
    // Reals when the values of the first block, or the no-data value, are written as reals.
    const bool reals = hasRealMarks(std::string_view(block).substr(std::size_t(layout.dataStart))) ||
                       (noData && hasRealMarks(*noData));
    layout.valueKind = reals ? 2 : 1;

    // The first row must fit in the file: each of its values takes a character and a separator
    // (the last may end with the file). A row must also fit in one allocation.
    const std::int64_t end = stream.seek(0, 1);
    const std::int64_t data = end - layout.dataStart;
    if (Ivra::checkedProduct(h.columns, 2) - 1 > data || !Ivra::withinAllocationCap(Ivra::checkedProduct(h.columns, 4)))
        return AAIGridLayout::kInvalid;
    return AAIGridLayout::kOk;
}

bool isAAIGridFile(const Ivra::FileSpecifier& file)
{
    try {
        InternalFormatStreamIo stream(file);
        AAIGridLayout layout;
        return readAAIGridLayout(stream, layout) != AAIGridLayout::kNotGrid;
    } catch (const Ivra::IVRAException&) {
        return false;
    }
}

AAIGridDataset::AAIGridDataset(const Ivra::FileSpecifier& file)
    : mStream(std::make_unique<InternalFormatStreamIo>(file))
{
    if (readAAIGridLayout(*mStream, mLayout) != AAIGridLayout::kOk)
        return;
    mOffsets.push_back(mLayout.dataStart);
    mFirstBadRow = mLayout.header.rows;
    mValid = true;
}

AAIGridDataset::~AAIGridDataset() = default;

void AAIGridDataset::bounds(double& minX, double& minY, double& maxX, double& maxY) const noexcept
{
    const AAIGridHeader& h = mLayout.header;
    minX = h.lowerLeftX;
    minY = h.lowerLeftY;
    maxX = h.cellSize * h.columns + h.lowerLeftX;
    maxY = h.cellSize * h.rows + h.lowerLeftY;
}

std::uint32_t AAIGridDataset::noDataPattern() const noexcept
{
    std::uint32_t bits = 0;
    if (mLayout.valueKind == 1) {
        const std::int32_t v = KT::saturatingInt32(mLayout.header.noData);
        std::memcpy(&bits, &v, 4);
    } else {
        const float f = toFloat(mLayout.header.noData);
        std::memcpy(&bits, &f, 4);
    }
    return bits;
}

bool AAIGridDataset::readRow(std::int32_t r, void* out)
{
    if (!mValid || r < 0 || r >= mLayout.header.rows || r >= mFirstBadRow)
        return false;
    // Index the rows before r that are still unknown, in order.
    while (std::size_t(r) >= mOffsets.size()) {
        const auto k = std::int32_t(mOffsets.size()) - 1;
        if (!parseRow(k, nullptr))
            return false;
    }
    return parseRow(r, out);
}

bool AAIGridDataset::fill()
{
    if (mCursor < mBufferUsed)
        return true;
    mBufferStart += std::int64_t(mBufferUsed);
    mBuffer.resize(kReadAhead);
    int got = 0;
    mStream->read(int(kReadAhead), mBuffer.data(), got);
    mBufferUsed = std::size_t(std::max(got, 0));
    mCursor = 0;
    return mBufferUsed > 0;
}

bool AAIGridDataset::parseRow(std::int32_t r, void* out)
{
    const std::int64_t start = mOffsets[std::size_t(r)];
    if (mStream->seek(start, 0) != start) {
        mFirstBadRow = std::min(mFirstBadRow, r);
        return false;
    }
    mBufferStart = start;
    mBufferUsed = 0;
    mCursor = 0;

    auto* ints = static_cast<std::int32_t*>(out);
    auto* floats = static_cast<float*>(out);
    char value[kMaxValueChars + 1];
    for (std::int32_t c = 0; c < mLayout.header.columns; ++c) {
        while (fill() && KT::isSpace(mBuffer[mCursor]))
            ++mCursor;
        std::size_t n = 0;
        while (fill() && !KT::isSpace(mBuffer[mCursor])) {
            if (n == kMaxValueChars) {
                mFirstBadRow = std::min(mFirstBadRow, r);
                return false;
            }
            value[n++] = char(mBuffer[mCursor++]);
        }
        if (n == 0) { // the data end before this value
            mFirstBadRow = std::min(mFirstBadRow, r);
            return false;
        }
        if (fill())
            ++mCursor; // the white space that ended the value
        const std::string_view text(value, n);
        double v = 0.0;
        if (!KT::parseWholeNumber(text, v) || (mLayout.valueKind == 1 && hasRealMarks(text))) {
            mBadValue = mLayout.valueKind == 1 && KT::parseWholeNumber(text, v)
                            ? "ASCII grid value \"" + std::string(text) + "\" (row " + std::to_string(r) +
                                  ") is real in a grid whose first values are integers"
                            : "ASCII grid value \"" + std::string(text.substr(0, 40)) + "\" (row " + std::to_string(r) +
                                  ") is not a number";
            mFirstBadRow = std::min(mFirstBadRow, r);
            return false;
        }
        if (out) {
            if (mLayout.valueKind == 1)
                ints[c] = KT::saturatingInt32(v);
            else
                floats[c] = toFloat(v);
        }
    }
    if (std::size_t(r) + 1 == mOffsets.size() && r + 1 < mLayout.header.rows)
        mOffsets.push_back(mBufferStart + std::int64_t(mCursor));
    return true;
}
