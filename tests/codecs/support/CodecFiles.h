#pragma once
// Files for codec tests: fixtures read whole, bytes written to a temporary file, every row of an
// iterator.

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "codecs/framework/contracts/ReadImageFileInterface.h"
#include "core/base/DataBuffer.h"
#include "core/contracts/FileSpecifier.h"
#include "core/contracts/ReadImageFileFrameInterface.h"
#include "core/contracts/RowIteratorInterface.h"
#include "core/rows/PackedRgbRows.h"

namespace codectest {

inline std::vector<unsigned char> readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Bytes in a file of their own below the system's temporary folder, removed with the object.
struct TempFile {
    std::string path;
    TempFile(const std::vector<unsigned char>& bytes, const std::string& extension)
        : path((std::filesystem::temp_directory_path() /
                ("codec-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter()++) + extension))
                   .string())
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    ~TempFile() { std::filesystem::remove(path); }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    Ivra::FileSpecifier spec() const { return Ivra::FileSpecifier::fromPath(path); }

private:
    static int& counter()
    {
        static int n = 0;
        return n;
    }
};

// Every row of an iterator over its current region, one after another.
inline std::vector<unsigned char> readAllRows(Ivra::RowIteratorInterface& it)
{
    std::vector<unsigned char> all;
    Ivra::DataBuffer buffer(it.rowBytes());
    it.begin();
    for (int y = 0; y < it.height(); ++y) {
        if (y > 0)
            it.nextRow();
        it.readRow(buffer);
        all.insert(all.end(), buffer.data(), buffer.data() + it.rowBytes());
    }
    it.end();
    return all;
}

// Every row of an iterator that offers packed RGB rows (PackedRgbRowSource), read packed: three
// bytes a pixel of its current width.
inline std::vector<unsigned char> readAllPackedRows(Ivra::RowIteratorInterface& it)
{
    auto& packed = dynamic_cast<Ivra::PackedRgbRowSource&>(it);
    std::vector<unsigned char> all;
    Ivra::DataBuffer buffer(it.rowBytes());
    const std::size_t bytes = 3 * std::size_t(it.width());
    it.begin();
    for (int y = 0; y < it.height(); ++y) {
        if (y > 0)
            it.nextRow();
        packed.readPackedRow(buffer);
        all.insert(all.end(), buffer.data(), buffer.data() + bytes);
    }
    it.end();
    return all;
}

// A codec of its own, the file it opened and its first frame; file and frame are null when the
// codec does not answer readable or does not open them.
template <class Codec> struct OpenedFrame {
    Codec codec;
    std::unique_ptr<Ivra::ReadImageFileInterface> file;
    std::unique_ptr<Ivra::ReadImageFileFrameInterface> frame;
};

template <class Codec> std::unique_ptr<OpenedFrame<Codec>> openFirstFrame(const std::string& path)
{
    auto o = std::make_unique<OpenedFrame<Codec>>();
    const auto spec = Ivra::FileSpecifier::fromPath(path);
    if (o->codec.identify(spec, nullptr) != 0)
        return o;
    o->file.reset(o->codec.openRead(spec));
    if (o->file)
        o->frame.reset(o->file->openFrame(0));
    return o;
}

} // namespace codectest
