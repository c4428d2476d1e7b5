#pragma once

#include "core/images/ImageRep.h"

namespace Ivra {

// The representation of a handle that holds no constructed image: every operation refuses or
// answers nothing. Image::paste recognises it and throws.
class NullImageImp : public ImageImp {
public:
    ImageRep* construct(ImageSourceFile&, int) override { return nullptr; }
    ImageRep* construct(RowProviderInterface*, int, int) override { return nullptr; }
    ImageRep* construct(void*, int, int, const Size&, DataModel&) override { return nullptr; }
    ImageRep* construct(const Size&, DataModel&, PixelValue, int) override { return nullptr; }
    ImageRep* construct(ImageRep&) override { return nullptr; }
    bool isSameImage(ImageRep&) override { return false; }
    const Size& size() override { return mSize; }
    int tileCount(int& tileRows, int& tileColumns) override;
    Size tileSize() override { return Size(); }
    DataModel* dataModel() override { return nullptr; }
    ImageSourceFile* sourceDescriptor() override { return nullptr; }
    const PixelValue& clearColor() override { return mClear; }
    void setClearColor(PixelValue) override {}
    bool isConstructed() override { return false; }
    bool isModified() override { return false; }
    bool isStatic() override { return false; }
    void setDataModel(const DataModel&) override {}
    ImageContextRep* createContext(int, const Size&, const Offset&, int) override { return nullptr; }
    RowProviderInterface* read(const Size&, const Offset&, int) override { return nullptr; }
    RowProviderInterface* read(const Size&, const Offset&) override { return nullptr; }
    void clear() override {}
    // Deletes the provider it was given.
    void paste(RowProviderInterface* rows, const Offset&, bool) override;
    void blend(RowProviderInterface* rows, const Offset&, int, bool) override;
    void addReactor(ImageReactorInterface*) override {}
    void removeReactor(ImageReactorInterface*) override {}
    bool disableTileLocking(bool) override { return false; }
    int id() override { return mId; }
    void setId(int id) override { mId = id; }
    void removeContext(int) override {}
    void pasteColumns(RowProviderInterface* rows, const Offset&) override;

private:
    Size mSize;
    PixelValue mClear{0};
    int mId = 0;
};

// The caller's handle of an image: owns one representation, has it constructed and keeps it
// registered with the session for its lifetime. Construction errors pass out of the
// constructors unchanged; the representation is then released again and not registered.
class Image {
public:
    // Tiled image of the descriptor's current frame.
    Image(ImageSourceFile& descriptor, int tileSizeMode);
    // Blank tiled image.
    Image(const Size& size, DataModel& model, PixelValue clearColour, int tileSizeMode);
    // Static image over the caller's buffer (not owned).
    Image(void* buffer, int bufferBytes, int rowStride, const Size& size, DataModel& model);
    // Tiled image filled from rows in one of eight orientations; takes over the provider.
    Image(RowProviderInterface* rows, int orientation, int tileSizeMode);
    // Takes over a representation (a NullImageImp included) and registers it.
    explicit Image(ImageImp* rep);
    // Unregisters the representation, then deletes it.
    ~Image();
    Image(const Image&) = delete;
    Image& operator=(const Image&) = delete;

    ImageRep* rep() const { return mRep; }
    ImageRep* operator->() const { return mRep; }

    // ImageException "Attempted access of a non-constructed image" code 5 for a NullImageImp
    // (the provider is not touched); otherwise the representation's paste.
    void paste(RowProviderInterface* rows, const Offset& origin, bool transparent);

private:
    void registerRep();

    ImageRep* mRep = nullptr; // owned
};

// A new, empty static image (defined with the static image).
ImageImp* newStaticImage();

} // namespace Ivra
