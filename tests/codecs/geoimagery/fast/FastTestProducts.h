#pragma once
// The FAST products of data/make_fast.py, built once per test run in a private folder.

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "codecs/geoimagery/fast/FASTFormatCodec.h"
#include "core/base/DataBuffer.h"
#include "core/contracts/FileSpecifier.h"
#include "core/contracts/ReadImageFileFrameInterface.h"
#include "core/contracts/RowIteratorInterface.h"
#include "codecs/framework/contracts/ReadImageFileInterface.h"
#include "tests/codecs/framework/support/TempFolder.h"
#include "tests/support/VectorRows.h"

namespace fasttest {

class Products {
public:
    static const Products& get()
    {
        static const Products products;
        return products;
    }
    // A file of a product folder.
    std::string path(const std::string& product, const std::string& file) const
    {
        return (mFolder.path() / product / file).string();
    }
    Ivra::FileSpecifier spec(const std::string& product, const std::string& file) const
    {
        return Ivra::FileSpecifier::fromPath(path(product, file));
    }
    // Copies a product into folder (for tests that change its files).
    void copyTo(const std::string& product, const std::filesystem::path& folder) const
    {
        std::filesystem::copy(mFolder.path() / product, folder, std::filesystem::copy_options::recursive);
    }

private:
    Products()
    {
        const std::string script = std::string(IVRA_SOURCE_DIR) + "/tests/codecs/geoimagery/fast/data/make_fast.py";
        codectest::commandOutput("/usr/bin/python3 '" + script + "' '" + mFolder.path().string() + "'");
    }
    IvraTest::TempFolder mFolder;
};

// What make_fast.py writes at (row, column) of the band at list place k.
inline unsigned char pixel(int k, int row, int column)
{
    return static_cast<unsigned char>((k * 50 + row * 7 + column * 3) % 256);
}

// Every delivered row of the iterator's region, one after another.
inline std::vector<unsigned char> rows(Ivra::RowIteratorInterface& it)
{
    std::vector<unsigned char> all;
    Ivra::DataBuffer buffer(it.rowBytes());
    it.begin();
    for (int y = 0; y < it.height(); ++y) {
        if (y > 0)
            it.nextRow();
        it.readRow(buffer);
        all.insert(all.end(), buffer.data(), buffer.data() + it.width());
    }
    it.end();
    return all;
}

inline std::unique_ptr<Ivra::ReadImageFileInterface> open(FASTFormatCodec& codec, const Ivra::FileSpecifier& file)
{
    return std::unique_ptr<Ivra::ReadImageFileInterface>(codec.openRead(file));
}

} // namespace fasttest
