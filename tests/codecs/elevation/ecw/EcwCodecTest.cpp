// ECW files are recognised and refused with a clear message; a JP2 file named .ecw still goes to
// the JPEG 2000 codec through the session's lookup; the ECW correlation follows the file's
// information.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "codecs/elevation/ecw/EcwFormatCodec.h"
#include "codecs/elevation/ecw/EcwProperties.h"
#include "codecs/elevation/jpeg2000/Jpeg2000FormatCodec.h"
#include "codecs/framework/descriptors/FileReadDescriptor.h"
#include "codecs/framework/session/IVRASession.h"
#include "codecs/tables/BuiltInCodecTables.h"
#include "core/base/Exceptions.h"
#include "core/models/DataModel.h"
#include "platform/ecwj2/NCSFile.h"
#include "tests/codecs/support/SessionWithCodecs.h"
#include "tests/codecs/framework/support/TempFolder.h"
#include "tests/codecs/support/CodecFiles.h"

namespace {

// The first bytes of an ECW header (version tag, version and flags, block size and levels),
// padded with zeros.
std::vector<unsigned char> ecwHeader()
{
    // ClaimsNothingElse starts from these bytes: with bytes 2 and 3 zeroed, or byte 1 set to 0x05,
    // the codec must disown the file.
    std::vector<unsigned char> b = {0x10, 0x21, 0x03, 0x40, 0x00, 0x00, 0x01, 0x00};
    b.resize(256, 0);
    return b;
}

// An ECW version 2 header written field by field: tag 'e', version 2, blocking format 1,
// compression format 3 (multi-band), 5 levels, 4 sidebands, width and height (big-endian 32-bit),
// 3 bands, then the rest of the header zero.
std::vector<unsigned char> ecwV2Header(unsigned char version = 0x02)
{
    std::vector<unsigned char> b = {0x65, version, 0x01, 0x03, 0x05, 0x04};
    // High byte first: 1000 is 0x3E8 and goes out as 00 00 03 E8, 750 as 00 00 02 EE, filling
    // bytes 6 to 13.
    for (std::uint32_t v : {std::uint32_t(1000), std::uint32_t(750)})
        for (int k = 3; k >= 0; --k)
            b.push_back(static_cast<unsigned char>(v >> (8 * k)));
    // The band count takes bytes 14 and 15, so the fields end at 16 bytes; the case of a header
    // cut to 15 bytes relies on this.
    b.push_back(0x00);
    b.push_back(0x03);
    b.resize(256, 0);
    return b;
}

// An ECW version 3 file: a first box of type "ecw " (big-endian length, then the type).
std::vector<unsigned char> ecwV3Header(std::uint32_t boxLength = 24)
{
    std::vector<unsigned char> b;
    // The default 24 becomes 00 00 00 18. Length 0 marks a box that runs to the end of the file
    // and is accepted; 5 is refused, being less than the 8 bytes that length and type take
    // themselves.
    for (int k = 3; k >= 0; --k)
        b.push_back(static_cast<unsigned char>(boxLength >> (8 * k)));
    // Going through std::string leaves out the literal's terminating zero, so the type takes
    // exactly bytes 4 to 7.
    for (char c : std::string("ecw "))
        b.push_back(static_cast<unsigned char>(c));
    b.resize(256, 0x11);
    return b;
}

using SessionWithAllCodecs = codectest::SessionWithCodecs;

// Every header kind is recognised and refused with the codec's message, by path and by stream.
TEST(EcwCodec, RecognisesEveryHeaderKind)
{
    const struct {
        const char* name;
        std::vector<unsigned char> bytes;
    } cases[] = {
        {"version 2", ecwV2Header()},       {"version 1", ecwV2Header(0x01)},
        {"version 3 box", ecwV3Header()},   {"version 3 box to the end of the file", ecwV3Header(0)},
        {"first header kind", ecwHeader()},
    };
    EcwFormatCodec ecw;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        codectest::TempFile file(c.bytes, ".ecw");
        // The answer 1 means the format is recognised but cannot be read; 0 would mean readable
        // and 2 not this format.
        EXPECT_EQ(ecw.identify(file.spec(), nullptr), 1);
        EXPECT_EQ(NCSFileTypeAt(file.path), NCS_FILE_ECW);
        // Opening the file has to succeed, because the refusal is only due when a frame is asked
        // for.
        std::unique_ptr<Ivra::ReadImageFileInterface> rf{ecw.openRead(file.spec())};
        ASSERT_NE(rf, nullptr);
        // A try block instead of EXPECT_THROW, since the message is compared too. If a frame did
        // open, the unique_ptr frees it and the failure is recorded.
        try {
            std::unique_ptr<Ivra::ReadImageFileFrameInterface> frame{rf->openFrame(0)};
            ADD_FAILURE() << "an ECW frame opened";
        } catch (const Ivra::FormatCodecException& e) {
            EXPECT_STREQ(e.what(), "ECW decoding unavailable");
        }
    }
}

// Checks the same refusal from three sides: the ECW codec claims the file, the JPEG 2000 codec
// disowns it, and CNCSFile reports the error by code and text.
TEST(EcwCodec, RecognisesAnEcwHeaderAndRefusesIt)
{
    EcwFormatCodec ecw;
    Jpeg2000FormatCodec jpeg2000;
    codectest::TempFile file(ecwHeader(), ".ecw");
    EXPECT_EQ(ecw.identify(file.spec(), nullptr), 1);
    EXPECT_EQ(jpeg2000.identify(file.spec(), nullptr), 2);
    std::unique_ptr<Ivra::ReadImageFileInterface> rf{ecw.openRead(file.spec())};
    ASSERT_NE(rf, nullptr);
    try {
        std::unique_ptr<Ivra::ReadImageFileFrameInterface> frame{rf->openFrame(0)};
        ADD_FAILURE() << "an ECW frame opened";
    } catch (const Ivra::FormatCodecException& e) {
        EXPECT_STREQ(e.what(), "ECW decoding unavailable");
    }
    // This layer returns an error code instead of throwing, and must still know the file type and
    // the error text after the failed open.
    CNCSFile layer;
    EXPECT_EQ(layer.Open(file.path.c_str(), false, false), NCS_FILE_NOT_SUPPORTED);
    EXPECT_EQ(layer.GetFileType(), NCS_FILE_ECW);
    EXPECT_EQ(layer.GetLastErrorText(), "ECW decoding unavailable");
}

// Near misses, most of them one change away from a header that is accepted, so a looser check in
// identify shows up here under the name of the case.
TEST(EcwCodec, ClaimsNothingElse)
{
    struct Other {
        const char* name;
        std::vector<unsigned char> bytes;
        const char* extension;
    };
    std::vector<unsigned char> zeroFields = ecwHeader();
    zeroFields[2] = zeroFields[3] = 0;
    std::vector<unsigned char> otherVersion = ecwHeader();
    otherVersion[1] = 0x05;
    const Other cases[] = {
        {"ECW header under another name", ecwHeader(), ".bin"},
        {"zero block and level fields", zeroFields, ".ecw"},
        {"unknown version byte", otherVersion, ".ecw"},
        {"text", std::vector<unsigned char>(64, 'x'), ".ecw"},
        {"two bytes", {0x10, 0x01}, ".ecw"},
        {"version 2 header cut to 15 bytes",
         [] {
             // Fifteen bytes lose the low byte of the band count, the last field of the header.
             auto b = ecwV2Header();
             b.resize(15);
             return b;
         }(),
         ".ecw"},
        {"version 2 header with no levels",
         [] {
             // Byte 4 holds the number of levels.
             auto b = ecwV2Header();
             b[4] = 0;
             return b;
         }(),
         ".ecw"},
        {"tag 'e' with version 3", ecwV2Header(0x03), ".ecw"},
        {"version 2 header under another name", ecwV2Header(), ".bin"},
        {"ecw box of length 5", ecwV3Header(5), ".ecw"},
        {"text beginning 'ecw '",
         [] {
             // The text has 'ecw ' at byte 0, where a version 3 file has its box length; the type
             // belongs at byte 4, which here reads 'file'. The first byte is also the version 2
             // tag 'e', but 'c' follows it instead of a version.
             std::vector<unsigned char> b(64, 'x');
             std::memcpy(b.data(), "ecw file", 8);
             return b;
         }(),
         ".ecw"},
        {"empty", {}, ".ecw"},
    };
    EcwFormatCodec ecw;
    for (const Other& o : cases) {
        SCOPED_TRACE(o.name);
        codectest::TempFile file(o.bytes, o.extension);
        EXPECT_EQ(ecw.identify(file.spec(), nullptr), 2);
    }
    // A specifier that names no file must get an ordinary answer, not an exception.
    EXPECT_EQ(ecw.identify(Ivra::FileSpecifier(), nullptr), 2);
    EXPECT_FALSE(ecw.isWritable(Ivra::DataModel(3, 0, 1, 8), 10, 10));
    EXPECT_EQ(ecw.createWriteFile(), nullptr);
}

TEST_F(SessionWithAllCodecs, LookupRefusesEcwAndReadsAJp2NamedEcw)
{
    // The fabricated ECW: recognised, not readable.
    const std::string ecwPath = mFolder.file("image.ecw");
    {
        // The block closes the file, and so flushes it, before the lookup reads it.
        const auto bytes = ecwHeader();
        std::FILE* f = std::fopen(ecwPath.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
    // The session's lookup has to pass on the codec's 1, so that a caller can tell an unreadable
    // ECW file from an unknown one.
    EXPECT_EQ(Ivra::FileReadDescriptor::identify(Ivra::FileSpecifier::fromPath(ecwPath), nullptr), 1);

    // A JP2 file renamed .ecw.
    const std::string pgm = mFolder.file("in.pgm"), jp2 = mFolder.file("renamed.ecw");
    {
        std::FILE* f = std::fopen(pgm.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fprintf(f, "P5\n16 8\n255\n");
        // The 128 samples run from 0 to 254 in steps of 2, so each fits its byte.
        for (int i = 0; i < 16 * 8; ++i)
            std::fputc(i * 2, f);
        std::fclose(f);
    }
    // opj_compress picks the file format from the output name, so the image is written as .jp2
    // first and only then renamed to .ecw.
    ASSERT_EQ(
        std::system(("opj_compress -i " + pgm + " -o " + mFolder.file("x.jp2") + " -n 3 >/dev/null 2>&1").c_str()), 0);
    std::filesystem::rename(mFolder.file("x.jp2"), jp2);
    const Ivra::FileSpecifier spec = Ivra::FileSpecifier::fromPath(jp2);
    EcwFormatCodec ecw;
    // The extension alone must not make the ECW codec claim the file, or the lookup could stop at
    // a codec that cannot read it.
    EXPECT_EQ(ecw.identify(spec, nullptr), 2);
    ASSERT_EQ(Ivra::FileReadDescriptor::identify(spec, nullptr), 0);
    Ivra::FileReadDescriptor in(spec);
    ASSERT_NE(in.formatCodec(), nullptr);
    // The cast shows which codec the lookup chose, not merely that one was found.
    EXPECT_NE(dynamic_cast<Jpeg2000FormatCodec*>(in.formatCodec()), nullptr);
    EXPECT_EQ(in.orientedDimensions().width, 16);
    EXPECT_EQ(in.orientedDimensions().height, 8);
}

TEST(EcwCorrelation, FromTheFileInformation)
{
    NCSFileViewFileInfoEx info;
    info.nSizeX = 200;
    info.nSizeY = 100;
    info.fCellIncrementX = 30;
    info.fCellIncrementY = -30;
    info.fOriginX = 1000;
    info.fOriginY = 9000;
    info.szDatum = "";
    info.szProjection = "";
    struct Units {
        CellSizeUnits in;
        int out;
    };
    // The loop leaves the units at ECW_CELL_UNITS_INVALID, so the checks after it also show that a
    // correlation with invalid units still counts as valid.
    for (Units u : {Units{ECW_CELL_UNITS_METERS, 4}, Units{ECW_CELL_UNITS_FEET, 7}, Units{ECW_CELL_UNITS_DEGREES, 0},
                    Units{ECW_CELL_UNITS_INVALID, 0}}) {
        info.eCellSizeUnits = u.in;
        int units = -1;
        EXPECT_EQ(EcwCorrelation(info).getUnits(units), u.out) << int(u.in);
    }
    const EcwCorrelation c(info);
    Ivra::Point3d o;
    c.getOrigin(o);
    EXPECT_DOUBLE_EQ(o.x, 1000);
    // The file gives the top edge and a negative step, while the correlation gives the bottom
    // edge: 9000 + 100 * -30 = 6000.
    EXPECT_DOUBLE_EQ(o.y, 6000);
    EXPECT_DOUBLE_EQ(c.getScale().x, 30);
    // The scale is the size of the step without its sign, so -30 becomes 30.
    EXPECT_DOUBLE_EQ(c.getScale().y, 30);
    EXPECT_TRUE(c.isValid());
    EXPECT_TRUE(c.hasCoordinateSystem());
    EXPECT_EQ(c.descriptionText(), "Unknown Unknown");
    EXPECT_EQ(c.getAccess(), 1);
    EXPECT_EQ(c.getName()->toUtf8(), "ECW correlation");
    info.szDatum = "NAD83";
    info.szProjection = "GEODETIC";
    // The clone outlives the temporary it is made from, so the text and sizes read below must not
    // depend on that object.
    std::unique_ptr<EcwCorrelation> clone{EcwCorrelation(info).clone()};
    Ivra::StringBuffer text;
    clone->getCoordinateSystem(text);
    EXPECT_EQ(text.toUtf8(), "NAD83 GEODETIC");
    EXPECT_EQ(clone->imageHeight(), 100);
    EXPECT_EQ(clone->imageWidth(), 200);
}

} // namespace
