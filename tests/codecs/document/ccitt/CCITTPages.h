#pragma once
// Pages of 1-bit rows and libtiff as the independent fax coder: libtiff codes a page into a
// one-strip TIFF (its raw strip is the code stream) and decodes a code stream that we wrap in
// a TIFF. Pixels: 1 black, first pixel in the top bit (PhotometricInterpretation MinIsWhite).

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <tiffio.h>
#include <unistd.h>

namespace ccitttest {

struct Page {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<unsigned char> rows; // height x rowBytes

    Page() = default;
    Page(std::uint32_t w, std::uint32_t h) : width(w), height(h), rows(std::size_t(h) * rowBytes(), 0) {}
    std::size_t rowBytes() const { return (width + 7) / 8; }
    unsigned char* row(std::uint32_t y) { return rows.data() + y * rowBytes(); }
    const unsigned char* row(std::uint32_t y) const { return rows.data() + y * rowBytes(); }
    void set(std::uint32_t x, std::uint32_t y, bool black)
    {
        unsigned char& b = row(y)[x >> 3];
        const unsigned char m = static_cast<unsigned char>(0x80u >> (x & 7));
        b = black ? (b | m) : (b & ~m);
    }
    bool get(std::uint32_t x, std::uint32_t y) const { return (row(y)[x >> 3] >> (7 - (x & 7))) & 1; }
};

enum class Pattern { White, Black, Noise, SparseNoise, Stripes, RowEnds, Checker, Text };

inline const char* patternName(Pattern p)
{
    switch (p) {
    case Pattern::White: return "white";
    case Pattern::Black: return "black";
    case Pattern::Noise: return "noise";
    case Pattern::SparseNoise: return "sparse";
    case Pattern::Stripes: return "stripes";
    case Pattern::RowEnds: return "rowends";
    case Pattern::Checker: return "checker";
    case Pattern::Text: return "text";
    }
    return "?";
}

inline const std::vector<Pattern>& allPatterns()
{
    static const std::vector<Pattern> p{Pattern::White,   Pattern::Black,   Pattern::Noise,   Pattern::SparseNoise,
                                        Pattern::Stripes, Pattern::RowEnds, Pattern::Checker, Pattern::Text};
    return p;
}

// Pad bits are set to 1 so that a coder that reads them shows.
inline Page makePage(Pattern pattern, std::uint32_t width, std::uint32_t height, std::uint32_t seed = 1)
{
    Page page(width, height);
    std::mt19937 rng(seed * 7919u + width);
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            bool black = false;
            switch (pattern) {
            case Pattern::White: break;
            case Pattern::Black: black = true; break;
            case Pattern::Noise: black = rng() & 1; break;
            case Pattern::SparseNoise: black = rng() % 23 == 0; break;
            case Pattern::Stripes: black = ((x + y / 3) / (1 + y % 5)) & 1; break;
            case Pattern::RowEnds: black = (x == 0 && y % 2 == 0) || (x == width - 1 && y % 3 != 1); break;
            case Pattern::Checker: black = (x + y) & 1; break;
            case Pattern::Text: break;
            }
            page.set(x, y, black);
        }
        if (width % 8)
            page.row(y)[page.rowBytes() - 1] |= static_cast<unsigned char>(0xFFu >> (width % 8));
    }
    if (pattern == Pattern::Text) {
        // Glyph-like blocks: short horizontal and vertical strokes on lines of "text".
        for (int n = 0; n < int(width * height / 40) + 1; ++n) {
            const std::uint32_t x0 = rng() % width, y0 = rng() % height;
            const std::uint32_t w = 1 + rng() % 9, h = 1 + rng() % 4;
            for (std::uint32_t y = y0; y < std::min(height, y0 + h); ++y)
                for (std::uint32_t x = x0; x < std::min(width, x0 + w); ++x)
                    page.set(x, y, true);
        }
    }
    return page;
}

// A scratch file name, unique per process and call.
inline std::string scratchFile(const char* tag)
{
    static int counter = 0;
    // The tests' temporary folder (TEST_TMPDIR, as GoogleTest's TempDir), else the system's.
    const char* folder = std::getenv("TEST_TMPDIR");
    const std::filesystem::path base =
        folder != nullptr && *folder != '\0' ? std::filesystem::path(folder) : std::filesystem::temp_directory_path();
    return (base / ("ccitt-" + std::to_string(::getpid()) + "-" + std::to_string(counter++) + "-" + tag + ".tif"))
        .string();
}

struct TiffCloser {
    void operator()(TIFF* t) const
    {
        if (t)
            TIFFClose(t);
    }
};
using TiffHandle = std::unique_ptr<TIFF, TiffCloser>;

inline void quietLibtiff()
{
    TIFFSetWarningHandler(nullptr);
    TIFFSetErrorHandler(nullptr);
}

inline void setBilevelTags(TIFF* t, std::uint32_t width, std::uint32_t height, int compression, int fillOrder,
                           std::uint32_t t4Options)
{
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 1);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_FILLORDER, fillOrder);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, height);
    TIFFSetField(t, TIFFTAG_COMPRESSION, compression);
    if (compression == COMPRESSION_CCITTFAX3)
        TIFFSetField(t, TIFFTAG_GROUP3OPTIONS, t4Options);
}

// libtiff codes the page; answers its raw strip (empty when libtiff failed) and, when asked,
// libtiff's own decode of the file (TIFFReadScanline; an empty page when libtiff fails on its
// own file, as its one-dimensional decoder does on rows that change at nearly every pixel).
inline std::vector<unsigned char> libtiffEncode(const Page& page, int compression, int fillOrder,
                                                std::uint32_t t4Options = 0, Page* libtiffRows = nullptr)
{
    const std::string path = scratchFile("enc");
    {
        TiffHandle t(TIFFOpen(path.c_str(), "w"));
        if (!t)
            return {};
        setBilevelTags(t.get(), page.width, page.height, compression, fillOrder, t4Options);
        std::vector<unsigned char> row(page.rowBytes());
        for (std::uint32_t y = 0; y < page.height; ++y) {
            std::copy(page.row(y), page.row(y) + page.rowBytes(), row.begin());
            if (TIFFWriteScanline(t.get(), row.data(), y, 0) < 0)
                return {};
        }
    }
    std::vector<unsigned char> raw;
    {
        TiffHandle t(TIFFOpen(path.c_str(), "r"));
        if (t) {
            const tmsize_t size = TIFFRawStripSize(t.get(), 0);
            if (size > 0) {
                raw.resize(std::size_t(size));
                if (TIFFReadRawStrip(t.get(), 0, raw.data(), size) != size)
                    raw.clear();
            }
        }
    }
    if (libtiffRows) {
        // A handle of its own: a raw strip read leaves libtiff's decoder state behind.
        TiffHandle t(TIFFOpen(path.c_str(), "r"));
        *libtiffRows = Page(page.width, page.height);
        bool ok = bool(t);
        for (std::uint32_t y = 0; ok && y < page.height; ++y)
            ok = TIFFReadScanline(t.get(), libtiffRows->row(y), y, 0) >= 0;
        if (!ok)
            *libtiffRows = Page();
    }
    std::filesystem::remove(path);
    return raw;
}

// libtiff decodes a code stream wrapped as the one strip of a TIFF; answers its rows (empty
// when libtiff reports an error).
inline std::vector<unsigned char> libtiffDecode(const std::vector<unsigned char>& code, std::uint32_t width,
                                                std::uint32_t height, int compression, int fillOrder,
                                                std::uint32_t t4Options = 0)
{
    const std::string path = scratchFile("dec");
    {
        TiffHandle t(TIFFOpen(path.c_str(), "w"));
        if (!t)
            return {};
        setBilevelTags(t.get(), width, height, compression, fillOrder, t4Options);
        if (TIFFWriteRawStrip(t.get(), 0, const_cast<unsigned char*>(code.data()), tmsize_t(code.size())) < 0)
            return {};
    }
    const std::size_t rowBytes = (width + 7) / 8;
    std::vector<unsigned char> rows(rowBytes * height);
    bool ok = true;
    {
        TiffHandle t(TIFFOpen(path.c_str(), "r"));
        ok = bool(t);
        for (std::uint32_t y = 0; ok && y < height; ++y)
            ok = TIFFReadScanline(t.get(), rows.data() + y * rowBytes, y, 0) >= 0;
    }
    std::filesystem::remove(path);
    return ok ? rows : std::vector<unsigned char>{};
}

// A code stream written as a string of '0' and '1' (spaces ignored), most significant bit
// first, padded with zeros to whole bytes.
inline std::vector<unsigned char> bitsToBytes(const std::string& bits)
{
    std::vector<unsigned char> out;
    int n = 0;
    for (char c : bits) {
        if (c != '0' && c != '1')
            continue;
        if (n % 8 == 0)
            out.push_back(0);
        if (c == '1')
            out.back() |= static_cast<unsigned char>(0x80u >> (n % 8));
        ++n;
    }
    return out;
}

inline std::string bytesToBits(const unsigned char* data, std::size_t size)
{
    std::string s;
    for (std::size_t i = 0; i < size; ++i)
        for (int b = 7; b >= 0; --b)
            s += ((data[i] >> b) & 1) ? '1' : '0';
    return s;
}

inline unsigned char reverseBits(unsigned char v)
{
    unsigned char r = 0;
    for (int i = 0; i < 8; ++i)
        r |= static_cast<unsigned char>(((v >> i) & 1) << (7 - i));
    return r;
}

} // namespace ccitttest
