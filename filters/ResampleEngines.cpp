#include "filters/ResampleEngines.h"

#include "core/rows/PixelCopier.h"
#include "filters/ResampleRowsAvx2.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Ivra::resample {

std::int32_t bytesPerPixel(Pixels pixels)
{
    switch (pixels) {
    case Pixels::Gray8: return 1;
    case Pixels::Rgba8: return 4;
    case Pixels::Data16: return 2;
    case Pixels::Float32: return 4;
    case Pixels::Rgb5b: return 2;
    case Pixels::RgbaFloat: return 16;
    case Pixels::RgbaHalf: return 8;
    case Pixels::RgbaInt16: return 8;
    case Pixels::Bitonal: return 0;
    }
    return 0;
}

// ---- horizontal ----

HorizontalKernelPass::HorizontalKernelPass(Pixels pixels, std::int32_t kernel,
                                           std::int32_t sourceWidth,
                                           std::int32_t destinationWidth,
                                           const PixelParams& params)
    : pixels_(pixels), params_(params), destinationWidth_(std::max(destinationWidth, 0))
{
    auto k = createResampler(kernel);
    if (!k || sourceWidth < 1 || destinationWidth < 1) {
        return;
    }
    double r = static_cast<double>(destinationWidth) / sourceWidth;
    const std::int32_t taps = tapCountForSupport(k->getSupport(), r);
    pool_.resize(static_cast<std::size_t>(destinationWidth) * static_cast<std::size_t>(taps));
    lists_.resize(static_cast<std::size_t>(destinationWidth));
    k->buildContributions(r, sourceWidth, destinationWidth, lists_.data(), pool_.data());
    if (pixels_ == Pixels::Bitonal) {
        for (auto& c : pool_) {
            c.weight = static_cast<float>(c.weight * 255.0f);
        }
        lo_.resize(lists_.size());
        hi_.resize(lists_.size());
        for (size_t i = 0; i < lists_.size(); ++i) {
            const ContributionList& l = lists_[i];
            std::int32_t lo = sourceWidth - 1, hi = 0;
            for (std::int32_t k = 0; k < l.count; ++k) {
                lo = std::min(lo, l.first[k].pixel);
                hi = std::max(hi, l.first[k].pixel);
            }
            lo_[i] = lo;
            hi_[i] = std::max(hi, lo);
        }
        scanner_.reset(createBitonalScanner(sourceWidth));
    }
    if (pixels_ == Pixels::Gray8 || pixels_ == Pixels::Rgba8) {
        fixed_ = makeFixedTable(lists_.data(), destinationWidth, bytesPerPixel(pixels_),
                                simd_ == Simd::Avx2);
    }
    valid_ = true;
}

HorizontalKernelPass::~HorizontalKernelPass() = default;

void HorizontalKernelPass::runBitonal(const std::uint8_t* in, std::uint8_t* out)
{
    const std::int32_t w = destinationWidth_;
    if (!scanner_ || w == 0) {
        horizontalBitonal(in, out, lists_.data(), w);
        return;
    }
    const std::int32_t* lo = lo_.data();
    const std::int32_t* hi = hi_.data();
    const std::int32_t rowEnd = lo_.empty() ? 0 : *std::max_element(hi_.begin(), hi_.end()) + 1;
    scanner_->setRow(in);
    std::int32_t reach = lo[0];
    std::int32_t i = 0;
    while (i < w) {
        if (reach <= hi[i]) {
            const std::int32_t s = std::min(reach, lo[i]);
            std::int32_t value = 0;
            const std::int32_t m = scanner_->runAt(s, value);
            if (m <= 0) {
                reach = rowEnd; // nothing more to learn: sum the rest
            } else if (value != 0) {
                reach = s + m;
            } else {
                const std::int32_t e = s + m - 1;
                while (i < w && lo[i] >= s && hi[i] <= e) {
                    out[i] = 0;
                    ++i;
                }
                if (e + 1 >= rowEnd) {
                    reach = rowEnd;
                } else {
                    const std::int32_t next = scanner_->runAt(e + 1, value);
                    reach = next > 0 ? e + next : rowEnd;
                }
            }
        }
        while (i < w && lo[i] <= reach) {
            out[i] = bitonalColumn(in, lists_[i]);
            ++i;
        }
        if (reach >= rowEnd) {
            while (i < w) {
                out[i] = bitonalColumn(in, lists_[i]);
                ++i;
            }
        }
    }
}

void HorizontalKernelPass::run(const std::uint8_t* in, std::uint8_t* out)
{
    if (!valid_) {
        return;
    }
    const ContributionList* lists = lists_.data();
    const std::int32_t w = destinationWidth_;
    switch (pixels_) {
    case Pixels::Gray8: horizontal8(in, out, fixed_, w, 1, simd_); break;
    case Pixels::Rgba8: horizontal8(in, out, fixed_, w, 4, simd_); break;
    case Pixels::Data16:
        horizontalData16(in, out, lists, w, params_.lowest, params_.highest);
        break;
    case Pixels::Float32:
        horizontalFloat32(in, out, lists, w, params_.hasVoid, params_.voidValue);
        break;
    case Pixels::Rgb5b:
        horizontalRgb5b(in, out, lists, w, params_.layout, params_.channelOrder);
        break;
    case Pixels::RgbaFloat:
        if (simd_ == Simd::Avx2 && avx2::halfUsable())
            avx2::horizontalFloatRgba(in, out, lists, w);
        else
            horizontalFloatRgba(in, out, lists, w);
        break;
    case Pixels::RgbaHalf:
        if (simd_ == Simd::Avx2 && avx2::halfUsable())
            avx2::horizontalHalfRgba(in, out, lists, w);
        else
            horizontalHalfRgba(in, out, lists, w);
        break;
    case Pixels::RgbaInt16: horizontalInt16Rgba(in, out, lists, w); break;
    case Pixels::Bitonal: runBitonal(in, out); break;
    }
}

bool HorizontalKernelPass::readPacked(bool swap)
{
    if (!valid_ || pixels_ != Pixels::Rgba8) {
        return false;
    }
    packed_ = makeFixedTable(lists_.data(), destinationWidth_, 3, simd_ == Simd::Avx2);
    opaque_ = opaqueColumns(fixed_, destinationWidth_);
    swap_ = swap;
    return true;
}

void HorizontalKernelPass::runPacked(const std::uint8_t* in, std::uint8_t* out)
{
    if (valid_ && !opaque_.empty()) {
        horizontalPacked8(in, out, packed_, opaque_.data(), destinationWidth_, swap_, simd_);
    }
}

// ---- vertical ----

VerticalKernelPass::VerticalKernelPass(Pixels pixels, std::int32_t kernel,
                                       std::int32_t sourceHeight,
                                       std::int32_t destinationHeight, std::int32_t width,
                                       std::size_t rowBytes, const PixelParams& params)
    : pixels_(pixels), params_(params), sourceHeight_(sourceHeight), width_(width),
      rowBytes_(rowBytes), kernel_(createResampler(kernel))
{
    if (!kernel_ || sourceHeight < 1 || destinationHeight < 1) {
        kernel_.reset();
        return;
    }
    scale_ = static_cast<double>(destinationHeight) / sourceHeight;
    const HalfWidth hw = resamplerHalfWidth(kernel_->getSupport(), sourceHeight, scale_);
    halfWidth_ = hw.halfWidth;
    inverseScale_ = hw.inverseScale;
    const std::int32_t taps = 2 * static_cast<std::int32_t>(std::trunc(halfWidth_ + 1.0)) + 1;
    pool_.resize(static_cast<std::size_t>(taps));
    fixed_.resize(static_cast<std::size_t>(taps));
    rowData_.resize(static_cast<std::size_t>(taps));
    // A source shorter than the window is held whole.
    ringSize_ = std::min(taps, sourceHeight);
    buffers_.assign(static_cast<std::size_t>(ringSize_), std::vector<std::uint8_t>(rowBytes_));
    for (auto& b : buffers_) {
        ring_.push_back(b.data());
    }
}

void VerticalKernelPass::prime(RowFeed& feed)
{
    for (std::int32_t j = 0; j < ringSize_; ++j) {
        feed.readRow(ring_[j]);
        ++lastTaken_;
    }
}

void VerticalKernelPass::turnRing()
{
    std::rotate(ring_.begin(), ring_.begin() + 1, ring_.end());
}

void VerticalKernelPass::next(RowFeed& feed, std::int32_t row, std::uint8_t* out)
{
    if (!kernel_) {
        return;
    }
    std::int32_t count = 0;
    computeContributions(kernel_.get(), sourceHeight_, row, &inverseScale_, &scale_,
                         &halfWidth_, pool_.data(), &count);
    if (count == 0) {
        std::memset(out, 0, rowBytes_);
        return;
    }
    std::int32_t lo = pool_[0].pixel, hi = pool_[0].pixel;
    for (std::int32_t k = 1; k < count; ++k) {
        lo = std::min(lo, pool_[k].pixel);
        hi = std::max(hi, pool_[k].pixel);
    }
    while (lo > lastTaken_ + 1) {
        feed.skipRow(ring_[0]);
        ++lastTaken_;
    }
    while (lastTaken_ < hi) {
        turnRing();
        feed.readRow(ring_[ringSize_ - 1]);
        ++lastTaken_;
    }
    const std::int32_t base = lastTaken_ - ringSize_ + 1;
    for (std::int32_t k = 0; k < count; ++k) {
        const std::int32_t slot = std::clamp(pool_[k].pixel - base, 0, ringSize_ - 1);
        rowData_[k] = ring_[slot];
    }
    const std::uint8_t* const* rows = rowData_.data();
    const Contribution* list = pool_.data();
    switch (pixels_) {
    case Pixels::Gray8:
    case Pixels::Rgba8:
        toFixedWeights(list, count, fixed_.data());
        vertical8(rows, fixed_.data(), count, out, width_ * bytesPerPixel(pixels_), simd_);
        break;
    case Pixels::Data16:
        verticalData16(rows, list, count, out, width_, params_.lowest, params_.highest);
        break;
    case Pixels::Float32:
        verticalFloat32(rows, list, count, out, width_, params_.hasVoid, params_.voidValue);
        break;
    case Pixels::Rgb5b:
        verticalRgb5b(rows, list, count, out, width_, params_.layout, params_.channelOrder);
        break;
    case Pixels::RgbaFloat:
        if (simd_ == Simd::Avx2 && avx2::halfUsable())
            avx2::verticalFloatRgba(rows, list, count, out, width_);
        else
            verticalFloatRgba(rows, list, count, out, width_);
        break;
    case Pixels::RgbaHalf:
        if (simd_ == Simd::Avx2 && avx2::halfUsable())
            avx2::verticalHalfRgba(rows, list, count, out, width_);
        else
            verticalHalfRgba(rows, list, count, out, width_);
        break;
    case Pixels::RgbaInt16: verticalInt16Rgba(rows, list, count, out, width_); break;
    case Pixels::Bitonal: break;
    }
}

// ---- point sampling ----

PointSampler::PointSampler(std::int32_t dataType, std::int32_t sourceWidth,
                           std::int32_t sourceHeight, std::int32_t destinationWidth,
                           std::int32_t destinationHeight, std::size_t inputRowBytes,
                           bool bitonal, bool inputIsComposer)
    : inputRow_(inputRowBytes), sourceHeight_(sourceHeight),
      ratio_(destinationHeight > 0 ? static_cast<double>(sourceHeight) / destinationHeight : 0.0),
      horizontal_(sourceWidth != destinationWidth),
      bitonal_(bitonal && sourceHeight > destinationHeight), composer_(inputIsComposer)
{
    if (bitonal_) {
        const std::int32_t q = destinationHeight > 0 ? sourceHeight / destinationHeight : 0;
        orStep_ = q <= 1 ? 0 : q == 2 ? 1 : q <= 10 ? 2 : q <= 50 ? 5 : 10;
        horizontal_ = true;
    }
    if (horizontal_) {
        sampler_ = createRowPixel(dataType);
        if (sampler_) {
            sampler_->setWidths(sourceWidth, destinationWidth);
        }
    }
}

std::int32_t PointSampler::sourceRowOf(std::int32_t row) const
{
    const double s = std::floor((row + 0.5) * ratio_);
    return static_cast<std::int32_t>(std::min(s, static_cast<double>(sourceHeight_ - 1)));
}

void PointSampler::readInto(RowFeed& feed)
{
    feed.readRow(inputRow_.data());
    ++lastRead_;
}

void PointSampler::next(RowFeed& feed, std::int32_t row, std::uint8_t* out)
{
    if (sourceHeight_ < 1 || (horizontal_ && !sampler_)) {
        return;
    }
    const std::int32_t src = sourceRowOf(row);
    if (!bitonal_) {
        if (composer_) {
            while (lastRead_ < src - 1) {
                feed.skipRow(inputRow_.data());
                ++lastRead_;
            }
        }
        while (lastRead_ < src) {
            readInto(feed);
        }
        if (horizontal_) {
            sampler_->setRows(inputRow_.data(), out);
            sampler_->scaleRow();
        } else {
            std::memcpy(out, inputRow_.data(), inputRow_.size());
        }
        return;
    }
    sampler_->setRows(inputRow_.data(), out);
    const std::int32_t n = orStep_;
    if (n > 0 && composer_) {
        while (lastRead_ < src - 1) {
            ++lastRead_;
            if (lastRead_ % n == 0) {
                feed.readRow(inputRow_.data());
                sampler_->scaleRow();
            } else {
                feed.skipRow(inputRow_.data());
            }
        }
        if (lastRead_ < src) {
            readInto(feed);
        }
        sampler_->scaleRow();
    } else if (n > 0) {
        while (lastRead_ < src) {
            readInto(feed);
            if (lastRead_ % n == 0 && lastRead_ < src) {
                sampler_->scaleRow();
            }
        }
        sampler_->scaleRow();
    } else {
        while (lastRead_ < src) {
            readInto(feed);
            sampler_->scaleRow();
        }
    }
}

} // namespace Ivra::resample
