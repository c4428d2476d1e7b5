// Command-line host: stands in for the host graphics program. It constructs the owning image
// handler and drives loading, describing, saving, resizing and averaging through it.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "host/IvraImageHandler.h"
#include "platform/pelk/devices/PelkDevices.h"
#include "platform/pelk/objects/PelkText.h"

namespace {

using namespace Pelk::Devices;
using Pelk::Objects::KString;

const char* const kHelp =
    "usage:\n"
    "  ivra info FILE\n"
    "      what the handler answers about FILE, one key: value a line\n"
    "  ivra load FILE OUT [--size WxH] [--format NAME] [--frame N]\n"
    "      loads a texture (default: the file's size and format, frame 0) and saves it to OUT by\n"
    "      its extension; OUT ending in .raw gets the block's bytes, rows top to bottom, and the\n"
    "      line 'width height pitch format' on standard output\n"
    "  ivra resize IN OUT --size WxH [--method copy|resample|croppad] [--filter point|mitchell]\n"
    "             [--format NAME] [--raw WxH]\n"
    "      resizes the pixels of IN (an image file, or with --raw a block of WxH pixels of the\n"
    "      format) and writes them like load\n"
    "  ivra average FILE [--format NAME] [--raw WxH]\n"
    "      the average colour, 'red green blue alpha'\n"
    "  ivra save IN OUT [--format NAME] [--raw WxH]\n"
    "      saves IN (a file loaded at its size, or a raw block) to OUT by its extension\n"
    "  ivra --help\n"
    "Format names: R8G8B8A8, B8G8R8A8, B8G8R8X8, R8G8B8X8, L8, OneChannel8A, OneChannel8B, R16,\n"
    "R16F, R32F, R16G16, B5G5R5A1, R5G6B5, R10G10B10A2, R16G16B16A16, R16G16B16A16F,\n"
    "R32G32B32F, R32G32B32A32F, DXT1 to DXT5 (with or without the Format prefix).\n"
    "Exit status 0 on success, 1 with the host's warning text on standard error on failure.\n";

struct Name {
    const char* name;
    _EFormat format;
};

constexpr Name kFormats[] = {
    {"DXT1", FormatDXT1},         {"DXT2", FormatDXT2},
    {"DXT3", FormatDXT3},         {"DXT4", FormatDXT4},
    {"DXT5", FormatDXT5},         {"OneChannel8A", FormatOneChannel8A},
    {"OneChannel8B", FormatOneChannel8B}, {"L8", FormatL8},
    {"R16F", FormatR16F},         {"R16", FormatR16},
    {"B5G5R5A1", FormatB5G5R5A1}, {"R5G6B5", FormatR5G6B5},
    {"R32F", FormatR32F},         {"R16G16", FormatR16G16},
    {"R8G8B8A8", FormatR8G8B8A8}, {"R10G10B10A2", FormatR10G10B10A2},
    {"B8G8R8A8", FormatB8G8R8A8}, {"B8G8R8X8", FormatB8G8R8X8},
    {"R8G8B8X8", FormatR8G8B8X8}, {"R16G16B16A16F", FormatR16G16B16A16F},
    {"R16G16B16A16", FormatR16G16B16A16}, {"R32G32B32F", FormatR32G32B32F},
    {"R32G32B32A32F", FormatR32G32B32A32F}, {"None", FormatNone},
};

std::string formatName(int format)
{
    for (const Name& n : kFormats)
        if (n.format == format)
            return std::string("Format") + n.name;
    return std::to_string(format);
}

bool parseFormat(std::string_view text, _EFormat& out)
{
    if (text.substr(0, 6) == "Format")
        text.remove_prefix(6);
    for (const Name& n : kFormats) {
        if (text == n.name) {
            out = n.format;
            return true;
        }
    }
    return false;
}

const char* typeName(int type)
{
    switch (type) {
    case TextureType1D:
        return "TextureType1D";
    case TextureType2D:
        return "TextureType2D";
    case TextureTypeCube:
        return "TextureTypeCube";
    case TextureTypeVolume:
        return "TextureTypeVolume";
    default:
        return "none";
    }
}

std::vector<std::string> gReports;

void capture(int, const char16_t* text, const char16_t* detail, void*)
{
    gReports.push_back(Pelk::Text::toUtf8(text != nullptr ? text : u"") +
                       (detail != nullptr && *detail != u'\0' ? ": " + Pelk::Text::toUtf8(detail) : ""));
}

int failed(const std::string& fallback)
{
    if (gReports.empty())
        gReports.push_back(fallback);
    for (const std::string& r : gReports)
        std::fprintf(stderr, "%s\n", r.c_str());
    return 1;
}

KString wide(const std::string& text)
{
    return KString(Pelk::Text::toUtf16(text).c_str());
}

bool endsWith(const std::string& text, const char* suffix)
{
    const std::size_t n = std::strlen(suffix);
    if (text.size() < n)
        return false;
    for (std::size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(text[text.size() - n + i])) != suffix[i])
            return false;
    return true;
}

bool parseSize(const std::string& text, int& w, int& h)
{
    return std::sscanf(text.c_str(), "%dx%d", &w, &h) == 2;
}

struct Options {
    std::vector<std::string> positional;
    int width = 0;
    int height = 0;
    bool haveSize = false;
    _EFormat format = FormatNone;
    bool haveFormat = false;
    int frame = 0;
    int rawWidth = 0;
    int rawHeight = 0;
    bool raw = false;
    _EResizeMethod method = ResizeResample;
    _EImageFilterType filter = FilterMitchell;
};

bool parse(int argc, char** argv, Options& o, std::string& error)
{
    for (int i = 2; i < argc; ++i) {
        std::string a = argv[i];
        auto value = [&](std::string& v) {
            if (i + 1 >= argc)
                return false;
            v = argv[++i];
            return true;
        };
        std::string v;
        if (a == "--size") {
            if (!value(v) || !parseSize(v, o.width, o.height)) {
                error = "--size needs WxH";
                return false;
            }
            o.haveSize = true;
        } else if (a == "--format") {
            if (!value(v) || !parseFormat(v, o.format)) {
                error = "unknown format name";
                return false;
            }
            o.haveFormat = true;
        } else if (a == "--frame") {
            if (!value(v)) {
                error = "--frame needs N";
                return false;
            }
            o.frame = std::atoi(v.c_str());
        } else if (a == "--raw") {
            if (!value(v) || !parseSize(v, o.rawWidth, o.rawHeight)) {
                error = "--raw needs WxH";
                return false;
            }
            o.raw = true;
        } else if (a == "--method") {
            if (!value(v) || (v != "copy" && v != "resample" && v != "croppad")) {
                error = "--method needs copy, resample or croppad";
                return false;
            }
            o.method = v == "copy" ? ResizeCopy : v == "resample" ? ResizeResample : ResizeCropPad;
        } else if (a == "--filter") {
            if (!value(v) || (v != "point" && v != "mitchell")) {
                error = "--filter needs point or mitchell";
                return false;
            }
            o.filter = v == "point" ? FilterPoint : FilterMitchell;
        } else if (a.size() > 1 && a[0] == '-' && a[1] == '-') {
            error = "unknown option " + a;
            return false;
        } else {
            o.positional.push_back(a);
        }
    }
    return true;
}

// A block of pixels and its description, owned here.
struct Block {
    ImageDescription description;
    Pelk::Objects::IMemoryWrapper<void>* wrapper = nullptr;
    std::vector<unsigned char> bytes;
    ~Block()
    {
        if (wrapper != nullptr)
            wrapper->Delete();
    }
    const void* data() const { return wrapper != nullptr ? wrapper->Data() : bytes.data(); }
};

// Bytes of a block: pitch x height, or whole DXT blocks (six faces for a cube) when compressed.
std::int64_t blockBytes(const ImageDescription& d)
{
    if (d.pitch > 0)
        return static_cast<std::int64_t>(d.pitch) * d.height * (d.textureType == TextureTypeCube ? 6 : 1);
    const std::int64_t bx = std::max(1, (d.width + 3) / 4);
    const std::int64_t by = std::max(1, (d.height + 3) / 4);
    return bx * by * (d.format == FormatDXT1 ? 8 : 16) * (d.textureType == TextureTypeCube ? 6 : 1);
}

bool input(IvraImageHandler& handler, const std::string& path, const Options& o, Block& block)
{
    if (o.raw) {
        const _EFormat format = o.haveFormat ? o.format : FormatR8G8B8A8;
        const int bpp = AFormatConvertor::BytesPerPixel(format);
        std::ifstream in(path, std::ios::binary);
        block.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        const std::int64_t need = static_cast<std::int64_t>(bpp) * o.rawWidth * o.rawHeight;
        if (!in.good() && !in.eof()) {
            gReports.push_back("cannot read " + path);
            return false;
        }
        if (bpp == 0 || o.rawWidth < 1 || o.rawHeight < 1 || static_cast<std::int64_t>(block.bytes.size()) < need) {
            gReports.push_back("raw input smaller than WxH pixels of the format");
            return false;
        }
        block.description.width = o.rawWidth;
        block.description.height = o.rawHeight;
        block.description.depth = 1;
        block.description.format = format;
        block.description.pitch = bpp * o.rawWidth;
        block.description.size = static_cast<int>(need);
        block.description.textureType = o.rawHeight == 1 ? TextureType1D : TextureType2D;
        return true;
    }
    const KString file = wide(path);
    int w = o.width;
    int h = o.height;
    _EFormat format = o.format;
    if (!o.haveSize || !o.haveFormat) {
        ImageDesc* desc = handler.GetImageDesc(file);
        if (desc == nullptr)
            return false;
        if (!o.haveSize) {
            w = desc->width;
            h = desc->height;
        }
        if (!o.haveFormat)
            format = desc->format == FormatNone ? FormatR8G8B8A8 : desc->format;
        desc->Delete();
    }
    block.wrapper = handler.LoadTexture(block.description, file, w, h, 1, format, o.frame);
    return block.wrapper != nullptr;
}

bool output(IvraImageHandler& handler, const std::string& path, const ImageDescription& d, const void* data)
{
    if (endsWith(path, ".raw")) {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(static_cast<const char*>(data), static_cast<std::streamsize>(blockBytes(d)));
        out.close();
        if (!out) {
            gReports.push_back("cannot write " + path);
            return false;
        }
        std::printf("%d %d %d %s\n", d.width, d.height, d.pitch, formatName(d.format).c_str());
        return true;
    }
    return handler.SaveTexture(wide(path), d, data);
}

int run(int argc, char** argv)
{
    if (argc < 2 || std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
        std::fputs(kHelp, argc < 2 ? stderr : stdout);
        return argc < 2 ? 1 : 0;
    }
    const std::string command = argv[1];
    Options o;
    std::string error;
    if (!parse(argc, argv, o, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    Sys::SetReportHook(capture, nullptr);
    IvraImageHandler handler(true);
    Sys::SetImageHandler(&handler);
    int status = 1;
    if (command == "info" && o.positional.size() == 1) {
        const KString file = wide(o.positional[0]);
        ImageDesc* desc = handler.GetImageDesc(file);
        if (desc == nullptr)
            return failed("cannot describe " + o.positional[0]);
        const Pelk::Objects::_int3 size = handler.GetImageSize(file);
        std::printf("width: %d\nheight: %d\ndepth: %d\nformat: %s\ntexture type: %s\nframes: %d\n", desc->width,
                    desc->height, desc->depth, formatName(desc->format).c_str(), typeName(desc->textureType),
                    desc->frameCount);
        std::printf("GetNumberOfFrames: %d\nGetImageSize: %d %d %d\nGetActualFormat: %s\nGetTextureType: %s\n",
                    handler.GetNumberOfFrames(file), size.x, size.y, size.z,
                    formatName(handler.GetActualFormat(file)).c_str(), typeName(handler.GetTextureType(file)));
        desc->Delete();
        status = 0;
    } else if ((command == "load" || command == "save") && o.positional.size() == 2) {
        Block block;
        if (input(handler, o.positional[0], o, block) && output(handler, o.positional[1], block.description, block.data()))
            status = 0;
    } else if (command == "resize" && o.positional.size() == 2 && o.haveSize) {
        Block block;
        Options native = o;
        native.haveSize = false;
        if (input(handler, o.positional[0], native, block)) {
            const ImageDescription& d = block.description;
            int pitch = 0;
            Pelk::Objects::IMemoryWrapper<void>* resized =
                handler.Resize(o.method, block.data(), static_cast<int>(blockBytes(d)), d.pitch,
                               Pelk::Objects::_int3{d.width, d.height, 1}, d.format, d.textureType,
                               Pelk::Objects::_int3{o.width, o.height, 1}, pitch, o.filter);
            if (resized != nullptr) {
                ImageDescription out = d;
                out.width = o.method == ResizeCopy ? d.width : o.width;
                out.height = o.method == ResizeCopy ? d.height : o.height;
                out.pitch = pitch;
                out.size = pitch * out.height;
                out.textureType = out.height == 1 ? TextureType1D : TextureType2D;
                if (output(handler, o.positional[1], out, resized->Data()))
                    status = 0;
                resized->Delete();
            }
        }
    } else if (command == "average" && o.positional.size() == 1) {
        Block block;
        if (input(handler, o.positional[0], o, block)) {
            const Pelk::vec4 c = handler.GetAverageColor(block.description, block.data());
            std::printf("%.6f %.6f %.6f %.6f\n", c.x, c.y, c.z, c.w);
            status = 0;
        }
    } else {
        std::fprintf(stderr, "%s", kHelp);
        return 1;
    }
    Sys::SetImageHandler(nullptr);
    return status == 0 ? 0 : failed(command + " failed");
}

} // namespace

int main(int argc, char** argv)
{
    try {
        return run(argc, argv);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
}
