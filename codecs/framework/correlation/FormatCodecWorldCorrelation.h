#pragma once

#include "codecs/framework/correlation/FormatCodecExternalCorrelation.h"

// A world file: six numbers A, D, B, E, C, F (one per line) such that the centre of the pixel at
// column c and row r lies at x = A c + B r + C, y = D c + E r + F. For an image a.tif the file
// is a.tfw, else a.tiw; other extensions add "w" (a.jpeg gives a.jpegw, a.png gives a.pgw).
class FormatCodecWorldCorrelation : public Ivra::FormatCodecExternalCorrelationBase {
public:
    // Reading: finds the world file of the image; valid when one exists.
    FormatCodecWorldCorrelation(Ivra::ImageFormatCodec* codec, const Ivra::FileSpecifier& image,
                                CorrelationSearchContext* context);
    // Writing: names the world file of the image; not valid until a value is set.
    explicit FormatCodecWorldCorrelation(const Ivra::FileSpecifier& image);
    FormatCodecWorldCorrelation(const FormatCodecWorldCorrelation& other) = default;
    FormatCodecWorldCorrelation* clone() const override { return new FormatCodecWorldCorrelation(*this); }

    // Setters mark the correlation valid.
    void setOrigin(const Ivra::Point3d& o) override;
    void setPixelSize(const Ivra::Vector2d& v) override;
    void setRotation(const double& r) override;
    void setScale(const Ivra::Vector2d& v) override;
    void setUnits(int u) override;

    void readSideFile() override;
    void writeSideFile() override;

    // Files of this size or more are not read.
    static constexpr std::int64_t kMaximumFileSize = 32768;

private:
    Ivra::ImageFormatCodec* mCodec = nullptr; // not owned
    CorrelationSearchContext* mContext = nullptr; // not owned
};
