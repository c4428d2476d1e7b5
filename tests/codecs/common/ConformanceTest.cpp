// Every codec's fixtures against an independent decode: identified through the session's codec
// lookup, read through a read descriptor (frames, row providers over the codec's iterators,
// orientation as the host applies it), compared as 8-bit RGBA, or as deep samples, within the
// row's tolerance. Each frame read twice gives the same pixels; its region and sub-sampling
// answers are the row's, and what it answers it delivers (a region equals the crop of the whole,
// a sub-sampled read stands for the pixels it samples); a row that asks for it is cut short and
// must fail, warn or deliver the rows present as it says, and is written again with the same codec
// and read back. Each frame records which of these it checked.

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "codecs/framework/contracts/CodecWarnings.h"
#include "codecs/framework/contracts/ImageFormatCodec.h"
#include "core/contracts/ReadImageFileFrameInterface.h"
#include "codecs/framework/descriptors/FileReadDescriptor.h"
#include "codecs/framework/descriptors/FileWriteDescriptor.h"
#include "codecs/framework/descriptors/ReorientFilter.h"
#include "codecs/framework/session/IVRASession.h"
#include "codecs/tables/BuiltInCodecTables.h"
#include "core/base/StringBuffer.h"
#include "core/contracts/RowIteratorInterface.h"
#include "core/contracts/SubSamplingInterface.h"
#include "core/models/DataModel.h"
#include "tests/codecs/support/SessionWithCodecs.h"
#include "tests/codecs/framework/support/TempFolder.h"
#include "tests/codecs/support/Conformance.h"

namespace {

using namespace codectest;
using Fmt = codectest::OracleFormat;

// Every codec's rows (tests/codecs/common/<codec>/ConformanceRows.inc), gathered by the build.
const std::vector<ConformanceRow> kRows = {
#include "ivra_generated/ConformanceRows.inc"
};

} // namespace
namespace codectest {
// Names the row in failure messages.
void PrintTo(const ConformanceRow& row, std::ostream* os) { *os << row.fixture; }
} // namespace codectest
namespace {

// The match is exact and case-sensitive, so callers pass the extension without its dot and already
// in lower case. An index whose extension the codec does not give is skipped and does not end the
// search.
bool hasExtension(Ivra::ImageFormatCodec& codec, const std::string& extension)
{
    for (int i = 0; i < codec.extensionCount(); ++i) {
        Ivra::StringBuffer e;
        if (codec.extension(i, e) && e.toUtf8() == extension)
            return true;
    }
    return false;
}

// Cuts after the last dot and keeps the case: "L71abc_HRF.FST" gives "FST". Without a dot, rfind
// answers npos, npos + 1 wraps to 0 and the whole path comes back.
std::string extensionOf(const std::string& path) { return path.substr(path.rfind('.') + 1); }

// Products named in capitals (L71abc_HRF.FST) carry the codec's extension in capitals.
std::string lowerExtensionOf(const std::string& path)
{
    std::string e = extensionOf(path);
    // The cast to unsigned char matters because std::tolower is undefined for negative values,
    // which a plain char above 127 can be.
    for (char& c : e)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return e;
}

// Shared by the oracle check and the written-again check, each with its own tolerance. A failed
// ASSERT here leaves only this function, so the calling test goes on to its next check.
void expectDifference(const Difference& d, const Tolerance& t, const char* what)
{
    ASSERT_TRUE(d.sameSize) << what << ": sizes differ";
    EXPECT_LE(d.maxAbs, t.maxAbs) << what << ": largest channel difference, first at (" << d.x << ", " << d.y
                                  << "): RGBA " << std::hex << d.decoded << " instead of " << d.expected;
    // A negative maxMean turns the mean check off, leaving only the largest difference to judge
    // by.
    if (t.maxMean >= 0) {
        EXPECT_LE(d.mean, t.maxMean) << what << ": mean difference";
    }
}

// Bits a delivered pixel takes in the model's rows.
int pixelBits(const Ivra::DataModel& model) { return int(Ivra::DataModel::bitsOfDataType(model.dataType())); }

// Bits [from, from + count) of a row, packed from bit 7 of the first byte.
std::vector<std::uint8_t> bitsOf(const std::vector<std::uint8_t>& row, std::size_t from, std::size_t count)
{
    // Rounds up to whole bytes and starts from zero, so the unused bits of the last byte are equal
    // in any two results of the same count and vectors can be compared directly.
    std::vector<std::uint8_t> out((count + 7) / 8, 0);
    for (std::size_t i = 0; i < count; ++i) {
        // With from = 3 and i = 0, the bit read is bit 4 of row[0] (7 - 3) and it lands in bit 7
        // of out[0]. This shift lets a cut that starts inside a byte be compared with one that
        // starts on a byte boundary.
        const std::size_t at = from + i;
        if ((row[at / 8] >> (7 - at % 8)) & 1)
            out[i / 8] |= std::uint8_t(0x80 >> (i % 8));
    }
    return out;
}

// Whether the frame answers region reads, and sub-sampled ones.
bool answersRegion(Ivra::ReadImageFileFrameInterface& frame)
{
    return frame.supports(Ivra::FrameCapability::kRandomAccess) || frame.supports(Ivra::FrameCapability::kSubSampling);
}

// A region inside the frame equals the crop of the whole, bit for bit as delivered.
void expectRegionIsTheCrop(Ivra::FileReadDescriptor& in)
{
    auto* imp = dynamic_cast<Ivra::FileReadDescriptorImp*>(in.rep());
    ASSERT_NE(imp, nullptr);
    const Ivra::Size size = in.dimensions();
    const int bits = pixelBits(*in.dataModel());
    // Corners are inclusive and lie off the frame's edges where the size allows. A 16 x 12 frame
    // gives columns 4 to 13 and rows 4 to 10, so 10 x 7 pixels. The max calls keep at least one
    // pixel in tiny frames: at 1 x 1 both corners are (0, 0).
    const int r0 = size.height / 3, c0 = size.width / 4;
    const int r1 = std::max(r0, size.height - 2), c1 = std::max(c0, size.width - 3);
    std::unique_ptr<Ivra::RowProviderInterface> region(
        imp->createSubRegionRowProvider(Ivra::Size(c1 - c0 + 1, r1 - r0 + 1), Ivra::Offset(c0, r0)));
    ASSERT_NE(region, nullptr) << "the frame answers region reads but gives no region reader";
    EXPECT_EQ(region->getSize(), Ivra::Size(c1 - c0 + 1, r1 - r0 + 1));
    // The region reader is already open here and is drained only after the whole frame has been
    // read, so the two reads must not disturb each other.
    const auto all = descriptorRows(in);
    ASSERT_EQ(all.size(), std::size_t(size.height));
    std::vector<std::vector<std::uint8_t>> part;
    Ivra::DataBuffer buffer(region->getRowBytes());
    while (region->getRowsRemaining() > 0) {
        region->getNextRow(buffer);
        // Each row is copied out because the next getNextRow call reuses the same buffer.
        part.emplace_back(buffer.data(), buffer.data() + region->getRowBytes());
    }
    ASSERT_EQ(part.size(), std::size_t(r1 - r0 + 1));
    // Counted in bits, not bytes, since a pixel may be smaller than a byte. At 1 bit per pixel and
    // c0 = 5, the region's row starts at bit 0 while the same pixels start at bit 5 of the full
    // row.
    const std::size_t count = std::size_t(c1 - c0 + 1) * std::size_t(bits);
    for (int y = r0; y <= r1; ++y) {
        const auto& cut = part[std::size_t(y - r0)];
        const auto& full = all[std::size_t(y)];
        // The region's row may be longer than its pixels need, but not shorter. Only the first
        // count bits are compared, so row padding does not matter.
        ASSERT_GE(cut.size() * 8, count);
        EXPECT_EQ(bitsOf(cut, 0, count), bitsOf(full, std::size_t(c0) * std::size_t(bits), count))
            << "region row " << y;
    }
}

// Rows of a model as values to compare: the deep samples, or 8-bit RGBA.
SampleImage valuesOf(const std::vector<std::vector<std::uint8_t>>& rows, const Ivra::DataModel& model, int width,
                     std::string& error)
{
    // A model with a sample layout is compared at its own depth; the others go through RGBA and
    // get four channels. Both paths report trouble through error, which the caller has to check
    // before using the values.
    SampleLayout layout;
    if (sampleLayoutOf(model, layout))
        return rowsToSamples(rows, model, width, error);
    const RgbaImage rgba = rowsToRgba(rows, model, width, error);
    SampleImage values{rgba.width, rgba.height, 4, {}};
    values.samples.assign(rgba.pixels.begin(), rgba.pixels.end());
    return values;
}

// The whole frame read sub-sampled to about half its size (the size the frame proposes): the
// delivered size is the one asked for, and every delivered value lies within the values of the
// source pixels it stands for (within the row's slack).
void expectSubSamplingStandsForTheFrame(Ivra::FileReadDescriptor& in, const Expect& e)
{
    auto* imp = dynamic_cast<Ivra::FileReadDescriptorImp*>(in.rep());
    ASSERT_NE(imp, nullptr);
    Ivra::ReadImageFileFrameInterface* frame = imp->frame();
    auto* reducer = dynamic_cast<Ivra::SubSamplingInterface*>(frame);
    ASSERT_NE(reducer, nullptr) << "the frame answers sub-sampling but proposes no reduced read";
    {
        // The probing iterator lives only in this block, so it is gone before the reduced reader
        // is opened on the same frame.
        std::unique_ptr<Ivra::RowIteratorInterface> iterator(frame->createRowIterator());
        ASSERT_NE(dynamic_cast<Ivra::SubSamplingRowIteratorInterface*>(iterator.get()), nullptr)
            << "the frame answers sub-sampling but its iterators cannot be reduced";
    }
    const Ivra::Size stored = in.dimensions();
    // Halving rounds down but never below one pixel: a 5 x 1 frame asks for 2 x 1.
    const Ivra::Size requested(std::max(1, stored.width / 2), std::max(1, stored.height / 2));
    Ivra::Size size = requested, delivered, subSampling;
    // If the frame makes no proposal, the requested half size stands. If it does, the requested
    // size is used only when the frame would deliver exactly that; otherwise the size is its own
    // sub-sampling proposal.
    if (reducer->chooseSubSampling(stored, requested, delivered, subSampling))
        size = delivered == requested ? requested : subSampling;
    std::unique_ptr<Ivra::RowProviderInterface> reduced(
        imp->createSubSampledRowProvider(stored, Ivra::Offset(0, 0), size));
    ASSERT_NE(reduced, nullptr);
    ASSERT_EQ(reduced->getSize(), size);
    const auto small = detail::providerRows(*reduced);
    ASSERT_EQ(small.size(), std::size_t(size.height));
    // The full-size rows are the reference: both reads become values through the same conversion
    // with the same model, so sample indexes and channel counts line up in the loops below.
    const auto all = descriptorRows(in);
    std::string error;
    const SampleImage whole = valuesOf(all, *in.dataModel(), stored.width, error);
    ASSERT_EQ(error, "");
    const SampleImage part = valuesOf(small, *in.dataModel(), size.width, error);
    ASSERT_EQ(error, "");
    const int channels = whole.channels;
    int worst = 0;
    double total = 0;
    std::size_t compared = 0;
    for (int y = 0; y < size.height; ++y) {
        // The source rows behind a reduced row run from the floor of its start to the ceiling of
        // its end. With 5 stored rows reduced to 2, row 0 stands for rows 0 to 2 and row 1 for
        // rows 2 to 4, so the middle row counts for both. The 64-bit product keeps large heights
        // from overflowing.
        const int y0 = int(std::int64_t(y) * stored.height / size.height);
        const int y1 = std::max(y0, int((std::int64_t(y + 1) * stored.height + size.height - 1) / size.height) - 1);
        for (int x = 0; x < size.width; ++x) {
            const int x0 = int(std::int64_t(x) * stored.width / size.width);
            const int x1 = std::max(x0, int((std::int64_t(x + 1) * stored.width + size.width - 1) / size.width) - 1);
            for (int c = 0; c < channels; ++c) {
                double lo = HUGE_VAL, hi = -HUGE_VAL, sum = 0;
                int n = 0;
                // Clamped to the frame's last row and column. The start of the range always lies
                // inside the frame, so at least one source pixel is visited and the division by n
                // below is sound.
                for (int sy = y0; sy <= std::min(y1, stored.height - 1); ++sy)
                    for (int sx = x0; sx <= std::min(x1, stored.width - 1); ++sx) {
                        const double v = whole.samples[(std::size_t(sy) * std::size_t(stored.width) + std::size_t(sx)) *
                                                           std::size_t(channels) +
                                                       std::size_t(c)];
                        lo = std::min(lo, v), hi = std::max(hi, v), sum += v, ++n;
                    }
                const double v =
                    part.samples[(std::size_t(y) * std::size_t(size.width) + std::size_t(x)) * std::size_t(channels) +
                                 std::size_t(c)];
                // The distance to the mean of the source pixels is summed for every value, but it
                // is judged only after the loops and only when the row gives a mean limit.
                total += std::fabs(v - sum / n);
                ++compared;
                // Without a mean limit each value must lie between the smallest and largest of its
                // source pixels. The counter comes last in the condition, so it advances only for
                // values out of range and at most five are reported. A row with a mean limit skips
                // this check, and its values may overshoot the range.
                if (e.subSampleMean < 0 && (v < lo || v > hi) && worst++ < 5)
                    ADD_FAILURE() << "sub-sampled (" << x << ", " << y << ") channel " << c << ": " << v << " outside "
                                  << lo << " .. " << hi << " of its source pixels";
            }
        }
    }
    if (e.subSampleMean >= 0) {
        EXPECT_LE(total / double(compared), e.subSampleMean)
            << "sub-sampled " << size.width << " x " << size.height << ": mean difference from the source means";
    }
}

// A path without a slash comes back whole, since npos + 1 wraps to 0.
std::string baseName(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// The fixture cut short, read again under a warning scope: what the row's truncation column says.
void expectTruncationRule(Ivra::FileReadDescriptor& in, const ConformanceRow& row, int frame,
                          IvraTest::TempFolder& folder)
{
    const Truncation& t = row.truncation;
    // Rows compared over their pixels (the bytes past the last pixel are padding).
    const std::size_t pixelBytes =
        (std::size_t(in.dimensions().width) * std::size_t(pixelBits(*in.dataModel())) + 7) / 8;
    // Only ever shortens a row. One that arrives too short stays short and so fails the comparison
    // instead of being padded into a match.
    auto pixelsOf = [&](std::vector<std::uint8_t> r) {
        r.resize(std::min(r.size(), pixelBytes));
        return r;
    };
    // Taken from the intact fixture's frame that the caller has already selected; the cut copy is
    // opened through a descriptor of its own, so this one is left alone.
    std::vector<std::vector<std::uint8_t>> full = descriptorRows(in);
    for (auto& r : full)
        r = pixelsOf(r);
    const std::vector<std::uint8_t> bytes = detail::readFile(fixturePath(row));
    // A negative keepBytes means half the file, rounded down: 1001 bytes leave 500.
    const std::size_t keep = t.keepBytes < 0 ? bytes.size() / 2 : std::size_t(t.keepBytes);
    ASSERT_LT(keep, bytes.size()) << "the cut keeps the whole file";
    const std::string path = folder.file(baseName(row.fixture));
    {
        // The block closes the stream, so the bytes are written out before the cut file is opened
        // for reading.
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(keep));
    }
    // Opened after the intact rows were read, so that warnings from that read do not count towards
    // the cut one.
    Ivra::CodecWarningScope warnings;
    std::vector<std::vector<std::uint8_t>> rows;
    std::string failure;
    // Trouble is noted as text and not asserted on the spot, because for some rows failing is the
    // right outcome. Which outcome is right is decided in the switch below, once all the facts are
    // in.
    try {
        const Ivra::FileSpecifier spec = Ivra::FileSpecifier::fromPath(path);
        if (const int answer = Ivra::FileReadDescriptor::identify(spec, nullptr); answer != 0) {
            failure = "not identified (" + std::to_string(answer) + ")";
        } else {
            Ivra::FileReadDescriptor cut(spec);
            if (cut.frameCount() <= frame || !cut.selectFrame(frame)) {
                failure = "the frame does not open";
            } else {
                std::unique_ptr<Ivra::RowProviderInterface> provider(cut.createRowProvider());
                if (!provider) {
                    failure = "no rows";
                } else {
                    Ivra::DataBuffer buffer(provider->getRowBytes());
                    while (provider->getRowsRemaining() > 0) {
                        provider->getNextRow(buffer);
                        // Rows are stored one at a time, so those delivered before an exception
                        // remain and can still be compared.
                        rows.push_back(pixelsOf({buffer.data(), buffer.data() + provider->getRowBytes()}));
                    }
                }
            }
        }
    } catch (const std::exception& e) {
        failure = std::string("threw: ") + e.what();
    } catch (...) {
        failure = "threw";
    }
    // Indexed by the numeric value of the rule, so the order of these texts has to follow the
    // order of the Cut enumerators.
    const char* rules[] = {"", "fail", "warn", "deliver the rows present"};
    SCOPED_TRACE(std::string("cut to ") + std::to_string(keep) + " of " + std::to_string(bytes.size()) +
                 " bytes, which must " + rules[int(t.rule)] + "; " + (failure.empty() ? "no failure" : failure) + ", " +
                 std::to_string(rows.size()) + " rows, " + std::to_string(warnings.count()) + " warnings");
    switch (t.rule) {
    case Cut::kFails:
        EXPECT_NE(failure, "") << "a cut file read without failing";
        // Failing is no licence to hand out wrong data: whatever rows came before the failure must
        // equal those of the intact file.
        for (std::size_t i = 0; i < rows.size() && i < full.size(); ++i)
            EXPECT_EQ(rows[i], full[i]) << "row " << i << " delivered before the failure";
        break;
    case Cut::kWarns:
    case Cut::kRowsPresent:
        EXPECT_EQ(failure, "");
        // The full number of rows is required even though the file is cut. Their content is
        // compared only for the first intactRows rows below, so what fills the lost rows is left
        // open.
        EXPECT_EQ(rows.size(), full.size());
        if (t.rule == Cut::kWarns) {
            EXPECT_GE(warnings.count(), 1u) << "a cut file read without a warning";
        }
        break;
    case Cut::kNotCut: break;
    }
    // Applies whatever the rule, so a row that must fail can also demand that its first intactRows
    // rows were delivered before the failure. Zero demands nothing.
    ASSERT_LE(std::size_t(t.intactRows), full.size());
    for (std::size_t i = 0; i < std::size_t(t.intactRows); ++i) {
        ASSERT_LT(i, rows.size()) << "fewer rows than the rows the cut keeps whole";
        EXPECT_EQ(rows[i], full[i]) << "row " << i << " of those the cut keeps whole";
    }
}

// Compares what the frame says about itself with the row's columns, without reading any pixels.
// The index matters only for fixtures whose frames are mip levels.
void expectFrameAnswers(Ivra::FileReadDescriptor& in, const Expect& e, int index)
{
    auto* imp = dynamic_cast<Ivra::FileReadDescriptorImp*>(in.rep());
    ASSERT_NE(imp, nullptr);
    Ivra::ReadImageFileFrameInterface* frame = imp->frame();
    ASSERT_NE(frame, nullptr);
    std::int32_t h = 0, w = 0;
    frame->dimensions(h, w);
    int width = e.width, height = e.height;
    // Each frame is one mip level with its surfaces stacked from top to bottom. A 64 x 64 base
    // with 6 surfaces gives 16 x 96 at index 2. A side stops shrinking at 1, and the height is
    // clamped before it is multiplied.
    if (e.mipSurfaces > 0) {
        width = std::max(1, e.width >> index);
        height = std::max(1, e.height >> index) * e.mipSurfaces;
    }
    // A negative expected value means the row makes no claim, and the answer goes unchecked.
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
    // Unlike the columns above, these two are always checked, and kYes has to match exactly. As
    // answersRegion also accepts sub-sampling, a row with sub-sampling set to kYes needs region
    // set to kYes too.
    EXPECT_EQ(answersRegion(*frame), e.region == Access::kYes) << "region reads answered";
    EXPECT_EQ(frame->supports(Ivra::FrameCapability::kSubSampling), e.subSampling == Access::kYes)
        << "sub-sampled reads answered";
}

class ConformanceTest : public codectest::SessionWithCodecs, public testing::WithParamInterface<ConformanceRow> {};

// Runs once per row. The descriptor stays open throughout, and the frame selected at the top of
// the loop is the one that every helper reads, so no helper may select another.
TEST_P(ConformanceTest, FoundByLookupAndDecodedLikeTheOracle)
{
    const ConformanceRow& row = GetParam();
    const Ivra::FileSpecifier spec = Ivra::FileSpecifier::fromPath(fixturePath(row));
    ASSERT_EQ(Ivra::FileReadDescriptor::identify(spec, nullptr), 0);
    Ivra::FileReadDescriptor in(spec);
    ASSERT_NE(in.formatCodec(), nullptr);
    EXPECT_TRUE(hasExtension(*in.formatCodec(), lowerExtensionOf(row.fixture)))
        << "the lookup found a codec without the fixture's extension";

    const int frames = in.frameCount();
    // A negative count leaves the number of frames open; the selected frame must still exist.
    if (row.expect.frames >= 0) {
        ASSERT_EQ(frames, row.expect.frames);
    }
    ASSERT_GT(frames, row.frame);
    // Sizes are gathered for all frames, even when the row tests just one, because the oracle is
    // given the whole list together with the frame's index. They are the sizes after orientation.
    std::vector<std::pair<int, int>> sizes;
    for (int f = 0; f < frames; ++f) {
        ASSERT_TRUE(in.selectFrame(f)) << "frame " << f;
        sizes.emplace_back(in.orientedDimensions().width, in.orientedDimensions().height);
    }
    // Indexes just past either end must be refused. The loop below selects its frame anew, so it
    // does not depend on what these calls leave selected.
    EXPECT_FALSE(in.selectFrame(frames));
    EXPECT_FALSE(in.selectFrame(-1));

    const int first = row.frame == kEveryFrame ? 0 : row.frame;
    const int last = row.frame == kEveryFrame ? frames - 1 : row.frame;
    const bool deep = isDeep(row.oracle.format);
    for (int f = first; f <= last; ++f) {
        SCOPED_TRACE("frame " + std::to_string(f));
        ASSERT_TRUE(in.selectFrame(f));
        expectFrameAnswers(in, row.expect, f);
        // Grows as the steps are run and is recorded at the end of the loop body. A fatal failure
        // inside a helper returns only from that helper, so the text tells which checks were made,
        // not which passed.
        std::string checked =
            deep ? "deep samples against the oracle, second pass" : "8-bit RGBA against the oracle, second pass";
        std::string error;
        RgbaImage decoded;
        SampleImage decodedSamples;
        if (deep) {
            // Kept beyond the oracle check: the second pass and the written-again file are both
            // compared with these samples.
            decodedSamples = descriptorSamples(in, error);
            ASSERT_EQ(error, "");
            const SampleImage expected = oracleSamples(row, sizes, f, error);
            ASSERT_EQ(error, "");
            const SampleDifference d = compareSamples(decodedSamples, expected);
            ASSERT_TRUE(d.sameSize) << "against the oracle: sizes or channels differ (" << decodedSamples.channels
                                    << " channels decoded, " << expected.channels << " expected)";
            EXPECT_LE(d.maxAbs, row.tolerance.sampleAbs)
                << "against the oracle: largest sample difference, first at (" << d.x << ", " << d.y << ") channel "
                << d.channel << ": " << d.decoded << " instead of " << d.expected;
            // A second pass over the same frame delivers the same samples.
            const SampleImage again = descriptorSamples(in, error);
            EXPECT_EQ(compareSamples(again, decodedSamples).maxAbs, 0.0);
        } else {
            decoded = descriptorRgba(in, error);
            ASSERT_EQ(error, "");
            const RgbaImage expected = oracleDecode(row, sizes, f, error);
            ASSERT_EQ(error, "");
            expectDifference(compare(decoded, expected), row.tolerance, "against the oracle");
            // A second pass over the same frame delivers the same pixels.
            EXPECT_EQ(descriptorRgba(in, error).pixels, decoded.pixels);
        }
        auto* imp = dynamic_cast<Ivra::FileReadDescriptorImp*>(in.rep());
        ASSERT_NE(imp, nullptr);
        Ivra::ReadImageFileFrameInterface* frame = imp->frame();
        ASSERT_NE(frame, nullptr);
        // Iterators may take a region although the frame does not answer that it reads regions
        // cheaply (the host's flipped reading asks for one anyway): such regions are checked too.
        const bool regionAnswered = answersRegion(*frame);
        // Only the iterator's type is of interest. A null iterator also gives a null cast and
        // counts as no region offered. It is released before the region check opens readers of its
        // own.
        std::unique_ptr<Ivra::RowIteratorInterface> probe(frame->createRowIterator());
        const bool regionOffered = dynamic_cast<Ivra::SubRegionRowIteratorInterface*>(probe.get()) != nullptr;
        probe.reset();
        if (regionAnswered || regionOffered) {
            expectRegionIsTheCrop(in);
            checked += regionAnswered ? ", region" : ", region (taken by the iterators, not answered)";
        } else {
            checked += ", no region (neither answered nor taken)";
        }
        if (frame->supports(Ivra::FrameCapability::kSubSampling)) {
            expectSubSamplingStandsForTheFrame(in, row.expect);
            checked += ", sub-sampling";
        } else {
            checked += ", no sub-sampling (not answered)";
        }
        // The cut is tried on the first tested frame only, even when the row covers every frame.
        if (row.truncation.rule != Cut::kNotCut && f == first) {
            expectTruncationRule(in, row, f, mFolder);
            checked += ", truncation";
        }

        // A negative maxAbs means the row is not written again. Deep rows are switched on by the
        // same field, although their result is then judged by sampleAbs.
        if (row.resave.maxAbs >= 0) {
            const std::string saved = mFolder.file("resaved." + extensionOf(row.fixture));
            {
                // The block ends the writer's life before the file is opened again, so that the
                // read sees the finished file.
                Ivra::FileWriteDescriptor out(in.formatCodec());
                ASSERT_TRUE(out.setOutputFile(Ivra::FileSpecifier::fromPath(saved)));
                // The frame gets the oriented size because the filter below turns the rows upright
                // before they are written. With the stored size, a picture turned by 90 degrees
                // would have its sides swapped.
                out.createImageFrame(*in.dataModel(), in.orientedDimensions());
                // Takes the rows over. Codecs answer differently; reading back shows what was written.
                out.writeImage(new Ivra::ReorientFilter(in.createRowProvider(), in.orientation()));
            }
            // Opened by lookup with no codec named, so the next line proves that the written file
            // is recognised as the same codec's. No frame is selected: the file was given a single
            // one.
            Ivra::FileReadDescriptor again(Ivra::FileSpecifier::fromPath(saved));
            EXPECT_EQ(again.formatCodec(), in.formatCodec());
            if (deep) {
                const SampleImage back = descriptorSamples(again, error);
                ASSERT_EQ(error, "");
                const SampleDifference d = compareSamples(back, decodedSamples);
                ASSERT_TRUE(d.sameSize) << "written again: sizes differ";
                EXPECT_LE(d.maxAbs, row.resave.sampleAbs) << "written again: largest sample difference";
            } else {
                const RgbaImage back = descriptorRgba(again, error);
                ASSERT_EQ(error, "");
                expectDifference(compare(back, decoded), row.resave, "written again");
            }
            checked += ", written again";
        }
        // The frame number is part of the key because googletest keeps only the last value
        // recorded under one key.
        RecordProperty("checked_frame" + std::to_string(f), checked);
        std::printf("  %s frame %d checked: %s\n", rowName(row).c_str(), f, checked.c_str());
    }
}

// Googletest needs each name to be unique and made of letters, digits and underscores, so rowName
// has to keep to that for every row.
INSTANTIATE_TEST_SUITE_P(Codecs, ConformanceTest, testing::ValuesIn(kRows),
                         [](const testing::TestParamInfo<ConformanceRow>& info) { return rowName(info.param); });

} // namespace
