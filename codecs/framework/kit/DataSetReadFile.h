#pragma once

#include <cstdint>
#include <memory>
#include <type_traits>

#include "codecs/framework/contracts/CodecAnswers.h"
#include "codecs/framework/contracts/ImageFormatCodec.h"
#include "codecs/framework/kit/ReadFileBase.h"

namespace Ivra {

// The read file of a codec whose frames read one data set the read file owns (a grid, a cell, a
// header and its records). The frame is Frame(data set, index, side files), or
// Frame(data set, side files) for a codec of one frame; both borrow what they are given.
// makeFrame answers null while frameReady is false.
template <class DataSet, class Frame> class DataSetReadFile : public ReadFileBase {
public:
    // With the data set of the file, DataSet(file).
    DataSetReadFile(ImageFormatCodec* codec, const FileSpecifier& file,
                    std::unique_ptr<CorrelationPropertySetIterator> sideFiles, std::int32_t frames = 1)
        : DataSetReadFile(codec, file, std::move(sideFiles), std::make_unique<DataSet>(file), frames)
    {
    }
    // With the data set the codec made (may be null: the file named none).
    DataSetReadFile(ImageFormatCodec* codec, const FileSpecifier& file,
                    std::unique_ptr<CorrelationPropertySetIterator> sideFiles, std::unique_ptr<DataSet> data,
                    std::int32_t frames)
        : ReadFileBase(codec, file, std::move(sideFiles), frames), mData(std::move(data))
    {
    }

    // Null when the file named no data set.
    DataSet* dataSet() const noexcept { return mData.get(); }

protected:
    // Whether the data set can give frames now; the default: there is one.
    virtual bool frameReady() { return mData != nullptr; }
    // Whether the codec still identifies the file as readable (it may have changed since it was
    // opened).
    bool stillIdentifies() { return formatCodec()->identify(fileSpecifier(), nullptr) == IdentifyAnswer::kReadable; }

    ReadImageFileFrameInterface* makeFrame(std::int32_t index) override
    {
        if (!frameReady())
            return nullptr;
        if constexpr (std::is_constructible_v<Frame, DataSet&, std::int32_t, CorrelationPropertySetIterator*>)
            return new Frame(*mData, index, sideFiles());
        else
            return new Frame(*mData, sideFiles());
    }

private:
    std::unique_ptr<DataSet> mData;
};

} // namespace Ivra
