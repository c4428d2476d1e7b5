#pragma once

#include "codecs/framework/correlation/FormatCodecExternalCorrelation.h"

// A tab side file (".tab") that registers the raster through control points
// "(model x, model y) (pixel x, pixel y)"; an axis-aligned correlation (origin and scale, no
// rotation) is fitted to them. Read only.
class FormatCodecTabCorrelation : public Ivra::FormatCodecExternalCorrelationBase {
public:
    FormatCodecTabCorrelation(Ivra::ImageFormatCodec* codec, const Ivra::FileSpecifier& image,
                              CorrelationSearchContext* context);
    FormatCodecTabCorrelation(const FormatCodecTabCorrelation& other) = default;
    FormatCodecTabCorrelation* clone() const override { return new FormatCodecTabCorrelation(*this); }

    void readSideFile() override;
    void writeSideFile() override {}

    static constexpr std::int64_t kMaximumFileSize = 1048576;
    static constexpr int kMaximumPoints = 100;

private:
    Ivra::ImageFormatCodec* mCodec = nullptr; // not owned
    CorrelationSearchContext* mContext = nullptr; // not owned
};
