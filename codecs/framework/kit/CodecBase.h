#pragma once

#include <cstdint>
#include <initializer_list>

#include "codecs/framework/contracts/ImageFormatCodec.h"

namespace Ivra {

class FileProbe;
class SeekableDataStreamInterface;

// The constant answers of a codec, as one table the codec's constructor passes to CodecBase.
// Resource numbers are those of the codec resource strings.
struct CodecTraits {
    static constexpr int kMaxExtensions = 6;
    // Extension resources in index order; an index outside the list gives the first.
    unsigned extensions[kMaxExtensions] = {};
    // 0: the extensions listed (those before the first 0).
    std::int32_t extensionCount = 0;
    unsigned nameResource = 0;
    unsigned descriptionResource = 0;
    // 0: no legal notice (the contract's empty answer).
    unsigned legalNoticeResource = 0;
    // The resources sit in the second codec table (LoadInternalCodecResourceString).
    bool internalResources = false;
    // The constant of capabilities(): 17 for the codecs that read and write streams, else 1.
    std::int32_t capabilities = 1;
    // Bit n set: supportsCapability(n) answers true (n below 32).
    std::uint32_t codecCapabilities = 0;
    // Bit n set: supportsProperty(n, ...) answers true for property kind n (below 32).
    std::uint32_t propertyKinds = 0;
    bool lateProbe = false;
    bool multiFile = false;
    // canCreate runs the shared creation test; false for read-only codecs that refuse.
    bool creates = true;
    // An exception of identifyStream (a header the format's library refuses) leaves identify
    // instead of answering "not this format".
    bool identifyThrows = false;
    // The format's name in the shared write texts ("<tag> does not support multiple frames");
    // static text, null for "This format".
    const char* formatTag = nullptr;

    static constexpr std::uint32_t bits(std::initializer_list<int> numbers)
    {
        std::uint32_t mask = 0;
        for (int n : numbers)
            mask |= n >= 0 && n < 32 ? std::uint32_t(1) << n : 0;
        return mask;
    }
};

// A codec base that answers every constant from its traits, so that a codec class overrides only
// identifyStream, openReadWithContext and what it really decides (isWritable, createWriteFile,
// ...).
//
// Identification is written once over identifyStream, which reads the file from its start:
// identify opens the file (kind-0 specifiers with a path only; everything else, and a file that
// does not open, answers "not this format"); identifyFromProbe answers from the bytes the
// session's lookup already read, and asks the file only when identifyStream read past them (or
// the probe holds none). An exception of identifyStream answers "not this format", unless the
// traits say identification passes it on (then it leaves when the bytes held all of the header).
class CodecBase : public ImageFormatCodec {
public:
    CodecBase(const char* versionRecord, const CodecTraits& traits) noexcept
        : ImageFormatCodec(versionRecord), mTraits(traits)
    {
        while (traits.extensionCount == 0 && mTraits.extensionCount < CodecTraits::kMaxExtensions &&
               traits.extensions[mTraits.extensionCount])
            ++mTraits.extensionCount;
    }

    std::int32_t capabilities() override { return mTraits.capabilities; }
    bool canCreate(const FileSpecifier& file) override { return mTraits.creates && canCreateFile(file); }
    bool isLateProbe() override { return mTraits.lateProbe; }
    bool isMultiFileFormat() override { return mTraits.multiFile; }
    bool supportsCapability(std::int32_t capability) override { return hasBit(mTraits.codecCapabilities, capability); }
    // Kind 0 (generic) asks isGenericPropertyName, the other kinds the traits' bits.
    bool supportsProperty(std::int32_t kind, const StringBuffer* name) override
    {
        return kind == 0 ? isGenericPropertyName(name) : hasBit(mTraits.propertyKinds, kind);
    }
    // Whether name (may be null) is one of the codec's generic property names; a codec without
    // such names answers the traits' bit 0.
    virtual bool isGenericPropertyName(const StringBuffer*) { return hasBit(mTraits.propertyKinds, 0); }
    std::int32_t extensionCount() override { return mTraits.extensionCount; }
    bool extension(std::int32_t index, StringBuffer& out) override;
    bool formatName(StringBuffer& out) override;
    bool formatDescription(StringBuffer& out) override;
    bool legalNotice(StringBuffer& out) override;
    std::int32_t identify(const FileSpecifier& file, CorrelationSearchContext* context) override;
    std::int32_t identifyFromProbe(const FileProbe& probe, CorrelationSearchContext* context) override;
    // The file of the read file opened again; null for one read from a caller's stream.
    ReadImageFileInterface* reopenRead(const ReadImageFileInterface* file) override;

    const CodecTraits& traits() const noexcept { return mTraits; }
    // A resource string of the codec's table.
    bool loadResource(unsigned number, StringBuffer& out) const;

    // Whether the specifier names a file a codec may probe (kind 0, a path that is not empty).
    static bool isProbeablePath(const FileSpecifier& file);
    // Whether matches(code, name) holds for a property code in first..last; false for a null name.
    template <class Matches>
    static bool namesPropertyCode(const StringBuffer* name, std::int32_t first, std::int32_t last, Matches matches)
    {
        for (std::int32_t code = first; name && code <= last; ++code)
            if (matches(code, *name))
                return true;
        return false;
    }

protected:
    // The identification answer (IdentifyAnswer) for a stream open for reading at the start of
    // the file.
    virtual std::int32_t identifyStream(SeekableDataStreamInterface& stream) = 0;

private:
    std::int32_t identifyGuarded(SeekableDataStreamInterface& stream);

    static bool hasBit(std::uint32_t mask, std::int32_t n) { return n >= 0 && n < 32 && (mask >> n) & 1u; }

    CodecTraits mTraits;
};

} // namespace Ivra
