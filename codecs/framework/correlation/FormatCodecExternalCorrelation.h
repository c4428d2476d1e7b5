#pragma once
// Correlations kept in a side file next to the image (world, resource and tab files).

#include "core/contracts/FileSpecifier.h"
#include "codecs/framework/correlation/FormatCodecCorrelation.h"

#include <string>

namespace Ivra {
class ImageFormatCodec;
}

// Optional helper a session may hold to locate side files that are not beside the image.
class CorrelationSearchContext {
public:
    virtual ~CorrelationSearchContext() = default;
    // True when it found the side file with that extension (with its dot) for the image and wrote
    // its path into sideFile.
    virtual bool findSideFile(Ivra::ImageFormatCodec* codec, const Ivra::FileSpecifier& image,
                              const Ivra::StringBuffer& extension, Ivra::FileSpecifier& sideFile) = 0;
    // True when it found the file a file names (wanted, as written in base) and wrote its path
    // into found. The default finds nothing.
    virtual bool findFile(Ivra::ImageFormatCodec* /*codec*/, const Ivra::FileSpecifier& /*base*/,
                          const Ivra::FileSpecifier& /*wanted*/, Ivra::FileSpecifier& /*found*/)
    {
        return false;
    }
};

namespace Ivra {

// Side-file operations of a side-file correlation.
class FormatCodecExternalCorrelationInterface {
public:
    virtual ~FormatCodecExternalCorrelationInterface() = default;
    virtual FormatCodecExternalCorrelationInterface* clone() const = 0;
    virtual void getSideFile(FileSpecifier& out) const = 0;
    virtual void getSideFileFolder(FileSpecifier& out) const = 0;
    // File name without folder and extension.
    virtual void getSideFileName(StringBuffer& out) const = 0;
    // With its leading dot, for example ".res".
    virtual void getSideFileExtension(StringBuffer& out) const = 0;
    virtual void setSideFileName(const StringBuffer& name) = 0;
    virtual void setSideFileFolder(const FileSpecifier& folder) = 0;
    // Never throws: a missing or malformed side file leaves the correlation not valid.
    virtual void readSideFile() = 0;
    // Throws FileIOException (code 5) when the side file cannot be written; a failed write leaves
    // no side file behind and keeps a file that existed before.
    virtual void writeSideFile() = 0;
    // Only mode 4 lets a resource record's quarter turns apply.
    virtual void setQuarterTurnMode(int mode) = 0;
    // Rows first. Readers give the size before reading, writers before writing.
    virtual void setImageSize(int rows, int columns) = 0;
    virtual void setImageBitsPerPixel(int bits) = 0;
};

class FormatCodecExternalCorrelation : public FormatCodecCorrelation, public FormatCodecExternalCorrelationInterface {
public:
    FormatCodecExternalCorrelation* clone() const override = 0;
};

// Holds the side file's path, its parts and the image's description; reading and writing do
// nothing here.
class FormatCodecExternalCorrelationBase : public FormatCodecExternalCorrelation {
public:
    FormatCodecExternalCorrelationBase();
    FormatCodecExternalCorrelationBase(const FormatCodecExternalCorrelationBase& other) = default;
    FormatCodecExternalCorrelationBase* clone() const override { return new FormatCodecExternalCorrelationBase(*this); }

    void getSideFile(FileSpecifier& out) const override { out = sideFile; }
    void getSideFileFolder(FileSpecifier& out) const override { out = folder; }
    void getSideFileName(StringBuffer& out) const override { out = baseName; }
    void getSideFileExtension(StringBuffer& out) const override { out = extension; }
    void setSideFileName(const StringBuffer& name) override;
    void setSideFileFolder(const FileSpecifier& folderIn) override;
    void readSideFile() override {}
    void writeSideFile() override {}
    void setQuarterTurnMode(int mode) override { quarterTurnMode = mode; }
    void setImageSize(int rows, int columns) override;
    void setImageBitsPerPixel(int bits) override { imageBitsPerPixel = bits; }

    virtual void composeSideFilePath();
    virtual void splitSideFilePath();

protected:
    // Reading: the side file of the image with this extension, beside the image (exact extension,
    // then lower case, then upper case) or through the search context. Sets valid when it exists.
    void findSideFileForReading(Ivra::ImageFormatCodec* codec, const FileSpecifier& image,
                                CorrelationSearchContext* context, const char16_t* ext);
    // Writing: names the side file from the image path with this extension; not valid.
    void nameSideFileForWriting(const FileSpecifier& image, const std::u16string& ext);

    FileSpecifier sideFile;
    FileSpecifier folder;
    StringBuffer baseName;
    StringBuffer extension;
    int quarterTurnMode = 0;
    int imageRows = 0;
    int imageColumns = 0;
    int imageBitsPerPixel = 0;
    // The search for reading found no side file: reading it again would only fail.
    bool sideFileMissing = false;
};

} // namespace Ivra
