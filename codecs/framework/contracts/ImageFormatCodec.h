#pragma once

#include <cstdint>

#include "core/contracts/FileSpecifier.h"
#include "codecs/framework/contracts/CodecAnswers.h"

namespace Ivra {

class DataModel;
class DataStreamInterface;
class FileProbe;
class ReadImageFileInterface;
class SeekableDataStreamInterface;
class StringBuffer;
class WriteImageFileInterface;

// The long-lived object of one format: identifies files and makes the short-lived objects of
// one file (read files, write files). Reached only through these virtual operations, whose order
// is fixed. Objects it hands out are new and owned by the caller.
class ImageFormatCodec {
public:
    // versionRecord: ",6,0,<major>,<minor>,<build>,x,y,<ClassName>,<tag>"; kept, not copied (a
    // string literal).
    explicit ImageFormatCodec(const char* versionRecord) noexcept : mVersionRecord(versionRecord) {}
    ImageFormatCodec(const ImageFormatCodec&) = delete;
    ImageFormatCodec& operator=(const ImageFormatCodec&) = delete;

    virtual ~ImageFormatCodec() = default;
    // The codec's major, minor and build numbers: the integers that start the fourth, fifth and
    // sixth fields of the version record (0 for a field that is missing).
    virtual void version(std::int32_t& major, std::int32_t& minor, std::int32_t& build);
    // 6 and 0.
    virtual void apiVersion(std::int32_t& major, std::int32_t& minor);
    // A constant of the codec; nothing decides on it.
    virtual std::int32_t capabilities() { return 1; }
    // Whether a new file can be made at the specifier's path (the shared test: exclusive create,
    // then remove).
    virtual bool canCreate(const FileSpecifier& file);
    // Weak identifications are asked after every other codec.
    virtual bool isLateProbe() { return false; }
    virtual bool isMultiFileFormat() { return false; }
    virtual bool reservedQuery() { return false; }
    // 6: streams (see kCodecCapabilityStreams).
    virtual bool supportsCapability(std::int32_t) { return false; }
    // Whether the codec handles properties of the kind; for kind 0 whether it has a generic
    // property of that name.
    virtual bool supportsProperty(std::int32_t, const StringBuffer*) { return false; }
    virtual std::int32_t extensionCount() = 0;
    // Extension index (from 0, without a dot).
    virtual bool extension(std::int32_t index, StringBuffer& out) = 0;
    virtual bool formatName(StringBuffer& out) = 0;
    virtual bool formatDescription(StringBuffer& out) = 0;
    // Empty for most formats.
    virtual bool legalNotice(StringBuffer& out);
    // IdentifyAnswer 0 to 3. A specifier that is not a file path answers 2.
    virtual std::int32_t identify(const FileSpecifier& file, CorrelationSearchContext* context) = 0;
    virtual bool isWritable(const DataModel&, std::int32_t /*width*/, std::int32_t /*height*/) { return false; }
    // Null when the file cannot be opened; codec exceptions may also leave.
    virtual ReadImageFileInterface* openReadWithContext(const FileSpecifier& file,
                                                        CorrelationSearchContext* context) = 0;
    // openReadWithContext without a context.
    virtual ReadImageFileInterface* openRead(const FileSpecifier& file);
    // A new write file with no output yet; null for codecs that do not write.
    virtual WriteImageFileInterface* createWriteFile() { return nullptr; }
    // A new, independent read file over the same file as the given one: openRead of a copy of
    // its specifier. Null for a null file.
    virtual ReadImageFileInterface* reopenRead(const ReadImageFileInterface* file);
    // identify from what the session's lookup already read of the file (its status and first
    // bytes), so that the lookup opens the file once for every codec. Answers as identify;
    // without an override it is identify of the probe's specifier.
    virtual std::int32_t identifyFromProbe(const FileProbe& probe, CorrelationSearchContext* context);

    const char* versionRecord() const noexcept { return mVersionRecord; }

    // The major, minor and build numbers of a version record (0 where a field is missing).
    static void parseVersionRecord(const char* record, std::int32_t& major, std::int32_t& minor,
                                   std::int32_t& build) noexcept;
    // The shared creation test on a kind-0 specifier.
    static bool canCreateFile(const FileSpecifier& file);

private:
    const char* mVersionRecord; // borrowed, static text
};

// Second base of the codecs that work on streams (capability 6). Streams stay the caller's.
class ImageFormatCodecStreamingInterface {
public:
    virtual ~ImageFormatCodecStreamingInterface() = default;
    // A read file over the stream; null for a null stream.
    virtual ReadImageFileInterface* openRead(SeekableDataStreamInterface* stream) = 0;
    // A write file that writes into the stream.
    virtual WriteImageFileInterface* createWriteFile(DataStreamInterface* stream) = 0;
};

} // namespace Ivra
