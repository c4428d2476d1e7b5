/*
 * Reads frames through FileReadDescriptor, using a test codec that serves them from a catalogue
 * keyed by path, and compares the result with pixels computed separately. Expected images come
 * from the stored bit and byte functions followed by plain transposes and mirrors, while actual
 * images come from draining a row provider. The base fixture replaces the run-time factory,
 * creates a session, registers the codec and, after the test body, checks that no iterator, frame
 * or file is still alive. The later groups test FlippedRowProvider, first for its pixels and then
 * for the lifetime of the temporary file it spills rows to, with a run-time object whose reads and
 * writes can be made to fail.
 */
#include "codecs/framework/descriptors/FileReadDescriptor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "codecs/framework/descriptors/FlippedRowProvider.h"
#include "codecs/framework/descriptors/ReorientFilter.h"
#include "codecs/framework/properties/FormatCodecStructuredProperties.h"
#include "codecs/framework/session/CountingRunTime.h"
#include "codecs/framework/session/IVRASession.h"
#include "codecs/framework/support/TempFolder.h"
#include "codecs/framework/support/TestCodec.h"
#include "core/base/DataBuffer.h"
#include "core/models/DataModel.h"
#include "core/models/RgbPaletteModel.h"
#include "core/rows/ReadRowProviderImp.h"
#include "filters/Scale.h"

namespace {

using namespace Ivra;
using fwtest::Catalogue;
using fwtest::FrameSpec;
using fwtest::TestCodec;

// A displayed image as a matrix of pixels, each pixel its bytes (one 0/1 byte for bitonal).
using Pixels = std::vector<std::vector<std::vector<unsigned char>>>;

// Builds the frame as stored, before any orientation is applied. Each value depends on its row,
// column and, for whole-byte types, the byte's index in the pixel, so a misplaced pixel or swapped
// byte can show up in a comparison.
Pixels storedPixels(const FrameSpec& f)
{
    Pixels m(f.height, std::vector<std::vector<unsigned char>>(f.width));
    for (int r = 0; r < f.height; ++r)
        for (int c = 0; c < f.width; ++c) {
            if (f.dataType == 0) {
                m[r][c] = {static_cast<unsigned char>(fwtest::storedBit(r, c))};
            } else {
                for (std::size_t k = 0; k < fwtest::elementBytes(f.dataType); ++k)
                    m[r][c].push_back(fwtest::storedByte(r, c, k));
            }
        }
    return m;
}

Pixels transpose(const Pixels& m)
{
    // The sides swap: a matrix of 3 rows by 11 columns gives 11 rows of 3. The width is read from
    // the first row, so an empty matrix is handled apart.
    Pixels t(m.empty() ? 0 : m[0].size(), std::vector<std::vector<unsigned char>>(m.size()));
    for (std::size_t r = 0; r < m.size(); ++r)
        for (std::size_t c = 0; c < m[r].size(); ++c)
            t[c][r] = m[r][c];
    return t;
}
// The matrix is taken by value, so the mirroring works on a copy and the caller's pixels stay as
// they were.
Pixels flipH(Pixels m)
{
    for (auto& row : m)
        std::reverse(row.begin(), row.end());
    return m;
}
Pixels flipV(Pixels m)
{
    std::reverse(m.begin(), m.end());
    return m;
}

// The displayed image by elementary transforms: 4 to 7 start with a transpose; then 1, 3, 5, 7
// mirror left-right and 2, 3, 6, 7 mirror top-bottom.
Pixels displayed(const FrameSpec& f)
{
    Pixels m = storedPixels(f);
    const int o = f.orientation;
    // The transpose must come before the mirrors, because mirroring first would give another turn.
    // With orientation 5 the first stored row becomes the left column here, and the left-right
    // mirror then moves it to the right edge.
    if (o >= 4)
        m = transpose(m);
    if (o == 1 || o == 3 || o == 5 || o == 7)
        m = flipH(m);
    if (o == 2 || o == 3 || o == 6 || o == 7)
        m = flipV(m);
    return m;
}

// Reads a provider to its end and unpacks the rows into the same form as storedPixels, so that the
// two compare directly. It visits just the pixels inside the width, which leaves padding bits out
// of the comparison.
Pixels drain(RowProviderInterface& rows, std::int32_t dataType)
{
    const Size size = rows.getSize();
    DataBuffer buffer(rows.getRowBytes());
    Pixels out;
    while (rows.getRowsRemaining() > 0) {
        rows.getNextRow(buffer);
        std::vector<std::vector<unsigned char>> row;
        for (int c = 0; c < size.width; ++c) {
            if (dataType == 0) {
                // Bitonal pixels are packed with the leftmost in the highest bit. Column 10 is in
                // byte 10 >> 3 = 1, and is shifted down by 7 - (10 & 7) = 5.
                row.push_back({static_cast<unsigned char>((buffer.data()[c >> 3] >> (7 - (c & 7))) & 1)});
            } else {
                const std::size_t n = fwtest::elementBytes(dataType);
                // Pixel c occupies the n bytes from n * c on, so with 4-byte pixels column 2 is
                // bytes 8 to 11.
                row.emplace_back(buffer.data() + n * c, buffer.data() + n * (c + 1));
            }
        }
        out.push_back(std::move(row));
    }
    return out;
}

class FileReadDescriptorTest : public testing::Test {
protected:
    void SetUp() override
    {
        // A session left over from elsewhere is removed first, so that the one created below gets
        // its run-time object from the factory set here.
        destroySession();
        mPrevious = IVRASession::setRunTimeFactory(&sessiontest::CountingRunTime::create);
        mSession = createSession(FileSpecifier::fromPath(testing::TempDir()), 0);
        ASSERT_NE(mSession, nullptr);
        // The session is given the address of a fixture member. TearDown destroys the session
        // before the fixture's members go, so the pointer does not outlive the codec.
        mSession->registerFormatCodec(&mCodec);
    }
    void TearDown() override
    {
        // The test body's local descriptors and providers are already destroyed when this runs, so
        // a count above zero means that a descriptor or provider failed to release something.
        EXPECT_EQ(mCatalogue.iteratorsAlive, 0);
        EXPECT_EQ(mCatalogue.framesAlive, 0);
        EXPECT_EQ(mCatalogue.filesAlive, 0);
        destroySession();
        IVRASession::setRunTimeFactory(mPrevious);
    }

    // Registers frames under a path that need not exist on disk. Adding the same path again
    // replaces its frames, which the tests that loop over one path depend on.
    FileSpecifier add(const std::string& path, std::vector<FrameSpec> frames)
    {
        const FileSpecifier spec = FileSpecifier::fromPath(path);
        mCatalogue.files[spec.path().toUtf16()] = std::move(frames);
        return spec;
    }

    Catalogue mCatalogue;
    // Declared after the catalogue because it keeps that object's address: members are destroyed
    // in reverse order, so the codec goes first.
    TestCodec mCodec{&mCatalogue, 0};
    IVRASession* mSession = nullptr;

private:
    IVRASession::RunTimeFactory mPrevious = nullptr;
};

// One stored orientation combined with one pixel format. The format fields are copied unchanged
// into the FrameSpec, and dataType also tells drain how to unpack the rows.
struct OrientationCase {
    std::int32_t orientation;
    std::int32_t modelKind, dataType, bpp;
};

class FileReadDescriptorOrientationTest : public FileReadDescriptorTest,
                                          public testing::WithParamInterface<OrientationCase> {};

TEST_P(FileReadDescriptorOrientationTest, ScaledReaderDeliversNormalOrientation)
{
    const OrientationCase& p = GetParam();
    FrameSpec f;
    f.width = 11; // not a multiple of 8, so bitonal rows carry padding bits
    f.height = 3;
    f.modelKind = p.modelKind;
    f.dataType = p.dataType;
    f.bitsPerPixel = p.bpp;
    f.orientation = p.orientation;
    FileReadDescriptor d(add("/img/o.tst", {f}));
    EXPECT_EQ(d.orientation(), p.orientation);
    const Size shown = d.orientedDimensions();
    // Orientations from 4 up include a transpose, so the stored 11 by 3 frame is shown as 3 by 11.
    // The others keep the stored size.
    EXPECT_EQ(shown, p.orientation >= 4 ? Size(3, 11) : Size(11, 3));

    // At scale 1.0 the size stays the same, so any difference from the expected pixels comes from
    // the orientation handling or from the read itself.
    std::unique_ptr<RowProviderInterface> rows(d.createScaledRowProvider(1.0, 0));
    ASSERT_NE(rows, nullptr);
    EXPECT_EQ(rows->getSize(), shown);
    EXPECT_EQ(drain(*rows, p.dataType), displayed(f));
}

// Combines the eight orientations with four pixel formats, giving 32 cases. mirroringCases filters
// this same list.
std::vector<OrientationCase> orientationCases()
{
    std::vector<OrientationCase> cases;
    for (std::int32_t o = 0; o < 8; ++o) {
        cases.push_back({o, 3, 1, 8}); // 8-bit gray
        cases.push_back({o, 1, 3, 32}); // 8-bit RGBA in 32-bit words
        cases.push_back({o, 4, 0, 1}); // bitonal
        cases.push_back({o, 10, 2, 16}); // 16-bit gray
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(AllEight, FileReadDescriptorOrientationTest, testing::ValuesIn(orientationCases()),
                         [](const testing::TestParamInfo<OrientationCase>& info) {
                             // Orientation and model kind together are unique within the list, as
                             // GoogleTest requires of parameter names, for example
                             // Orientation5Kind10.
                             return "Orientation" + std::to_string(info.param.orientation) + "Kind" +
                                    std::to_string(info.param.modelKind);
                         });

TEST_F(FileReadDescriptorTest, ReorientFilterOfFiveTurnsFirstStoredRowIntoRightmostColumn)
{
    FrameSpec f;
    f.width = 3;
    f.height = 2;
    FileReadDescriptor d(add("/img/r.tst", {f}));
    // The filter is put straight on the stored rows, so this checks the turn by itself, without
    // the descriptor's own choice of reader.
    ReorientFilter filter(d.createRowProvider(), 5);
    EXPECT_EQ(filter.getSize(), Size(2, 3));
    DataBuffer row(filter.getRowBytes());
    for (int y = 0; y < 3; ++y) {
        filter.getNextRow(row);
        // Output row y is stored column y read from the bottom up: the last of the two bytes comes
        // from stored row 0, the first from stored row 1.
        EXPECT_EQ(row.data()[1], fwtest::storedByte(0, y, 0)) << "row " << y;
        EXPECT_EQ(row.data()[0], fwtest::storedByte(1, y, 0)) << "row " << y;
    }
    EXPECT_EQ(filter.getRowsRemaining(), 0);
}

TEST_F(FileReadDescriptorTest, RegionReaderDeliversTheRegionAndClampsIntoTheFrame)
{
    FrameSpec f;
    f.width = 64;
    f.height = 48;
    FileReadDescriptor d(add("/img/region.tst", {f}));
    auto* imp = dynamic_cast<FileReadDescriptorImp*>(d.rep());
    ASSERT_NE(imp, nullptr);

    // The offset is given as column 10, row 20, so output pixel (r, c) must equal stored row 20 +
    // r, column 10 + c.
    std::unique_ptr<RowProviderInterface> rows(imp->createSubRegionRowProvider(Size(40, 10), Offset(10, 20)));
    ASSERT_NE(rows, nullptr);
    EXPECT_EQ(rows->getSize(), Size(40, 10));
    DataBuffer buffer(rows->getRowBytes());
    for (int r = 0; r < 10; ++r) {
        rows->getNextRow(buffer);
        for (int c = 0; c < 40; ++c)
            ASSERT_EQ(buffer.data()[c], fwtest::storedByte(20 + r, 10 + c, 0)) << r << "," << c;
    }

    // Past the right and bottom edges: clamped to the last column and row.
    rows.reset(imp->createSubRegionRowProvider(Size(100, 100), Offset(60, 40)));
    // From offset (60, 40) a 64 by 48 frame has 64 - 60 = 4 columns and 48 - 40 = 8 rows left,
    // although 100 by 100 was asked for.
    EXPECT_EQ(rows->getSize(), Size(4, 8));
}

TEST_F(FileReadDescriptorTest, ReducedReaderSamplesTheFrame)
{
    FrameSpec f;
    f.width = 40;
    f.height = 30;
    f.subSampling = true;
    FileReadDescriptor d(add("/img/reduced.tst", {f}));
    auto* imp = dynamic_cast<FileReadDescriptorImp*>(d.rep());
    EXPECT_EQ(d.accessKind(), DescriptorAccess::kSubSampling);
    EXPECT_TRUE(imp->hasCapability(2));
    EXPECT_TRUE(imp->hasCapability(3));
    EXPECT_FALSE(imp->hasCapability(1));

    std::unique_ptr<RowProviderInterface> rows(
        imp->createSubSampledRowProvider(Size(40, 30), Offset(0, 0), Size(10, 5)));
    ASSERT_NE(rows, nullptr);
    EXPECT_EQ(rows->getSize(), Size(10, 5));
    DataBuffer buffer(rows->getRowBytes());
    for (int r = 0; r < 5; ++r) {
        rows->getNextRow(buffer);
        // Reducing 40 by 30 to 10 by 5 takes every fourth column and every sixth row, so output
        // pixel (2, 3) is stored row 12, column 12.
        for (int c = 0; c < 10; ++c)
            ASSERT_EQ(buffer.data()[c], fwtest::storedByte(r * 6, c * 4, 0));
    }

    // The frame delivers the requested size itself: no scaling pass.
    rows.reset(d.createScaledRowProvider(0.25, 6));
    ASSERT_NE(rows, nullptr);
    // A quarter of 30 rows is 7.5, which becomes 7. The cast below tells the frame's own reduced
    // reader from a Scale object laid over it.
    EXPECT_EQ(rows->getSize(), Size(10, 7));
    EXPECT_NE(dynamic_cast<ReadRowProviderImp*>(rows.get()), nullptr);
}

TEST_F(FileReadDescriptorTest, ReducedReadOfAnotherSizeIsScaledToTheTarget)
{
    FrameSpec f;
    f.width = 40;
    f.height = 30;
    f.subSampling = true;
    // The frame answers a request for a reduced read with its own size, 20 by 15, rather than the
    // wanted 10 by 7. The descriptor then has to put a Scale on top to reach the target.
    f.proposedSubSampling = Size(20, 15);
    FileReadDescriptor d(add("/img/reduced2.tst", {f}));
    std::unique_ptr<RowProviderInterface> rows(d.createScaledRowProvider(0.25, 0));
    ASSERT_NE(rows, nullptr);
    EXPECT_EQ(rows->getSize(), Size(10, 7));
    EXPECT_NE(dynamic_cast<Scale*>(rows.get()), nullptr);
    DataBuffer buffer(rows->getRowBytes());
    // Draining the chain shows that the scaler gets enough source rows from the 20 by 15 read to
    // complete all its output rows.
    while (rows->getRowsRemaining() > 0)
        rows->getNextRow(buffer);
}

TEST_F(FileReadDescriptorTest, TinyScaleGivesOnePixelAndScaleOneStillPointSamples)
{
    FrameSpec f;
    f.width = 100;
    f.height = 100;
    f.randomAccess = false;
    // Has to be set before the descriptor opens the file. Together with randomAccess off it leaves
    // a frame that just delivers rows, as the kRows check below confirms.
    mCodec.plainFrames(true);
    FileReadDescriptor d(add("/img/big.tst", {f}));
    EXPECT_EQ(d.accessKind(), DescriptorAccess::kRows);
    std::unique_ptr<RowProviderInterface> rows(d.createScaledRowProvider(0.001, 0));
    // 100 times 0.001 is 0.1, which would leave no pixels, so each side is held at a minimum of
    // one.
    EXPECT_EQ(rows->getSize(), Size(1, 1));
    rows.reset(d.createScaledRowProvider(1.0, 0));
    EXPECT_EQ(rows->getSize(), Size(100, 100));
    // The size does not change at scale 1.0, yet the rows still pass through a Scale object. Code
    // that expects the plain reader at this scale would be wrong for such a frame.
    EXPECT_NE(dynamic_cast<Scale*>(rows.get()), nullptr);
    rows.reset(d.createScaledRowProvider(0.5, 6)); // Mitchell chain
    ASSERT_NE(rows, nullptr);
    EXPECT_EQ(rows->getSize(), Size(50, 50));
}

// Pairs the codes a frame reports with what the data model built from them must answer. The want
// fields are compared with modelKind, bitsPerPixel and channelOrder.
struct ModelCase {
    const char* name;
    std::int32_t kind, dataType, bpp, colorSpace, layout;
    bool reversedChannels;
    std::uint32_t wantKind, wantBpp, wantOrder;
};

class FileReadDescriptorModelTest : public FileReadDescriptorTest, public testing::WithParamInterface<ModelCase> {};

TEST_P(FileReadDescriptorModelTest, FrameCodesBuildTheDataModel)
{
    const ModelCase& p = GetParam();
    FrameSpec f;
    f.modelKind = p.kind;
    f.dataType = p.dataType;
    f.bitsPerPixel = p.bpp;
    f.colorSpace = p.colorSpace;
    f.layout = p.layout;
    // The channel-order property is attached just for reversed cases. In the table those expect
    // order 2, while the same kinds without the property expect 1.
    if (p.reversedChannels)
        f.properties.push_back(std::make_shared<FormatCodecChannelOrderProperty>(0, 1));
    FileReadDescriptor d(add("/img/m.tst", {f}));
    DataModel* m = d.dataModel();
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->modelKind(), p.wantKind);
    EXPECT_EQ(m->bitsPerPixel(), p.wantBpp);
    EXPECT_EQ(m->channelOrder(), p.wantOrder);
}

// The expected channel order depends on the kind: the generic, 16-bit gray and float gray rows
// expect 0. An unknown kind such as 42 does not fail but falls back to the generic kind 0, keeping
// its 8 bits per pixel.
INSTANTIATE_TEST_SUITE_P(Kinds, FileReadDescriptorModelTest,
                         testing::Values(ModelCase{"RgbaReversed", 1, 3, 32, 3, 0, true, 1, 32, 2},
                                         ModelCase{"Rgb24", 1, 3, 24, 3, 0, false, 1, 24, 1},
                                         ModelCase{"Gray", 3, 1, 8, 3, 0, false, 3, 8, 1},
                                         ModelCase{"Bitonal", 4, 0, 1, 3, 0, false, 4, 1, 1},
                                         ModelCase{"Rgb5Alpha", 5, 2, 16, 7, 1, false, 5, 16, 1},
                                         ModelCase{"Rgb565Reversed", 5, 2, 16, 7, 2, true, 5, 16, 2},
                                         ModelCase{"Rgb10Without", 6, 3, 30, 3, 0, false, 6, 30, 1},
                                         ModelCase{"Rgb10Alpha", 6, 3, 32, 3, 0, false, 6, 32, 1},
                                         ModelCase{"Rgb16i48", 7, 4, 48, 3, 0, false, 7, 48, 1},
                                         ModelCase{"Rgb16fAlpha", 8, 4, 64, 5, 0, false, 8, 64, 1},
                                         ModelCase{"Rgb32f96", 9, 5, 96, 6, 0, false, 9, 96, 1},
                                         ModelCase{"Gray16i", 10, 2, 16, 3, 0, false, 10, 16, 0},
                                         ModelCase{"Gray32f", 12, 3, 32, 6, 0, false, 12, 32, 0},
                                         ModelCase{"Generic", 0, 2, 16, 4, 0, false, 0, 16, 0},
                                         ModelCase{"UnknownKindIsGeneric", 42, 1, 8, 3, 0, false, 0, 8, 0}),
                         [](const testing::TestParamInfo<ModelCase>& info) { return std::string(info.param.name); });

TEST_F(FileReadDescriptorTest, PaletteFrameGivesPaletteModelWithOpaqueEntries)
{
    FrameSpec f;
    f.modelKind = 2;
    f.bitsPerPixel = 4;
    // Fills three bytes per entry for the 16 entries that 4 bits can address. Entry 0 is pure red
    // and the others have three different components, so swapped channels would be noticed.
    for (int i = 0; i < 16; ++i) {
        f.palette.push_back(i == 0 ? 255 : static_cast<unsigned char>(i));
        f.palette.push_back(i == 0 ? 0 : static_cast<unsigned char>(i * 2));
        f.palette.push_back(i == 0 ? 0 : static_cast<unsigned char>(i * 3));
    }
    FileReadDescriptor d(add("/img/p.tst", {f}));
    auto* palette = dynamic_cast<RgbPaletteModel*>(d.dataModel());
    ASSERT_NE(palette, nullptr);
    ASSERT_EQ(palette->entryCount(), 16);
    std::uint32_t entries[16] = {};
    palette->getEntries(0, 16, entries);
    // The first component goes into the lowest byte and the highest byte is set to 0xff, for
    // opaque. Entry 5 holds 5, 10 and 15 and therefore reads 0xff0f0a05.
    EXPECT_EQ(entries[0], 0xff0000ffu);
    EXPECT_EQ(entries[5], 0xff000000u | 15u << 16 | 10u << 8 | 5u);
}

TEST_F(FileReadDescriptorTest, FiveBitFrameWithWrongColourSpaceThrowsCodeThree)
{
    FrameSpec f;
    f.modelKind = 5;
    f.dataType = 2;
    f.bitsPerPixel = 16;
    // The other codes match the Rgb5Alpha case above, which has colour space 7 and is accepted, so
    // the colour space alone causes the refusal.
    f.colorSpace = 3;
    f.layout = 1;
    try {
        FileReadDescriptor d(add("/img/bad5.tst", {f}));
        FAIL() << "no exception";
    } catch (const FileDescriptorException& e) {
        EXPECT_EQ(e.getErrorCode(), 3);
        EXPECT_EQ(e.getMessage().toUtf8(), "FileReadDescriptor::FileReadDescriptor");
    }
}

TEST_F(FileReadDescriptorTest, ConstructionFailuresCarryTheirCodes)
{
    // Runs one construction and returns the code of the exception it throws, or -1 when nothing is
    // thrown, a value none of the checks expects. It also checks that the message names the
    // construct step.
    auto codeOf = [](auto&& make) {
        try {
            make();
        } catch (const FileDescriptorException& e) {
            EXPECT_EQ(e.getMessage().toUtf8(), "FileReadDescriptorImp::construct");
            return e.getErrorCode();
        }
        return -1;
    };
    EXPECT_EQ(codeOf([] { FileReadDescriptor d{FileSpecifier()}; }), 4);
    // A path of three NUL characters has length 3 but must count as empty, with the same code as a
    // default FileSpecifier.
    EXPECT_EQ(codeOf([] { FileReadDescriptor d(FileSpecifier(StringBuffer::fromUtf16(std::u16string(3, u'\0')), 0)); }),
              4);
    // This check comes before the constructions that use a real path, so the count covers just the
    // two empty ones.
    EXPECT_EQ(mCodec.identifyCalls, 0) << "an empty path asks no codec";
    EXPECT_EQ(codeOf([] { FileReadDescriptor d(FileSpecifier::fromPath("/nowhere.tst")); }), 4);
    // The same missing file gives code 4 when no codec argument is passed, but 0 when one is
    // passed, even a null one.
    EXPECT_EQ(codeOf([] { FileReadDescriptor d(FileSpecifier::fromPath("/nowhere.tst"), nullptr); }), 0);
    EXPECT_EQ(codeOf([this] { FileReadDescriptor d(FileSpecifier::fromPath("/nowhere.tst"), &mCodec); }), 0);
    // The cast selects the stream constructor, since a bare nullptr would not say which overload
    // is meant. This codec gives code 1, while the streaming codec further down gives 0 for the
    // same null stream.
    EXPECT_EQ(codeOf([this] { FileReadDescriptor d(static_cast<SeekableDataStreamInterface*>(nullptr), &mCodec); }), 1);
}

TEST_F(FileReadDescriptorTest, SelectFrameKeepsStateOnRefusalAndRebuildsModelOnChange)
{
    FrameSpec gray, rgb;
    rgb.modelKind = 1;
    rgb.dataType = 3;
    rgb.bitsPerPixel = 32;
    rgb.width = 3;
    FileReadDescriptor d(add("/img/two.tst", {gray, rgb}));
    EXPECT_EQ(d.frameCount(), 2);
    DataModel* first = d.dataModel();
    EXPECT_TRUE(d.selectFrame(0));
    // Selecting the current frame again succeeds without rebuilding, so a model pointer taken
    // earlier stays the same. The two refused indexes below, one past the end and one negative,
    // also leave both index and model alone.
    EXPECT_EQ(d.dataModel(), first);
    EXPECT_FALSE(d.selectFrame(2));
    EXPECT_FALSE(d.selectFrame(-1));
    EXPECT_EQ(d.frameIndex(), 0);
    EXPECT_EQ(d.dataModel(), first);
    EXPECT_TRUE(d.selectFrame(1));
    EXPECT_EQ(d.frameIndex(), 1);
    EXPECT_EQ(d.dataModel()->modelKind(), 1u);
    // The second frame sets just its width, 3, so the height is the default 6. The new size shows
    // that the selection reached the frame itself and not the model alone.
    EXPECT_EQ(d.dimensions(), Size(3, 6));
}

TEST_F(FileReadDescriptorTest, CloseKeepsModelAndReopensOnDemand)
{
    FileReadDescriptor d(add("/img/c.tst", {FrameSpec{}}));
    DataModel* model = d.dataModel();
    EXPECT_EQ(mCatalogue.opens, 1);
    // Closing releases the file but not the model. Asking for the dimensions afterwards opens the
    // file again, which makes two opens in total, and the model pointer is still the old one after
    // that.
    d.close();
    EXPECT_EQ(mCatalogue.filesAlive, 0);
    EXPECT_EQ(d.dataModel(), model);
    EXPECT_EQ(d.dimensions(), Size(8, 6));
    EXPECT_EQ(mCatalogue.opens, 2);
    EXPECT_EQ(d.dataModel(), model);
}

TEST_F(FileReadDescriptorTest, CopyReadsTheSameFileIndependently)
{
    FrameSpec a, b;
    b.width = 5;
    b.height = 4;
    auto original = std::make_unique<FileReadDescriptor>(add("/img/copy.tst", {a, b}));
    original->selectFrame(1);
    FileReadDescriptor copy(*original);
    EXPECT_EQ(mCatalogue.reopens, 1);
    EXPECT_EQ(mCatalogue.filesAlive, 2);
    // Destroying the original before the copy is read shows that the copy has its own open file,
    // and that its frame and model do not lean on the original.
    original.reset();
    EXPECT_EQ(copy.frameIndex(), 1);
    ASSERT_NE(copy.dataModel(), nullptr);
    EXPECT_EQ(copy.dataModel()->modelKind(), 3u);
    std::unique_ptr<RowProviderInterface> rows(copy.createRowProvider());
    ASSERT_NE(rows, nullptr);
    EXPECT_EQ(rows->getSize(), Size(5, 4));
    DataBuffer buffer(rows->getRowBytes());
    rows->getNextRow(buffer);
    // Byte 4 is the last column of the 5-wide second frame. The copy therefore reads from the
    // frame selected in the original, not from frame 0.
    EXPECT_EQ(buffer.data()[4], fwtest::storedByte(0, 4, 0));
}

TEST_F(FileReadDescriptorTest, XmlDescriptionsStandForTheirComponent)
{
    FrameSpec a, b;
    b.width = 2;
    add("/img/x.tst", {a, b});
    const FileSpecifier one(
        StringBuffer::fromUtf16(u"<r><image><component><data><file path=\"/img/x.tst\" frame=\"1\"/></data></component>"
                                u"</image></r>"),
        FileSpecifier::kXmlDescription);
    const FileSpecifier two(
        StringBuffer::fromUtf16(u"<r><image><component><data><file path=\"/img/x.tst\"/></data></component>"
                                u"<component><data><file path=\"/img/x.tst\"/></data></component></image></r>"),
        FileSpecifier::kXmlDescription);
    // A description with a single component is identified like the file it points to, whether or
    // not a codec is named. Two components give a different result, even though both point to the
    // same readable file.
    EXPECT_EQ(FileReadDescriptor::identify(one, nullptr), 0);
    EXPECT_EQ(FileReadDescriptor::identify(two, nullptr), 2);
    EXPECT_EQ(FileReadDescriptor::identify(one, &mCodec), 0);

    FileReadDescriptor d(one);
    // The frame attribute in the description selects the frame, so the descriptor starts at index
    // 1 and shows the second frame's width of 2.
    EXPECT_EQ(d.frameIndex(), 1);
    EXPECT_EQ(d.dimensions(), Size(2, 6));
    FileSpecifier kept;
    d.fileSpecifier(kept);
    // The descriptor reports the description it was given, not the path of the file found inside
    // it.
    EXPECT_EQ(kept, one);

    // Found through component 0, then the whole description goes to the codec, which cannot
    // open it.
    try {
        FileReadDescriptor bad(two);
        FAIL() << "no exception";
    } catch (const FileDescriptorException& e) {
        EXPECT_EQ(e.getErrorCode(), 0);
    }
}

TEST_F(FileReadDescriptorTest, RowProviderDeliversEveryStoredRow)
{
    FrameSpec f;
    f.modelKind = 1;
    f.dataType = 3;
    f.bitsPerPixel = 32;
    FileReadDescriptor d(add("/img/rows.tst", {f}));
    std::unique_ptr<RowProviderInterface> rows(d.createRowProvider());
    ASSERT_NE(rows, nullptr);
    EXPECT_EQ(drain(*rows, 3), storedPixels(f));
}

TEST_F(FileReadDescriptorTest, StreamSourcedDescriptorReadsButCannotBeCopiedOrReopened)
{
    FrameSpec f;
    f.width = 4;
    f.height = 3;
    fwtest::WriteLog log;
    fwtest::StreamingTestCodec codec(&mCatalogue, {f}, &log);
    fwtest::NullStream stream;
    // The codec and the stream are declared before the descriptor that uses them, so they are
    // destroyed after it. The codec is passed directly and not registered with the session.
    FileReadDescriptor d(&stream, &codec);
    EXPECT_EQ(d.accessKind(), DescriptorAccess::kStream);
    EXPECT_TRUE(dynamic_cast<FileReadDescriptorImp*>(d.rep())->isStreamSourced());
    std::unique_ptr<RowProviderInterface> rows(d.createRowProvider());
    ASSERT_NE(rows, nullptr);
    EXPECT_EQ(drain(*rows, 1), storedPixels(f));
    // The provider is released before the descriptor is closed further down, so no reader on the
    // frame is left at that point.
    rows.reset();
    try {
        FileReadDescriptor copy(d);
        FAIL() << "no exception";
    } catch (const FileDescriptorException& e) {
        EXPECT_EQ(e.getErrorCode(), 3);
        EXPECT_EQ(e.getMessage().toUtf8(), "FileReadDescriptor::FileReadDescriptor");
    }
    d.close();
    // After close a file-based descriptor would open its file again here. A stream gives an empty
    // size and a null row provider instead of an exception, while the data model stays available.
    EXPECT_EQ(d.dimensions(), Size(0, 0)); // nothing to re-open a stream from
    EXPECT_EQ(d.createRowProvider(), nullptr);
    EXPECT_NE(d.dataModel(), nullptr);

    try {
        FileReadDescriptor unreadable(static_cast<SeekableDataStreamInterface*>(nullptr), &codec);
        FAIL() << "no exception";
    } catch (const FileDescriptorException& e) {
        EXPECT_EQ(e.getErrorCode(), 0);
    }
}

} // namespace

namespace {

// The orientations that only mirror rows or columns (the turned ones go through the tiled image).
class FlippedRowsTest : public FileReadDescriptorTest, public testing::WithParamInterface<OrientationCase> {};

// Rows read bottom up in bands (of one row, of a few, of the whole frame) are the displayed rows.
TEST_P(FlippedRowsTest, RowsReadAgainInBandsAreTheDisplayedRows)
{
    const OrientationCase& p = GetParam();
    // One byte is less than any row, so the provider must still take one row at a time. With gray
    // rows of at least 11 bytes, 40 bytes hold at most three rows, and a band of 2 to the 20th
    // bytes holds the whole frame.
    for (const std::int64_t band : {std::int64_t(1), std::int64_t(40), std::int64_t(1) << 20}) {
        SCOPED_TRACE("band of " + std::to_string(band) + " bytes");
        FrameSpec f;
        f.width = 11; // bitonal rows carry padding bits
        f.height = 7;
        f.modelKind = p.modelKind;
        f.dataType = p.dataType;
        f.bitsPerPixel = p.bpp;
        f.orientation = p.orientation;
        FileReadDescriptor d(add("/img/flip.tst", {f}));
        // The provider is created from the descriptor by reference. Declaring the descriptor first
        // means the provider is destroyed before it.
        std::unique_ptr<RowProviderInterface> rows = FlippedRowProvider::create(d, p.orientation, band);
        ASSERT_NE(rows, nullptr);
        EXPECT_EQ(rows->getSize(), Size(11, 7));
        EXPECT_EQ(drain(*rows, p.dataType), displayed(f));
        EXPECT_EQ(rows->getRowsRemaining(), 0);
    }
}

// A frame that cannot re-read regions has its rows spilled to a temporary file and read back in
// bands: widths 1 to 9 (bitonal rows with every count of padding bits), bands of one row, of a
// few and of the whole frame.
TEST_P(FlippedRowsTest, SpilledRowsInBandsAreTheDisplayedRows)
{
    const OrientationCase& p = GetParam();
    // For bitonal rows width 1 leaves 7 padding bits, width 8 leaves none and width 9 starts a
    // second byte with 7 again, so both sides of the byte boundary are covered.
    for (std::int32_t width = 1; width <= 9; ++width)
        for (const std::int64_t band : {std::int64_t(1), std::int64_t(40), std::int64_t(1) << 20}) {
            SCOPED_TRACE("width " + std::to_string(width) + ", band of " + std::to_string(band) + " bytes");
            FrameSpec f;
            f.width = width;
            f.height = 7;
            f.modelKind = p.modelKind;
            f.dataType = p.dataType;
            f.bitsPerPixel = p.bpp;
            f.orientation = p.orientation;
            // This setting makes the provider take the spilling path instead of asking the frame
            // for regions again.
            f.randomAccess = false;
            FileReadDescriptor d(add("/img/spill.tst", {f}));
            std::unique_ptr<RowProviderInterface> rows = FlippedRowProvider::create(d, p.orientation, band);
            ASSERT_NE(rows, nullptr);
            EXPECT_EQ(rows->getSize(), Size(width, 7));
            EXPECT_EQ(drain(*rows, p.dataType), displayed(f));
            EXPECT_EQ(rows->getRowsRemaining(), 0);
        }
}

// Keeps orientations 1 to 3, the pure mirrors, in all four pixel formats, which makes 12 cases.
std::vector<OrientationCase> mirroringCases()
{
    std::vector<OrientationCase> cases;
    for (const OrientationCase& c : orientationCases())
        if (c.orientation >= 1 && c.orientation <= 3)
            cases.push_back(c);
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Mirroring, FlippedRowsTest, testing::ValuesIn(mirroringCases()),
                         [](const testing::TestParamInfo<OrientationCase>& info) {
                             return "Orientation" + std::to_string(info.param.orientation) + "Kind" +
                                    std::to_string(info.param.modelKind);
                         });

TEST_F(FileReadDescriptorTest, FlippedRowsServeEveryMirroringOrientationWithOrWithoutCheapRegions)
{
    for (const bool randomAccess : {true, false}) {
        FrameSpec f;
        f.randomAccess = randomAccess;
        for (std::int32_t o = 0; o < 8; ++o) {
            f.orientation = o;
            FileReadDescriptor d(add("/img/seq.tst", {f}));
            // A null result is the provider's way of declining: orientation 0 needs no flipping
            // and 4 to 7 need a transpose. Callers must check for it, and the answer does not
            // depend on whether the frame can read regions.
            EXPECT_EQ(FlippedRowProvider::create(d, o) != nullptr, o >= 1 && o <= 3)
                << "orientation " << o << (randomAccess ? ", regions" : ", rows only");
        }
    }
}

} // namespace

namespace {

// Files open in this process under the folder: the session's paging file, and a spill file while
// one exists (both without a name on disk).
int openFilesIn(const std::string& folder)
{
    // Entries under /proc/self/fd are links to the open files, and the link of a file removed from
    // disk still begins with its old path. Counting links that start with the folder therefore
    // finds files a directory listing would miss.
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        const std::string target = std::filesystem::read_symlink(entry.path(), error).string();
        // A descriptor may be gone by the time its link is read. Such an entry sets the error code
        // and is skipped instead of throwing.
        if (!error && target.rfind(folder, 0) == 0)
            ++count;
    }
    return count;
}

// A run-time object whose reads fail from the moment a test says so, and whose write number
// gFailingWrite (counted from 0 since gWrites was reset) fails.
std::atomic<bool> gFailReads{false};
// Writes are numbered from 0, so the value -1 matches none of them and means that no write fails.
std::atomic<int> gFailingWrite{-1};
std::atomic<int> gWrites{0};

// Makes a request fail by passing an invalid file id to the normal implementation, so the failure
// comes back the same way as any other. It does not look at which file is meant: every
// asynchronous read or write of the session counts, including those of the paging file.
class FailingRunTime final : public sessiontest::CountingRunTime {
public:
    FileIOTicket* readAsync(void* buffer, std::uint64_t bytes, std::uint64_t offset, std::int32_t file) override
    {
        return CountingRunTime::readAsync(buffer, bytes, offset, gFailReads ? kInvalidFileId : file);
    }
    FileIOTicket* writeAsync(const void* buffer, std::uint64_t bytes, std::uint64_t offset, std::int32_t file) override
    {
        // The counter advances on every write, failing or not, so exactly one write is hit. With
        // gFailingWrite at 2 the first two pass, the third fails and later ones pass again.
        const bool fail = gWrites++ == gFailingWrite;
        return CountingRunTime::writeAsync(buffer, bytes, offset, fail ? kInvalidFileId : file);
    }
    static RunTimeInterface* create() { return new FailingRunTime; }
};

// Runs the session in a private temporary folder on the failing run-time object, so that spill
// files can be counted as open files under that folder. It sets up everything itself and does not
// call the base SetUp, but it does use the base TearDown.
class SpillFileTest : public FileReadDescriptorTest {
protected:
    void SetUp() override
    {
        gFailReads = false;
        gFailingWrite = -1;
        mPrevious = IVRASession::setRunTimeFactory(&FailingRunTime::create);
        destroySession();
        mSession = createSession(FileSpecifier::fromPath(mFolder.path().string()), 0);
        ASSERT_NE(mSession, nullptr);
        mSession->registerFormatCodec(&mCodec);
        // Taken once the session exists, so its own files are part of the baseline and spillFiles
        // counts just what is opened later.
        mBefore = openFilesIn(mFolder.path().string() + "/");
        ASSERT_GE(mBefore, 1); // the session's paging file is seen, so a spill file would be too
    }
    void TearDown() override
    {
        // The failures are switched off before the base class destroys the session, so that the
        // shutdown does not run into them.
        gFailReads = false;
        gFailingWrite = -1;
        FileReadDescriptorTest::TearDown();
        // Has to follow the base TearDown, which sets the factory from its own saved value. That
        // value is still null here because the base SetUp did not run, so this line puts the real
        // earlier factory back.
        IVRASession::setRunTimeFactory(mPrevious);
    }
    int spillFiles() { return openFilesIn(mFolder.path().string() + "/") - mBefore; }

    // A bottom-up frame of 40 rows of 16 bytes, read back in bands of 4 rows.
    static FrameSpec frame()
    {
        FrameSpec f;
        f.width = 16;
        f.height = 40;
        f.orientation = 2;
        f.randomAccess = false;
        return f;
    }
    // 64 bytes hold 4 rows of 16 bytes, so the 40 rows make ten bands, enough to fail in the
    // middle.
    static constexpr std::int64_t kBand = 64;

    IvraTest::TempFolder mFolder;
    int mBefore = 0;

private:
    IVRASession::RunTimeFactory mPrevious = nullptr;
};

TEST_F(SpillFileTest, TheFileLastsUntilTheLastBandIsReadBack)
{
    const FrameSpec f = frame();
    FileReadDescriptor d(add("/img/spill.tst", {f}));
    std::unique_ptr<RowProviderInterface> rows = FlippedRowProvider::create(d, 2, kBand);
    ASSERT_NE(rows, nullptr);
    EXPECT_EQ(spillFiles(), 0) << "nothing is written before the first row is asked for";
    DataBuffer row(rows->getRowBytes());
    Pixels got;
    while (rows->getRowsRemaining() > 0) {
        rows->getNextRow(row);
        got.emplace_back();
        for (int c = 0; c < f.width; ++c)
            got.back().push_back({row.data()[c]});
        // With more than 4 rows left, the last band cannot have been read back yet, so the file
        // must still be open. At 4 or fewer the band may already be in memory and the file gone,
        // so nothing is asserted there.
        if (rows->getRowsRemaining() > 4) {
            ASSERT_EQ(spillFiles(), 1) << rows->getRowsRemaining() << " rows left";
        }
    }
    EXPECT_EQ(spillFiles(), 0);
    EXPECT_EQ(got, displayed(f));
}

TEST_F(SpillFileTest, DeletingTheProviderBeforeTheLastRowRemovesTheFile)
{
    FileReadDescriptor d(add("/img/spill.tst", {frame()}));
    std::unique_ptr<RowProviderInterface> rows = FlippedRowProvider::create(d, 2, kBand);
    ASSERT_NE(rows, nullptr);
    DataBuffer row(rows->getRowBytes());
    // The first call already spills the frame, since a bottom-up image starts with the last stored
    // row. Two rows are fewer than a band, so most of the file is still unread when the provider
    // is deleted.
    rows->getNextRow(row);
    rows->getNextRow(row);
    ASSERT_EQ(spillFiles(), 1);
    rows.reset();
    EXPECT_EQ(spillFiles(), 0);
}

// Each failure throws, removes the file and leaves the provider refusing further rows: no row of
// garbage comes out after it (a band whose write failed would read back as zeros).
TEST_F(SpillFileTest, AFailedReadOrWriteIsAnErrorAndRemovesTheFile)
{
    // One way of failing. The fields are independent, with -1, false or 0 switching each one off,
    // and every case in the list below uses one kind of failure.
    struct Case {
        const char* what;
        std::int32_t failingRow; // a stored row the frame cannot read
        std::int32_t failingWrite; // the band whose write to the spill file fails (-1: none)
        bool failReads; // the spill file gives no read
        std::int32_t rowsFirst; // rows read before reads fail
    };
    for (const Case c :
         {Case{"stored row 25 unreadable", 25, -1, false, 0}, Case{"stored row 0 unreadable", 0, -1, false, 0},
          Case{"the first band's write fails", -1, 0, false, 0}, Case{"the third band's write fails", -1, 2, false, 0},
          Case{"reads fail from the start", -1, -1, true, 0}, Case{"reads fail after two bands", -1, -1, false, 8}}) {
        SCOPED_TRACE(c.what);
        FrameSpec f = frame();
        f.failingRow = c.failingRow;
        FileReadDescriptor d(add("/img/spill.tst", {f}));
        std::unique_ptr<RowProviderInterface> rows = FlippedRowProvider::create(d, 2, kBand);
        ASSERT_NE(rows, nullptr);
        DataBuffer row(rows->getRowBytes());
        // Reset after the provider exists and just before its first row, so that write 0 is meant
        // to be the first band's write.
        gWrites = 0;
        gFailingWrite = c.failingWrite;
        gFailReads = c.failReads;
        for (std::int32_t r = 0; r < c.rowsFirst; ++r)
            rows->getNextRow(row);
        // Eight rows use up two bands of 4, so the next row needs a third band from the file. The
        // check first makes sure that the file is still there, as otherwise the failing read would
        // never take place.
        if (c.rowsFirst > 0) {
            ASSERT_EQ(spillFiles(), 1);
            gFailReads = true;
        }
        const std::int32_t remaining = rows->getRowsRemaining();
        EXPECT_THROW(rows->getNextRow(row), IVRAException);
        EXPECT_EQ(spillFiles(), 0);
        // A failed call must not use up a row, so the count is the same as before it.
        EXPECT_EQ(rows->getRowsRemaining(), remaining);
        // Both failures are switched off before the second call. When that call throws as well,
        // the cause is the state the provider kept, not a fresh read or write error.
        gFailingWrite = -1;
        gFailReads = false;
        EXPECT_THROW(rows->getNextRow(row), IVRAException) << "a later call after the failure";
        EXPECT_EQ(spillFiles(), 0);
    }
}

} // namespace
