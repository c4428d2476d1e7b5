/*
 * Reads a binary grid coverage, a folder of .adf member files, and delivers its cells row by row
 * from compressed tiles. Construction reads header, bounds, statistics, index and projection, then
 * chooses the output cell type and the geometry; a failure along the way clears mValid. For a row,
 * readRow has loadTileRow look up the index entries of the tile row around it and decodeTile
 * expand the tiles into 32-bit cells, which readRow then narrows to the output type. One tile row
 * is cached and the two streams are shared, so reads on one dataset must not overlap.
 */
#include "codecs/elevation/arcbinarygrid/BAIGridDataset.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>

#include <pugixml.hpp>

#include "codecs/document/ccitt/CCITTDecoder.h"
#include "codecs/elevation/common/KeywordText.h"
#include "codecs/framework/streams/FormatStreamIo.h"
#include "core/base/AllocationCap.h"
#include "core/base/Exceptions.h"
#include "core/platform/FileSystem.h"

namespace KT = Ivra::KeywordText;

namespace {

constexpr unsigned char kAdfMagic[6] = {0x00, 0x00, 0x27, 0x0A, 0xFF, 0xFF};
constexpr std::int64_t kHeaderBytes = 308;
// The index entries start at this byte offset, and decodeTile also refuses tiles that claim to lie
// before it in the data file.
constexpr std::int64_t kIndexStart = 100;
constexpr std::size_t kMaxLine = 1023;
constexpr std::string_view kDelimiters = " \n\r\t";

// Each byte is widened to unsigned before the shift, so a top byte of 0x80 or more cannot run into
// a sign bit. The bytes 00 00 27 0A give 9994.
std::uint32_t be32(const unsigned char* p)
{
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

// The bits are assembled in an integer and then copied, which gives the same result on any host
// byte order. 3F F0 followed by six zero bytes gives 1.0.
double beDouble(const unsigned char* p)
{
    std::uint64_t bits = 0;
    for (int i = 0; i < 8; ++i)
        bits = bits << 8 | p[i];
    double d = 0.0;
    std::memcpy(&d, &bits, 8);
    return d;
}

std::int64_t fileSize(InternalFormatStreamIo& stream)
{
    // The position returned by a seek to the end is the size; the stream is then rewound to its
    // start.
    const std::int64_t end = stream.seek(0, 1);
    stream.seek(0, 0);
    return end;
}

bool endsWithNoCase(std::string_view s, std::string_view tail)
{
    if (s.size() < tail.size())
        return false;
    // compareKeyword matches on the leading part, so it is given a piece exactly as long as the
    // tail, which makes the match a full one.
    return KT::compareKeyword(s.substr(s.size() - tail.size()), tail, false) == 0;
}

// Whether the file's first bytes are the data and index files' magic.
bool hasAdfMagic(const std::string& path)
{
    InternalFormatStreamIo stream(Ivra::FileSpecifier::fromPath(path));
    unsigned char head[8] = {};
    int got = 0;
    stream.read(8, head, got);
    // Six bytes are compared, but a file with fewer than eight is refused as well.
    return got == 8 && std::memcmp(head, kAdfMagic, 6) == 0;
}

std::int64_t sizeOf(const std::string& path)
{
    InternalFormatStreamIo stream(Ivra::FileSpecifier::fromPath(path));
    return stream.seek(0, 1);
}

// The first of the names that matches the value (leading part, any case), or 0.
template <std::size_t N>
std::int32_t valueCode(const std::string* value, const std::pair<const char*, std::int32_t> (&names)[N])
{
    // An absent keyword gives 0, the same code as a name that is not in the table.
    if (!value)
        return 0;
    for (const auto& [name, code] : names)
        if (KT::compareKeyword(*value, name, false) == 0)
            return code;
    return 0;
}

// Returns the token after the key, or null when the key is absent or is the last token. In
// "Projection UTM Zone 10" the key Zone gives "10". The pointer refers into tokens and is valid
// only as long as that vector is unchanged.
const std::string* valueOf(const std::vector<std::string>& tokens, std::string_view key)
{
    const int i = KT::findKeyword(tokens, key, false);
    if (i < 0 || std::size_t(i) + 1 >= tokens.size())
        return nullptr;
    return &tokens[std::size_t(i) + 1];
}

// Entry names of a folder, sorted (the listing order of the file system is arbitrary here),
// without folders and empty files.
std::vector<std::string> listFolderFiles(const std::string& folder)
{
    std::vector<std::string> names;
    std::error_code ec;
    // Errors go to ec instead of being thrown, so a folder that cannot be listed yields an empty
    // or partial list and the caller carries on without side files.
    for (std::filesystem::directory_iterator it(std::filesystem::path(folder), ec), end; !ec && it != end;
         it.increment(ec)) {
        std::error_code e2;
        if (!it->is_regular_file(e2) || it->file_size(e2) == 0 || e2)
            continue;
        names.push_back(it->path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::string> splitAtSpaces(std::string_view text) { return KT::tokenizeString(text, " "); }

std::int32_t atoiOf(std::string_view t)
{
    // The zero start value is the result when the parser stores nothing.
    std::int32_t v = 0;
    KT::parseIntPrefix(t, v);
    return v;
}

double atofOf(std::string_view t)
{
    double v = 0.0;
    KT::parseDoublePrefix(t, v);
    return v;
}

unsigned char colourLevel(std::string_view token)
{
    const double v = atofOf(token) * 255.0;
    // The negated test sends NaN to 0 along with zero and negative levels. Levels in between are
    // truncated, so 0.5 gives 127.5 and then 127, while 1.0 gives 255.
    if (!(v > 0.0))
        return 0;
    if (v >= 255.0)
        return 255;
    return static_cast<unsigned char>(v);
}

// A whole file as text, or false when it cannot be read or is too large.
bool readWholeFile(const std::string& path, std::string& out)
{
    namespace FS = Ivra::FileSystem;
    const int fd = FS::openForReading(path);
    if (fd < 0)
        return false;
    const std::int64_t size = FS::fileSize(fd);
    bool ok = size >= 0 && Ivra::withinAllocationCap(size + 1);
    if (ok) {
        out.assign(std::size_t(size), '\0');
        // A short read counts as failure. The buffer has been resized by then, so the caller must
        // not use out when the result is false.
        ok = FS::readFully(fd, out.data(), size) == size;
    }
    FS::closeFile(fd);
    return ok;
}

// Cells from n-bit fields (n = 1, 4, 8) of the block, most significant first.
bool unpackFields(const unsigned char* data, std::size_t size, int bits, std::int32_t minimum, std::int64_t n,
                  std::int32_t* cells)
{
    // A block with too few bits still fills the cells it can, and the result is false. The field
    // widths divide 8, so no field crosses a byte boundary.
    const std::int64_t available = std::int64_t(size) * 8 / bits;
    const std::int64_t count = std::min(n, available);
    const unsigned mask = (1u << bits) - 1;
    for (std::int64_t k = 0; k < count; ++k) {
        const std::int64_t bit = k * bits;
        // With 4-bit fields, k = 3 starts at bit 12: byte 1, shifted by 8 - 4 - 4 = 0, which
        // selects its low half.
        const unsigned v = (data[bit / 8] >> (8 - bits - int(bit % 8))) & mask;
        // The sum is formed in unsigned arithmetic, where overflow wraps around instead of being
        // undefined.
        cells[k] = std::int32_t(std::uint32_t(minimum) + v);
    }
    return count == n;
}

// A CCITT tile. The coverages' encoders write modified Huffman runs, one tile row after
// another, each starting on a byte; a block that starts with an end-of-line code is read as one
// row of w x h pixels with end-of-line codes.
bool decodeCcittBlock(std::int32_t minimum, const unsigned char* data, std::size_t size, std::int32_t w, std::int32_t h,
                      std::int32_t* cells)
{
    // An end-of-line code opens with eleven zero bits: all of the first byte and the top three
    // bits of the second.
    const bool startsWithEol = size >= 2 && data[0] == 0 && (data[1] & 0xE0) == 0;
    const std::int64_t n = std::int64_t(w) * h;
    // A 256 x 4 tile is decoded as one row of 1024 pixels in 128 bytes when it starts with an
    // end-of-line code, and otherwise as four rows of 256 pixels in 32 bytes each.
    const std::uint32_t rowWidth = startsWithEol ? std::uint32_t(n) : std::uint32_t(w);
    const std::int64_t rowCount = startsWithEol ? 1 : h;
    const std::int64_t rowBytes = (std::int64_t(rowWidth) + 7) / 8;
    std::unique_ptr<CCITTDecoder> decoder(newCCITTDecoder());
    if (!decoder || !decoder->setup(startsWithEol ? 1 : 0, 1, startsWithEol ? 0 : 0x10, rowWidth))
        return false;
    std::vector<unsigned char> bits(std::size_t(rowBytes * rowCount), 0);
    std::int64_t rowsDone = 0;
    try {
        decoder->decodeBlock(data, size, bits.data(), bits.size());
        rowsDone = decoder->rowsDecoded();
    } catch (const Ivra::IVRAException&) {
        // A decoder exception is turned into a failed tile, so damage in one block does not end
        // the read of the whole row.
        return false;
    }
    // The clamp keeps the copy loop inside bits and cells whatever row count the decoder reports.
    rowsDone = std::clamp<std::int64_t>(rowsDone, 0, rowCount);
    for (std::int64_t row = 0; row < rowsDone; ++row)
        for (std::int64_t x = 0; x < rowWidth; ++x) {
            const bool set = bits[std::size_t(row * rowBytes + x / 8)] & (0x80 >> (x % 8));
            // A set pixel stands for minimum + 1 and a clear one for minimum, so such a tile holds
            // at most two values.
            cells[row * rowWidth + x] = std::int32_t(std::uint32_t(minimum) + (set ? 1u : 0u));
        }
    return rowsDone == rowCount;
}

} // namespace

// Expands one integer block into w * h cells, which the caller must have allocated. Stored values
// are offsets from minimum. The result is true when the whole tile was produced; after false,
// cells may be partly written, and loadTileRow replaces them with no-data.
bool decodeBAIGridIntegerBlock(std::int32_t blockType, std::int32_t minimum, const unsigned char* data,
                               std::size_t size, std::int32_t w, std::int32_t h, std::int32_t* cells)
{
    const std::int64_t n = std::int64_t(w) * h;
    const auto plus = [minimum](std::uint32_t v) { return std::int32_t(std::uint32_t(minimum) + v); };
    switch (blockType) {
    // A constant tile needs no data bytes; every cell is the minimum.
    case 0x00: std::fill(cells, cells + n, minimum); return true;
    case 0x01: return unpackFields(data, size, 1, minimum, n, cells);
    case 0x04: return unpackFields(data, size, 4, minimum, n, cells);
    case 0x08: return unpackFields(data, size, 8, minimum, n, cells);
    case 0x10: {
        const std::int64_t count = std::min<std::int64_t>(n, std::int64_t(size / 2));
        for (std::int64_t k = 0; k < count; ++k)
            cells[k] = plus(std::uint32_t(data[2 * k]) << 8 | data[2 * k + 1]);
        return count == n;
    }
    case 0x20: {
        const std::int64_t count = std::min<std::int64_t>(n, std::int64_t(size / 4));
        for (std::int64_t k = 0; k < count; ++k)
            cells[k] = plus(be32(data + 4 * k));
        return count == n;
    }
    case 0xFF: return decodeCcittBlock(minimum, data, size, w, h, cells);
    default: break;
    }

    // Run-coded blocks: records of a count byte and what the type adds.
    std::size_t at = 0;
    std::int64_t p = 0;
    const bool valueRuns = blockType == 0xE0 || blockType == 0xF0 || blockType == 0xF8 || blockType == 0xFC;
    // The run value is 4, 2 or 1 bytes wide by type. For type 0xF0 with minimum 10, the bytes 03
    // 00 05 fill three cells with 15.
    const std::size_t valueBytes = blockType == 0xE0 ? 4 : blockType == 0xF0 ? 2 : 1;
    while (at < size && p < n) {
        const std::int64_t count = data[at++];
        if (valueRuns) {
            // A run that would pass the end of the tile, or a value cut off by the end of the
            // block, stops decoding. p is then still below n, so the block is reported as
            // incomplete.
            if (p + count > n || size - at < valueBytes)
                break;
            std::uint32_t v = 0;
            for (std::size_t b = 0; b < valueBytes; ++b)
                v = v << 8 | data[at + b];
            at += valueBytes;
            std::fill(cells + p, cells + p + count, plus(v));
            p += count;
            continue;
        }
        if (count > 128) {
            // In the types without run values, a count above 128 is a no-data run of 256 - count
            // cells: 0xFD (253) gives three. This is tested before the type, so it applies to
            // unlisted types as well.
            const std::int64_t run = 256 - count;
            if (p + run > n)
                break;
            std::fill(cells + p, cells + p + run, BAIGridDataset::kNoDataCell);
            p += run;
            continue;
        }
        // Counts from here on are 0 to 127 and mean cells with data, which only the three named
        // types define. Any other type stops here.
        if (count == 128 || (blockType != 0xDF && blockType != 0xD7 && blockType != 0xCF))
            break;
        if (p + count > n)
            break;
        // Type 0xDF stores nothing after the count, and its cells all equal the minimum. 0xD7
        // stores one byte for each cell and the remaining type two.
        if (blockType == 0xDF) {
            std::fill(cells + p, cells + p + count, minimum);
            p += count;
        } else if (blockType == 0xD7) {
            // With minimum 100, the bytes 02 01 04 give the two cells 101 and 104.
            std::int64_t c = 0;
            for (; c < count && at < size; ++c)
                cells[p++] = plus(data[at++]);
            if (c < count)
                break;
        } else {
            std::int64_t c = 0;
            for (; c < count && size - at >= 2; ++c, at += 2)
                cells[p++] = plus(std::uint32_t(data[at]) << 8 | data[at + 1]);
            if (c < count)
                break; // a literal cut by the end of the block
        }
    }
    // Bytes left over after the last cell are ignored; only missing cells make the block fail.
    return p == n;
}

// Looks each keyword up independently, so their order in the text does not matter. A keyword that
// is missing or has an unlisted value leaves code 0.
BAIGridProjectionInfo parseBAIGridProjection(std::string_view text)
{
    static constexpr std::pair<const char*, std::int32_t> kProjections[] = {
        {"LAMBERT_AZIMUTHAL", 6}, {"OBLIQUE_MERCATOR", 5}, {"ALBERS", 4}, {"UTM", 2}, {"SPCS", 3}, {"Geographic", 1}};
    static constexpr std::pair<const char*, std::int32_t> kDatums[] = {
        {"NAD83", 1}, {"NAD27", 2}, {"WGS72", 3}, {"WGS84", 4}, {"Old Hawaii Datum", 5}, {"Puerto Rico Datum", 6}};
    static constexpr std::pair<const char*, std::int32_t> kSpheroids[] = {{"GRS80", 1}};
    static constexpr std::pair<const char*, std::int32_t> kUnits[] = {{"METERS", 1}, {"dd", 2}};

    BAIGridProjectionInfo info;
    const std::vector<std::string> tokens = KT::tokenizeString(text, kDelimiters);
    info.projection = valueCode(valueOf(tokens, "Projection"), kProjections);
    info.datum = valueCode(valueOf(tokens, "Datum"), kDatums);
    if (const std::string* zone = valueOf(tokens, "Zone")) {
        info.zone = atoiOf(*zone);
        // The flag tells a zone that parses as 0 from one that is absent.
        info.zoneGiven = true;
    }
    info.spheroid = valueCode(valueOf(tokens, "Spheroid"), kSpheroids);
    info.zUnits = 0;
    info.units = valueCode(valueOf(tokens, "Units"), kUnits);
    if (const std::string* x = valueOf(tokens, "Xshift"))
        info.xShift = atofOf(*x);
    if (const std::string* y = valueOf(tokens, "Yshift"))
        info.yShift = atofOf(*y);
    return info;
}

// Maps a member file to its folder and takes any other path as the folder itself.
// "/data/dem/hdr.adf" gives "/data/dem", "hdr.adf" gives "." and "/hdr.adf" gives "/".
std::string baiGridFolder(std::string_view path)
{
    if (!endsWithNoCase(path, ".adf"))
        return std::string(path);
    const std::size_t cut = path.find_last_of("/\\");
    if (cut == std::string_view::npos)
        return ".";
    if (cut == 0)
        return "/";
    return std::string(path.substr(0, cut));
}

std::string baiGridMember(const std::string& folder, std::string_view lowerName)
{
    // The root is reduced to an empty prefix so that the joined path does not start with two
    // slashes.
    const std::string base = folder == "/" ? std::string() : folder;
    const std::string lower = base + "/" + std::string(lowerName);
    if (Ivra::FileSystem::isRegularFile(lower))
        return lower;
    std::string upperName(lowerName);
    for (char& c : upperName)
        if (c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
    const std::string upper = base + "/" + upperName;
    // If neither spelling exists, the lower-case path is returned, so callers get a path in every
    // case and discover the absence when they open or test it.
    return Ivra::FileSystem::isRegularFile(upper) ? upper : lower;
}

// Requires several members to agree, because a single .adf file says little about the folder
// around it. An IVRAException raised while probing them means no match.
bool isBAIGridCoverage(const Ivra::FileSpecifier& file)
{
    try {
        const std::string folder = baiGridFolder(file.path().toUtf8());
        {
            InternalFormatStreamIo hdr(Ivra::FileSpecifier::fromPath(baiGridMember(folder, "hdr.adf")));
            char magic[8] = {};
            int got = 0;
            hdr.read(8, magic, got);
            // Eight bytes are compared, so the terminating zero after the seven visible characters
            // is part of the magic.
            if (got != 8 || std::memcmp(magic, "GRID1.2", 8) != 0)
                return false;
        }
        // The bounds are four doubles, hence exactly 32 bytes. The statistics hold three or four
        // doubles, hence 24 or 32.
        if (sizeOf(baiGridMember(folder, "dblbnd.adf")) != 32)
            return false;
        const std::int64_t statistics = sizeOf(baiGridMember(folder, "sta.adf"));
        if (statistics != 24 && statistics != 32)
            return false;
        return hasAdfMagic(baiGridMember(folder, "w001001.adf")) && hasAdfMagic(baiGridMember(folder, "w001001x.adf"));
    } catch (const Ivra::IVRAException&) {
        return false;
    }
}

BAIGridDataset::BAIGridDataset(const Ivra::FileSpecifier& file)
    : mData(std::make_unique<InternalFormatStreamIo>()), mIndex(std::make_unique<InternalFormatStreamIo>())
{
    mFolder = baiGridFolder(file.path().toUtf8());
    const std::string dataPath = baiGridMember(mFolder, "w001001.adf");
    mData->setFile(Ivra::FileSpecifier::fromPath(dataPath), false);
    if (mData->mode() != 1) {
        mValid = false;
        return;
    }
    addComponent(dataPath);
    mDataSize = fileSize(*mData);
    // The order matters from here: decideDataClass needs the cell type and statistics, and
    // decideGeometry needs the header, the bounds and the mValid flag left by the readers. A
    // reader that fails does not stop the next one; decideGeometry ends the attempt, and side
    // files are sought only for a usable coverage.
    readHeader();
    readBounds();
    readStatistics();
    readTileIndexHeader();
    readProjection();
    readValueAttributeTable();
    decideDataClass();
    if (!decideGeometry()) {
        mValid = false;
        return;
    }
    findSideFiles();
}

BAIGridDataset::~BAIGridDataset() = default;

void BAIGridDataset::addComponent(const std::string& path) { mComponents.push_back(path); }

Ivra::FileSpecifier BAIGridDataset::componentFile(std::int32_t i) const
{
    // An index out of range gives an empty file specifier.
    if (i < 0 || std::size_t(i) >= mComponents.size())
        return {};
    return Ivra::FileSpecifier::fromPath(mComponents[std::size_t(i)]);
}

void BAIGridDataset::bounds(double& minX, double& minY, double& maxX, double& maxY) const noexcept
{
    minX = mMinX;
    minY = mMinY;
    maxX = mMaxX;
    maxY = mMaxY;
}

// Succeeds only when the seek lands on the offset and all count bytes arrive, so callers can use
// the buffer without checking for short reads. The upper limit exists because the stream takes its
// count as an int.
bool BAIGridDataset::readAt(InternalFormatStreamIo& stream, std::int64_t offset, void* out, std::int64_t count)
{
    if (offset < 0 || count < 0 || count > 0x7fffffff || stream.seek(offset, 0) != offset)
        return false;
    int got = 0;
    stream.read(int(count), out, got);
    return got == count;
}

void BAIGridDataset::readHeader()
{
    const std::string path = baiGridMember(mFolder, "hdr.adf");
    InternalFormatStreamIo stream(Ivra::FileSpecifier::fromPath(path));
    addComponent(path);
    unsigned char h[kHeaderBytes];
    // The tile height occupies the last four of the 308 bytes, so a shorter header is refused
    // before any field is set.
    if (!readAt(stream, 0, h, kHeaderBytes)) {
        mValid = false;
        return;
    }
    mCellType = std::int32_t(be32(h + 16));
    mCellWidth = beDouble(h + 256);
    mCellHeight = beDouble(h + 264);
    mIndexTilesPerRow = std::int32_t(be32(h + 288));
    mSecondTileCount = std::int32_t(be32(h + 292));
    mTileWidth = std::int32_t(be32(h + 296));
    mTileHeight = std::int32_t(be32(h + 304));
}

void BAIGridDataset::readBounds()
{
    const std::string path = baiGridMember(mFolder, "dblbnd.adf");
    InternalFormatStreamIo stream(Ivra::FileSpecifier::fromPath(path));
    addComponent(path);
    unsigned char b[32];
    if (!readAt(stream, 0, b, 32)) {
        mValid = false;
        return;
    }
    mMinX = beDouble(b);
    mMinY = beDouble(b + 8);
    mMaxX = beDouble(b + 16);
    mMaxY = beDouble(b + 24);
}

void BAIGridDataset::readStatistics()
{
    const std::string path = baiGridMember(mFolder, "sta.adf");
    InternalFormatStreamIo stream(Ivra::FileSpecifier::fromPath(path));
    addComponent(path);
    // Older coverages have no standard deviation (24 bytes).
    unsigned char s[32] = {};
    int got = 0;
    stream.read(32, s, got);
    // The minimum, maximum and mean are required. With 24 to 31 bytes the standard deviation is
    // taken as 0.
    if (got < 24) {
        mValid = false;
        return;
    }
    mMinimum = beDouble(s);
    mMaximum = beDouble(s + 8);
    mMean = beDouble(s + 16);
    mStdDev = got >= 32 ? beDouble(s + 24) : 0.0;
}

void BAIGridDataset::readTileIndexHeader()
{
    const std::string path = baiGridMember(mFolder, "w001001x.adf");
    mIndex->setFile(Ivra::FileSpecifier::fromPath(path), false);
    addComponent(path);
    unsigned char word[4];
    mIndexSize = fileSize(*mIndex);
    // The word itself is not used; reading it proves that the index reaches at least byte 28.
    if (!readAt(*mIndex, 24, word, 4))
        mValid = false;
}

void BAIGridDataset::readProjection()
{
    const std::string path = baiGridMember(mFolder, "prj.adf");
    // The projection file is optional: without it mProjection stays null and the coverage stays
    // valid.
    if (!Ivra::FileSystem::isRegularFile(path))
        return;
    addComponent(path);
    std::string text;
    // An empty or unreadable projection file leaves the coverage unusable.
    if (!readWholeFile(path, text) || text.empty()) {
        mValid = false;
        return;
    }
    mProjection = std::make_unique<BAIGridProjectionInfo>(parseBAIGridProjection(text));
}

void BAIGridDataset::readValueAttributeTable()
{
    const std::string path = baiGridMember(mFolder, "vat.adf");
    // The table is listed as a component but its contents are not read here.
    if (Ivra::FileSystem::isRegularFile(path))
        addComponent(path);
}

// Picks the narrowest output type that holds the statistics range and still leaves a value free
// for no-data: 0 to 254 leaves 255 and -32767 to 32767 leaves -32768. A range of -5 to 300
// therefore gets class 2. A NaN in the statistics fails both range tests and ends in class 3.
void BAIGridDataset::decideDataClass()
{
    if (floatCells()) {
        mDataClass = 4;
        mNoData = -double(FLT_MAX);
    } else if (mMinimum >= 0.0 && mMaximum <= 254.0) {
        mDataClass = 1;
        mNoData = 255.0;
    } else if (mMinimum >= -32767.0 && mMaximum <= 32767.0) {
        mDataClass = 2;
        mNoData = -32768.0;
    } else {
        mDataClass = 3;
        mNoData = -2147483647.0;
    }
}

bool BAIGridDataset::decideGeometry()
{
    // The negated comparisons also refuse NaN. Tile sizes of at least 1 keep the divisions here
    // and in readRow defined.
    if (!mValid || mTileWidth < 1 || mTileHeight < 1 || !(mCellWidth > 0.0) || !(mCellHeight > 0.0) ||
        !std::isfinite(mCellWidth) || !std::isfinite(mCellHeight))
        return false;
    // Half a cell is added so that the later truncation rounds to the nearest count: an extent of
    // 299.9999 with 30-unit cells gives 10.49 and so 10 columns, not 9.
    const double columns = ((mMaxX - mMinX) + 0.5 * mCellWidth) / mCellWidth;
    const double rows = ((mMaxY - mMinY) + 0.5 * mCellHeight) / mCellHeight;
    // These bounds keep the conversion to 32 bits in range and refuse empty and NaN extents.
    if (!(columns >= 1.0) || !(rows >= 1.0) || columns >= 2147483648.0 || rows >= 2147483648.0)
        return false;
    mColumns = std::int32_t(columns);
    mRows = std::int32_t(rows);
    // Rounds up to whole tiles: 1000 columns in tiles of 256 make 1255 / 256 = 4. The sum is done
    // in 64 bits so that it cannot overflow.
    mTilesPerRow = std::int32_t((std::int64_t(mColumns) + mTileWidth - 1) / mTileWidth);
    // The index must hold a whole tile row at its stride.
    if (mIndexTilesPerRow < mTilesPerRow)
        return false;
    const std::int64_t width = Ivra::checkedProduct(mTileWidth, mTilesPerRow);
    const std::int64_t cells = Ivra::checkedProduct(width, mTileHeight);
    // The cap is applied at eight bytes for each cell, twice what the 32-bit cells of mTileRow
    // take.
    if (width < 0 || width > 0x7fffffff || cells < 0 || !Ivra::withinAllocationCap(Ivra::checkedProduct(cells, 8)))
        return false;
    mBufferWidth = std::int32_t(width);
    try {
        mTiles.assign(std::size_t(mTilesPerRow), TileInfo{});
        mIndexRow.assign(std::size_t(mTilesPerRow) * 8, 0);
        mTileRow.assign(std::size_t(cells), noDataCell());
    } catch (const std::bad_alloc&) {
        return false;
    }
    // No row maps to tile row -1, so the first readRow is sure to load.
    mLoadedTileRow = -1;
    return true;
}

void BAIGridDataset::findSideFiles()
{
    std::string colours;
    std::string metadata;
    const auto search = [&](const std::string& folder) {
        for (const std::string& name : listFolderFiles(folder)) {
            const std::string full = folder + "/" + name;
            // The length test passes over a file named just ".clr".
            if (name.size() > 4 && endsWithNoCase(name, ".clr")) {
                colours = full;
                return;
            }
            // The length of 12 turns the leading-part match into a full one; otherwise
            // "Metadata.xml.bak" would match as well.
            if (KT::compareKeyword(name, "Metadata.xml", false) == 0 && name.size() == 12)
                metadata = full;
        }
    };
    search(mFolder);
    if (colours.empty())
        search(mFolder + "/..");
    if (!colours.empty()) {
        readColourTable(colours);
        addComponent(colours);
    } else if (!metadata.empty()) {
        readMetadata(metadata);
        addComponent(metadata);
    }
}

// Reads lines of an index and three levels: "12 0 128 255" sets bytes 36 to 38 of the table. Short
// lines, # lines and indexes outside 0 to 255 are skipped, and unlisted entries stay black.
void BAIGridDataset::readColourTable(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return;
    std::vector<unsigned char> table(256 * 3, 0);
    int entries = 0;
    std::string line;
    while (std::getline(in, line)) {
        // An overlong line ends the reading, but entries gathered before it are kept.
        if (line.size() > kMaxLine)
            break;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        const std::vector<std::string> tokens = splitAtSpaces(line);
        if (tokens.size() < 4 || tokens[0][0] == '#')
            continue;
        const std::int32_t index = atoiOf(tokens[0]);
        if (index < 0 || index > 255)
            continue;
        for (int c = 0; c < 3; ++c)
            table[std::size_t(index) * 3 + std::size_t(c)] =
                static_cast<unsigned char>(atoiOf(tokens[std::size_t(c) + 1]));
        ++entries;
    }
    // The members change only if at least one entry was read, so a table without usable lines
    // leaves no colour map.
    if (entries > 0) {
        mColours = std::move(table);
        mColourCount = 256;
        mColourMapRead = true;
    }
}

void BAIGridDataset::readMetadata(const std::string& path)
{
    std::string text;
    if (!readWholeFile(path, text))
        return;
    const std::size_t open = text.find("<eainfo>");
    const std::size_t close = text.find("</eainfo>");
    if (open == std::string::npos || close == std::string::npos || close < open)
        return;
    // Cutting the element out means the rest of the document need not be well formed; 9 is the
    // length of the closing tag. The parser works inside this buffer, so it is declared before doc
    // and outlives it.
    std::string element = text.substr(open, close + 9 - open);
    pugi::xml_document doc;
    if (!doc.load_buffer_inplace(element.data(), element.size()))
        return;
    const pugi::xml_node root = doc.child("eainfo");
    pugi::xml_node attr = root.child("detailed").child("attr");
    // Two steps lead to the third attr. If there are fewer, attr becomes a null node, whose
    // children are null too, and the attrdomv test below ends the method.
    for (int i = 0; i < 2 && attr; ++i)
        attr = attr.next_sibling("attr");
    const pugi::xml_node attrdomv = attr.child("attrdomv");
    if (!attrdomv)
        return;
    std::map<std::string, std::string> descriptions;
    for (pugi::xml_node edom = attrdomv.child("edom"); edom; edom = edom.next_sibling("edom")) {
        const pugi::xml_node code = edom.child("edomv");
        if (code && !code.text())
            continue;
        // emplace keeps the first description when a code occurs twice.
        descriptions.emplace(code.text().get(), edom.child("edomvd").text().get());
    }
    const pugi::xml_node eaover = root.child("overview").child("eaover");
    const std::string_view map = eaover.text().get();
    const std::size_t zero = map.find('0');
    if (zero == std::string_view::npos)
        return;
    const std::vector<std::string> tokens = splitAtSpaces(map.substr(zero));
    const std::size_t n = tokens.size();
    // The map is one leading index followed by three tokens for each entry, so the count must be
    // 1, 4, 7 and so on, with at least one entry. The first index must be 0.
    if (n < 4 || n % 3 != 1 || atoiOf(tokens[0]) != 0)
        return;
    std::vector<unsigned char> table(256 * 3, 0);
    std::int64_t index = 0;
    int entries = 0;
    // The index range is tested before each entry because the index comes from the text and
    // selects the position in the table.
    for (std::size_t j = 0; j < n / 3 && index >= 0 && index <= 255; ++j) {
        const std::string& blue = tokens[3 * j + 3];
        unsigned char* entry = table.data() + index * 3;
        entry[0] = colourLevel(tokens[3 * j + 1]);
        entry[1] = colourLevel(tokens[3 * j + 2]);
        entry[2] = colourLevel(std::string_view(blue).substr(0, 11));
        ++entries;
        // The next index follows the 11-character blue level directly; a shorter token ends the map.
        if (blue.size() <= 11)
            break;
        // For the token "1.0000000001" the first 11 characters are the blue level 1.0 and the
        // remaining "1" is the next index.
        index = atoiOf(std::string_view(blue).substr(11));
    }
    if (entries > 0) {
        mColours = std::move(table);
        mColourCount = 256;
        mColourMapRead = true;
        // The descriptions are taken over only together with a colour map.
        mValueDescriptions = std::move(descriptions);
    }
}

// Cached cells are raw 32-bit patterns, so for float coverages this returns the bits of -FLT_MAX
// and not a converted number.
std::int32_t BAIGridDataset::noDataCell() const noexcept
{
    if (!floatCells())
        return kNoDataCell;
    const float f = -FLT_MAX;
    std::int32_t bits = 0;
    std::memcpy(&bits, &f, 4);
    return bits;
}

// Gives the number of bytes readRow writes to its output: 1000 columns of class 2 need 2000. An
// invalid dataset gives 0.
std::int64_t BAIGridDataset::rowBytes() const noexcept
{
    if (!mValid)
        return 0;
    const int bytes = mDataClass == 1 ? 1 : mDataClass == 2 ? 2 : 4;
    return std::int64_t(mColumns) * bytes;
}

// Reads and expands tile i into cells, which must hold one full tile. True covers an empty tile as
// well as a complete one; false means the tile is damaged and cells may be partly written.
bool BAIGridDataset::decodeTile(std::int32_t i, const unsigned char* entry, std::vector<std::int32_t>& cells)
{
    std::fill(cells.begin(), cells.end(), noDataCell());
    TileInfo& tile = mTiles[std::size_t(i)];
    // Index entries count in 16-bit words, so an entry of 50 and 100 means 200 bytes at byte
    // offset 100.
    tile.offset = std::int64_t(be32(entry)) * 2;
    tile.size = std::int64_t(be32(entry + 4)) * 2;
    if (tile.size == 0)
        return true; // an empty tile: no data
    // The tile's own length field (16-bit words after it) must agree with the index.
    unsigned char head[4] = {};
    // The size limit is the most a 16-bit word count can state. The extra 2 is the length field
    // itself, which the size does not include.
    if (tile.offset < kIndexStart || tile.size < 2 || tile.size > 2 * 0xFFFF ||
        Ivra::checkedSum(tile.offset, 2 + tile.size) > mDataSize || !readAt(*mData, tile.offset, head, 4) ||
        std::int64_t(head[0] << 8 | head[1]) * 2 != tile.size)
        return false;
    std::int64_t start = tile.offset + 2;
    std::int64_t length = tile.size;
    std::int32_t minimum = 0;
    if (!floatCells()) {
        tile.blockType = head[2];
        const int n = head[3];
        // Up to four bytes may hold the minimum, and the size must cover them along with the type
        // and count bytes.
        if (n > 4 || length < 2 + n)
            return false;
        unsigned char m[4] = {};
        if (n > 0 && !readAt(*mData, tile.offset + 4, m, n))
            return false;
        std::uint32_t v = 0;
        for (int b = 0; b < n; ++b)
            v = v << 8 | m[b];
        // Extends the sign of a minimum shorter than four bytes: the single byte FE is 254, less
        // 256 gives -2. Four bytes already fill the word.
        if (n > 0 && n < 4 && (m[0] & 0x80))
            v -= std::uint32_t(1) << (8 * n);
        minimum = std::int32_t(v);
        tile.minimum = minimum;
        start = tile.offset + 4 + n;
        // The type, the count and the n minimum bytes are not cell data. With n = 2 and a size of
        // 200, the data start 6 bytes after the tile offset and run for 196.
        length = tile.size - 2 - n;
    }
    std::vector<unsigned char> data(static_cast<std::size_t>(length));
    if (length > 0 && !readAt(*mData, start, data.data(), length))
        return false;
    if (!floatCells())
        return decodeBAIGridIntegerBlock(tile.blockType, minimum, data.data(), data.size(), mTileWidth, mTileHeight,
                                         cells.data());
    // Float tiles have no type or minimum; big-endian values follow the length field directly and
    // are kept as bits. Surplus bytes are ignored, while too few make the tile fail.
    const std::int64_t count = std::min<std::int64_t>(std::int64_t(cells.size()), length / 4);
    for (std::int64_t k = 0; k < count; ++k)
        cells[std::size_t(k)] = std::int32_t(be32(data.data() + 4 * k));
    return count == std::int64_t(cells.size());
}

// Fills mTileRow with tile row t and returns false if any tile was missing or damaged. The other
// tiles of the row keep their data.
bool BAIGridDataset::loadTileRow(std::int32_t t)
{
    bool whole = true;
    // The stride is the tile count from the header, which may exceed the tiles actually used. With
    // 8 tiles for each index row, t = 2 starts at 100 + 8 * 8 * 2 = 228.
    const std::int64_t entryStart = Ivra::checkedMulAdd(std::int64_t(8) * mIndexTilesPerRow, t, kIndexStart);
    const std::int64_t entryBytes = std::int64_t(mTilesPerRow) * 8;
    std::fill(mIndexRow.begin(), mIndexRow.end(), 0);
    // Entries past the end of the index are missing tiles.
    std::int64_t present = 0;
    if (entryStart >= 0 && entryStart < mIndexSize) {
        // Rounding down to a multiple of 8 drops an entry cut by the end of the index, so half an
        // entry is not taken for a tile.
        present = std::min(entryBytes, mIndexSize - entryStart) / 8 * 8;
        if (!readAt(*mIndex, entryStart, mIndexRow.data(), present))
            present = 0;
    }
    std::vector<std::int32_t> cells(std::size_t(mTileWidth) * std::size_t(mTileHeight));
    for (std::int32_t i = 0; i < mTilesPerRow; ++i) {
        bool ok = false;
        if (std::int64_t(i + 1) * 8 <= present)
            ok = decodeTile(i, mIndexRow.data() + std::size_t(i) * 8, cells);
        if (!ok) {
            // Clears what a failed decode left behind, and what the previous tile left in the
            // shared buffer when this one has no index entry.
            std::fill(cells.begin(), cells.end(), noDataCell());
            whole = false;
        }
        // Tiles are laid side by side in a buffer wide enough for whole tiles: with tiles 256
        // wide, tile 3 starts at column 768 of each row.
        for (std::int32_t y = 0; y < mTileHeight; ++y)
            std::memcpy(mTileRow.data() + std::size_t(y) * std::size_t(mBufferWidth) +
                            std::size_t(i) * std::size_t(mTileWidth),
                        cells.data() + std::size_t(y) * std::size_t(mTileWidth), std::size_t(mTileWidth) * 4);
    }
    return whole;
}

// False has two meanings: for an invalid dataset or a row out of range, out is untouched; for a
// tile row with missing or damaged tiles, out is filled, with no-data in their place.
bool BAIGridDataset::readRow(std::int32_t r, unsigned char* out)
{
    if (!mValid || r < 0 || r >= mRows || mTileRow.empty())
        return false;
    const std::int32_t t = r / mTileHeight;
    const std::int32_t y = r % mTileHeight;
    if (t != mLoadedTileRow) {
        // The outcome is kept with the cached cells, so later rows of the same tile row report the
        // same result without decoding again. Reading rows in order decodes each tile row once.
        mLoadedRowWhole = loadTileRow(t);
        mLoadedTileRow = t;
    }
    const std::int32_t* cells = mTileRow.data() + std::size_t(y) * std::size_t(mBufferWidth);
    // Only the real columns are copied; the padding on the right of the last tile is left out.
    for (std::int32_t x = 0; x < mColumns; ++x) {
        const std::int32_t c = cells[x];
        if (mDataClass == 1) {
            // No-data is tested before narrowing, so that it becomes the value announced for the
            // class and not the low bits of the marker. Classes 3 and 4 copy the 32 bits
            // unchanged.
            out[x] = c == kNoDataCell ? 255 : static_cast<unsigned char>(c);
        } else if (mDataClass == 2) {
            const std::uint16_t v = c == kNoDataCell ? 0x8000 : static_cast<std::uint16_t>(c);
            std::memcpy(out + std::size_t(x) * 2, &v, 2);
        } else {
            std::memcpy(out + std::size_t(x) * 4, &c, 4);
        }
    }
    return mLoadedRowWhole;
}
