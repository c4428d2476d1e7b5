#pragma once

#include <cstdint>

#include "codecs/framework/contracts/CompressedBlockInterfaces.h"
#include "codecs/framework/properties/FormatCodecPropertyInterface.h"
#include "codecs/framework/properties/FormatCodecPropertySets.h"

class DDSSurfaceFile;

// Mixed into every DDS property beside the property base, so a run-time type query recognises
// it: dynamic_cast<DDSCustomProperties*>(property).
class DDSCustomProperties {
public:
    static constexpr int kImageType = 0;
    static constexpr int kCubeMap = 1;
    static constexpr int kEncodedData = 3;

    virtual ~DDSCustomProperties() = default;
    virtual int customPropertyType() const = 0;
};

// The file's image type: 0 two-dimensional texture, 1 cube map, 2 volume texture (the texture
// kind codes).
class DDSImageTypeProperty : public Ivra::FormatCodecPropertyInterface,
                             public DDSCustomProperties,
                             public Ivra::TextureKindPropertyInterface {
public:
    explicit DDSImageTypeProperty(std::int32_t type) : imageType(type) {}
    DDSImageTypeProperty(const DDSImageTypeProperty&) = default;
    ~DDSImageTypeProperty() override = default;

    Ivra::FormatCodecPropertyInterface* clone() const override { return new DDSImageTypeProperty(*this); }
    int getKind() const override { return FormatCodecPropertyInterface::getKind(); }
    int customPropertyType() const override { return kImageType; }
    std::int32_t textureKind() const override { return imageType; }

    std::int32_t imageType;
};

// Still-encoded DXT surface data. Made over a DDSSurfaceFile by a read frame, it reads the
// stored bytes of a level on request; built by a caller (default construction), it answers the
// fields the caller set. Callers outside the codec reach it as CompressedBlocksPropertyInterface.
class DDSEncodedDataProperty : public Ivra::FormatCodecPropertyInterface,
                               public DDSCustomProperties,
                               public Ivra::CompressedBlocksPropertyInterface {
public:
    DDSEncodedDataProperty() = default;
    // Over a file: fourCC, width, height and depth from its header. The file must outlive the
    // property and its clones.
    explicit DDSEncodedDataProperty(DDSSurfaceFile* file);
    DDSEncodedDataProperty(const DDSEncodedDataProperty&) = default;
    // Releases neither data nor source.
    ~DDSEncodedDataProperty() override = default;

    Ivra::FormatCodecPropertyInterface* clone() const override { return new DDSEncodedDataProperty(*this); }
    int getKind() const override { return 0; }
    int customPropertyType() const override { return kEncodedData; }

    // With a source: a new block with the stored bytes of the level of every surface (six face
    // slots for a cube map), remembered in data; null when the read fails. The caller owns the
    // block and frees it with releaseData (a later call does not free the earlier block).
    // Without a source: data as set.
    unsigned char* getData(std::int32_t level);
    // With a source: the stored bytes of one surface of the level, remembered in size (0 for a
    // level the file does not hold). Without a source: size as set.
    std::int32_t getSize(std::int32_t level);

    // Frees a block returned by getData over a source.
    static void releaseData(unsigned char* block) noexcept;

    std::int32_t blockFourCC() const override { return fourCC; }
    void blockExtent(std::int32_t& w, std::int32_t& h, std::int32_t& d) const override
    {
        w = width;
        h = height;
        d = depth;
    }
    std::int64_t surfaceBytes(std::int32_t level) override { return getSize(level); }
    unsigned char* readBlocks(std::int32_t level) override { return getData(level); }
    // Frees the block only when it was read from a source.
    void releaseBlocks(unsigned char* blocks) noexcept override
    {
        if (source != nullptr)
            releaseData(blocks);
    }

    DDSSurfaceFile* source = nullptr; // borrowed; null when a caller built the property
    std::int32_t fourCC = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t depth = 0;
    std::int32_t size = 0;
    unsigned char* data = nullptr; // not owned
};

// Present in a frame's property set when the file is a cube map.
class DDSCubeMap : public Ivra::FormatCodecPropertyInterface, public DDSCustomProperties {
public:
    explicit DDSCubeMap(DDSSurfaceFile* file) : source(file) {}
    DDSCubeMap(const DDSCubeMap&) = default;
    ~DDSCubeMap() override = default;

    Ivra::FormatCodecPropertyInterface* clone() const override { return new DDSCubeMap(*this); }
    int getKind() const override { return 0; }
    int customPropertyType() const override { return kCubeMap; }

    DDSSurfaceFile* source; // borrowed
};

// The property set of DDS read and write frames.
class DDSFormatCodecPropertySetIterator : public Ivra::FormatCodecPropertySetIterator {
public:
    DDSFormatCodecPropertySetIterator() = default;
    explicit DDSFormatCodecPropertySetIterator(const Ivra::FormatCodecPropertySetIterator& other)
        : Ivra::FormatCodecPropertySetIterator(other)
    {
    }
};
