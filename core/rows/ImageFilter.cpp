/*
 * Holds a filter's inputs, the size and model of its output, and the default answers it gives
 * about its rows. Connecting stores an input, or a colour converter built around it, in a pointer
 * array that grows on demand; init then fixes the output size and clones a model. The model
 * pointer doubles as the initialised flag: size, model and row-byte queries throw until it is set,
 * and a second init throws once it is.
 */
#include "core/rows/ImageFilter.h"

#include <algorithm>
#include <memory>

#include "core/base/Exceptions.h"
#include "core/models/ColorModelInterface.h"
#include "core/models/DataModel.h"

namespace Ivra {

namespace {

[[noreturn]] void raise(const char* message, int code) { throw ImageFilterException(message, code); }

void requireInit(const DataModel* model)
{
    if (!model)
        raise("Init has not been called", 0);
}

} // namespace

ImageFilter::~ImageFilter()
{
    for (std::int32_t i = 0; i < mInputCount; ++i)
        delete mInputs[i];
    // The array is on the heap only after a sixth input forced it to grow; the inline array is
    // part of the object and must not be deleted.
    if (mInputs != mInlineInputs)
        delete[] mInputs;
    delete mModel;
}

Size ImageFilter::getSize()
{
    requireInit(mModel);
    return Size(mWidth, mHeight);
}

DataModel* ImageFilter::getDataModel()
{
    requireInit(mModel);
    return mModel;
}

std::int64_t ImageFilter::getRowBytes()
{
    requireInit(mModel);
    return DataModel::rowBytes(mWidth, mModel->dataType());
}

bool ImageFilter::hasClippedRows()
{
    if (mInputCount == 1 && mInputs[0]->getSize() == Size(mWidth, mHeight))
        return mInputs[0]->hasClippedRows();
    return false;
}

bool ImageFilter::getValidRange(std::int32_t& first, std::int32_t& count)
{
    // An input's range counts columns of its own rows, so it is passed on only while both sizes
    // agree. Otherwise the whole output row is reported as one range.
    if (mInputCount == 1 && mInputs[0]->getSize() == Size(mWidth, mHeight))
        return mInputs[0]->getValidRange(first, count);
    first = 0;
    count = mWidth;
    return true;
}

std::int32_t ImageFilter::getValidRangeCount()
{
    if (mInputCount == 1 && mInputs[0]->getSize() == Size(mWidth, mHeight))
        return mInputs[0]->getValidRangeCount();
    return 1;
}

void ImageFilter::relayNotice()
{
    if (mInputCount == 1)
        mInputs[0]->relayNotice();
}

bool ImageFilter::isValid()
{
    if (mInputCount == 0 || !mModel)
        return false;
    for (std::int32_t i = 0; i < mInputCount; ++i)
        if (!mInputs[i]->isValid())
            return false;
    return true;
}

void ImageFilter::forwardToInputFilter(PixelValue& value)
{
    // The loop stops at the first filter found, so a value follows one branch even when several
    // inputs are filters. With none, it is left as it is.
    for (std::int32_t i = 0; i < mInputCount; ++i) {
        if (auto* filter = dynamic_cast<ImageFilter*>(mInputs[i])) {
            filter->forwardToInputFilter(value);
            return;
        }
    }
}

bool ImageFilter::connectInput(RowProviderInterface*& input, const DataModel* required)
{
    bool handedOver = false;
    return connect(input, required, handedOver);
}

bool ImageFilter::connect(RowProviderInterface*& input, const DataModel* required, bool& handedOver)
{
    if (!input)
        return false;
    if (mInputCount == mCapacity) {
        // Capacity grows by five: the sixth input moves five pointers into an array of ten.
        // Nothing is changed until the allocation has succeeded.
        auto grown = std::make_unique<RowProviderInterface*[]>(static_cast<std::size_t>(mCapacity) + kInlineInputs);
        std::copy(mInputs, mInputs + mInputCount, grown.get());
        if (mInputs != mInlineInputs)
            delete[] mInputs;
        else
            std::fill(std::begin(mInlineInputs), std::end(mInlineInputs), nullptr);
        mInputs = grown.release();
        mCapacity += kInlineInputs;
    }

    RowProviderInterface* stored = input;
    if (required) {
        DataModel* inputModel = input->getDataModel();
        if (!inputModel)
            return false;
        if (required->notEquals(*inputModel)) {
            ColorModelInterface* from = colorModelOf(inputModel);
            ColorModelInterface* to = colorModelOf(const_cast<DataModel*>(required));
            if (!from || !to)
                return false;
            // The input's model gets the first chance to convert, and the required model is asked
            // only when it cannot. The same answer must pick the create call below, since perhaps
            // just one side knows the conversion.
            const bool forward = from->canConvertTo(to);
            if (!forward && !to->canConvertFrom(from))
                return false;
            // The create operations take the input over: from here on a throw has deleted it.
            handedOver = true;
            stored = forward ? from->createConverterTo(to, input) : to->createConverterFrom(from, input);
            handedOver = false;
            if (!stored)
                return false;
        }
    }
    // Counted after every refusal above, so a failed connect adds nothing that the destructor
    // would later delete.
    mInputs[mInputCount++] = stored;
    input = stored;
    return true;
}

// Guards the input with a unique_ptr while connect works on the copy p, which may end up pointing
// at a converter. On success the guard lets go, because this filter now owns the input directly or
// through that converter. On a throw it lets go only if the input was already handed over, which
// prevents a double delete.
RowProviderInterface* ImageFilter::adoptInput(RowProviderInterface* input, const DataModel* required)
{
    std::unique_ptr<RowProviderInterface> owned(input);
    RowProviderInterface* p = input;
    bool handedOver = false;
    bool connected = false;
    try {
        connected = connect(p, required, handedOver);
    } catch (...) {
        if (handedOver)
            owned.release(); // the converter's construction already deleted it
        throw;
    }
    if (!connected)
        return nullptr; // owned deletes the refused input
    owned.release();
    return p;
}

void ImageFilter::init(Size size)
{
    if (mModel)
        raise("Init has already been called", 4);
    if (mInputCount == 0)
        raise("No valid inputs", 1);
    if (mInputCount > 1)
        raise("Too many connected inputs", 3);
    DataModel* model = mInputs[0]->getDataModel();
    if (!model)
        raise("No valid inputs", 1);
    // Cloned before the size is stored: if cloning throws, mModel is still null and the filter
    // still counts as uninitialised.
    mModel = model->clone();
    mWidth = size.width;
    mHeight = size.height;
}

void ImageFilter::init(Size size, const DataModel& model)
{
    if (mModel)
        raise("Init has already been called", 4);
    mModel = model.clone();
    mWidth = size.width;
    mHeight = size.height;
}

RowProviderInterface* ImageFilter::getInput(std::int32_t index)
{
    if (mInputCount == 0)
        raise("No valid inputs", 1);
    if (index < 0 || index >= mInputCount)
        raise("No valid inputs", 1);
    return mInputs[index];
}

} // namespace Ivra
