// Every codec's fixtures against an independent decode: identified through the session's codec
// lookup, read through a read descriptor (frames, row providers over the codec's iterators,
// orientation as the host applies it), compared as 8-bit RGBA within the row's tolerance. Each
// frame read twice gives the same pixels, a region of it equals the crop of the whole, and a row
// that asks for it is written again with the same codec and read back.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "codecs/framework/contracts/ImageFormatCodec.h"
#include "core/contracts/ReadImageFileFrameInterface.h"
#include "codecs/framework/descriptors/FileReadDescriptor.h"
#include "codecs/framework/descriptors/FileWriteDescriptor.h"
#include "codecs/framework/descriptors/ReorientFilter.h"
#include "codecs/framework/session/IVRASession.h"
#include "codecs/framework/tables/BuiltInCodecTables.h"
#include "core/base/StringBuffer.h"
#include "core/models/DataModel.h"
#include "tests/codecs/support/SessionWithCodecs.h"
#include "tests/codecs/framework/support/TempFolder.h"
#include "tests/codecs/support/Conformance.h"

namespace {

using namespace codectest;
using Fmt = codectest::OracleFormat;

// One line per codec: its rows.
const std::vector<ConformanceRow> kRows = {
#include "tests/codecs/common/bmp/ConformanceRows.inc"
#include "tests/codecs/common/cals/ConformanceRows.inc"
#include "tests/codecs/common/dds/ConformanceRows.inc"
#include "tests/codecs/common/doq/ConformanceRows.inc"
#include "tests/codecs/common/ig4/ConformanceRows.inc"
#include "tests/codecs/common/jpeg/ConformanceRows.inc"
#include "tests/codecs/common/jpeg2000/ConformanceRows.inc"
#include "tests/codecs/common/nitf/ConformanceRows.inc"
#include "tests/codecs/common/png/ConformanceRows.inc"
#include "tests/codecs/common/rlc/ConformanceRows.inc"
#include "tests/codecs/common/spot/ConformanceRows.inc"
#include "tests/codecs/common/tiff/ConformanceRows.inc"
};

}
namespace codectest {
// Names the row in failure messages.
void PrintTo(const ConformanceRow& row, std::ostream* os) { *os << row.fixture; }
}
namespace {

bool hasExtension(Ivra::ImageFormatCodec& codec, const std::string& extension)
{
    for (int i = 0; i < codec.extensionCount(); ++i) {
        Ivra::StringBuffer e;
        if (codec.extension(i, e) && e.toUtf8() == extension)
            return true;
    }
    return false;
}

std::string extensionOf(const std::string& path) { return path.substr(path.rfind('.') + 1); }

void expectDifference(const Difference& d, const Tolerance& t, const char* what)
{
    ASSERT_TRUE(d.sameSize) << what << ": sizes differ";
    EXPECT_LE(d.maxAbs, t.maxAbs) << what << ": largest channel difference, first at (" << d.x << ", " << d.y
                                  << "): RGBA " << std::hex << d.decoded << " instead of " << d.expected;
    if (t.maxMean >= 0) {
        EXPECT_LE(d.mean, t.maxMean) << what << ": mean difference";
    }
}

// A region inside the frame equals the crop of the whole, byte for byte as delivered.
void expectRegionIsTheCrop(Ivra::FileReadDescriptor& in)
{
    auto* imp = dynamic_cast<Ivra::FileReadDescriptorImp*>(in.rep());
    ASSERT_NE(imp, nullptr);
    const Ivra::Size size = in.dimensions();
    const std::uint32_t kind = in.dataModel()->modelKind();
    if (size.width < 5 || size.height < 4 || kind == Ivra::ModelKind::kBitonal)
        return;
    const int r0 = size.height / 3, c0 = size.width / 4, r1 = size.height - 2, c1 = size.width - 3;
    std::unique_ptr<Ivra::RowProviderInterface> region(
        imp->createSubRegionRowProvider(Ivra::Size(c1 - c0 + 1, r1 - r0 + 1), Ivra::Offset(c0, r0)));
    if (!region)
        return; // the codec's iterators take no region
    const std::size_t pixelBytes = kind == Ivra::ModelKind::kRgb ? 4 : kind == Ivra::ModelKind::kRgb5b ? 2 : 1;
    const auto all = descriptorRows(in);
    std::vector<std::vector<std::uint8_t>> part;
    Ivra::DataBuffer buffer(region->getRowBytes());
    while (region->getRowsRemaining() > 0) {
        region->getNextRow(buffer);
        part.emplace_back(buffer.data(), buffer.data() + region->getRowBytes());
    }
    ASSERT_EQ(part.size(), std::size_t(r1 - r0 + 1));
    const std::size_t bytes = std::size_t(c1 - c0 + 1) * pixelBytes;
    for (int y = r0; y <= r1; ++y) {
        const auto& cut = part[std::size_t(y - r0)];
        const auto& full = all[std::size_t(y)];
        ASSERT_GE(cut.size(), bytes);
        EXPECT_EQ(std::vector<std::uint8_t>(cut.begin(), cut.begin() + std::ptrdiff_t(bytes)),
                  std::vector<std::uint8_t>(full.begin() + std::ptrdiff_t(c0 * pixelBytes),
                                            full.begin() + std::ptrdiff_t(c0 * pixelBytes + bytes)))
            << "region row " << y;
    }
}

void expectFrameAnswers(Ivra::FileReadDescriptor& in, const Expect& e, int index)
{
    auto* imp = dynamic_cast<Ivra::FileReadDescriptorImp*>(in.rep());
    ASSERT_NE(imp, nullptr);
    Ivra::ReadImageFileFrameInterface* frame = imp->frame();
    ASSERT_NE(frame, nullptr);
    std::int32_t h = 0, w = 0;
    frame->dimensions(h, w);
    int width = e.width, height = e.height;
    if (e.mipSurfaces > 0) {
        width = std::max(1, e.width >> index);
        height = std::max(1, e.height >> index) * e.mipSurfaces;
    }
    auto check = [](int expected, int actual, const char* what) {
        if (expected >= 0) {
            EXPECT_EQ(actual, expected) << what;
        }
    };
    check(width, w, "width");
    check(height, h, "height");
    check(e.modelKind, frame->modelKind(), "model kind");
    check(e.bitsPerPixel, frame->bitsPerPixel(), "bits per pixel");
    check(e.dataType, frame->dataType(), "data type");
    check(e.paletteSize, frame->paletteSize(), "palette size");
    check(e.orientation, frame->orientation(), "orientation");
}

class ConformanceTest : public codectest::SessionWithCodecs, public testing::WithParamInterface<ConformanceRow> {};

TEST_P(ConformanceTest, FoundByLookupAndDecodedLikeTheOracle)
{
    const ConformanceRow& row = GetParam();
    const Ivra::FileSpecifier spec = Ivra::FileSpecifier::fromPath(fixturePath(row));
    ASSERT_EQ(Ivra::FileReadDescriptor::identify(spec, nullptr), 0);
    Ivra::FileReadDescriptor in(spec);
    ASSERT_NE(in.formatCodec(), nullptr);
    EXPECT_TRUE(hasExtension(*in.formatCodec(), extensionOf(row.fixture)))
        << "the lookup found a codec without the fixture's extension";

    const int frames = in.frameCount();
    if (row.expect.frames >= 0) {
        ASSERT_EQ(frames, row.expect.frames);
    }
    ASSERT_GT(frames, row.frame);
    std::vector<std::pair<int, int>> sizes;
    for (int f = 0; f < frames; ++f) {
        ASSERT_TRUE(in.selectFrame(f)) << "frame " << f;
        sizes.emplace_back(in.orientedDimensions().width, in.orientedDimensions().height);
    }
    EXPECT_FALSE(in.selectFrame(frames));
    EXPECT_FALSE(in.selectFrame(-1));

    const int first = row.frame == kEveryFrame ? 0 : row.frame;
    const int last = row.frame == kEveryFrame ? frames - 1 : row.frame;
    for (int f = first; f <= last; ++f) {
        SCOPED_TRACE("frame " + std::to_string(f));
        ASSERT_TRUE(in.selectFrame(f));
        expectFrameAnswers(in, row.expect, f);
        std::string error;
        const RgbaImage decoded = descriptorRgba(in, error);
        ASSERT_EQ(error, "");
        const RgbaImage expected = oracleDecode(row, sizes, f, error);
        ASSERT_EQ(error, "");
        expectDifference(compare(decoded, expected), row.tolerance, "against the oracle");
        // A second pass over the same frame delivers the same pixels.
        EXPECT_EQ(descriptorRgba(in, error).pixels, decoded.pixels);
        expectRegionIsTheCrop(in);

        if (row.resave.maxAbs < 0)
            continue;
        const std::string saved = mFolder.file("resaved." + extensionOf(row.fixture));
        {
            Ivra::FileWriteDescriptor out(in.formatCodec());
            ASSERT_TRUE(out.setOutputFile(Ivra::FileSpecifier::fromPath(saved)));
            out.createImageFrame(*in.dataModel(), in.orientedDimensions());
            // Takes the rows over. Codecs answer differently; reading back shows what was written.
            out.writeImage(new Ivra::ReorientFilter(in.createRowProvider(), in.orientation()));
        }
        Ivra::FileReadDescriptor again(Ivra::FileSpecifier::fromPath(saved));
        EXPECT_EQ(again.formatCodec(), in.formatCodec());
        const RgbaImage back = descriptorRgba(again, error);
        ASSERT_EQ(error, "");
        expectDifference(compare(back, decoded), row.resave, "written again");
    }
}

INSTANTIATE_TEST_SUITE_P(Codecs, ConformanceTest, testing::ValuesIn(kRows),
                         [](const testing::TestParamInfo<ConformanceRow>& info) { return rowName(info.param); });

} // namespace
