// Command-line host: stands in for the host graphics program. It constructs the owning image
// handler and drives loading, describing, saving, resizing and averaging through it.
//
// Every failure exits 1 with one line on standard error: "ivra: SUBJECT: TEXT", where SUBJECT is
// the file (or the option) and TEXT the host's report, followed by the system's reason when a
// system call on the file fails. Reports of a request that still succeeded are printed as
// warnings and the exit stays 0.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <limits>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <proj.h>

#include "core/platform/ProgressMonitorInterface.h"
#include "host/IvraFileFacts.h"
#include "host/IvraFrameSave.h"
#include "host/IvraSessionSettings.h"
#include "host/IvraImageHandler.h"
#include "platform/pelk/devices/PelkDevices.h"
#include "platform/pelk/objects/PelkText.h"
#include "platform/posix/LibraryOnDemand.h"
#include "tools/ivra/Json.h"
#include "tools/ivra/Versions.h"

namespace {

using namespace Pelk::Devices;
using ivra_tool::jsonNumber;
using ivra_tool::jsonString;
using Pelk::Objects::KString;

// The help text proper; run() appends the codec table to it, so it must end with a newline.
// Defaults and limits named here, such as the 1000 ms delay, are repeated by hand from the code
// below and have to be changed together with it.
const char* const kUsage =
    "usage:\n"
    "  ivra info [--json] FILE\n"
    "      what the handler and the file's codec answer about FILE: size, format, codec, the\n"
    "      file's own data model, resolution, every frame, georeferencing and the codec's\n"
    "      properties, one 'key: value' a line; --json prints the same as one JSON object\n"
    "  ivra load FILE OUT [--size WxH] [--format NAME] [--frame N]\n"
    "      loads a texture (default: the file's size and format, frame 0) and saves it to OUT by\n"
    "      its extension; OUT ending in .raw gets the block's bytes, rows top to bottom, and the\n"
    "      line 'width height pitch format' on standard output\n"
    "  ivra resize IN OUT --size WxH [--method copy|resample|croppad] [--filter point|mitchell]\n"
    "             [--format NAME] [--raw WxH]\n"
    "      resizes the pixels of IN (an image file, or with --raw a block of WxH pixels of the\n"
    "      format) and writes them like load. --filter mitchell (the default) point-samples\n"
    "      where the scale chain does: when neither side changes by 10 % or more, and for\n"
    "      ratios between 0.38 and 1.5\n"
    "  ivra average FILE [--format NAME] [--raw WxH]\n"
    "      the average colour, 'red green blue alpha', each from 0 to 1: every pixel's red,\n"
    "      green and blue are decoded from sRGB to linear light (a 12-bit table), averaged over\n"
    "      the pixels, and the mean raised to the power 0.4545 (gamma 2.2); alpha is not\n"
    "      averaged and prints 0. Only 2-D L8, R8G8B8A8 and B8G8R8A8 pixels are averaged: load\n"
    "      another file with --format R8G8B8A8\n"
    "  ivra save IN OUT [--format NAME] [--raw WxH] [--frame N]\n"
    "      saves frame N of IN to OUT by its extension. When OUT's writer takes the frame's own\n"
    "      model (8, 16 or 32-bit samples, signed or float, palettes, bitonal rows), the frame is\n"
    "      written as the file holds it, with its georeference, no-data value and resolution\n"
    "      where OUT's format carries them (a warning names the georeference or no-data value\n"
    "      it cannot carry); otherwise, and with --format, IN is loaded as a texture at its size\n"
    "      and saved (a raw block with --raw)\n"
    "  ivra --help | --version\n"
    "Options of every command:\n"
    "  --memory-limit MIB   the session's memory limit for tiles and strips (0: automatic)\n"
    "  --quiet              no progress display (shown on a terminal for a load or save that\n"
    "                       takes longer than a second)\n"
    "Format names (any letter case, with or without the Format prefix): R8G8B8A8, B8G8R8A8,\n"
    "B8G8R8X8, R8G8B8X8, L8, OneChannel8A, OneChannel8B, R16, R16F, R32F, R16G16, B5G5R5A1,\n"
    "R5G6B5, R10G10B10A2, R16G16B16A16, R16G16B16A16F, R32G32B32F, R32G32B32A32F, DXT1 to DXT5.\n"
    "An output in a folder that does not exist creates the missing folders. An output is written\n"
    "to a temporary file beside it and renamed over it at the end; a failed save leaves the\n"
    "target as it was.\n"
    "Environment:\n"
    "  PELK_SWAP_FOLDER        the folder of the session's swap file (default: the system's\n"
    "                          temporary folder)\n"
    "  IVRA_PROGRESS_DELAY_MS  how long a load or save runs before the progress line shows\n"
    "                          (default 1000)\n"
    "  IVRALOGGING             1 turns the library's logging switch on (nothing in this\n"
    "                          build writes a log through it yet)\n"
    "Exit status 0 on success; 1 on failure, with one line on standard error naming the file,\n"
    "the host's text and the system's reason where a system call failed.\n";

struct Name {
    const char* name;
    _EFormat format;
};

// One table serves both directions: formatName looks up by value, parseFormat by name. FormatNone
// is listed so that it can be printed, while parseFormat and formatList skip it, so nobody can ask
// for it. A format missing here prints as a bare number and cannot be given to --format.
constexpr Name kFormats[] = {
    {"R8G8B8A8", FormatR8G8B8A8},
    {"B8G8R8A8", FormatB8G8R8A8},
    {"B8G8R8X8", FormatB8G8R8X8},
    {"R8G8B8X8", FormatR8G8B8X8},
    {"L8", FormatL8},
    {"OneChannel8A", FormatOneChannel8A},
    {"OneChannel8B", FormatOneChannel8B},
    {"R16", FormatR16},
    {"R16F", FormatR16F},
    {"R32F", FormatR32F},
    {"R16G16", FormatR16G16},
    {"B5G5R5A1", FormatB5G5R5A1},
    {"R5G6B5", FormatR5G6B5},
    {"R10G10B10A2", FormatR10G10B10A2},
    {"R16G16B16A16", FormatR16G16B16A16},
    {"R16G16B16A16F", FormatR16G16B16A16F},
    {"R32G32B32F", FormatR32G32B32F},
    {"R32G32B32A32F", FormatR32G32B32A32F},
    {"DXT1", FormatDXT1},
    {"DXT2", FormatDXT2},
    {"DXT3", FormatDXT3},
    {"DXT4", FormatDXT4},
    {"DXT5", FormatDXT5},
    {"None", FormatNone},
};

// Lower-cases byte by byte. The inner cast matters because tolower is undefined for negative
// values, which a plain char holding a UTF-8 byte can be.
std::string lower(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Puts "Format" before the table's name. Messages that suggest an option value cut those six
// letters off again with substr(6).
std::string formatName(int format)
{
    for (const Name& n : kFormats)
        if (n.format == format)
            return std::string("Format") + n.name;
    return std::to_string(format);
}

// Accepts any letter case and an optional prefix: "r8g8b8a8" and "FormatR8G8B8A8" both end as the
// key "r8g8b8a8". On failure out keeps its old value.
bool parseFormat(std::string_view text, _EFormat& out)
{
    std::string key = lower(text);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    if (key.rfind("format", 0) == 0)
        key.erase(0, 6);
    for (const Name& n : kFormats) {
        if (n.format != FormatNone && key == lower(n.name)) {
            out = n.format;
            return true;
        }
    }
    return false;
}

// Built from the same table parseFormat searches, so the names offered in a complaint are exactly
// those accepted.
std::string formatList()
{
    std::string list;
    for (const Name& n : kFormats)
        if (n.format != FormatNone)
            list += (list.empty() ? "" : ", ") + std::string(n.name);
    return list;
}

const char* typeName(int type)
{
    switch (type) {
    case TextureType1D: return "TextureType1D";
    case TextureType2D: return "TextureType2D";
    case TextureTypeCube: return "TextureTypeCube";
    case TextureTypeVolume: return "TextureTypeVolume";
    default: return "none";
    }
}

// ---- reports and failures

struct Report {
    int kind; // 0 warning, 1 error
    std::string text;
    std::string detail; // the library's text or the system's reason; may be empty
    std::string line() const { return detail.empty() ? text : text + " (" + detail + ")"; }
};
// The host reports through a hook rather than through return values, so its texts wait here until
// someone consumes them. hostText and printWarnings both empty the list; anything left would be
// blamed on the next operation.
std::vector<Report> gReports;

// The report hook that run() installs. It converts to UTF-8 and stores its own copies, because the
// texts are needed after the call has returned. A null text or detail becomes an empty string.
void capture(int kind, const char16_t* text, const char16_t* detail, void*)
{
    gReports.push_back({kind, Pelk::Text::toUtf8(text != nullptr ? text : u""),
                        detail != nullptr ? Pelk::Text::toUtf8(detail) : std::string()});
}

// The host's reports so far, joined, or the fallback when there were none; clears them. A
// detail that is the system's reason for error is left to the end of the line.
std::string hostText(const std::string& fallback, int error = 0)
{
    // The caller passes the same error on to fail(), which appends its text. Dropping the equal
    // detail here keeps the reason from appearing twice in one line.
    const std::string reason = error != 0 ? std::strerror(error) : "";
    std::string text;
    for (const Report& r : gReports) {
        const std::string line = !reason.empty() && r.detail == reason ? r.text : r.line();
        // A report whose line already occurs in the collected text is skipped, so the same failure
        // reported twice by different layers is shown once.
        if (line.empty() || text.find(line) != std::string::npos)
            continue;
        text += (text.empty() ? "" : "; ") + line;
    }
    gReports.clear();
    // The fallback also serves when there were reports but each of them was empty.
    return text.empty() ? fallback : text;
}

// Prints the single failure line and gives back the exit status 1, so a caller can write "return
// fail(...)". An error of 0 adds no system reason.
int fail(const std::string& subject, const std::string& text, int error = 0)
{
    std::string line = "ivra: " + subject + ": " + text;
    if (error != 0)
        line += std::string(": ") + std::strerror(error);
    std::fprintf(stderr, "%s\n", line.c_str());
    return 1;
}

// Reports of a request that succeeded: warnings on standard error, the exit stays 0.
void printWarnings(const std::string& subject)
{
    for (const Report& r : gReports)
        std::fprintf(stderr, "ivra: %s: warning: %s\n", subject.c_str(), r.line().c_str());
    gReports.clear();
}

// Why the input cannot be read, as an errno value; 0 when it opens and reads.
int inputError(const std::string& path)
{
    // Called after a failure to find a reason for the message; it does not guard the load
    // beforehand.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return errno;
    char byte;
    // Opening is not enough: a directory opens for reading without complaint and only the read
    // fails, with EISDIR. An empty file reads 0 bytes and counts as readable.
    const ssize_t n = ::read(fd, &byte, 1);
    // Taken before the close, which may change errno.
    const int error = n < 0 ? errno : 0;
    ::close(fd);
    return error;
}

// Why the output cannot be written, as an errno value; 0 when nothing stands in the way.
int outputError(const std::string& path)
{
    // An existing target must be a writable non-directory. A target that does not exist is no
    // obstacle by itself, and the checks go on to its folder.
    struct stat st;
    if (::stat(path.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode))
            return EISDIR;
        if (::access(path.c_str(), W_OK) != 0)
            return errno;
    }
    const std::size_t slash = path.rfind('/');
    // The folder part of the path: "a/b.png" gives "a", "/b.png" gives "/", and "b.png" gives "."
    // for the current folder.
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    if (::stat(folder.c_str(), &st) != 0)
        return errno;
    if (!S_ISDIR(st.st_mode))
        return ENOTDIR;
    // Creating or renaming an entry in a folder needs both write and search permission on the
    // folder itself.
    return ::access(folder.c_str(), W_OK | X_OK) != 0 ? errno : 0;
}

KString wide(const std::string& text) { return KString(Pelk::Text::toUtf16(text).c_str()); }

// The lower-case extension of the path's last component, without the dot; "" when none.
std::string extensionOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    const std::size_t dot = path.rfind('.');
    // The dot must come after the last slash and have something behind it: "dir.d/file" and
    // "file." have no extension, "a.tar.GZ" has "gz".
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash) || dot + 1 == path.size())
        return {};
    return lower(path.substr(dot + 1));
}

// ---- arguments

// A whole decimal number in [minimum, maximum]; nothing may follow it.
bool parseInt(std::string_view text, long long minimum, long long maximum, long long& out)
{
    // The empty test has to come first, because text[0] is read right after it.
    if (text.empty() || text[0] == '+')
        return false;
    const auto r = std::from_chars(text.data(), text.data() + text.size(), out);
    // from_chars stops at the first character that is no digit, so the end pointer shows whether
    // anything followed: "12x" stops at the x and is refused. A number too large for long long is
    // refused through the error code.
    return r.ec == std::errc() && r.ptr == text.data() + text.size() && out >= minimum && out <= maximum;
}

// WxH with both sides whole numbers from 1 to 65536.
bool parseSize(std::string_view text, int& w, int& h)
{
    // Splits at the first x: "640x480" gives "640" and "480". In "640x480x2" the second part is
    // "480x2", which parseInt refuses.
    const std::size_t x = text.find_first_of("xX");
    long long a = 0, b = 0;
    if (x == std::string_view::npos || !parseInt(text.substr(0, x), 1, 65536, a) ||
        !parseInt(text.substr(x + 1), 1, 65536, b))
        return false;
    // The results are stored only after both sides have passed, so a bad size leaves w and h
    // alone. The range checked above makes the narrowing lossless.
    w = static_cast<int>(a);
    h = static_cast<int>(b);
    return true;
}

// What the command line asked for. The have... flags and raw tell a value that was given from a
// default, since the loading code treats a missing size or format as the file's own.
struct Options {
    std::string command;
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
    bool json = false;
    bool quiet = false;
    bool help = false;
    bool version = false;
    // -1 means the option was not given and the session keeps its setting; 0 is a real request for
    // the automatic limit.
    long long memoryLimitMib = -1;
};

// The option's complaint, or "" when the arguments are well formed.
std::string parse(int argc, char** argv, Options& o)
{
    // Options may stand before, between or after the file names. A repeated option overwrites the
    // earlier one, and the first complaint ends the walk.
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool hasValue = i + 1 < argc;
        // A look at the next argument only. Branches that use it as their value step over it with
        // their own ++i; for the others it is parsed in the next round.
        const std::string v = hasValue ? argv[i + 1] : std::string();
        auto needs = [&](const char* what) { return a + ": needs " + what; };
        if (a == "--size" || a == "--raw") {
            if (!hasValue)
                return needs("WxH");
            // --size and --raw share this branch and differ only in which pair of fields, and
            // below which flag, they set.
            int& w = a == "--size" ? o.width : o.rawWidth;
            int& h = a == "--size" ? o.height : o.rawHeight;
            if (!parseSize(v, w, h))
                return a + ": '" + v + "' is not a size: give WxH, each a whole number from 1 to 65536";
            (a == "--size" ? o.haveSize : o.raw) = true;
            ++i;
        } else if (a == "--format") {
            if (!hasValue)
                return needs("a format name");
            if (!parseFormat(v, o.format))
                return a + ": unknown format '" + v + "'; valid names: " + formatList();
            o.haveFormat = true;
            ++i;
        } else if (a == "--frame") {
            long long n = 0;
            if (!hasValue)
                return needs("a frame number");
            // The upper bound is the largest int, so the cast below cannot lose anything. Whether
            // the file has that frame is checked in input() or by the save.
            if (!parseInt(v, 0, 0x7fffffff, n))
                return a + ": '" + v + "' is not a frame number (0, 1, ...)";
            o.frame = static_cast<int>(n);
            ++i;
        } else if (a == "--memory-limit") {
            // Kilobytes in a 32-bit count.
            if (!hasValue)
                return needs("a size in MiB");
            // The bound keeps the later conversion to KiB inside an int: 2097151 * 1024 =
            // 2147482624, just below 2147483647.
            if (!parseInt(v, 0, 0x7fffffff / 1024, o.memoryLimitMib))
                return a + ": '" + v + "' is not a size in MiB (0 to 2097151, 0: automatic)";
            ++i;
        } else if (a == "--method") {
            if (!hasValue || (v != "copy" && v != "resample" && v != "croppad"))
                return needs("copy, resample or croppad");
            o.method = v == "copy" ? ResizeCopy : v == "resample" ? ResizeResample : ResizeCropPad;
            ++i;
        } else if (a == "--filter") {
            if (!hasValue || (v != "point" && v != "mitchell"))
                return needs("point or mitchell");
            o.filter = v == "point" ? FilterPoint : FilterMitchell;
            ++i;
        } else if (a == "--help" || a == "-h") {
            o.help = true;
        } else if (a == "--version") {
            o.version = true;
        } else if (a == "--json") {
            o.json = true;
        } else if (a == "--quiet" || a == "-q") {
            o.quiet = true;
        } else if (a.size() > 1 && a[0] == '-') {
            // A lone "-" is not caught here, since the size must exceed 1. It is taken as a
            // command or file name.
            return a + ": unknown option (see ivra --help)";
        } else if (o.command.empty()) {
            o.command = a;
        } else {
            o.positional.push_back(a);
        }
    }
    return {};
}

// ---- progress

// Shows the library's progress on standard error, once an operation has run for a while.
class TerminalProgress final : public Ivra::ProgressMonitorInterface {
public:
    explicit TerminalProgress(std::chrono::milliseconds delay) : mDelay(delay) {}
    ~TerminalProgress() override { finish(); }

    // Begins a new operation. finish() runs first because it needs the old line's width to blank
    // it, and that width is reset further down.
    void start(const std::string& label)
    {
        finish();
        mLabel = label;
        mStart = std::chrono::steady_clock::now();
        // -1 means no line is on the terminal. finish() relies on it to print nothing for an
        // operation that ended before the delay.
        mLast = -1;
        mLastDone = 0;
        mPass = 1;
        mShownWidth = 0;
    }
    // A load may go over the rows twice (a file decoded whole first, then delivered): a count
    // that starts again is shown as the next pass.
    bool progress(int done, int total) override
    {
        if (done < mLastDone)
            ++mPass;
        mLastDone = done;
        // A total of 0 or less would make the division below meaningless, and an operation younger
        // than the delay stays silent. The pass count above is updated even while nothing is
        // shown.
        if (total <= 0 || std::chrono::steady_clock::now() - mStart < mDelay)
            return true;
        // 100LL makes the product 64-bit: 30000000 rows done would give 3000000000, too large for
        // an int. The clamp keeps a count beyond the total at 100.
        const int percent = static_cast<int>(std::clamp(100LL * done / total, 0LL, 100LL));
        // Calls may come once per row, so the line is redrawn only when the whole percentage or
        // the pass has changed.
        if (percent != mLast || mPass != mShownPass)
            show(percent);
        return true;
    }
    // Ends a display that was shown: done (the operation succeeded) shows 100 % first (a writer
    // reports its last rows to no one); then the line is overwritten with blanks, so what
    // follows on the terminal starts on a clean line.
    void finish(bool done = false)
    {
        if (mLast >= 0 && done && mLast != 100)
            show(100);
        if (mLast >= 0) {
            // The width argument pads an empty string with that many blanks; the carriage returns
            // bring the cursor to the start before and after, so no new line is begun.
            std::fprintf(stderr, "\r%*s\r", static_cast<int>(mShownWidth), "");
            std::fflush(stderr);
        }
        mLast = -1;
    }

private:
    void show(int percent)
    {
        // fprintf returns the characters written, including the carriage return, which takes no
        // room on the line. "saving a.png:  42%" returns 19 for 18 visible characters.
        const int width = mPass > 1 ? std::fprintf(stderr, "\r%s (pass %d): %3d%%", mLabel.c_str(), mPass, percent)
                                    : std::fprintf(stderr, "\r%s: %3d%%", mLabel.c_str(), percent);
        // The widest line is remembered so that finish() blanks all of it. A failed write returns
        // a negative number and counts as width 0.
        mShownWidth = std::max<std::size_t>(mShownWidth, width > 1 ? std::size_t(width - 1) : 0);
        std::fflush(stderr);
        mLast = percent;
        mShownPass = mPass;
    }

    std::chrono::milliseconds mDelay;
    std::chrono::steady_clock::time_point mStart{};
    std::string mLabel;
    int mLast = -1;
    int mLastDone = 0;
    int mPass = 1;
    int mShownPass = 1;
    std::size_t mShownWidth = 0; // the widest line shown, in bytes
};

// Points at the display that run() owns, and is null when --quiet is given or standard error is no
// terminal. The two helpers below then do nothing, so callers need not test for it.
TerminalProgress* gProgress = nullptr;

void progressStart(const std::string& label)
{
    if (gProgress != nullptr)
        gProgress->start(label);
}

// done tells whether the operation succeeded; only then is 100 % shown before the line is cleared.
// Call it before printing messages, or they land on the progress line.
void progressEnd(bool done)
{
    if (gProgress != nullptr)
        gProgress->finish(done);
}

// ---- pixels in and out

// A block of pixels and its description, owned here.
struct Block {
    ImageDescription description;
    // Set for a texture the host loaded; null for a raw block, whose pixels are in bytes. data()
    // chooses between the two.
    Pelk::Objects::IMemoryWrapper<void>* wrapper = nullptr;
    std::vector<unsigned char> bytes;
    ~Block()
    {
        // The block holds the host's reference and gives it up here. Pass a Block by reference: a
        // copy would call Delete on the same wrapper again.
        if (wrapper != nullptr)
            wrapper->Delete();
    }
    const void* data() const { return wrapper != nullptr ? wrapper->Data() : bytes.data(); }
};

// Bytes of a block: pitch x height, or whole DXT blocks (six faces for a cube) when compressed.
std::int64_t blockBytes(const ImageDescription& d)
{
    // The first factor is widened so that the product is made in 64 bits. A pitch of 2560 and a
    // height of 480 give 1228800 bytes.
    if (d.pitch > 0)
        return static_cast<std::int64_t>(d.pitch) * d.height * (d.textureType == TextureTypeCube ? 6 : 1);
    // Compressed pixels come in 4x4 blocks, and a partly filled block counts whole. A 10x5 image
    // has (10 + 3) / 4 = 3 by (5 + 3) / 4 = 2 blocks: 48 bytes as DXT1 at 8 bytes a block, 96 in
    // the other formats.
    const std::int64_t bx = std::max(1, (d.width + 3) / 4);
    const std::int64_t by = std::max(1, (d.height + 3) / 4);
    return bx * by * (d.format == FormatDXT1 ? 8 : 16) * (d.textureType == TextureTypeCube ? 6 : 1);
}

// Reads the input into the block; on failure prints the line and answers 1.
int input(IvraImageHandler& handler, const std::string& path, const Options& o, bool useSize, Block& block)
{
    // A raw file has no header, so size and format come from the command line alone, with R8G8B8A8
    // when no format is named. The host is not involved, and --frame and --size play no part.
    if (o.raw) {
        const _EFormat format = o.haveFormat ? o.format : FormatR8G8B8A8;
        const int bpp = AFormatConvertor::BytesPerPixel(format);
        // Raw blocks are measured as pixels times bytes per pixel, so a format without such a
        // number cannot be used.
        if (bpp == 0)
            return fail("--raw", formatName(format) + " has no fixed bytes per pixel");
        std::ifstream in(path, std::ios::binary);
        // The stream gives no dependable system reason, so the file is probed again for one. EIO
        // stands in when the probe finds nothing wrong.
        if (!in)
            return fail(path, "cannot open", inputError(path) != 0 ? inputError(path) : EIO);
        block.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        if (in.bad())
            return fail(path, "cannot read", inputError(path) != 0 ? inputError(path) : EIO);
        // Computed in 64 bits and checked before anything is narrowed: 65536x65536 pixels of 4
        // bytes are 17179869184 bytes. Once need fits an int, the pitch below fits too, because
        // the height is at least 1.
        const std::int64_t need = static_cast<std::int64_t>(bpp) * o.rawWidth * o.rawHeight;
        if (need > 0x7fffffff)
            return fail(path, "raw block too large");
        // The file may be longer than needed; the bytes after the last row are ignored.
        if (static_cast<std::int64_t>(block.bytes.size()) < need)
            return fail(path, "holds " + std::to_string(block.bytes.size()) + " bytes, fewer than the " +
                                  std::to_string(need) + " of " + std::to_string(o.rawWidth) + "x" +
                                  std::to_string(o.rawHeight) + " " + formatName(format) + " pixels");
        block.description.width = o.rawWidth;
        block.description.height = o.rawHeight;
        block.description.depth = 1;
        block.description.format = format;
        block.description.pitch = bpp * o.rawWidth;
        block.description.size = static_cast<int>(need);
        // A block of one row is described as 1-D. This has consequences: average, for example,
        // takes only 2-D pixels.
        block.description.textureType = o.rawHeight == 1 ? TextureType1D : TextureType2D;
        return 0;
    }
    const KString file = wide(path);
    int w = o.width;
    int h = o.height;
    _EFormat format = o.format;
    bool noTexture = false; // the file's own format is none of the host's
    // The file is described only when the load needs its size, format or frame count: a separate
    // description opens the file and reads its side files once more.
    if (!(useSize && o.haveSize && o.haveFormat && o.frame == 0)) {
        // The description belongs to this function and must be given back with Delete. What is
        // needed later is copied into locals first.
        ImageDesc* desc = handler.GetImageDesc(file);
        if (desc == nullptr)
            return fail(path, hostText("cannot describe the file"), inputError(path));
        const int frames = desc->frameCount;
        if (!(useSize && o.haveSize)) {
            // The description is frame 0's: another frame loads at its own size (a load never
            // delivers more than its frame holds).
            w = o.frame == 0 ? desc->width : std::numeric_limits<int>::max();
            h = o.frame == 0 ? desc->height : std::numeric_limits<int>::max();
        }
        // When the file's own format is none of the host's, R8G8B8A8 is asked for. noTexture
        // remembers this, so that a refusal can be explained better below.
        if (!o.haveFormat)
            format = desc->format == FormatNone ? FormatR8G8B8A8 : desc->format;
        noTexture = desc->format == FormatNone;
        desc->Delete();
        // Frames are counted from 0, so a file with 3 frames takes 0 to 2. The description has
        // been released by now; only the copied count is used.
        if (o.frame >= frames)
            return fail(path + " has " + std::to_string(frames) + (frames == 1 ? " frame" : " frames"),
                        "--frame " + std::to_string(o.frame) + " is out of range (0 to " + std::to_string(frames - 1) +
                            ")");
    }
    progressStart("loading " + path);
    // The host fills in the block's description with what it really delivered, which may differ
    // from the size passed in. Everything later works from that description, not from the options.
    block.wrapper = handler.LoadTexture(block.description, file, w, h, 1, format, o.frame);
    progressEnd(block.wrapper != nullptr);
    if (block.wrapper == nullptr) {
        // A frame whose samples no texture format holds can still be saved as it is.
        std::string text = hostText("load failed");
        // Recognised by the start of the host's own wording. If that text changes, the user simply
        // gets the host's report instead of the hint.
        if (noTexture && text.rfind("Currently not supported", 0) == 0)
            text = "Currently not supported (no texture format holds this frame's samples; ivra save " + path +
                   " OUT.tif writes them as they are)";
        return fail(path, text, inputError(path));
    }
    printWarnings(path);
    // Checked only for load, the one command that passes useSize; for resize the same option names
    // the target size.
    if (useSize && o.haveSize && (block.description.width != o.width || block.description.height != o.height))
        std::fprintf(stderr, "ivra: %s: warning: delivered %dx%d, not the %dx%d asked for (a load never enlarges)\n",
                     path.c_str(), block.description.width, block.description.height, o.width, o.height);
    return 0;
}

std::string joined(const std::vector<std::string>& list, const char* separator = ", ")
{
    std::string text;
    for (const std::string& item : list)
        text += (text.empty() ? "" : separator) + item;
    return text;
}

// The first codec that writes the path's extension; null when none.
const IvraCodecFacts* writerOf(const std::vector<IvraCodecFacts>& codecs, const std::string& path)
{
    // Extensions are compared in lower case on both sides. The result points into the codecs
    // vector, so it is good only while that vector lives unchanged.
    const std::string ext = extensionOf(path);
    for (const IvraCodecFacts& c : codecs)
        if (c.writes)
            for (const std::string& e : c.extensions)
                if (lower(e) == ext)
                    return &c;
    return nullptr;
}

// Why a texture of the format cannot be written to the path's format, with the way there; ""
// when the writer takes the format (the failure has another cause).
std::string unwrittenFormat(const std::vector<IvraCodecFacts>& codecs, const std::string& path, int format)
{
    // An empty answer also covers an extension without a writer, so the caller falls back to the
    // host's report in both cases.
    const IvraCodecFacts* c = writerOf(codecs, path);
    if (c == nullptr ||
        std::find(c->writtenFormats.begin(), c->writtenFormats.end(), format) != c->writtenFormats.end())
        return {};
    std::string text = c->name + " stores " + (c->writtenModels.empty() ? "no image" : joined(c->writtenModels)) +
                       " images, not " + formatName(format) + " textures";
    // No --format could help here, so the message points to a save without one, which keeps the
    // frame's own model.
    if (c->writtenFormats.empty())
        return text + ": no texture format reaches it (ivra save FILE " + path +
               " writes a file's frame of such a model as the file holds it)";
    // The most common of the formats it takes.
    static constexpr _EFormat kPreferred[] = {
        FormatR8G8B8A8, FormatL8, FormatR16G16B16A16, FormatR16, FormatR32F, FormatR16G16B16A16F, FormatR32G32B32A32F};
    // The list is known not to be empty at this point, so front() is valid. It stays the
    // suggestion when the writer takes none of the preferred formats, whose order decides between
    // several.
    int suggestion = c->writtenFormats.front();
    for (const _EFormat f : kPreferred)
        if (std::find(c->writtenFormats.begin(), c->writtenFormats.end(), f) != c->writtenFormats.end()) {
            suggestion = f;
            break;
        }
    // Cuts the six letters of "Format", giving what a user would type: "FormatL8" becomes "L8".
    return text + ": add --format " + formatName(suggestion).substr(6);
}

// Frame index's transparency as the file's description gives it ("none", "alpha channel", ...);
// empty when the file cannot be described or the frame holds samples rather than an image.
std::string imageTransparency(IvraImageHandler& handler, const std::string& path, int index)
{
    // Describes the frames up to and including the one asked for: index 2 needs a count of 3. The
    // index is then checked against what came back before it is used.
    IvraFileFacts facts;
    std::string error;
    if (!describeFile(handler, path, facts, error, index + 1) || index < 0 ||
        static_cast<std::size_t>(index) >= facts.frames.size() || facts.frames[std::size_t(index)].model == "plain")
        return std::string();
    return facts.frames[std::size_t(index)].transparency;
}

void warnWhenTransparencyLost(IvraImageHandler& handler, const std::vector<IvraCodecFacts>& codecs,
                              const std::string& path)
{
    // Reads back the file just saved, since only it shows what the writer chose. An empty answer
    // means unknown and gives no warning. The caller must already know that the input had
    // transparency.
    if (imageTransparency(handler, path, 0) == "none")
        std::fprintf(
            stderr, "ivra: %s: warning: the input's transparency is lost: %s stores the pixels without alpha\n",
            path.c_str(), writerOf(codecs, path) != nullptr ? writerOf(codecs, path)->name.c_str() : "the output");
}

// Whether an 8-bit RGBA or BGRA block has a pixel that is not opaque.
bool someAlphaBelowOpaque(const ImageDescription& d, const void* data)
{
    // In both formats alpha is the fourth byte of a pixel, so one test serves for red-first and
    // blue-first order. Other formats answer false without being looked at.
    if ((d.format != FormatR8G8B8A8 && d.format != FormatB8G8R8A8) || data == nullptr)
        return false;
    const auto* bytes = static_cast<const unsigned char*>(data);
    for (int y = 0; y < d.height; ++y) {
        // Rows are found through the pitch, because a row may take more bytes than its 4 * width
        // of pixels.
        const unsigned char* row = bytes + static_cast<std::size_t>(y) * static_cast<std::size_t>(d.pitch);
        for (int x = 0; x < d.width; ++x)
            if (row[4 * x + 3] != 255)
                return true;
    }
    return false;
}

int output(IvraImageHandler& handler, const std::vector<IvraCodecFacts>& codecs, const std::string& path,
           const ImageDescription& d, const void* data)
{
    // Raw output bypasses the host's writers: the block's bytes go out as they are. The printed
    // line is the only record of size, pitch and format, which a later --raw needs.
    if (extensionOf(path) == "raw") {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(static_cast<const char*>(data), static_cast<std::streamsize>(blockBytes(d)));
        // The stream is closed before it is tested, because the last buffered bytes reach the
        // system only then and a full disk may show up no earlier.
        out.close();
        if (!out)
            return fail(path, "cannot write", outputError(path) != 0 ? outputError(path) : EIO);
        std::printf("%d %d %d %s\n", d.width, d.height, d.pitch, formatName(d.format).c_str());
        return 0;
    }
    progressStart("saving " + path);
    const bool saved = handler.SaveTexture(wide(path), d, data);
    // The progress line is cleared before any warning or failure is printed.
    progressEnd(saved);
    // The writer chose its own model: say so when the file holds no alpha for what was
    // transparent (a 24-bit BMP, a JPEG).
    if (saved && someAlphaBelowOpaque(d, data))
        warnWhenTransparencyLost(handler, codecs, path);
    if (!saved) {
        // The writer's own reason first; else what stands in the way of the path; else what
        // the format stores.
        const int error = lastSaveError() != 0 ? lastSaveError() : outputError(path);
        // The format is offered as the cause only when no system error was found; otherwise a full
        // disk or a missing permission would be hidden behind advice on formats.
        const std::string why = error == 0 ? unwrittenFormat(codecs, path, d.format) : std::string();
        if (!why.empty()) {
            // The explanation replaces the host's reports, so they are dropped rather than left
            // for a later message.
            gReports.clear();
            return fail(path, why);
        }
        return fail(path, hostText("save failed", error), error);
    }
    printWarnings(path);
    return 0;
}

// Saves a frame of IN as the file holds it, with its georeference and properties; -1 when no
// writer of OUT's extension takes the frame's model (a texture save is tried next).
int saveAsHeld(IvraImageHandler& handler, const std::vector<IvraCodecFacts>& codecs, const Options& o,
               std::vector<std::string>& dropped, std::string& frameModel)
{
    const std::string& in = o.positional[0];
    const std::string& out = o.positional[1];
    std::vector<std::string> notKept;
    std::string error;
    progressStart("saving " + out);
    // One call both reads the input and writes the output, so its answer has to tell apart a bad
    // input, a model the writer does not take and a failed write. Each gets its own subject below.
    const int answer = saveFileFrame(handler, in, o.frame, out, notKept, error);
    progressEnd(answer == kFrameSaved);
    // Not a failure yet: nothing is printed. With this answer the error string carries the frame's
    // model, which unwrittenModel needs, and notKept lists what a texture save would lose.
    if (answer == kFrameModelNotWritten) {
        gReports.clear();
        dropped = notKept;
        frameModel = error;
        return -1;
    }
    if (answer == kFrameInputFailed)
        return fail(in, hostText(error), inputError(in));
    if (answer != kFrameSaved) {
        // The error the save recorded is preferred to a later probe of the path, which may find
        // nothing wrong any more.
        const int reason = lastSaveError() != 0 ? lastSaveError() : outputError(out);
        return fail(out, hostText(error.empty() ? "save failed" : error, reason), reason);
    }
    printWarnings(out);
    // The input's description decides here, not its pixels, since the frame was never loaded as a
    // block. The output is opened once more only when the input had transparency.
    const std::string transparency = imageTransparency(handler, in, o.frame);
    if (!transparency.empty() && transparency != "none")
        warnWhenTransparencyLost(handler, codecs, out);
    // The save itself succeeded, so parts the format cannot hold give a warning and the status
    // stays 0.
    if (!notKept.empty())
        std::fprintf(stderr, "ivra: %s: warning: %s cannot carry the input's %s\n", out.c_str(),
                     writerOf(codecs, out) != nullptr ? writerOf(codecs, out)->name.c_str() : "the output",
                     joined(notKept, " and ").c_str());
    return 0;
}

// Why a frame of the model cannot be written to the path's format, and which formats take it.
std::string unwrittenModel(const std::vector<IvraCodecFacts>& codecs, const std::string& path, const std::string& model)
{
    // Copes with an extension that has no writer by speaking of "the writer" in general.
    const IvraCodecFacts* c = writerOf(codecs, path);
    std::string text = (c != nullptr ? c->name : "the writer") + " stores " +
                       (c == nullptr || c->writtenModels.empty() ? "no such" : joined(c->writtenModels)) +
                       " images, not the frame's " + model;
    // Searches all codecs, not only the one chosen, and names each that takes the model by its
    // first extension. A codec without extensions is left out, as no path could select it.
    std::vector<std::string> takers;
    for (const IvraCodecFacts& w : codecs)
        if (std::find(w.writtenModels.begin(), w.writtenModels.end(), model) != w.writtenModels.end() &&
            !w.extensions.empty())
            takers.push_back("." + lower(w.extensions.front()) + " (" + w.name + ")");
    return text + (takers.empty() ? "; no format here writes them" : "; written as they are to " + joined(takers));
}

// ---- codec tables

std::string codecTable(const std::vector<IvraCodecFacts>& codecs)
{
    // Generated from the registered codecs on each call, so the help follows the codecs and not a
    // list kept by hand.
    std::string text = "Formats (read; w: also written), from the codec tables:\n";
    for (const IvraCodecFacts& c : codecs) {
        std::string ext;
        for (const std::string& e : c.extensions)
            ext += (ext.empty() ? "" : " ") + ("." + e);
        char line[512];
        std::snprintf(line, sizeof line, "  %-1s %-20s %-16s %s\n", c.writes ? "w" : "", c.name.c_str(), ext.c_str(),
                      c.description.c_str());
        text += line;
    }
    text += "  .raw is written by the tool itself (see load)\n";
    text += "What each writer stores (a model not listed is refused, with the reason):\n";
    for (const IvraCodecFacts& c : codecs) {
        if (!c.writes)
            continue;
        std::string formats;
        // Joins the names without their "Format" prefix, in the form --format accepts.
        for (const int f : c.writtenFormats)
            formats += (formats.empty() ? "" : " ") + formatName(f).substr(6);
        text += "  " + c.name + ": " + (c.writtenModels.empty() ? std::string("none") : joined(c.writtenModels)) +
                (formats.empty() ? std::string("; no texture format") : "; textures " + formats) + "\n";
    }
    return text;
}

// "" when a codec writes the output's extension (or it is .raw), else the complaint.
std::string outputComplaint(const std::vector<IvraCodecFacts>& codecs, const std::string& path)
{
    // The raw extension is let through first, because no codec has to know it: output() writes it
    // itself.
    const std::string ext = extensionOf(path);
    if (ext == "raw")
        return {};
    // The list for the complaint is gathered during the search, so one pass does both and the list
    // is simply thrown away on a match.
    std::string written;
    for (const IvraCodecFacts& c : codecs) {
        if (!c.writes)
            continue;
        for (const std::string& e : c.extensions) {
            if (lower(e) == ext)
                return {};
            written += (written.empty() ? "." : ", .") + lower(e);
        }
    }
    written += ", .raw";
    if (ext.empty())
        return "has no extension, so no codec can be chosen to write it (written: " + written + ")";
    return "no codec writes ." + ext + " files (written: " + written + ")";
}

// ---- info

// A number for reading: plain decimals where they stay short, exact (it reads back the same).
std::string textNumber(double v)
{
    // Infinities and NaN get words here because this text is for people; the JSON output uses null
    // instead.
    if (!std::isfinite(v))
        return std::isnan(v) ? "nan" : v > 0 ? "inf" : "-inf";
    char text[400];
    const double a = std::fabs(v);
    // Without a precision to_chars writes the shortest digits that read back the same. 0.5 gives
    // "0.5", while 0.00001 lies below the limit and gives "1e-05" instead of a row of zeros. Zero
    // is named separately because it would fail the lower bound.
    const auto format = a == 0.0 || (a >= 1e-4 && a < 1e15) ? std::chars_format::fixed : std::chars_format::general;
    const auto r = std::to_chars(text, text + sizeof text, v, format);
    return std::string(text, r.ptr);
}

// PROJ is opened when info first names a coordinate system: linked, it and the network and
// database libraries it brings would be loaded (and relocated) by every start of the tool.
struct ProjLibrary {
    // Each pointer takes its type from the declaration in proj.h, so it follows the header without
    // linking the library.
    decltype(&proj_context_create) contextCreate = nullptr;
    decltype(&proj_context_destroy) contextDestroy = nullptr;
    decltype(&proj_log_level) logLevel = nullptr;
    decltype(&proj_create_from_database) createFromDatabase = nullptr;
    decltype(&proj_get_name) getName = nullptr;
    decltype(&proj_as_wkt) asWkt = nullptr;
    decltype(&proj_destroy) destroy = nullptr;

    // Hands each pointer to the loader together with its symbol name. A new function needs a
    // member above and a line here; without the line its pointer stays null.
    template <class Bind> void bind(Bind&& bind)
    {
        bind(contextCreate, "proj_context_create");
        bind(contextDestroy, "proj_context_destroy");
        bind(logLevel, "proj_log_level");
        bind(createFromDatabase, "proj_create_from_database");
        bind(getName, "proj_get_name");
        bind(asWkt, "proj_as_wkt");
        bind(destroy, "proj_destroy");
    }
};

// What PROJ knows of an EPSG code: its name and its WKT on one line; false when it knows none.
bool projCrs(int code, std::string& name, std::string& wkt)
{
    // Files without a code stop here, so PROJ is not opened for them.
    if (code <= 0)
        return false;
    // Static, so the library is opened at the first real code and shared by all later frames.
    static Ivra::LibraryOnDemand<ProjLibrary> library(IVRA_PROJ_SONAME);
    const ProjLibrary* proj = library.get();
    // A library that cannot be opened is reported as an error, not as an unknown code. main()
    // catches the exception and ends with status 1.
    if (proj == nullptr)
        throw std::runtime_error(std::string("PROJ (") + library.soname() + ") cannot be opened: " + library.failure());
    PJ_CONTEXT* context = proj->contextCreate();
    if (context == nullptr)
        return false;
    // Without this PROJ writes its own messages to standard error, for instance for a code it does
    // not know.
    proj->logLevel(context, PJ_LOG_NONE);
    bool found = false;
    if (PJ* crs =
            proj->createFromDatabase(context, "EPSG", std::to_string(code).c_str(), PJ_CATEGORY_CRS, 0, nullptr)) {
        // The text belongs to the PROJ object, so it is copied into a string before that object is
        // destroyed. The WKT below is copied for the same reason.
        if (const char* n = proj->getName(crs))
            name = n;
        // PROJ breaks WKT over several lines by default. One line is needed to keep info at one
        // "key: value" per line.
        const char* const options[] = {"MULTILINE=NO", nullptr};
        if (const char* text = proj->asWkt(context, crs, PJ_WKT2_2019, options))
            wkt = text;
        found = true;
        proj->destroy(crs);
    }
    // The context goes last, after the object made in it.
    proj->contextDestroy(context);
    return found;
}

// The georeference as info shows it.
struct Georeference {
    std::string origin; // what the origin is
    std::string upperLeft; // what the upper-left point is
    // Stays false for a rotated raster, whose upper-left point is then not calculated. The text
    // output leaves the line out and JSON gives null.
    bool hasUpperLeft = false;
    double upperLeftX = 0.0, upperLeftY = 0.0;
    std::string system; // the coordinate system's name, "" for none
    std::string wkt;
};

Georeference georeferenceOf(const IvraFrameFacts& f)
{
    Georeference g;
    // The correlation places raster position (0, height) at the origin; a point raster's
    // positions are pixel centres, an area raster's pixel corners.
    const bool point = f.rasterType == "point";
    g.origin = point ? "raster position 0, height: pixels are points" : "the lower-left corner of the lower-left pixel";
    g.upperLeft = point ? "the centre of the upper-left pixel" : "the upper-left corner";
    // Without rotation the left edge runs straight up, so x is the origin's and only y moves. An
    // origin y of 1000, 200 rows and a pixel size of 0.5 give 1000 + 200 * 0.5 = 1100.
    if (f.rotation == 0.0) {
        // Orientations 4 to 7 exchange the sides of the image delivered.
        const int height = f.orientation >= 4 && f.orientation <= 7 ? f.width : f.height;
        g.hasUpperLeft = true;
        g.upperLeftX = f.originX;
        g.upperLeftY = f.originY + height * f.pixelSizeY;
    }
    std::string projName;
    // The result is not needed: for a code PROJ does not know, both strings stay empty and the
    // system is shown as none, unless the file names it.
    projCrs(f.coordinateSystemCode, projName, g.wkt);
    // The file's own name for the system goes before PROJ's. The WKT comes from PROJ either way.
    g.system = !f.coordinateSystem.empty() ? f.coordinateSystem : projName;
    return g;
}

// Property names made unique for a JSON object: a repeated name gets " (2)", " (3)", ...
std::vector<std::string> uniqueNames(const std::vector<std::pair<std::string, std::string>>& properties)
{
    // Keeps the order and count of the properties, so names[i] belongs to properties[i];
    // printInfoJson depends on that.
    std::vector<std::string> names;
    for (const auto& [name, value] : properties) {
        std::string unique = name;
        // Tries numbers until one is free among the names already given, which may include a
        // literal one: "A", "A (2)", "A" become "A", "A (2)", "A (3)".
        for (int n = 2; std::find(names.begin(), names.end(), unique) != names.end(); ++n)
            unique = name + " (" + std::to_string(n) + ")";
        names.push_back(unique);
    }
    return names;
}

// The limit the command line set; 0 for the automatic one.
long long gConfiguredLimitKiB = 0;

// How many frames the text output lists, so that a file with many pages stays readable. JSON
// passes -1 instead and lists every frame.
constexpr int kFramesListed = 4;

void printInfo(IvraImageHandler& handler, const std::string& path, const ImageDesc& desc, const IvraFileFacts& facts)
{
    const KString file = wide(path);
    // The handler's separate queries are asked in addition to the description. Both sets of
    // answers are printed, so a difference between them can be seen.
    const Pelk::Objects::_int3 size = handler.GetImageSize(file);
    std::printf("file: %s\n", path.c_str());
    std::printf("width: %d\nheight: %d\ndepth: %d\nformat: %s\ntexture type: %s\nframes: %d\n", desc.width, desc.height,
                desc.depth, formatName(desc.format).c_str(), typeName(desc.textureType), desc.frameCount);
    std::printf("GetNumberOfFrames: %d\nGetImageSize: %d %d %d\nGetActualFormat: %s\nGetTextureType: %s\n",
                handler.GetNumberOfFrames(file), size.x, size.y, size.z,
                formatName(handler.GetActualFormat(file)).c_str(), typeName(handler.GetTextureType(file)));
    std::printf("codec: %s\ncodec description: %s\n", facts.codecName.c_str(), facts.codecDescription.c_str());
    for (const IvraFrameFacts& f : facts.frames) {
        std::printf("frame %d:\n", f.index);
        std::printf("  size: %dx%d\n  orientation: %d\n", f.width, f.height, f.orientation);
        std::printf("  model: %s\n  channels: %d\n  bits per sample: %s\n  bits per pixel: %d\n", f.model.c_str(),
                    f.channels, f.bitsPerSample.c_str(), f.bitsPerPixel);
        std::printf("  palette entries: %d\n  transparency: %s\n", f.paletteEntries, f.transparency.c_str());
        // Resolution, no-data value and georeference are left out when the file has none. JSON
        // keeps the keys and writes null.
        if (f.hasResolution)
            std::printf("  resolution: %s x %s %s\n", textNumber(f.resolutionX).c_str(),
                        textNumber(f.resolutionY).c_str(), f.resolutionUnit.c_str());
        if (f.hasNoData)
            std::printf("  no-data value: %s\n", f.noDataText.c_str());
        if (f.hasGeoreference) {
            const Georeference g = georeferenceOf(f);
            std::printf("  origin: %s %s (%s)\n", textNumber(f.originX).c_str(), textNumber(f.originY).c_str(),
                        g.origin.c_str());
            if (g.hasUpperLeft)
                std::printf("  upper-left: %s %s (%s)\n", textNumber(g.upperLeftX).c_str(),
                            textNumber(g.upperLeftY).c_str(), g.upperLeft.c_str());
            std::printf("  pixel size: %s %s\n  rotation: %s\n  units: %s\n", textNumber(f.pixelSizeX).c_str(),
                        textNumber(f.pixelSizeY).c_str(), textNumber(f.rotation).c_str(), f.units.c_str());
            if (!f.rasterType.empty())
                std::printf("  raster type: pixel is %s\n", f.rasterType.c_str());
            std::printf("  coordinate system: %s\n", g.system.empty() ? "none" : g.system.c_str());
            // 0 stands for no code.
            if (f.coordinateSystemCode != 0)
                std::printf("  EPSG: %d\n", f.coordinateSystemCode);
            if (!g.wkt.empty())
                std::printf("  coordinate system WKT: %s\n", g.wkt.c_str());
            std::printf("  bands: %d\n", f.channels);
        }
        if (!f.properties.empty()) {
            std::printf("  properties:\n");
            for (const auto& [name, value] : f.properties)
                std::printf("    %s: %s\n", name.c_str(), value.c_str());
        }
    }
    // facts.frameCount is the file's whole count, while facts.frames holds only those described.
    // With 10 frames and 4 listed, 6 more are announced.
    const int more = facts.frameCount - static_cast<int>(facts.frames.size());
    if (more > 0)
        std::printf("... %d more frame%s (ivra info --json lists them all)\n", more, more == 1 ? "" : "s");
    // The command line decides which line is printed, but the number is the session's own answer,
    // so it shows the limit in force.
    if (gConfiguredLimitKiB > 0)
        std::printf("memory limit: %d KiB\n", sessionMemoryLimit(handler));
    else
        std::printf("memory limit: automatic\n");
}

void printInfoJson(IvraImageHandler& handler, const std::string& path, const ImageDesc& desc,
                   const IvraFileFacts& facts)
{
    const KString file = wide(path);
    const Pelk::Objects::_int3 size = handler.GetImageSize(file);
    // The object is gathered in one string and written at the end, so an exception on the way,
    // such as PROJ failing to open, leaves no half object on standard output.
    std::string j = "{";
    // Used with the comma operator: the key is appended first, then the value. Each value brings
    // its own trailing comma, except the last one of an object, so a new key must not go behind
    // that one without moving the comma.
    auto key = [&](const char* k) { j += jsonString(k) + ":"; };
    key("file"), j += jsonString(path) + ",";
    key("width"), j += std::to_string(desc.width) + ",";
    key("height"), j += std::to_string(desc.height) + ",";
    key("depth"), j += std::to_string(desc.depth) + ",";
    key("format"), j += jsonString(formatName(desc.format)) + ",";
    key("textureType"), j += jsonString(typeName(desc.textureType)) + ",";
    key("frameCount"), j += std::to_string(desc.frameCount) + ",";
    key("numberOfFrames"), j += std::to_string(handler.GetNumberOfFrames(file)) + ",";
    key("imageSize"),
        j += "[" + std::to_string(size.x) + "," + std::to_string(size.y) + "," + std::to_string(size.z) + "],";
    key("actualFormat"), j += jsonString(formatName(handler.GetActualFormat(file))) + ",";
    key("codec"), j += jsonString(facts.codecName) + ",";
    key("codecDescription"), j += jsonString(facts.codecDescription) + ",";
    key("frames"), j += "[";
    for (std::size_t i = 0; i < facts.frames.size(); ++i) {
        const IvraFrameFacts& f = facts.frames[i];
        j += i == 0 ? "{" : ",{";
        key("index"), j += std::to_string(f.index) + ",";
        key("width"), j += std::to_string(f.width) + ",";
        key("height"), j += std::to_string(f.height) + ",";
        key("orientation"), j += std::to_string(f.orientation) + ",";
        key("model"), j += jsonString(f.model) + ",";
        key("channels"), j += std::to_string(f.channels) + ",";
        key("bitsPerSample"), j += jsonString(f.bitsPerSample) + ",";
        key("bitsPerPixel"), j += std::to_string(f.bitsPerPixel) + ",";
        key("paletteEntries"), j += std::to_string(f.paletteEntries) + ",";
        key("transparency"), j += jsonString(f.transparency) + ",";
        // A missing value is written as null instead of leaving the key out, so each frame has the
        // same keys. jsonNumber also turns a NaN no-data value into null.
        key("noData"), j += (f.hasNoData ? jsonNumber(f.noData) : std::string("null")) + ",";
        key("resolution");
        if (f.hasResolution)
            j += "{\"x\":" + jsonNumber(f.resolutionX) + ",\"y\":" + jsonNumber(f.resolutionY) +
                 ",\"unit\":" + jsonString(f.resolutionUnit) + "},";
        else
            j += "null,";
        key("georeference");
        if (f.hasGeoreference) {
            const Georeference g = georeferenceOf(f);
            j += "{\"origin\":[" + jsonNumber(f.originX) + "," + jsonNumber(f.originY) +
                 "],\"originIs\":" + jsonString(g.origin) + ",\"upperLeftIs\":" + jsonString(g.upperLeft) +
                 ",\"upperLeft\":" +
                 (g.hasUpperLeft ? "[" + jsonNumber(g.upperLeftX) + "," + jsonNumber(g.upperLeftY) + "]"
                                 : std::string("null")) +
                 ",\"pixelSize\":[" + jsonNumber(f.pixelSizeX) + "," + jsonNumber(f.pixelSizeY) +
                 "],\"rotation\":" + jsonNumber(f.rotation) + ",\"units\":" + jsonString(f.units) +
                 ",\"rasterType\":" + (f.rasterType.empty() ? std::string("null") : jsonString(f.rasterType)) +
                 ",\"coordinateSystem\":" + (g.system.empty() ? std::string("null") : jsonString(g.system)) +
                 ",\"epsg\":" + (f.coordinateSystemCode != 0 ? std::to_string(f.coordinateSystemCode) : "null") +
                 ",\"wkt\":" + (g.wkt.empty() ? std::string("null") : jsonString(g.wkt)) +
                 ",\"bands\":" + std::to_string(f.channels) + "},";
        } else {
            j += "null,";
        }
        key("properties"), j += "{";
        // Readers of JSON commonly keep just one of several equal keys, so repeated property names
        // are numbered first. The text output prints them as they are.
        const std::vector<std::string> names = uniqueNames(f.properties);
        for (std::size_t p = 0; p < f.properties.size(); ++p)
            j += (p == 0 ? "" : ",") + jsonString(names[p]) + ":" + jsonString(f.properties[p].second);
        j += "}}";
    }
    j += "],";
    // null stands for the automatic limit.
    key("memoryLimitKiB"), j += gConfiguredLimitKiB > 0 ? std::to_string(sessionMemoryLimit(handler)) : "null";
    j += "}\n";
    std::fputs(j.c_str(), stdout);
}

int info(IvraImageHandler& handler, const Options& o)
{
    const std::string& path = o.positional[0];
    // The description must be released on each way out, including the failure of describeFile
    // below.
    ImageDesc* desc = handler.GetImageDesc(wide(path));
    if (desc == nullptr)
        return fail(path, hostText("cannot describe the file"), inputError(path));
    IvraFileFacts facts;
    std::string error;
    // -1 asks for all the frames, which only JSON shows.
    if (!describeFile(handler, path, facts, error, o.json ? -1 : kFramesListed)) {
        desc->Delete();
        return fail(path, hostText(error), inputError(path));
    }
    o.json ? printInfoJson(handler, path, *desc, facts) : printInfo(handler, path, *desc, facts);
    desc->Delete();
    printWarnings(path);
    return 0;
}

// ---- the commands

std::string versionText()
{
    // The version macro is joined to its neighbours at compile time, so it has to be defined as a
    // string literal.
    std::string text = "ivra " IVRA_MODULE_VERSION "\nmodule PelkIvraIntegration-2_5 " IVRA_MODULE_VERSION "\n";
    text += "libraries (built with; running):\n";
    for (const ivra_tool::LibraryVersion& v : ivra_tool::linkedLibraryVersions())
        text += "  " + v.name + ": " + v.builtWith + "; " + v.running + "\n";
    return text;
}

// The same three formats are spelled out in averageRule and in the usage text; change all of them
// together.
bool averagedFormat(_EFormat f) { return f == FormatL8 || f == FormatR8G8B8A8 || f == FormatB8G8R8A8; }

// Appended directly to a format or texture type name, hence the space at its start.
const char* const averageRule =
    " pixels: only 2-D L8, R8G8B8A8 and B8G8R8A8 pixels are averaged (try --format R8G8B8A8)";

bool arity(const Options& o, std::size_t count) { return o.positional.size() == count; }

int run(int argc, char** argv)
{
    Options o;
    // The whole line is checked before any session is made, so a mistyped option costs no start-up
    // and touches no file.
    const std::string complaint = parse(argc, argv, o);
    if (!complaint.empty())
        return fail("usage", complaint);
    // --help wins when both are given. This branch needs no command and ignores one that is there.
    if (o.version && !o.help) {
        Sys::SetReportHook(capture, nullptr);
        IvraImageHandler handler(true);
        std::fputs(versionText().c_str(), stdout);
        return 0;
    }

    struct Command {
        const char* name;
        std::size_t arguments;
        const char* shape;
    };
    // arguments counts the file names after the command, and shape completes the complaint when
    // the count is wrong. A command added here also needs its own branch below, or it would run as
    // average, the last one.
    static const Command kCommands[] = {
        {"info", 1, "info [--json] FILE"}, {"load", 2, "load FILE OUT"}, {"resize", 2, "resize IN OUT --size WxH"},
        {"average", 1, "average FILE"},    {"save", 2, "save IN OUT"},
    };
    // Null for a missing or unknown command. The complaint waits until after the help, which needs
    // no command.
    const Command* command = nullptr;
    for (const Command& c : kCommands)
        if (o.command == c.name)
            command = &c;

    // The hook comes before the handler, so that reports made while the session is being set up
    // are caught too.
    Sys::SetReportHook(capture, nullptr);
    IvraImageHandler handler(true);
    if (handler.session() == nullptr)
        return fail("session", hostText("the imaging session could not be made"));
    Sys::SetImageHandler(&handler);
    // Declared after the handler and so destroyed before it: on every return the global pointer is
    // cleared while the handler still exists.
    struct Unset {
        ~Unset() { Sys::SetImageHandler(nullptr); }
    } unset;
    // Kept for the rest of the run, because writerOf hands out pointers into it.
    const std::vector<IvraCodecFacts> codecs = registeredCodecs(handler);

    // The same text serves two cases: asked for, it goes to standard output with status 0; printed
    // because no arguments were given, it goes to standard error with status 1.
    if (o.help || argc < 2) {
        std::string text = std::string(kUsage) + codecTable(codecs);
        std::fputs(text.c_str(), o.help ? stdout : stderr);
        return o.help ? 0 : 1;
    }
    // From here on command is not null, and the code below dereferences it freely.
    if (command == nullptr)
        return fail("usage", o.command.empty() ? std::string("no command given (see ivra --help)")
                                               : "unknown command '" + o.command + "' (see ivra --help)");
    if (!arity(o, command->arguments))
        return fail(o.command, "needs " + std::to_string(command->arguments) +
                                   (command->arguments == 1 ? " file" : " files") + ": ivra " + command->shape);
    if (o.command == "resize" && !o.haveSize)
        return fail("resize", "needs --size WxH");
    // Each command with two files writes to the second. An extension nobody writes is refused now,
    // before time is spent on loading.
    if (command->arguments == 2) {
        const std::string why = outputComplaint(codecs, o.positional[1]);
        if (!why.empty())
            return fail(o.positional[1], why);
    }
    // 0 is passed on as well, to ask for the automatic limit. parse() has bounded the value, so
    // the product fits an int.
    if (o.memoryLimitMib >= 0)
        setSessionMemoryLimit(handler, static_cast<int>(o.memoryLimitMib * 1024));
    gConfiguredLimitKiB = o.memoryLimitMib > 0 ? o.memoryLimitMib * 1024 : 0;

    // Progress goes to a terminal only; IVRA_PROGRESS_DELAY_MS shortens the wait (tests).
    std::unique_ptr<TerminalProgress> progress;
    if (!o.quiet && ::isatty(STDERR_FILENO) == 1) {
        long long delay = 1000;
        if (const char* env = std::getenv("IVRA_PROGRESS_DELAY_MS"))
            parseInt(env, 0, 3600000, delay);
        // The session and gProgress get plain pointers; this unique_ptr remains the owner and has
        // to outlive both uses.
        progress = std::make_unique<TerminalProgress>(std::chrono::milliseconds(delay));
        setSessionProgressMonitor(handler, progress.get());
        gProgress = progress.get();
    }
    // Declared after progress, so it is destroyed first: the session lets go of the monitor before
    // the monitor is deleted. It also runs when a command throws.
    struct ProgressOff {
        IvraImageHandler& handler;
        ~ProgressOff()
        {
            if (gProgress != nullptr)
                setSessionProgressMonitor(handler, nullptr);
            gProgress = nullptr;
        }
    } progressOff{handler};

    if (o.command == "info")
        return info(handler, o);
    std::vector<std::string> dropped;
    // A plain save first tries to keep the frame as the file holds it. Naming a format asks for a
    // conversion, and a raw block has no file model to keep, so both go straight to the texture
    // way.
    if (o.command == "save" && !o.raw && !o.haveFormat) {
        std::string frameModel;
        const int status = saveAsHeld(handler, codecs, o, dropped, frameModel);
        // 0 and 1 are final, with any message already printed. Only -1, for a model the writer
        // does not take, goes on.
        if (status >= 0)
            return status;
        // No texture holds the frame's model either: say where such frames go.
        ImageDesc* desc = handler.GetImageDesc(wide(o.positional[0]));
        // Asks whether the file has a host format at all. If not, a texture load would end in a
        // less helpful refusal, so the failure below names the formats that do take the model.
        const bool texture = desc != nullptr && desc->format != FormatNone;
        if (desc != nullptr)
            desc->Delete();
        // Whatever the description reported concerns this question only and must not show up as a
        // warning of the texture save.
        gReports.clear();
        if (!texture)
            return fail(o.positional[1], unwrittenModel(codecs, o.positional[1], frameModel));
    }
    if (o.command == "load" || o.command == "save") {
        Block block;
        // Only load honours --size; save takes the input at its own size.
        if (int status = input(handler, o.positional[0], o, o.command == "load", block))
            return status;
        // data() points into the block, which therefore has to live until the output is written.
        const int status = output(handler, codecs, o.positional[1], block.description, block.data());
        // dropped was filled by saveAsHeld when it gave up. The warning waits for success, since a
        // failed save has lost nothing.
        if (status == 0 && !dropped.empty())
            std::fprintf(stderr, "ivra: %s: warning: the input's %s is lost: saved from a %s texture\n",
                         o.positional[1].c_str(), joined(dropped, " and ").c_str(),
                         formatName(block.description.format).c_str());
        return status;
    }
    if (o.command == "resize") {
        Block block;
        // useSize is false because --size is the target of the resize. The input is loaded at its
        // full size.
        if (int status = input(handler, o.positional[0], o, false, block))
            return status;
        const ImageDescription& d = block.description;
        // A host block is counted in a 32-bit int.
        const std::int64_t need = std::int64_t(AFormatConvertor::BytesPerPixel(d.format)) * o.width * o.height;
        // A copy keeps the source's size, so the size asked for does not matter to it.
        if (o.method != ResizeCopy && need > 0x7fffffff)
            return fail(o.positional[0], "resize failed: " + std::to_string(o.width) + "x" + std::to_string(o.height) +
                                             " " + formatName(d.format) + " pixels take " + std::to_string(need) +
                                             " bytes, more than a texture block holds (2 GiB - 1)");
        int pitch = 0;
        // The host allocates the result and sets pitch, which the description below needs. The
        // wrapper is this function's to release.
        Pelk::Objects::IMemoryWrapper<void>* resized =
            handler.Resize(o.method, block.data(), static_cast<int>(blockBytes(d)), d.pitch,
                           Pelk::Objects::_int3{d.width, d.height, 1}, d.format, d.textureType,
                           Pelk::Objects::_int3{o.width, o.height, 1}, pitch, o.filter);
        if (resized == nullptr)
            return fail(o.positional[0], hostText("resize failed: " + formatName(d.format) + " " +
                                                  typeName(d.textureType) + " pixels cannot be resized"));
        printWarnings(o.positional[0]);
        // Starts from the source's description to keep its format, then replaces whatever depends
        // on the size.
        ImageDescription out = d;
        out.width = o.method == ResizeCopy ? d.width : o.width;
        out.height = o.method == ResizeCopy ? d.height : o.height;
        out.pitch = pitch;
        out.size = pitch * out.height;
        out.textureType = out.height == 1 ? TextureType1D : TextureType2D;
        // The status is kept so that the wrapper is released after its data has been written and
        // before returning, whether or not the write worked.
        const int status = output(handler, codecs, o.positional[1], out, resized->Data());
        resized->Delete();
        return status;
    }
    // average
    Block block;
    const std::string& path = o.positional[0];
    // A format named on the command line can be judged without reading the file.
    if (o.haveFormat && !averagedFormat(o.format))
        return fail(path, "cannot average " + formatName(o.format) + averageRule);
    if (int status = input(handler, path, o, false, block))
        return status;
    const ImageDescription& d = block.description;
    // The second test is needed because the format may have come from the file, and the texture
    // type is known only after loading. A raw block one row high is 1-D and is refused here.
    if (!averagedFormat(d.format) || d.textureType != TextureType2D)
        return fail(path, "cannot average " + formatName(d.format) + " " + typeName(d.textureType) + averageRule);
    const Pelk::vec4 c = handler.GetAverageColor(d, block.data());
    // The colour carries no sign of failure, so any report counts as one. That works because
    // input() has already printed and cleared the reports of the load.
    if (!gReports.empty())
        return fail(path, hostText("average failed"));
    std::printf("%.6f %.6f %.6f %.6f\n", c.x, c.y, c.z, c.w);
    return 0;
}

} // namespace

// Exceptions are caught here so that they too end in one line and status 1. Catching them also
// unwinds run(), whose guards then detach the progress display and the handler in the right order.
int main(int argc, char** argv)
{
    // A write past the file-size limit then fails with EFBIG, and the save cleans up after
    // itself, instead of the signal ending the process.
    std::signal(SIGXFSZ, SIG_IGN);
    try {
        return run(argc, argv);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "ivra: %s\n", e.what());
        return 1;
    }
}
