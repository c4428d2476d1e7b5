/*
 * Looks up file extensions by resource number in a fixed table, scanning it from the start and
 * ignoring the module path. The numbers are distinct, so the order of entries does not affect the
 * answer.
 */
#include "host/StringProvider.h"

#include <string_view>

namespace Pelk::Devices {

namespace {

constexpr StringProvider::Entry kExtensions[] = {
    {101, u"bmp"},   {102, u"dib"},   {103, u"rle"},    {11102, u"png"}, {5103, u"gif"},  {7103, u"jpg"},
    {7112, u"jpeg"}, {14103, u"tif"}, {14104, u"tiff"}, {28100, u"dds"}, {13103, u"tga"}, {8100, u"pcx"},
};

} // namespace

StringProvider::StringProvider() noexcept : mTable(kExtensions), mCount(std::size(kExtensions)) {}

bool StringProvider::getString(const Ivra::StringBuffer&, unsigned number, Ivra::StringBuffer& out)
{
    for (std::size_t i = 0; i < mCount; ++i) {
        if (mTable[i].number == number) {
            std::u16string_view text(mTable[i].text);
            // The size counts bytes with the terminator: "jpeg" gives 2 * (4 + 1) = 10.
            out.set(static_cast<std::int32_t>(2 * (text.size() + 1)), mTable[i].text, Ivra::StringBuffer::kWide);
            return true;
        }
    }
    const char16_t empty = 0;
    out.set(2, &empty, Ivra::StringBuffer::kWide);
    return false;
}

} // namespace Pelk::Devices
