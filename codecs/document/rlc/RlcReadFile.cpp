/*
 * Presents an RLC file or stream as a list of frames and decodes their rows. The constructors
 * build a table through fillTable: the own image first, then further image entries and the
 * references that resolve to a file. makeFrame turns a table row into a frame, which reads its
 * size from the image it shows but its properties from the trailer of the file that was opened.
 * Rows come from a run decoder that the row iterator restarts for each pass.
 */
#include "codecs/document/rlc/RlcReadFile.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>

#include "codecs/framework/contracts/CodecAnswers.h"
#include "codecs/framework/contracts/CodecWarnings.h"
#include "codecs/framework/contracts/ImageFormatCodec.h"
#include "codecs/framework/correlation/CorrelationPropertySetIterator.h"
#include "codecs/framework/correlation/FormatCodecExternalCorrelation.h"
#include "codecs/framework/kit/CodecBase.h"
#include "codecs/framework/kit/CodecErrors.h"
#include "codecs/framework/streams/DataStreamInterface.h"
#include "codecs/framework/streams/FormatStreamIo.h"
#include "core/platform/FileSystem.h"

namespace {

// Decides whether a name can be used as it is or must be converted from Latin-1. It checks lead
// bytes and continuation bytes, and an empty string passes.
bool isUtf8(const std::string& s)
{
    std::size_t i = 0;
    while (i < s.size()) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        // The count of continuation bytes follows from the lead byte, with 4 standing for an
        // invalid lead. A Latin-1 name starting 0xE9 followed by a dot fails: 0xE9 announces two
        // continuation bytes and the dot is not one.
        std::size_t extra = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : 4;
        if (extra == 4 || (c >= 0x80 && c < 0xC2) || i + extra >= s.size() + (extra == 0 ? 1 : 0))
            return false;
        for (std::size_t k = 1; k <= extra; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80)
                return false;
        i += extra + 1;
    }
    return true;
}

std::string latin1ToUtf8(const std::string& s)
{
    std::string out;
    for (char ch : s) {
        const unsigned char c = static_cast<unsigned char>(ch);
        if (c < 0x80) {
            out += ch;
        } else {
            // Bytes from 0x80 up become two: 0xE9 turns into 0xC3 0xA9.
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

std::string withCase(std::string s, int (*change)(int))
{
    // Only ASCII letters change, since altering bytes of a multi-byte sequence would break the
    // UTF-8. The cast keeps the argument of tolower and toupper in the range they accept.
    for (char& c : s)
        if (static_cast<unsigned char>(c) < 0x80)
            c = char(change(static_cast<unsigned char>(c)));
    return s;
}

bool sameFile(const std::filesystem::path& a, const std::filesystem::path& b)
{
    // Compares the files themselves, so two spellings of one path count as the same. An error
    // counts as different.
    std::error_code ec;
    return std::filesystem::equivalent(a, b, ec) && !ec;
}

} // namespace

std::optional<std::string> findReferencedFile(const std::string& folder, const std::string& name)
{
    // References may carry a path from another system, so both slashes and the drive colon end the
    // folder part: C:\scans\A.RLC leaves A.RLC. The search therefore stays in the given folder.
    const std::size_t cut = name.find_last_of("\\/:");
    std::string last = cut == std::string::npos ? name : name.substr(cut + 1);
    if (last.empty() || last == "." || last == ".." || last.find('\0') != std::string::npos)
        return std::nullopt;
    if (!isUtf8(last))
        last = latin1ToUtf8(last);
    const std::filesystem::path base = folder.empty() ? std::filesystem::path(".") : std::filesystem::path(folder);
    // On a case-sensitive file system the stored name may differ in case from the file, so it is
    // tried as written, then in lower case, then in upper case. Mixed case on disk is found only
    // by an exact match.
    for (const std::string& candidate : {last, withCase(last, ::tolower), withCase(last, ::toupper)}) {
        const std::filesystem::path p = base / candidate;
        if (Ivra::FileSystem::isRegularFile(p.string()))
            return p.string();
    }
    return std::nullopt;
}

RlcReadFile::RlcReadFile(Ivra::ImageFormatCodec* codec, const Ivra::FileSpecifier& file,
                         std::unique_ptr<CorrelationPropertySetIterator> sideFiles, CorrelationSearchContext* context)
    : ReadFileBase(codec, file, std::move(sideFiles), 0), mContext(context)
{
    // The early returns leave the table empty, so frameSource then gives null for any index.
    if (!Ivra::CodecBase::isProbeablePath(file))
        return;
    FormatStreamIo stream(file);
    if (stream.mode() != 1)
        return;
    Ivra::StreamByteSource source(stream);
    fillTable(source, true);
}

RlcReadFile::RlcReadFile(Ivra::ImageFormatCodec* codec, Ivra::SeekableDataStreamInterface* stream)
    : ReadFileBase(codec, stream, 0)
{
    if (!stream || !stream->open(1))
        return;
    // The source can be local because the table keeps only file specifiers and entry indexes.
    // References are not resolved here, so all rows describe the stream itself.
    Ivra::StreamByteSource source(*stream);
    fillTable(source, false);
}

RlcReadFile::~RlcReadFile() = default;

void RlcReadFile::fillTable(Ivra::ByteSource& own, bool resolveReferences)
{
    const std::optional<RasterTrailer> trailer = RasterTrailer::find(own, RasterFormatCode::kRlc);
    // The own image is always frame 0, even without a trailer or when a reference precedes its
    // entry. Its entry stays -1 until the first image entry fills it in. Entries of image, edits,
    // reference, image give three frames with entry indexes 0, 2 and 3, provided the reference
    // resolves.
    mTable.push_back({fileSpecifier(), -1, true});
    if (trailer) {
        bool ownEntryTaken = false;
        for (std::size_t i = 0; i < trailer->entries.size() && mTable.size() < std::size_t(kMaxFrames); ++i) {
            const RasterTrailerEntry& e = trailer->entries[i];
            if (e.type == RasterEntryType::kImage) {
                if (!ownEntryTaken)
                    mTable[0].entry = std::int32_t(i);
                else
                    mTable.push_back({fileSpecifier(), std::int32_t(i), true});
                ownEntryTaken = true;
            } else if (e.type == RasterEntryType::kReference && resolveReferences) {
                const auto record = RasterReferenceRecord::read(own, e.offset);
                // An unreadable or unresolved reference adds no row, so frame numbers do not match
                // trailer positions. That is why the entry index is stored with the row.
                if (!record)
                    continue;
                if (const auto file = resolveReference(record->fileName))
                    mTable.push_back({*file, std::int32_t(i), false});
            }
        }
    }
    setFrameCount(std::int32_t(mTable.size()));
}

std::optional<Ivra::FileSpecifier> RlcReadFile::resolveReference(const std::string& name)
{
    const std::filesystem::path own(fileSpecifier().path().toUtf8());
    // The folder of the own file is tried first, and a file there must identify as readable. If it
    // does not, the search context is asked next.
    if (const auto path = findReferencedFile(own.parent_path().string(), name)) {
        // A file that names itself would only show its own image again.
        if (!sameFile(*path, own)) {
            const Ivra::FileSpecifier spec = Ivra::FileSpecifier::fromPath(*path);
            if (formatCodec()->identify(spec, nullptr) == Ivra::IdentifyAnswer::kReadable)
                return spec;
        }
    }
    if (!mContext)
        return std::nullopt;
    // The context gets the whole recorded name, folders included, unlike the folder search, which
    // uses the last part only.
    const Ivra::FileSpecifier wanted(Ivra::StringBuffer::fromUtf8(isUtf8(name) ? name : latin1ToUtf8(name)),
                                     Ivra::FileSpecifier::kFilePath);
    Ivra::FileSpecifier found;
    if (mContext->findFile(formatCodec(), fileSpecifier(), wanted, found) && Ivra::CodecBase::isProbeablePath(found))
        return found;
    return std::nullopt;
}

Ivra::FileSpecifier RlcReadFile::fileSpecifierAt(std::int32_t index)
{
    const FrameSource* s = frameSource(index);
    return s ? s->file : Ivra::FileSpecifier();
}

const RlcReadFile::FrameSource* RlcReadFile::frameSource(std::int32_t index) const
{
    // The pointer refers into mTable, so it holds only as long as the table is not changed.
    return index >= 0 && index < std::int32_t(mTable.size()) ? &mTable[std::size_t(index)] : nullptr;
}

Ivra::ReadImageFileFrameInterface* RlcReadFile::makeFrame(std::int32_t index)
{
    // There is no range check here, so the index must be below the frame count.
    const FrameSource& s = mTable[std::size_t(index)];
    if (onStream())
        return new RlcReadFileFrame(stream(), index, s.entry);
    // Side files go to frame 0 alone, which is always the own image.
    return new RlcReadFileFrame(s.file, fileSpecifier(), index == 0 ? sideFiles() : nullptr, index, s.entry);
}

RlcReadFileFrame::RlcReadFileFrame(const Ivra::FileSpecifier& image, const Ivra::FileSpecifier& own,
                                   CorrelationPropertySetIterator* sideFiles, std::int32_t index, std::int32_t entry)
    : StreamReadFrameBase({image, sideFiles}, index), mOwnFile(own), mOwnIsSource(image == own), mEntry(entry)
{
    describe();
    readSideFiles();
}

RlcReadFileFrame::RlcReadFileFrame(Ivra::SeekableDataStreamInterface* stream, std::int32_t index, std::int32_t entry)
    : StreamReadFrameBase(stream, index), mOwnIsSource(true), mEntry(entry)
{
    describe();
}

void RlcReadFileFrame::describe()
{
    std::uint16_t height = 0, width = 0;
    // The size comes from the image data, not from the trailer record, and a zero in either
    // direction is reported as corrupt.
    if (!readRlcSize(source(), height, width) || height == 0 || width == 0)
        Ivra::CodecErrors::corrupt();
    mDescription = Ivra::FrameDescription::of(height, width, 4, 0, 1, 3);
}

Ivra::RowIteratorInterface* RlcReadFileFrame::createRowIterator()
{
    return new RlcRowIteratorUC_1_1(source(), mDescription.height, mDescription.width);
}

std::unique_ptr<RlcPropertySetIterator> RlcReadFileFrame::ownProperties()
{
    const bool first = frameIndex() == 0;
    // mEntry indexes the trailer of the opened file. For a referenced image source() is another
    // file, whose trailer would give the wrong record, so the opened file is read again.
    if (mOwnIsSource)
        return buildRlcPropertySet(source(), mEntry, mDescription.width, mDescription.height, first);
    FormatStreamIo own(mOwnFile);
    if (own.mode() != 1)
        return std::make_unique<RlcPropertySetIterator>();
    Ivra::StreamByteSource bytes(own);
    return buildRlcPropertySet(bytes, mEntry, mDescription.width, mDescription.height, first);
}

void RlcReadFileFrame::addOwnProperties(Ivra::FormatCodecPropertySetIterator& set)
{
    const auto own = ownProperties();
    for (int i = 0; i < own->getCount(); ++i)
        set.addProperty(own->propertyAt(i));
}

Ivra::FormatCodecPropertyInterface* RlcReadFileFrame::ownPropertyByKind(std::int32_t kind)
{
    // The temporary set lives until the end of this full expression, so the clone is made before
    // the set is destroyed.
    return Ivra::clonePropertyByKind(*ownProperties(), kind);
}

Ivra::FormatCodecPropertyInterface* RlcReadFileFrame::propertyByName(const Ivra::StringBuffer* name)
{
    if (!name)
        return nullptr;
    // Takes ownership of the set, which is freed after the match has been cloned.
    const std::unique_ptr<Ivra::FormatCodecPropertySetIterator> set(propertySet());
    return Ivra::clonePropertyByName(*set, *name);
}

RlcRowIteratorUC_1_1::RlcRowIteratorUC_1_1(Ivra::ByteSource& source, std::int32_t height, std::int32_t width)
    : RowIteratorBase(height, width, (width + 7) / 8), mDecoder(source, height, width)
{
}

void RlcRowIteratorUC_1_1::onBegin()
{
    // A new pass starts from the first row again, and it may warn again too.
    mDecoder.restart();
    mWarned = false;
}

void RlcRowIteratorUC_1_1::decodeRow(std::int32_t sourceRow, unsigned char* out)
{
    mDecoder.decode(sourceRow, out);
    // The flag limits the warning to one per pass, however many blank rows follow.
    if (mDecoder.cutShort() && !mWarned) {
        mWarned = true;
        Ivra::reportCodecWarning("RLC run data ends early: the rows from there on are blank");
    }
}
