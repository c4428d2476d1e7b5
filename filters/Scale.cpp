/*
 * Resizes an image by point sampling, without a filter kernel. The constructor takes the input
 * over, sets up a PointSampler from the input's geometry and model, and wraps the input in a Feed.
 * getNextRow then lets the sampler read or skip input rows through that Feed to produce one output
 * row per call.
 */
#include "filters/Scale.h"

#include "core/base/DataBuffer.h"
#include "core/models/DataModel.h"
#include "core/rows/RowProviderInterface.h"
#include "filters/XResampler.h"

namespace Ivra {

class Scale::Feed final : public resample::RowFeed {
public:
    Feed(RowProviderInterface* input, std::int64_t rowBytes)
        : mInput(input), mComposer(dynamic_cast<RowComposer*>(input)), mRowBytes(rowBytes)
    {
    }
    bool isComposer() const { return mComposer != nullptr; }
    void readRow(std::uint8_t* data) override
    {
        mView.set(data, mRowBytes);
        mInput->getNextRow(mView);
    }
    // Only a composer can pass over a row; any other input must still deliver it into the scratch
    // buffer so that its position advances.
    void skipRow(std::uint8_t* scratch) override
    {
        if (mComposer != nullptr) {
            mComposer->skipRow();
        } else {
            readRow(scratch);
        }
    }

private:
    RowProviderInterface* mInput; // borrowed: the filter's connected input
    RowComposer* mComposer;
    std::int64_t mRowBytes;
    RowView mView;
};

Scale::Scale(RowProviderInterface* input, const Size& target)
{
    // Adopted on every path so that an invalid filter still deletes its input.
    RowProviderInterface* in = adoptInput(input);
    if (in == nullptr || target.width < 1 || target.height < 1) {
        return;
    }
    init(target);
    const Size size = in->getSize();
    mOutputHeight = target.height;
    const std::int64_t rowBytes = in->getRowBytes();
    mFeed = std::make_unique<Feed>(in, rowBytes);
    const DataModel* model = getDataModel();
    const bool bitonal = model->modelKind() == ModelKind::kBitonal;
    mSampler = std::make_unique<resample::PointSampler>(
        static_cast<std::int32_t>(model->dataType()), size.width, size.height, target.width, target.height,
        static_cast<std::size_t>(rowBytes), bitonal, mFeed->isComposer());
}

Scale::~Scale() = default;

void Scale::getNextRow(DataBuffer& row)
{
    if (mSampler && mRowsDelivered < mOutputHeight) {
        mSampler->next(*mFeed, mRowsDelivered, row.data());
    }
    ++mRowsDelivered;
}

std::int32_t Scale::getRowsRemaining() { return mOutputHeight - mRowsDelivered; }

// mSampler is tested first because it stays null when the constructor returned early, possibly
// without an input for getInput(0) to return.
bool Scale::isValid() { return mSampler != nullptr && getInput(0)->getSize().height > 0 && ImageFilter::isValid(); }

} // namespace Ivra
