#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/contracts/RowIteratorInterface.h"
#include "core/base/DataBuffer.h"

namespace codectest {

// Rows from memory for the writers, top row first.
class VectorRows : public Ivra::RowIteratorInterface {
public:
    VectorRows(std::vector<std::vector<unsigned char>> rows, int width) : mRows(std::move(rows)), mWidth(width) {}
    std::int32_t rowBytes() override { return std::int32_t(mRows[0].size()); }
    void readRow(Ivra::DataBuffer& out) override
    {
        std::memcpy(out.data(), mRows[std::size_t(mRow)].data(), mRows[0].size());
    }
    bool nextRow() override { return ++mRow < std::int32_t(mRows.size()); }
    std::int32_t height() override { return std::int32_t(mRows.size()); }
    std::int32_t width() override { return mWidth; }
    void begin() override { mRow = 0; }
    void end() override {}

private:
    std::vector<std::vector<unsigned char>> mRows;
    int mWidth;
    int mRow = 0;
};

// The standard output of a command (empty when it fails).
inline std::vector<unsigned char> commandOutput(const std::string& command)
{
    std::vector<unsigned char> out;
    FILE* p = ::popen(command.c_str(), "r");
    if (!p)
        return out;
    unsigned char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0)
        out.insert(out.end(), buf, buf + n);
    if (::pclose(p) != 0)
        out.clear();
    return out;
}

// Two independent readers' decodes of a file as 8-bit RGBA, top row first.
inline std::vector<unsigned char> magickRgba(const std::string& path)
{
    return commandOutput("/usr/bin/convert '" + path + "' -auto-orient -depth 8 rgba:- 2>/dev/null");
}
inline std::vector<unsigned char> pillowRgba(const std::string& path)
{
    return commandOutput("/usr/bin/python3 -c \"import sys; from PIL import Image; "
                         "sys.stdout.buffer.write(Image.open(sys.argv[1]).convert('RGBA').tobytes())\" '" +
                         path + "' 2>/dev/null");
}

// netpbm's decode of a PCX file (pcxtoppm), as RGBA.
inline std::vector<unsigned char> netpbmPcxRgba(const std::string& path)
{
    return commandOutput("/usr/bin/pcxtoppm '" + path + "' 2>/dev/null | /usr/bin/convert ppm:- -depth 8 rgba:-");
}

} // namespace codectest
