/*
 * Checks the recognition of FAST satellite products and the reading of their headers. The test
 * products come from one shared object that turns a product and file name into a file specifier;
 * the codec answers with a verdict, while a data set built from the same specifier also offers the
 * parsed administrative, radiometric and geometric records. The helpers for band lists, projection
 * names, text clean-up and fixed-width fields are tested on literals. Data set tests mostly check
 * the verdict first, since the fields are of use only after a successful read.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "codecs/framework/contracts/CodecAnswers.h"
#include "codecs/geoimagery/fast/FASTHeaders.h"
#include "tests/codecs/geoimagery/fast/FastTestProducts.h"

namespace {

using fasttest::Products;

struct VerdictCase {
    const char* product;
    const char* file; // the file the codec is asked about
    // 0 accepts the product, 1 means that no band is usable, 2 that no readable header was found,
    // and 3 that a band file has the wrong size.
    std::int32_t answer;
};

// GoogleTest finds this through the type's namespace and prints product and file for a failing
// case in place of raw bytes.
std::ostream& operator<<(std::ostream& out, const VerdictCase& c) { return out << c.product << "/" << c.file; }

class FASTIdentifyTest : public ::testing::TestWithParam<VerdictCase> {};

TEST_P(FASTIdentifyTest, AnswersTheProductsVerdict)
{
    const VerdictCase& c = GetParam();
    FASTFormatCodec codec;
    // The codec is made anew for each case, so no answer can depend on an earlier one.
    EXPECT_EQ(codec.identify(Products::get().spec(c.product, c.file), nullptr), c.answer);
}

// Names and headers: which file leads to which header, and how each header is judged.
INSTANTIATE_TEST_SUITE_P(Products, FASTIdentifyTest,
                         ::testing::Values(
                             // Any file of a product leads to its header.
                             VerdictCase{"utm", "L71abc_HRF.FST", 0}, VerdictCase{"utm", "L71abc_B10.FST", 0},
                             VerdictCase{"utm", "L71abc_B30.FST", 0}, VerdictCase{"utm", "L71abc_B10.tif", 0},
                             VerdictCase{"thermal", "scene_B61.FST", 0}, VerdictCase{"thermal", "scene_B62.FST", 0},
                             VerdictCase{"thermal", "scene_HTM.FST", 0}, VerdictCase{"pan", "scene_B80.FST", 0},
                             VerdictCase{"pan", "scene_MTL.txt", 0}, VerdictCase{"pan", "scene_HPN.FST", 0},
                             VerdictCase{"panlast", "scene_HPN.FST", 0}, VerdictCase{"thermalown", "scene_HTM.FST", 0},
                             // L71... band files of an L72... header: found on the second attempt.
                             VerdictCase{"swap", "L71xyz_B20.FST", 0},
                             // The header's extension in lower case is found too.
                             VerdictCase{"lowerext", "scene_B10.FST", 0},
                             // Suffixes are compared in exact case; the metadata file leads to a panchromatic header
                             // this product does not have.
                             VerdictCase{"utm", "L71abc_b10.FST", 2}, VerdictCase{"utm", "L71abc_MTL.txt", 2},
                             VerdictCase{"utm", "no_such_B10.FST", 2},
                             // Readable headers.
                             VerdictCase{"crlf", "L71abc_HRF.FST", 0}, VerdictCase{"gainsfirst", "L71abc_HRF.FST", 0},
                             VerdictCase{"nine", "scene_HRF.FST", 0}, VerdictCase{"slack", "scene_HRF.FST", 0},
                             VerdictCase{"missing2", "scene_HRF.FST", 0}, VerdictCase{"limit", "scene_HRF.FST", 0},
                             VerdictCase{"stpl", "scene_HRF.FST", 0}, VerdictCase{"som", "scene_HRF.FST", 0},
                             // A band file of the wrong size (one byte short, one byte past the padding, fewer lines
                             // than the image has).
                             VerdictCase{"short2", "scene_HRF.FST", 3}, VerdictCase{"slackplus", "scene_HRF.FST", 3},
                             VerdictCase{"lines2big", "scene_HRF.FST", 3},
                             // No usable band: files missing, or names that would leave the folder.
                             VerdictCase{"nofiles", "scene_HRF.FST", 1}, VerdictCase{"escape", "scene_HRF.FST", 1},
                             VerdictCase{"slash", "scene_HRF.FST", 1},
                             // Not a readable header.
                             VerdictCase{"landsat5", "scene_HRF.FST", 2}, VerdictCase{"bits16", "scene_HRF.FST", 2},
                             VerdictCase{"norev", "scene_HRF.FST", 2}, VerdictCase{"badtype", "scene_HRF.FST", 2},
                             VerdictCase{"noband", "scene_HRF.FST", 2}, VerdictCase{"big", "scene_HRF.FST", 2},
                             VerdictCase{"zerowidth", "scene_HRF.FST", 2}));

TEST(FASTIdentifyOtherTest, SpecifiersThatAreNoFilePathAnswerNotThisFormat)
{
    FASTFormatCodec codec;
    const Ivra::FileSpecifier header = Products::get().spec("utm", "L71abc_HRF.FST");
    // This is the same path that answers 0 in the table above; changing only the kind must turn
    // the answer into 2.
    EXPECT_EQ(codec.identify(Ivra::FileSpecifier(header.path(), Ivra::FileSpecifier::kNoFile), nullptr), 2);
    EXPECT_EQ(codec.identify(Ivra::FileSpecifier(), nullptr), 2);
    EXPECT_EQ(codec.identify(Ivra::FileSpecifier::fromPath(""), nullptr), 2);
}

TEST(FASTHeaderTextTest, BandListKeepsKnownCharactersOnceInOrder)
{
    // The 6 is no band character of its own: both are dropped here, and the two thermal bands
    // appear as L and H.
    EXPECT_EQ(fastBandCharacters("123456L6H78"), "12345LH78");
    // Order is that of first appearance, not sorted. The second 7, the blanks, the lower-case
    // letters and the 9 all drop out.
    EXPECT_EQ(fastBandCharacters("  7 7 1 l h 9"), "71");
    EXPECT_EQ(fastBandCharacters("69"), "");
}

// Case is ignored, and a name that is not found, the empty one included, answers 30, one past WVII
// at 29. Code that uses the index has to expect that value.
TEST(FASTHeaderTextTest, ProjectionNamesIndexTheTable)
{
    EXPECT_EQ(fastProjectionIndex("UTM"), 26);
    EXPECT_EQ(fastProjectionIndex("utm"), 26);
    EXPECT_EQ(fastProjectionIndex("STPL"), 23);
    EXPECT_EQ(fastProjectionIndex("AKC"), 0);
    EXPECT_EQ(fastProjectionIndex("WVII"), 29);
    EXPECT_EQ(fastProjectionIndex("XYZ"), 30);
    EXPECT_EQ(fastProjectionIndex(""), 30);
}

TEST(FASTHeaderTextTest, CarriageReturnsAreDroppedAndRecordsPadded)
{
    // Without its two CRs the text is four characters long. The rest, up to three full records, is
    // filled with NULs, so every record can be read at its fixed offset even when the text is
    // short.
    const std::string clean = cleanFastHeaderText("A\r\nB\rC");
    ASSERT_EQ(clean.size(), 3 * kFastRecordBytes);
    EXPECT_EQ(clean.substr(0, 4), std::string("A\nBC"));
    EXPECT_EQ(clean[4], '\0');
}

TEST(FASTHeaderFieldTest, LabelsIgnoreCaseAndValuesStopAtTheirWidthOrANul)
{
    std::string record(kFastRecordBytes, ' ');
    record.replace(0, 8, "req id =");
    // The explicit count of 6 carries the embedded NUL and the text behind it into the record;
    // without it the copy would stop after "AB".
    record.replace(8, 6, "AB\0CD ", 6);
    record.replace(20, 7, " 42xyz ");
    record.replace(30, 8, "+1.5e2  ");
    record.replace(kFastRecordBytes - 3, 3, "END");
    AdmHeader h(record);
    EXPECT_TRUE(h.hasLabel(0, "REQ ID ="));
    // The record has a blank where the label has its X, so the match fails at the seventh
    // character.
    EXPECT_FALSE(h.hasLabel(0, "REQ IDX"));
    EXPECT_EQ(h.value(8, 6), "AB");
    // Conversion skips leading blanks and ends at the first character that does not belong to the
    // number, here the x.
    EXPECT_EQ(h.integer(20, 7), 42);
    EXPECT_DOUBLE_EQ(h.real(30, 8), 150.0);
    EXPECT_EQ(h.integer(40, 3), 0); // blanks do not convert
    // Fields reaching past the record are cut at its end.
    EXPECT_EQ(h.value(kFastRecordBytes - 3, 10), "END");
    // The label is one character longer than what is left of the record, which must count as no
    // match.
    EXPECT_FALSE(h.hasLabel(kFastRecordBytes - 3, "END!"));
    // An offset behind the record gives an empty value and not an error.
    EXPECT_EQ(h.value(kFastRecordBytes + 5, 4), "");
}

// The expected numbers mirror what the test product was written with, so a change to that product
// has to be repeated here.
TEST(FASTDataSetTest, ReadsTheFieldsOfTheThreeRecords)
{
    const FASTDataSet data(Products::get().spec("utm", "L71abc_HRF.FST"));
    ASSERT_EQ(data.verdict(), 0);
    const AdmHeader& adm = data.adm();
    EXPECT_EQ(adm.requestId, "0123456789012345678");
    EXPECT_EQ(adm.firstLocation, "014/032");
    EXPECT_EQ(adm.lastLocation, "014/033");
    EXPECT_EQ(adm.acquisitionDate.year, 2001);
    EXPECT_EQ(adm.acquisitionDate.month, 6);
    EXPECT_EQ(adm.acquisitionDate.day, 23);
    EXPECT_DOUBLE_EQ(adm.lookAngle, 1.25);
    EXPECT_EQ(adm.productType, 0);
    EXPECT_EQ(adm.productSize, 0);
    EXPECT_EQ(adm.processing, 0);
    EXPECT_EQ(adm.resampling, 1);
    EXPECT_EQ(adm.pixelsPerLine, 37);
    EXPECT_EQ(adm.linesPerBand, 23);
    EXPECT_EQ(adm.imageLines, 23);
    EXPECT_DOUBLE_EQ(adm.pixelSize, 30.0);
    // Usable bands are indexed by position, so index 2 is the third band, which here happens to
    // carry the character '3'.
    ASSERT_EQ(data.usableCount(), 3);
    EXPECT_EQ(data.usableBands()[2].character, '3');
    EXPECT_EQ(data.usableBands()[2].listedName, "L71abc_B30.FST");

    const GeoHeader& geo = data.geo();
    // The projection is the index into the name table, while projectionKind is a separate, coarser
    // code: UTM is 26 in the one and 2 in the other.
    EXPECT_EQ(geo.projection, 26);
    EXPECT_EQ(data.projectionKind(), 2);
    EXPECT_EQ(geo.ellipsoid, "WGS84");
    EXPECT_EQ(data.datumCode(), 4);
    EXPECT_EQ(geo.zone, 33);
    // Projection parameters stay text, with their leading blanks, and are not converted to numbers
    // on reading.
    EXPECT_EQ(geo.parameters[0], "   1.500000000000000E+00");
    EXPECT_EQ(geo.parameters[14], "   2.250000000000000E+01");
    // 074 30 12.3456 W, 41 30 00.0000 N.
    EXPECT_NEAR(geo.upperLeft.longitude, -(74 + 30 / 60.0 + 12.3456 / 3600.0), 1e-12);
    // Degrees, minutes and seconds become decimal degrees: 41 + 30 / 60 = 41.5 for the north, and
    // about -74.50343 for the western longitude.
    EXPECT_NEAR(geo.upperLeft.latitude, 41.5, 1e-12);
    EXPECT_DOUBLE_EQ(geo.upperLeft.easting, 500000.0);
    EXPECT_DOUBLE_EQ(geo.upperLeft.northing, 4600000.0);
    // Corners are one step fewer apart than there are pixels: 37 pixels make 36 steps of 30, so
    // the right edge is at 501080, and 23 lines make 22 steps, so the lower edge is at 4599340.
    EXPECT_DOUBLE_EQ(geo.lowerRight.easting, 500000.0 + 36 * 30.0);
    EXPECT_DOUBLE_EQ(geo.lowerLeft.northing, 4600000.0 - 22 * 30.0);
    EXPECT_DOUBLE_EQ(geo.center.easting, 500000.0 + 18 * 30.0);
    EXPECT_EQ(geo.centerPixel, 18);
    EXPECT_EQ(geo.centerLine, 11);
    EXPECT_EQ(geo.offset, -12);
    EXPECT_DOUBLE_EQ(geo.orientationAngle, 8.25);
    EXPECT_DOUBLE_EQ(geo.sunElevation, 61.5);
    EXPECT_DOUBLE_EQ(geo.sunAzimuth, 122.7);
}

// The sign of a coordinate comes from its hemisphere letter, S or W, and is applied to the whole
// value, minutes and seconds included.
TEST(FASTDataSetTest, SouthernAndWesternHemispheresAreNegative)
{
    const FASTDataSet data(Products::get().spec("south", "scene_HRF.FST"));
    ASSERT_EQ(data.verdict(), 0);
    EXPECT_NEAR(data.geo().upperLeft.longitude, -46.5, 1e-9);
    EXPECT_NEAR(data.geo().upperLeft.latitude, -23.5, 1e-9);
    // Farther south means a smaller number once the sign is applied; a lost sign would reverse
    // this order.
    EXPECT_LT(data.geo().lowerLeft.latitude, data.geo().upperLeft.latitude);
    // The zone number can be negative too and must keep its sign.
    EXPECT_EQ(data.geo().zone, -23);
}

TEST(FASTDataSetTest, CarriageReturnLineFeedsReadAsLineFeeds)
{
    const FASTDataSet lf(Products::get().spec("utm", "L71abc_HRF.FST"));
    // Fields sit at fixed offsets, so a CR left in the text would shift all that follows it. The
    // comparison therefore takes fields from all three records, where such a shift would add up.
    const FASTDataSet crlf(Products::get().spec("crlf", "L71abc_HRF.FST"));
    ASSERT_EQ(crlf.verdict(), 0);
    EXPECT_EQ(crlf.adm().requestId, lf.adm().requestId);
    EXPECT_EQ(crlf.adm().pixelsPerLine, lf.adm().pixelsPerLine);
    EXPECT_EQ(crlf.geo().parameters, lf.geo().parameters);
    EXPECT_DOUBLE_EQ(crlf.geo().lowerLeft.northing, lf.geo().lowerLeft.northing);
    EXPECT_DOUBLE_EQ(crlf.geo().sunAzimuth, lf.geo().sunAzimuth);
    double b1 = 0, g1 = 0, b2 = 0, g2 = 0;
    ASSERT_TRUE(lf.biasAndGain(2, b1, g1));
    ASSERT_TRUE(crlf.biasAndGain(2, b2, g2));
    // Exact equality is right here because both values are converted from the same digits.
    EXPECT_EQ(b1, b2);
    EXPECT_EQ(g1, g2);
}

// The heading of the radiometric record tells which column comes first. In the second product the
// columns change places, and reading must undo that so that bias and gain mean the same in both.
TEST(FASTDataSetTest, GainsFirstIntroductionSwapsEveryEntry)
{
    const FASTDataSet biases(Products::get().spec("utm", "L71abc_HRF.FST"));
    const FASTDataSet gains(Products::get().spec("gainsfirst", "L71abc_HRF.FST"));
    EXPECT_FALSE(biases.radio().gainsFirst);
    EXPECT_TRUE(gains.radio().gainsFirst);
    // For entry 2 the formulas give a bias of -5.2 and a gain of 1.025. The gains-first product is
    // then held against the entries just checked.
    for (int k = 0; k < kFastRadiometricEntries; ++k) {
        // make_fast.py: bias -6.2 + 0.5 k, gain 0.775 + 0.125 k.
        EXPECT_DOUBLE_EQ(biases.radio().entries[std::size_t(k)].bias, -6.2 + k * 0.5) << k;
        EXPECT_DOUBLE_EQ(biases.radio().entries[std::size_t(k)].gain, 0.775 + k * 0.125) << k;
        EXPECT_EQ(gains.radio().entries[std::size_t(k)].bias, biases.radio().entries[std::size_t(k)].bias) << k;
        EXPECT_EQ(gains.radio().entries[std::size_t(k)].gain, biases.radio().entries[std::size_t(k)].gain) << k;
    }
}

TEST(FASTDataSetTest, NineBandsHaveRadiometryForTheFirstEightOnly)
{
    const FASTDataSet data(Products::get().spec("nine", "scene_HRF.FST"));
    ASSERT_EQ(data.verdict(), 0);
    ASSERT_EQ(data.usableCount(), 9);
    std::string order;
    // The usable bands keep the order of the header's band list, with L and H between 5 and 7.
    for (const FastBand& b : data.usableBands())
        order.push_back(b.character);
    EXPECT_EQ(order, "12345LH78");
    double bias = 0, gain = 0;
    EXPECT_TRUE(data.biasAndGain(7, bias, gain));
    // Index 7 is the eighth band: -6.2 + 3.5 = -2.7.
    EXPECT_DOUBLE_EQ(bias, -6.2 + 7 * 0.5);
    // Index 8 is a usable band, yet it has no radiometric entry, so callers must check the answer
    // before using the numbers. Index 9 and -1 lie outside the bands altogether.
    EXPECT_FALSE(data.biasAndGain(8, bias, gain));
    EXPECT_FALSE(data.biasAndGain(9, bias, gain));
    EXPECT_FALSE(data.biasAndGain(-1, bias, gain));
}

TEST(FASTDataSetTest, MissingBandFileLeavesTheOthersUsable)
{
    const FASTDataSet data(Products::get().spec("missing2", "scene_HRF.FST"));
    EXPECT_EQ(data.verdict(), 0);
    // The listed bands are those the header names, the usable ones those whose files can be used.
    // The two lists can differ in length, so an index into one must not be used for the other.
    ASSERT_EQ(data.adm().listed.size(), 2u);
    ASSERT_EQ(data.usableCount(), 1);
    EXPECT_EQ(data.usableBands()[0].character, '1');
}

TEST(FASTDataSetTest, DatumCodesComeFromTheFirstFiveCharacters)
{
    EXPECT_EQ(FASTDataSet(Products::get().spec("stpl", "scene_HRF.FST")).datumCode(), 2);
    EXPECT_EQ(FASTDataSet(Products::get().spec("som", "scene_HRF.FST")).datumCode(), 1);
    EXPECT_EQ(FASTDataSet(Products::get().spec("stpl", "scene_HRF.FST")).projectionKind(), 3);
    // A known projection may still have kind 0: this one is found in the name table at 22, as the
    // next check shows, but belongs to none of the kinds seen for UTM (2) and STPL (3).
    EXPECT_EQ(FASTDataSet(Products::get().spec("som", "scene_HRF.FST")).projectionKind(), 0);
    EXPECT_EQ(FASTDataSet(Products::get().spec("som", "scene_HRF.FST")).geo().projection, 22);
}

} // namespace
