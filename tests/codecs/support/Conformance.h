#pragma once
// The conformance table: every codec's fixtures, each found through the session's codec lookup,
// read through a read descriptor and compared with an independent decode. A codec lists its rows
// in tests/codecs/common/<codec>/ConformanceRows.inc; tests/codecs/common/ConformanceTest.cpp
// includes that file (one line per codec).

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "codecs/framework/descriptors/FileReadDescriptor.h"
#include "codecs/framework/descriptors/ReorientFilter.h"
#include "core/base/DataBuffer.h"
#include "core/models/DataModel.h"
#include "core/models/HalfFloat.h"
#include "core/models/RgbPaletteModel.h"
#include "core/rows/RowProviderInterface.h"

namespace codectest {

// How an oracle's bytes are laid out: 8-bit grey, RGB or RGBA pixels top row first, or one netpbm
// image (P4, P5, P6 or P7 with any maxval). The deep formats hold samples compared as they are
// delivered (not as 8 bits): unsigned or signed 16-bit, 32-bit float or signed 32-bit,
// little-endian, top row first, one to four channels a pixel.
enum class OracleFormat {
    kGray,
    kRgb,
    kRgba,
    kNetpbm,
    kGray16,
    kRgb16,
    kRgba16,
    kGrayS16,
    kGrayF32,
    kRgbF32,
    kRgbaF32,
    kGrayS32
};

constexpr bool isDeep(OracleFormat f) { return f >= OracleFormat::kGray16; }
constexpr int deepChannels(OracleFormat f)
{
    switch (f) {
    case OracleFormat::kRgb16:
    case OracleFormat::kRgbF32: return 3;
    case OracleFormat::kRgba16:
    case OracleFormat::kRgbaF32: return 4;
    default: return 1;
    }
}

struct Oracle {
    bool isCommand = false;
    // A committed reference file next to the fixture, or a command line in which "{}" stands for
    // the fixture's path (quoted) and that writes the decode to standard output.
    const char* text = "";
    OracleFormat format = OracleFormat::kRgba;
    // False: alpha is not compared even where both sides carry it.
    bool alpha = true;
};

constexpr Oracle reference(const char* file, OracleFormat format, bool alpha = true)
{
    return {false, file, format, alpha};
}
constexpr Oracle command(const char* line, OracleFormat format, bool alpha = true)
{
    return {true, line, format, alpha};
}

// Largest absolute difference of one channel, and of the mean over all compared channels
// (negative: not checked). Deep samples are compared against sampleAbs, in the samples' own unit.
struct Tolerance {
    int maxAbs = 0;
    double maxMean = -1;
    double sampleAbs = 0;
};
inline constexpr Tolerance kExact{0, -1};
inline constexpr Tolerance kNotResaved{-1, -1};

// Whether the frame answers region reads (capability 2, or 3 which implies it) or sub-sampled
// reads (capability 3). The test fails when the frame's answer is not the row's, and reads a
// region, or a sub-sampled region, exactly when the frame answers that it can.
enum class Access { kNo, kYes };

// What the frame itself answers; -1 is not checked. With mipSurfaces > 0, frame f measures
// frame 0's width and height halved f times (at least 1), the height times mipSurfaces.
// subSampleMean: negative, a sub-sampled read picks source pixels (each value lies within those of
// the source pixels it stands for); otherwise it delivers a reduced level made by a filter, whose
// values differ from the means of the source pixels they stand for by at most this on average.
struct Expect {
    int width = -1, height = -1;
    int frames = -1;
    int modelKind = -1, bitsPerPixel = -1, dataType = -1, paletteSize = -1, orientation = -1;
    int mipSurfaces = 0;
    Access region = Access::kNo, subSampling = Access::kNo;
    double subSampleMean = -1;
};

// What a file cut short must do (kNotCut: not checked). The fixture is cut to keepBytes bytes
// (negative: to half its size) and read again as a file of the same name:
//   kFails: identification, opening or a row read fails (the rows delivered before that equal
//           the full decode's);
//   kWarns: every row is delivered with at least one codec warning;
//   kRowsPresent: every row is delivered without a failure.
// In every case the first intactRows stored rows that come equal the full decode's.
enum class Cut { kNotCut, kFails, kWarns, kRowsPresent };
struct Truncation {
    Cut rule = Cut::kNotCut;
    long keepBytes = -1;
    int intactRows = 0;
};

// Every frame of the file, one after another in the reference.
inline constexpr int kEveryFrame = -1;

struct ConformanceRow {
    // Below tests/codecs/common/; "../<family>/<codec>/..." reuses a codec's own test files.
    const char* fixture;
    int frame;
    Oracle oracle;
    Tolerance tolerance;
    Expect expect;
    // Written again through a write descriptor with the same codec and read back: this close to
    // the first decode. kNotResaved leaves it out.
    Tolerance resave = kNotResaved;
    Truncation truncation = {};
};

// Decoded pixels as 8-bit RGBA, top row first; alpha false when the source has no alpha.
struct RgbaImage {
    int width = 0, height = 0;
    bool alpha = false;
    std::vector<std::uint8_t> pixels;
};

struct Difference {
    int maxAbs = 0;
    double mean = 0;
    bool sameSize = true;
    // The first pixel that differs most: its position and both values (RGBA).
    int x = 0, y = 0;
    std::uint32_t decoded = 0, expected = 0;
};

// The fixture below tests/codecs/common/.
inline std::string fixturePath(const ConformanceRow& row)
{
    return std::string(IVRA_SOURCE_DIR) + "/tests/codecs/common/" + row.fixture;
}

// "<codec>_<file stem>" (a coverage's folder name for its hdr.adf), "_frame<n>" for a frame past 0:
// letters, digits and underscores.
inline std::string rowName(const ConformanceRow& row)
{
    std::string path = row.fixture;
    if (path.rfind("../", 0) == 0)
        path = path.substr(path.find('/', 3) + 1);
    std::string name = path.substr(0, path.find('/')) + "_";
    std::string file = path.substr(path.rfind('/') + 1);
    // A coverage is a folder whose header file has the same name in every coverage.
    if (file == "hdr.adf") {
        const std::string folder = path.substr(0, path.rfind('/'));
        file = folder.substr(folder.rfind('/') + 1);
    }
    for (char c : file.substr(0, file.find('.')))
        if (std::isalnum(static_cast<unsigned char>(c)))
            name += c;
    if (row.frame > 0)
        name += "_frame" + std::to_string(row.frame);
    return name;
}

namespace detail {

inline std::vector<std::uint8_t> readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

inline std::vector<std::uint8_t> runCommand(const std::string& line, std::string& error)
{
    std::vector<std::uint8_t> out;
    FILE* pipe = ::popen(line.c_str(), "r");
    if (pipe == nullptr) {
        error = "cannot run: " + line;
        return out;
    }
    std::uint8_t buffer[65536];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        out.insert(out.end(), buffer, buffer + n);
    if (::pclose(pipe) != 0)
        error = "failed: " + line;
    return out;
}

// One netpbm image. Samples of more than 8 whole bits keep their high 8 bits (the rule of the
// codecs that deliver 8 bits from 16; a tool that honours fewer significant bits shifts them
// down, so this is the same byte); other maxvals are scaled to 255 with rounding.
inline RgbaImage parseNetpbm(const std::vector<std::uint8_t>& bytes, std::string& error)
{
    RgbaImage image;
    std::size_t at = 0;
    auto token = [&]() {
        std::string t;
        while (at < bytes.size()) {
            const char c = char(bytes[at]);
            if (c == '#') {
                while (at < bytes.size() && bytes[at] != '\n')
                    ++at;
            } else if (std::isspace(static_cast<unsigned char>(c))) {
                ++at;
                if (!t.empty())
                    return t;
            } else {
                t += c;
                ++at;
            }
        }
        return t;
    };
    const std::string magic = token();
    int depth = 0;
    long maxval = 0;
    if (magic == "P4") {
        // Packed rows, 1 black.
        image.width = std::stoi(token());
        image.height = std::stoi(token());
        if (image.width <= 0 || image.height <= 0 ||
            (bytes.size() - at) / std::size_t(image.height) < std::size_t(image.width + 7) / 8) {
            error = "bad or short PBM";
            return image;
        }
        const std::size_t rowBytes = std::size_t(image.width + 7) / 8;
        for (int y = 0; y < image.height; ++y)
            for (int x = 0; x < image.width; ++x) {
                const bool black = (bytes[at + std::size_t(y) * rowBytes + std::size_t(x / 8)] >> (7 - x % 8)) & 1;
                const std::uint8_t v = black ? 0 : 255;
                image.pixels.insert(image.pixels.end(), {v, v, v, 255});
            }
        return image;
    }
    if (magic == "P5" || magic == "P6") {
        image.width = std::stoi(token());
        image.height = std::stoi(token());
        maxval = std::stol(token());
        depth = magic == "P5" ? 1 : 3;
    } else if (magic == "P7") {
        for (std::string t = token(); t != "ENDHDR" && !t.empty(); t = token()) {
            if (t == "WIDTH")
                image.width = std::stoi(token());
            else if (t == "HEIGHT")
                image.height = std::stoi(token());
            else if (t == "DEPTH")
                depth = std::stoi(token());
            else if (t == "MAXVAL")
                maxval = std::stol(token());
            else if (t == "TUPLTYPE")
                token();
        }
    } else {
        error = "not a netpbm image";
        return image;
    }
    if (image.width <= 0 || image.height <= 0 || depth < 1 || depth > 4 || maxval < 1 || maxval > 65535) {
        error = "bad netpbm header";
        return image;
    }
    const int sampleBytes = maxval > 255 ? 2 : 1;
    const std::size_t count = std::size_t(image.width) * std::size_t(image.height);
    if (bytes.size() - at < count * std::size_t(depth * sampleBytes)) {
        error = "short netpbm data";
        return image;
    }
    image.alpha = depth == 2 || depth == 4;
    image.pixels.reserve(count * 4);
    int bits = 0;
    while ((1L << bits) <= maxval)
        ++bits;
    const bool wholeBits = maxval == (1L << bits) - 1;
    auto sample = [&]() -> std::uint8_t {
        long v = bytes[at++];
        if (sampleBytes == 2)
            v = v << 8 | bytes[at++];
        if (bits > 8 && wholeBits)
            return std::uint8_t(v >> (bits - 8));
        return std::uint8_t((v * 255 + maxval / 2) / maxval);
    };
    for (std::size_t i = 0; i < count; ++i) {
        std::uint8_t s[4] = {0, 0, 0, 255};
        for (int c = 0; c < depth; ++c)
            s[c] = sample();
        if (depth <= 2) {
            s[3] = depth == 2 ? s[1] : 255;
            s[1] = s[2] = s[0];
        }
        image.pixels.insert(image.pixels.end(), s, s + 4);
    }
    return image;
}

inline std::string quoted(const std::string& path) { return "'" + path + "'"; }

} // namespace detail

// The oracle's bytes: the command's output, or the reference file's contents.
inline std::vector<std::uint8_t> oracleBytes(const ConformanceRow& row, std::string& error)
{
    const std::string fixture = fixturePath(row);
    std::vector<std::uint8_t> bytes;
    if (row.oracle.isCommand) {
        std::string line = row.oracle.text;
        const std::size_t at = line.find("{}");
        if (at == std::string::npos || fixture.find('\'') != std::string::npos) {
            error = "no {} in the command, or a quote in the path";
            return {};
        }
        line.replace(at, 2, detail::quoted(fixture));
        bytes = detail::runCommand(line, error);
    } else {
        bytes = detail::readFile(fixture.substr(0, fixture.rfind('/') + 1) + row.oracle.text);
        if (bytes.empty())
            error = std::string("no reference file ") + row.oracle.text;
    }
    return bytes;
}

// The oracle's decode of one frame; error empty when it worked. A raw reference holds every frame
// one after another, cut with frameSizes (width, height per frame, top row first), or only the
// frame asked for.
inline RgbaImage oracleDecode(const ConformanceRow& row, const std::vector<std::pair<int, int>>& frameSizes,
                              int frameIndex, std::string& error)
{
    if (isDeep(row.oracle.format)) {
        error = "a deep oracle has no 8-bit reading";
        return {};
    }
    const std::vector<std::uint8_t> bytes = oracleBytes(row, error);
    if (!error.empty())
        return {};
    if (row.oracle.format == OracleFormat::kNetpbm) {
        RgbaImage image = detail::parseNetpbm(bytes, error);
        image.alpha = image.alpha && row.oracle.alpha;
        return image;
    }

    // Raw pixels: the frame's slice, after the frames before it.
    const int channels = row.oracle.format == OracleFormat::kGray ? 1 : row.oracle.format == OracleFormat::kRgb ? 3 : 4;
    std::size_t offset = 0, total = 0;
    for (std::size_t f = 0; f < frameSizes.size(); ++f) {
        const std::size_t size = std::size_t(frameSizes[f].first) * std::size_t(frameSizes[f].second) * channels;
        if (int(f) < frameIndex)
            offset += size;
        total += size;
    }
    RgbaImage image;
    image.width = frameSizes[std::size_t(frameIndex)].first;
    image.height = frameSizes[std::size_t(frameIndex)].second;
    // An oracle may also hold the one frame asked for.
    if (const std::size_t own = std::size_t(image.width) * std::size_t(image.height) * std::size_t(channels);
        bytes.size() == own && own != total)
        offset = 0, total = own;
    if (bytes.size() != total) {
        error = "the reference holds " + std::to_string(bytes.size()) + " bytes, the frames " + std::to_string(total);
        return image;
    }
    image.alpha = channels == 4 && row.oracle.alpha;
    const std::size_t count = std::size_t(image.width) * std::size_t(image.height);
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t* p = &bytes[offset + i * std::size_t(channels)];
        if (channels == 1)
            image.pixels.insert(image.pixels.end(), {p[0], p[0], p[0], 255});
        else
            image.pixels.insert(image.pixels.end(), {p[0], p[1], p[2], channels == 4 ? p[3] : std::uint8_t(255)});
    }
    return image;
}

namespace detail {

inline std::vector<std::vector<std::uint8_t>> providerRows(Ivra::RowProviderInterface& rows)
{
    std::vector<std::vector<std::uint8_t>> out;
    Ivra::DataBuffer buffer(rows.getRowBytes());
    while (rows.getRowsRemaining() > 0) {
        rows.getNextRow(buffer);
        out.emplace_back(buffer.data(), buffer.data() + rows.getRowBytes());
    }
    return out;
}

} // namespace detail

// The selected frame's rows as delivered, in stored order.
inline std::vector<std::vector<std::uint8_t>> descriptorRows(Ivra::FileReadDescriptor& descriptor)
{
    std::unique_ptr<Ivra::RowProviderInterface> rows(descriptor.createRowProvider());
    if (!rows)
        return {};
    return detail::providerRows(*rows);
}

// Rows in the model's layout, width pixels each, as 8-bit RGBA.
inline RgbaImage rowsToRgba(const std::vector<std::vector<std::uint8_t>>& all, const Ivra::DataModel& model, int width,
                            std::string& error)
{
    RgbaImage image;
    image.width = width;
    image.height = int(all.size());
    const std::uint32_t kind = model.modelKind();
    const bool bgr = model.channelOrder() == 2;
    std::uint32_t entries[256];
    std::fill(std::begin(entries), std::end(entries), 0xFF000000u);
    if (auto* palette = dynamic_cast<const Ivra::RgbPaletteModel*>(&model))
        palette->getEntries(0, std::min(palette->entryCount(), 256), entries);
    const int pixelBytes = kind == Ivra::ModelKind::kRgb ? 4 : kind == Ivra::ModelKind::kRgb5b ? 2 : 1;
    switch (kind) {
    case Ivra::ModelKind::kRgb: image.alpha = model.bitsPerPixel() == 32; break;
    case Ivra::ModelKind::kPalette: image.alpha = true; break;
    case Ivra::ModelKind::kGray:
    case Ivra::ModelKind::kBitonal:
    case Ivra::ModelKind::kRgb5b: break;
    default: error = "model kind " + std::to_string(kind) + " has no 8-bit RGBA reading here"; return image;
    }
    for (const auto& row : all) {
        const std::size_t needed =
            kind == Ivra::ModelKind::kBitonal ? std::size_t(width + 7) / 8 : std::size_t(width) * pixelBytes;
        if (row.size() < needed) {
            error = "rows of " + std::to_string(row.size()) + " bytes for " + std::to_string(width) + " pixels";
            return image;
        }
        for (int x = 0; x < width; ++x) {
            std::uint8_t o[4] = {0, 0, 0, 255};
            switch (kind) {
            case Ivra::ModelKind::kRgb:
                for (int c = 0; c < 4; ++c)
                    o[c] = row[std::size_t(4 * x + c)];
                if (bgr)
                    std::swap(o[0], o[2]);
                break;
            case Ivra::ModelKind::kPalette: {
                const std::uint32_t e = entries[row[std::size_t(x)]];
                o[0] = std::uint8_t(e), o[1] = std::uint8_t(e >> 8), o[2] = std::uint8_t(e >> 16),
                o[3] = std::uint8_t(e >> 24);
                break;
            }
            case Ivra::ModelKind::kGray: o[0] = o[1] = o[2] = row[std::size_t(x)]; break;
            case Ivra::ModelKind::kBitonal:
                o[0] = o[1] = o[2] = ((row[std::size_t(x / 8)] >> (7 - x % 8)) & 1) ? 255 : 0;
                break;
            case Ivra::ModelKind::kRgb5b: {
                // Fields widened as v * 255 / max, truncated.
                const unsigned v = row[std::size_t(2 * x)] | unsigned(row[std::size_t(2 * x + 1)]) << 8;
                const bool six = model.layoutCode() == 2;
                const unsigned r = six ? v >> 11 & 31 : v >> 10 & 31, g = six ? v >> 5 & 63 : v >> 5 & 31, b = v & 31;
                o[0] = std::uint8_t(r * 255 / 31), o[1] = std::uint8_t(g * 255 / (six ? 63 : 31)),
                o[2] = std::uint8_t(b * 255 / 31);
                break;
            }
            }
            image.pixels.insert(image.pixels.end(), o, o + 4);
        }
    }
    return image;
}

namespace detail {

// The selected frame's rows through its full-resolution provider, reoriented as the host does,
// handed to convert(rows, model, width, error); error set (and convert not called) when the frame
// has no model or rows, or the provider gives another row count than its size.
template <class Convert>
auto descriptorRows(Ivra::FileReadDescriptor& descriptor, std::string& error, Convert convert)
    -> decltype(convert(std::declval<const std::vector<std::vector<std::uint8_t>>&>(),
                        std::declval<const Ivra::DataModel&>(), 0, error))
{
    const Ivra::DataModel* model = descriptor.dataModel();
    Ivra::RowProviderInterface* stored = descriptor.createRowProvider();
    if (model == nullptr || stored == nullptr) {
        delete stored;
        error = "no data model or no rows";
        return {};
    }
    std::unique_ptr<Ivra::RowProviderInterface> rows(new Ivra::ReorientFilter(stored, descriptor.orientation()));
    const Ivra::Size size = rows->getSize();
    const auto all = providerRows(*rows);
    if (all.size() != std::size_t(size.height)) {
        error = "the provider gave " + std::to_string(all.size()) + " rows";
        return {};
    }
    return convert(all, *model, size.width, error);
}

} // namespace detail

// The selected frame through its full-resolution provider, reoriented as the host does, as RGBA.
inline RgbaImage descriptorRgba(Ivra::FileReadDescriptor& descriptor, std::string& error)
{
    return detail::descriptorRows(descriptor, error,
                                  [](const auto& rows, const Ivra::DataModel& model, int width, std::string& e) {
                                      return rowsToRgba(rows, model, width, e);
                                  });
}

// Samples as delivered: channels values a pixel, top row first, each as a double.
struct SampleImage {
    int width = 0, height = 0, channels = 0;
    std::vector<double> samples;
};

// The layout of a model's samples: how many a pixel, of what kind (3 unsigned, 4 signed, 5 half,
// 6 float), of how many bytes, and whether the first and third come swapped (blue first); false for
// a model without a sample reading here.
struct SampleLayout {
    int channels = 0, bytes = 0;
    std::uint32_t format = 0;
    bool bgr = false;
    // Samples a pixel takes in the row (more than channels where a fourth carries nothing).
    int stride = 0;
};

inline bool sampleLayoutOf(const Ivra::DataModel& model, SampleLayout& layout)
{
    using namespace Ivra::ModelKind;
    const std::uint32_t kind = model.modelKind();
    const bool bgr = model.channelOrder() == 2;
    // Deep RGB carries four samples a pixel; at 48 or 96 bits the fourth carries nothing.
    const int rgbChannels = model.bitsPerPixel() == 48 || model.bitsPerPixel() == 96 ? 3 : 4;
    switch (kind) {
    case kRgb16i: layout = {rgbChannels, 2, Ivra::SampleFormat::kUnsigned, bgr, 4}; return true;
    case kRgb16f: layout = {rgbChannels, 2, Ivra::SampleFormat::kFloat16, bgr, 4}; return true;
    case kRgb32f: layout = {rgbChannels, 4, Ivra::SampleFormat::kFloat32, bgr, 4}; return true;
    case kGray16i: layout = {1, 2, Ivra::SampleFormat::kUnsigned, false, 1}; return true;
    case kGray16f: layout = {1, 2, Ivra::SampleFormat::kFloat16, false, 1}; return true;
    case kGray32f: layout = {1, 4, Ivra::SampleFormat::kFloat32, false, 1}; return true;
    case kPlain: {
        // One sample a pixel of the pixel's width (1, 2 or 4 bytes), or 16-bit samples for wider
        // pixels; half or float as the sample format says.
        const std::uint32_t f = model.sampleFormat();
        const int bits = int(model.bitsPerPixel());
        const int elementBits = int(Ivra::DataModel::bitsOfDataType(model.dataType()));
        if (bits == 8 || bits == 16 || bits == 32)
            layout = {1, bits / 8, f, false};
        else if (bits < elementBits && (elementBits == 16 || elementBits == 32))
            layout = {1, elementBits / 8, f, false}; // fewer significant bits than the sample has
        else if (bits == 48 || bits == 64)
            layout = {bits / 16, 2, f, false};
        else
            return false;
        layout.stride = layout.channels;
        if ((f == Ivra::SampleFormat::kFloat32 && layout.bytes != 4) ||
            (f == Ivra::SampleFormat::kFloat16 && layout.bytes != 2))
            return false;
        return true;
    }
    default: return false;
    }
}

inline double sampleAt(const std::uint8_t* p, const SampleLayout& layout)
{
    if (layout.bytes == 1)
        return layout.format == Ivra::SampleFormat::kSigned ? double(std::int8_t(p[0])) : double(p[0]);
    if (layout.bytes == 2) {
        const std::uint16_t v = std::uint16_t(p[0] | p[1] << 8);
        if (layout.format == Ivra::SampleFormat::kFloat16)
            return double(Ivra::floatOfHalfBits(v));
        return layout.format == Ivra::SampleFormat::kSigned ? double(std::int16_t(v)) : double(v);
    }
    std::uint32_t v =
        std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
    if (layout.format == Ivra::SampleFormat::kFloat32) {
        float f;
        std::memcpy(&f, &v, 4);
        return double(f);
    }
    return layout.format == Ivra::SampleFormat::kSigned ? double(std::int32_t(v)) : double(v);
}

// Rows in the model's layout, width pixels each, as samples (every channel the model carries).
inline SampleImage rowsToSamples(const std::vector<std::vector<std::uint8_t>>& all, const Ivra::DataModel& model,
                                 int width, std::string& error)
{
    SampleImage image;
    SampleLayout layout;
    if (!sampleLayoutOf(model, layout)) {
        error = "model kind " + std::to_string(model.modelKind()) + " has no sample reading here";
        return image;
    }
    image.width = width;
    image.height = int(all.size());
    image.channels = layout.channels;
    const std::size_t pixelBytes = std::size_t(layout.stride * layout.bytes);
    for (const auto& row : all) {
        if (row.size() < std::size_t(width) * pixelBytes) {
            error = "rows of " + std::to_string(row.size()) + " bytes for " + std::to_string(width) + " pixels";
            return image;
        }
        for (int x = 0; x < width; ++x) {
            double s[4] = {0, 0, 0, 0};
            for (int c = 0; c < layout.channels; ++c)
                s[c] = sampleAt(&row[std::size_t(x) * pixelBytes + std::size_t(c * layout.bytes)], layout);
            if (layout.bgr && layout.channels >= 3)
                std::swap(s[0], s[2]);
            image.samples.insert(image.samples.end(), s, s + layout.channels);
        }
    }
    return image;
}

// The selected frame's samples through its full-resolution provider, reoriented as the host does.
inline SampleImage descriptorSamples(Ivra::FileReadDescriptor& descriptor, std::string& error)
{
    return detail::descriptorRows(descriptor, error,
                                  [](const auto& rows, const Ivra::DataModel& model, int width, std::string& e) {
                                      return rowsToSamples(rows, model, width, e);
                                  });
}

// A deep oracle's samples of one frame (every frame one after another in a raw reference).
inline SampleImage oracleSamples(const ConformanceRow& row, const std::vector<std::pair<int, int>>& frameSizes,
                                 int frameIndex, std::string& error)
{
    SampleImage image;
    const std::vector<std::uint8_t> bytes = oracleBytes(row, error);
    if (!error.empty())
        return image;
    const OracleFormat f = row.oracle.format;
    const int channels = deepChannels(f);
    const std::size_t sampleBytes = f >= OracleFormat::kGrayF32 ? 4 : 2;
    const bool floats = f >= OracleFormat::kGrayF32 && f != OracleFormat::kGrayS32;
    std::size_t offset = 0, total = 0;
    for (std::size_t i = 0; i < frameSizes.size(); ++i) {
        const std::size_t size =
            std::size_t(frameSizes[i].first) * std::size_t(frameSizes[i].second) * std::size_t(channels) * sampleBytes;
        if (int(i) < frameIndex)
            offset += size;
        total += size;
    }
    image.width = frameSizes[std::size_t(frameIndex)].first;
    image.height = frameSizes[std::size_t(frameIndex)].second;
    image.channels = channels;
    if (const std::size_t own =
            std::size_t(image.width) * std::size_t(image.height) * std::size_t(channels) * sampleBytes;
        bytes.size() == own && own != total)
        offset = 0, total = own;
    if (bytes.size() != total) {
        error = "the reference holds " + std::to_string(bytes.size()) + " bytes, the frames " + std::to_string(total);
        return image;
    }
    SampleLayout layout{channels, int(sampleBytes),
                        floats                                                       ? Ivra::SampleFormat::kFloat32
                        : f == OracleFormat::kGrayS16 || f == OracleFormat::kGrayS32 ? Ivra::SampleFormat::kSigned
                                                                                     : Ivra::SampleFormat::kUnsigned,
                        false, channels};
    const std::size_t count = std::size_t(image.width) * std::size_t(image.height) * std::size_t(channels);
    for (std::size_t i = 0; i < count; ++i)
        image.samples.push_back(sampleAt(&bytes[offset + i * sampleBytes], layout));
    return image;
}

struct SampleDifference {
    bool sameSize = true;
    double maxAbs = 0;
    int x = 0, y = 0, channel = 0;
    double decoded = 0, expected = 0;
};

// The channels both sides carry (alpha only where both have it); a grey decode against each colour
// channel of an RGB oracle. NaN equals NaN.
inline SampleDifference compareSamples(const SampleImage& decoded, const SampleImage& expected)
{
    SampleDifference d;
    if (decoded.width != expected.width || decoded.height != expected.height || decoded.channels < 1 ||
        expected.channels < 1 || (decoded.channels > 1 && decoded.channels < 3 && expected.channels >= 3)) {
        d.sameSize = false;
        return d;
    }
    const bool grayDecode = decoded.channels == 1;
    const int compared = grayDecode ? std::min(expected.channels, 3) : std::min(decoded.channels, expected.channels);
    const std::size_t count = std::size_t(decoded.width) * std::size_t(decoded.height);
    for (std::size_t i = 0; i < count; ++i)
        for (int c = 0; c < compared; ++c) {
            const double a = decoded.samples[i * std::size_t(decoded.channels) + std::size_t(grayDecode ? 0 : c)];
            const double b = expected.samples[i * std::size_t(expected.channels) + std::size_t(c)];
            if (std::isnan(a) && std::isnan(b))
                continue;
            const double diff = std::isnan(a) || std::isnan(b) ? HUGE_VAL : std::fabs(a - b);
            if (diff > d.maxAbs) {
                d.maxAbs = diff;
                d.x = int(i % std::size_t(decoded.width));
                d.y = int(i / std::size_t(decoded.width));
                d.channel = c;
                d.decoded = a;
                d.expected = b;
            }
        }
    return d;
}

// RGB, and alpha when both sides carry it.
inline Difference compare(const RgbaImage& decoded, const RgbaImage& expected)
{
    Difference d;
    if (decoded.width != expected.width || decoded.height != expected.height ||
        decoded.pixels.size() != expected.pixels.size()) {
        d.sameSize = false;
        return d;
    }
    const int channels = decoded.alpha && expected.alpha ? 4 : 3;
    double total = 0;
    std::size_t compared = 0;
    for (std::size_t i = 0; i < decoded.pixels.size(); i += 4)
        for (int c = 0; c < channels; ++c) {
            const int diff = std::abs(int(decoded.pixels[i + c]) - int(expected.pixels[i + c]));
            if (diff > d.maxAbs) {
                d.maxAbs = diff;
                const std::size_t pixel = i / 4;
                d.x = int(pixel % std::size_t(decoded.width));
                d.y = int(pixel / std::size_t(decoded.width));
                auto word = [&](const std::vector<std::uint8_t>& v) {
                    return std::uint32_t(v[i]) << 24 | std::uint32_t(v[i + 1]) << 16 | std::uint32_t(v[i + 2]) << 8 |
                           v[i + 3];
                };
                d.decoded = word(decoded.pixels);
                d.expected = word(expected.pixels);
            }
            total += diff;
            ++compared;
        }
    d.mean = compared ? total / double(compared) : 0;
    return d;
}

} // namespace codectest
