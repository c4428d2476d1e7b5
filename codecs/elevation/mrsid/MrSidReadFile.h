#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "codecs/framework/correlation/FormatCodecCorrelation.h"
#include "codecs/framework/kit/ReadFileBase.h"
#include "codecs/framework/kit/ReadFrameBase.h"
#include "codecs/framework/kit/RowIteratorBase.h"
#include "codecs/framework/properties/FormatCodecPropertySets.h"
#include "codecs/framework/properties/FormatCodecStructuredProperties.h"
#include "core/contracts/SubSamplingInterface.h"
#include "platform/mrsid/MrSidKit.h"

// An open MrSID file: one frame over the kit image it holds a reference to (none when the kit
// could not open it: then no frame opens). Owns the side-file set; frames borrow it.
class MrSidReadFile : public Ivra::ReadFileBase {
public:
    MrSidReadFile(Ivra::ImageFormatCodec* codec, const Ivra::FileSpecifier& file,
                  std::unique_ptr<CorrelationPropertySetIterator> sideFiles,
                  std::shared_ptr<LizardTech::MrSIDImageReader> image);

protected:
    // Under the codec lock.
    Ivra::ReadImageFileFrameInterface* makeFrame(std::int32_t index) override;

private:
    std::shared_ptr<LizardTech::MrSIDImageReader> mImage;
};

class MrSidReadFileFrame : public Ivra::ReadFrameBase, public Ivra::SubSamplingInterface {
public:
    // image and sideFiles borrowed from the read file.
    MrSidReadFileFrame(LizardTech::MrSIDImageReader& image, CorrelationPropertySetIterator* sideFiles);

    bool supports(std::int32_t capability) override { return capability == 0 || capability == 2 || capability == 3; }
    // Null for a depth the iterator does not deliver; under the codec lock.
    Ivra::RowIteratorInterface* createRowIterator() override;
    Ivra::FormatCodecPropertyInterface* propertyByName(const Ivra::StringBuffer*) override { return nullptr; }
    bool chooseSubSampling(const Ivra::Size& source, const Ivra::Size& requested, Ivra::Size& delivered,
                           Ivra::Size& subSampling) override;

protected:
    void addOwnProperties(Ivra::FormatCodecPropertySetIterator& set) override;
    Ivra::FormatCodecPropertyInterface* ownPropertyByKind(std::int32_t kind) override;

private:
    bool isGray16() const;

    LizardTech::MrSIDImageReader& mImage; // borrowed
};

// Rows of a region, at full size or at the resolution level closest to the sub-sampled height,
// decoded strip by strip (a kit read of up to stripBytes() of scene rows, at least 10 rows) and
// copied out one row at a time. RGB comes as four bytes a pixel, the fourth 0xFF.
class MrSidRowIteratorUC : public Ivra::RowIteratorBase<Ivra::SubSamplingRowIteratorInterface> {
public:
    static constexpr std::int64_t kDefaultStripBytes = 209715200;

    MrSidRowIteratorUC(LizardTech::MrSIDImageReader& image, std::int32_t bitsPerPixel);

    std::int32_t rowBytes() override { return width() * mBytesPerPixel; }
    // On only when smaller than the image in both directions.
    void setSubSampling(const Ivra::Size& size) override;

    // The rows of one strip for scene rows of that many bytes.
    static std::int32_t stripHeight(std::int64_t sceneRowBytes, std::int32_t sceneHeight,
                                    std::int64_t stripBytes = kDefaultStripBytes);
    // The level for a region of regionRows delivered as subRows rows, with levels available.
    static std::int32_t chooseLevel(std::int32_t regionRows, std::int32_t subRows, std::int32_t levels);
    // Takes effect at the next begin.
    void setStripBytes(std::int64_t bytes) { mStripBytes = bytes; }
    std::int32_t level() const { return mLevel; }
    std::int32_t currentStripHeight() const { return mStripHeight; }

protected:
    void onBegin() override;
    void decodeRow(std::int32_t sourceRow, unsigned char* out) override;
    void advance(std::int32_t sourceRow) override;
    void onEnd() override;

private:
    void decodeStrip();

    LizardTech::MrSIDImageReader& mImage; // borrowed
    std::int32_t mBytesPerPixel;
    std::int64_t mStripBytes = kDefaultStripBytes;
    std::unique_ptr<LizardTech::SceneNavigator> mNavigator;
    std::int32_t mLevel = 0;
    std::int32_t mSceneWidth = 0;
    std::int32_t mSceneHeight = 0;
    std::int64_t mSceneRowBytes = 0;
    std::vector<unsigned char> mStrip;
    std::int32_t mStripHeight = 0;
    std::int32_t mRowInStrip = 0;
    bool mDecodeNext = true;
};

// The image's own georeferencing; invalid when the kit's coordinates are only implicit.
class MrSidCorrelation : public Ivra::FormatCodecCorrelation {
public:
    explicit MrSidCorrelation(const LizardTech::LTIImage& image);
    MrSidCorrelation* clone() const override { return new MrSidCorrelation(*this); }

private:
    std::int32_t mHeight = 0;
    std::int32_t mWidth = 0;
};

class MrSidSampleFormat : public Ivra::FormatCodecSampleFormatProperty {
public:
    MrSidSampleFormat();
    MrSidSampleFormat* clone() const override { return new MrSidSampleFormat(*this); }
};

class MrSidPropertySetIterator : public Ivra::FormatCodecPropertySetIterator {
public:
    using FormatCodecPropertySetIterator::FormatCodecPropertySetIterator;
};
