#pragma once

#include <cstdint>

#include "core/base/DataBuffer.h"
#include "core/images/ImageRep.h"
#include "core/platform/ReactorList.h"

namespace Ivra {

// A data buffer over caller memory: it never allocates or frees. Handed to a row provider as the
// destination of one row, so that the provider writes straight into an image buffer.
class StaticBuffer : public DataBuffer {
public:
    StaticBuffer(void* data, std::int64_t size) noexcept;
    ~StaticBuffer() override;
};

// The image representation over one block of pixel memory that the caller owns: rows lie one
// after another at a fixed stride; row y starts at buffer + y x stride. The image never
// allocates or frees the pixels. No locks: one thread at a time uses the image and its contexts,
// and every context must be deleted before the image.
class StaticImage : public ImageImp {
public:
    StaticImage();
    ~StaticImage() override;

    // Not offered: null.
    ImageRep* construct(ImageSourceFile& descriptor, int tileSizeMode) override;
    ImageRep* construct(RowProviderInterface* rows, int orientation, int tileSizeMode) override;
    // The image over the caller's buffer. ImageConstructionException: code 7 no buffer, 2 a side
    // below 1, 6 a stride too short for a row, 5 a buffer too small for the rows.
    ImageRep* construct(void* buffer, int bufferBytes, int rowStride, const Size& size, DataModel& model) override;
    ImageRep* construct(const Size& size, DataModel& model, PixelValue clearColour, int tileSizeMode) override;
    ImageRep* construct(ImageRep& source) override;

    // True only for this same image (the same session id).
    bool isSameImage(ImageRep& other) override;
    const Size& size() override { return mSize; }
    int tileCount(int& tileRows, int& tileColumns) override;
    // (stride in pixels, height).
    Size tileSize() override;
    DataModel* dataModel() override { return mDataModel; }
    ImageSourceFile* sourceDescriptor() override { return nullptr; }
    const PixelValue& clearColor() override { return mClearColour; }
    void setClearColor(PixelValue colour) override;
    bool isConstructed() override { return mBuffer != nullptr; }
    bool isModified() override { return false; }
    bool isStatic() override { return true; }
    void setDataModel(const DataModel& model) override;
    // The region must lie inside the image: ImageException "Image::createContext: Region Out Of
    // Bounds" code 0 otherwise. The context is always read-write.
    ImageContextRep* createContext(int accessMode, const Size& size, const Offset& origin, int cachedTiles) override;
    // The region must lie inside the image: ImageException "Image::read: Region Out Of Bounds"
    // code 0 otherwise.
    RowProviderInterface* read(const Size& size, const Offset& origin, int orientation) override;
    RowProviderInterface* read(const Size& size, const Offset& origin) override;
    void clear() override;
    void paste(RowProviderInterface* rows, const Offset& origin, bool transparent) override;
    void blend(RowProviderInterface* rows, const Offset& origin, int opacity, bool transparent) override;
    // ImageException code 2: a static image has no reactors.
    void addReactor(ImageReactorInterface* reactor) override;
    void removeReactor(ImageReactorInterface* reactor) override;
    bool disableTileLocking(bool) override { return false; }
    int id() override { return mId; }
    void setId(int id) override { mId = id; }
    void removeContext(int contextId) override;
    // Provider row i becomes image column i from the image's first pixel; pixels and rows that
    // would fall outside the image are dropped.
    void pasteColumns(RowProviderInterface* rows, const Offset& origin) override;

    unsigned char* buffer() const { return mBuffer; }
    std::int32_t rowStride() const { return mRowStride; }
    // Live contexts over the image.
    std::int32_t contextCount() const;

private:
    RowProviderInterface* prepare(RowProviderInterface* rows, const char* message, Offset& origin);

    unsigned char* mBuffer = nullptr; // not owned
    Size mSize;
    PixelValue mClearColour{0};
    DataModel* mDataModel = nullptr; // owned
    std::int32_t mRowStride = 0;
    int mId = 0;
    ReactorList mContexts; // of ImageContextRep, not owned; no mutex
};

} // namespace Ivra
