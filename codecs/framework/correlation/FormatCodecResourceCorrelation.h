#pragma once

#include "codecs/framework/correlation/FormatCodecExternalCorrelation.h"
#include "core/models/PixelValue.h"

// A resource side file (".res", magic "ZQK RESOURCE FILE"). Version 1, written for 1-bit images,
// holds one scrambled 208-byte record with origin, pixel size, scale, rotation and a colour index;
// version 2, written for all other images, a small tag directory with origin, pixel size and an
// RGB colour with a transparency flag.
class FormatCodecResourceCorrelation : public Ivra::FormatCodecExternalCorrelationBase {
public:
    // Reading: finds the resource file of the image (quarter-turn mode 4); valid when it exists.
    FormatCodecResourceCorrelation(Ivra::ImageFormatCodec* codec, const Ivra::FileSpecifier& image,
                                   CorrelationSearchContext* context);
    // Writing: names the resource file of the image; not valid until a value is set.
    explicit FormatCodecResourceCorrelation(const Ivra::FileSpecifier& image);
    FormatCodecResourceCorrelation(const FormatCodecResourceCorrelation& other) = default;
    FormatCodecResourceCorrelation* clone() const override { return new FormatCodecResourceCorrelation(*this); }

    void setOrigin(const Ivra::Point3d& o) override;
    void setPixelSize(const Ivra::Vector2d& v) override;
    void setRotation(const double& r) override;
    void setScale(const Ivra::Vector2d& v) override;
    void setUnits(int u) override;

    void readSideFile() override;
    // Version 1 for 1 bit per pixel, version 2 above; bits per pixel of 0 or less fail.
    void writeSideFile() override;

    // Copies the colour out and answers whether the correlation is valid.
    virtual bool getColor(Ivra::PixelValue& out) const;
    // Takes a bitonal (6) or palette-index (8) colour for 1-bit images and an 8-bit RGBA (9) colour
    // for images of 8 bits or more.
    virtual bool setColor(Ivra::PixelValue c);

private:
    bool readVersion1(int fd, int entries, std::int64_t directory);
    bool readVersion2(int fd, std::int64_t directory);
    bool applyRecord(const unsigned char* record, bool littleEndian);
    std::string version1();
    std::string version2() const;

    Ivra::ImageFormatCodec* mCodec = nullptr; // not owned
    CorrelationSearchContext* mContext = nullptr; // not owned
    Ivra::PixelValue mColor{0};
};
