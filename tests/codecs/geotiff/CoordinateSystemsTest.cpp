/*
 * Pins down the tables that turn a datum, a kind, a zone and a variant into an EPSG code and back,
 * and the texts built from them. The lookups under test return whether they found an entry and
 * write the answer through reference parameters, so both are checked, as are the values left
 * behind after a miss. Small hand-picked tables come first. The last two tests take their expected
 * values from GDAL's state plane list and PROJ's database, skip when those are not installed, and
 * count the rows they compared so that an empty run cannot pass.
 */
#include "codecs/geotiff/CoordinateSystems.h"

#include "codecs/framework/resources/CodecResourceStrings.h"
#include "codecs/framework/support/Tools.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace Ivra;

// An epsg of -1 stands for a miss: the lookup must return false and also leave -1 in its output.
struct FindCase {
    int datum, kind, zone, variant, epsg;
};

TEST(CoordinateSystems, FindsCodesByDatumKindZoneAndVariant)
{
    // With kind 2 and datum 4, variant 2 picks the southern code (zone 33 gives 32733), while 0
    // and 1 both give the northern 32633. With kind 3, zones 1702 and 1703 share a code, 26982 for
    // datum 2. With kind 1 the zone and variant have no effect, so 99 and 7 still give 4152.
    const FindCase cases[] = {
        {4, 2, 33, 2, 32733},   {4, 2, 33, 0, 32633},   {4, 2, 33, 1, 32633},   {1, 2, 33, 0, -1},
        {4, 2, 1, 2, 32701},    {3, 2, 60, 2, 32360},   {1, 2, 3, 0, 26703},    {2, 2, 23, 1, 26923},
        {2, 3, 1702, 0, 26982}, {2, 3, 1703, 5, 26982}, {1, 3, 1703, 0, 26782}, {1, 3, 101, 0, 26729},
        {2, 3, 101, 0, 26929},  {1, 3, 4100, 0, 2204},  {2, 3, 5200, 0, 32161}, {5, 3, 5103, 0, 3563},
        {6, 3, 5300, 0, 2155},  {6, 2, 20, 0, 3920},    {4, 1, 0, 0, 4326},     {2, 1, 99, 7, 4152},
        {4, 4, 33, 0, -1},      {7, 1, 0, 0, -1},
    };
    for (const auto& c : cases) {
        // Starts at 0, which no row expects, so a miss that left the output unwritten would fail
        // the comparison with -1.
        int epsg = 0;
        EXPECT_EQ(findCoordinateSystemCode(c.datum, c.kind, c.zone, c.variant, epsg), c.epsg != -1)
            << c.datum << "/" << c.kind << "/" << c.zone << "/" << c.variant;
        EXPECT_EQ(epsg, c.epsg) << c.datum << "/" << c.kind << "/" << c.zone << "/" << c.variant;
    }
}

TEST(CoordinateSystems, GeographicCodesAndPartsOfCodes)
{
    // Datums 1 to 6 have a geographic code; 0 and 9 lie outside and must give -1.
    const std::pair<int, int> geographic[] = {{1, 4267}, {2, 4152}, {3, 4322}, {4, 4326},
                                              {5, 4135}, {6, 4139}, {0, -1},   {9, -1}};
    for (auto [datum, code] : geographic) {
        int epsg = 0;
        EXPECT_EQ(findGeographicCode(datum, epsg), code != -1) << datum;
        EXPECT_EQ(epsg, code) << datum;
    }
    struct Parts {
        int epsg, datum, kind, zone;
        bool found;
    };
    // The way back is not one-to-one. Zone 1703 finds 26782, yet 26782 gives zone 1702 back.
    // Geographic codes report zone 0, and an unknown code reports datum 0, kind 0 and zone -1.
    const Parts parts[] = {{26982, 2, 3, 1702, true}, {4326, 4, 1, 0, true},    {32733, 4, 2, 33, true},
                           {26782, 1, 3, 1702, true}, {3991, 6, 3, 5201, true}, {12345, 0, 0, -1, false},
                           {-1, 0, 0, -1, false}};
    for (const auto& p : parts) {
        // No row expects 9, so all three outputs must be written even when the code is unknown.
        int datum = 9, kind = 9, zone = 9;
        EXPECT_EQ(getCoordinateSystemParts(p.epsg, datum, kind, zone), p.found) << p.epsg;
        EXPECT_EQ(datum, p.datum) << p.epsg;
        EXPECT_EQ(kind, p.kind) << p.epsg;
        EXPECT_EQ(zone, p.zone) << p.epsg;
    }
}

TEST(CoordinateSystems, StateZoneIndicesVerticalDatumsAndStringIds)
{
    // The index follows the order of the table and not the zone number: 5001 comes third, right
    // after 102, and 3900 follows 3901 and 3902. Sorting the table by zone would shift the string
    // ids derived from the index.
    const std::pair<int, int> zones[] = {{101, 1},    {102, 2},    {5001, 3},   {5010, 12},  {201, 13},
                                         {3800, 105}, {3901, 106}, {3902, 107}, {3900, 108}, {4904, 133},
                                         {5201, 134}, {5202, 135}, {5200, 136}, {5300, 137}, {5400, 138}};
    for (auto [zone, index] : zones) {
        int got = -1;
        EXPECT_TRUE(mapCoordinateSystemCode(zone, got)) << zone;
        EXPECT_EQ(got, index) << zone;
    }
    int index = -1;
    EXPECT_FALSE(mapCoordinateSystemCode(-1, index));
    EXPECT_EQ(index, 0);
    EXPECT_FALSE(mapCoordinateSystemCode(9999, index));

    // The id is 15399 plus the index, so 106 gives 15505 and the last index, 138, gives 15537.
    // Indices outside 1 to 138 fall back to 15301. Kinds work alike from 15110: 4 gives 15114, and
    // 7 falls back to the id of kind 0.
    EXPECT_EQ(coordinateSystemCodeStringId(106), 15505u);
    EXPECT_EQ(coordinateSystemCodeStringId(107), 15506u);
    EXPECT_EQ(coordinateSystemCodeStringId(138), 15537u);
    EXPECT_EQ(coordinateSystemCodeStringId(0), 15301u);
    EXPECT_EQ(coordinateSystemCodeStringId(139), 15301u);
    EXPECT_EQ(coordinateSystemKindStringId(0), 15110u);
    EXPECT_EQ(coordinateSystemKindStringId(7), 15110u);
    EXPECT_EQ(coordinateSystemKindStringId(4), 15114u);

    // The two directions mark a miss differently: the index becomes 0, the code becomes -1.
    EXPECT_TRUE(verticalDatumIndexFromCode(5103, index));
    EXPECT_EQ(index, 3);
    EXPECT_FALSE(verticalDatumIndexFromCode(-1, index));
    EXPECT_EQ(index, 0);
    int epsg = 0;
    EXPECT_TRUE(verticalDatumCodeFromIndex(4, epsg));
    EXPECT_EQ(epsg, 5773);
    EXPECT_FALSE(verticalDatumCodeFromIndex(0, epsg));
    EXPECT_EQ(epsg, -1);
}

// Runs one of the describe functions on a buffer that already holds text, so a caller can tell
// "wrote nothing" from "wrote an empty string".
std::string text(void (*describe)(StringBuffer&, int), int datum)
{
    StringBuffer out = StringBuffer::fromUtf16(u"untouched");
    describe(out, datum);
    return out.toUtf8();
}

TEST(CoordinateSystems, DescriptionsJoinTheDatumAndTheZoneTexts)
{
    EXPECT_EQ(text(describeCoordinateSystemKind, 4), "WGS84 Geographic (latitude/longitude)");
    EXPECT_EQ(text(describeCoordinateSystemKindGeneric, 1), "NAD27 Geographic");
    // The datum without a text leaves the output alone.
    EXPECT_EQ(text(describeCoordinateSystemKind, 0), "untouched");

    // The two middle numbers change meaning with the flag: kind and zone when variant is false,
    // zone and variant when it is true.
    struct Zoned {
        int datum, kindOrZone, zoneOrVariant;
        bool variant;
        const char* expected;
    };
    const Zoned cases[] = {
        {4, 2, 33, false, "WGS84 UTM zone 33"},
        {2, 3, 1702, false, "NAD83 State Plane zone 1702"},
        {3, 9, 5, false, "WGS72 Zone 5"},
        {4, 33, 1, true, "WGS84 UTM zone 33 North"},
        {4, 33, 2, true, "WGS84 UTM zone 33 South"},
        {4, 33, 3, true, "WGS84 UTM zone 33"},
        {0, 33, 2, true, "untouched"},
    };
    for (const auto& c : cases) {
        StringBuffer out = StringBuffer::fromUtf16(u"untouched");
        if (c.variant)
            describeZonedCoordinateSystemVariant(out, c.datum, c.kindOrZone, c.zoneOrVariant);
        else
            describeZonedCoordinateSystem(out, c.datum, c.kindOrZone, c.zoneOrVariant);
        EXPECT_EQ(out.toUtf8(), c.expected);
    }
    // The same buffer serves both calls, so the second text must replace the first and not be
    // appended. Index 500 is outside the table and gives the geographic text.
    StringBuffer out;
    int index = 0;
    ASSERT_TRUE(mapCoordinateSystemCode(3901, index));
    describeCoordinateSystemCode(out, 1, static_cast<unsigned>(index));
    EXPECT_EQ(out.toUtf8(), "NAD27 South Carolina North");
    describeCoordinateSystemCode(out, 2, 500);
    EXPECT_EQ(out.toUtf8(), "NAD83 Geographic (latitude/longitude)");
}

// Splits one CSV line at the commas outside quotes. The list starts with one empty field, so empty
// columns keep their place: "a,b",,c gives a,b, an empty field and c. Quote marks are dropped, as
// is the carriage return of a CRLF file.
std::vector<std::string> csvFields(const std::string& line)
{
    std::vector<std::string> fields(1);
    bool quoted = false;
    for (char c : line) {
        if (c == '"')
            quoted = !quoted;
        else if (c == ',' && !quoted)
            fields.emplace_back();
        else if (c != '\r')
            fields.back() += c;
    }
    return fields;
}

// Every zone of GDAL's state plane list finds its EPSG code and a zone name.
TEST(CoordinateSystems, StatePlaneRowsAgreeWithGdalsZoneList)
{
    std::ifstream in("/usr/share/gdal/stateplane.csv");
    if (!in)
        GTEST_SKIP() << "no stateplane.csv";
    std::string line;
    std::getline(in, line);
    int checked = 0;
    while (std::getline(in, line)) {
        const auto f = csvFields(line);
        // Rows without an EPSG code are passed over before std::stoi, which throws on empty text.
        if (f.size() < 7 || f[6].empty())
            continue;
        const int zone = std::stoi(f[5]);
        const int code = std::stoi(f[6]);
        if (zone == 1600)
            continue; // Kentucky's single zone is not in the tables
        int datum = 0, kind = 0, gotZone = 0;
        ASSERT_TRUE(getCoordinateSystemParts(code, datum, kind, gotZone)) << line;
        EXPECT_EQ(kind, 3) << line;
        EXPECT_EQ(gotZone, zone) << line;
        // Zones 5101 to 5300 can belong to other datums than these two, as zone 5103 with datum 5
        // does in the first test, so only the code's round trip is checked for them.
        if (zone < 5101 || zone > 5300) {
            EXPECT_EQ(datum, f[4] == "NAD27" ? 1 : 2) << line;
        }
        int epsg = 0;
        EXPECT_TRUE(findCoordinateSystemCode(datum, 3, zone, 0, epsg)) << line;
        EXPECT_EQ(epsg, code) << line;
        int index = 0;
        ASSERT_TRUE(mapCoordinateSystemCode(zone, index)) << line;
        StringBuffer name;
        LoadCodecResourceString(coordinateSystemCodeStringId(static_cast<unsigned>(index)), name);
        EXPECT_FALSE(name.isEmpty()) << line;
        ++checked;
    }
    EXPECT_GT(checked, 200);
}

// The UTM rows name the systems PROJ's database gives those codes.
TEST(CoordinateSystems, UtmRowsAgreeWithProjsDatabase)
{
    if (!IvraTest::toolAvailable("sqlite3"))
        GTEST_SKIP() << "no sqlite3";
    bool ok = false;
    const std::string out = IvraTest::runTool(
        "sqlite3 -separator '|' /usr/share/proj/proj.db \"select code, name from projected_crs where auth_name='EPSG' "
        "and name like '% / UTM zone %' and (code between 26703 and 26923 or code between 32201 and 32760)\"",
        ok);
    if (!ok || out.empty())
        GTEST_SKIP() << "no proj.db";
    // Spelled as the database spells them, "WGS 72" with a space, unlike the describe texts.
    const std::map<int, std::string> datumNames = {{1, "NAD27"}, {2, "NAD83"}, {3, "WGS 72"}, {4, "WGS 84"}};
    std::map<int, std::string> names;
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
        const auto bar = line.find('|');
        if (bar != std::string::npos)
            names[std::stoi(line.substr(0, bar))] = line.substr(bar + 1);
    }
    int checked = 0;
    for (int datum = 1; datum <= 4; ++datum)
        for (int zone = 1; zone <= 60; ++zone)
            for (int variant = 1; variant <= 2; ++variant) {
                int epsg = 0;
                // A missing combination is skipped here, and the total at the end shows whether
                // too many were missing.
                if (!findCoordinateSystemCode(datum, 2, zone, variant, epsg))
                    continue;
                const std::string expected =
                    datumNames.at(datum) + " / UTM zone " + std::to_string(zone) + (variant == 1 ? "N" : "S");
                // For a code the query did not return, operator[] yields an empty name, so the row
                // fails with its code shown instead of throwing.
                EXPECT_EQ(names[epsg], expected) << epsg;
                ++checked;
            }
    // In the order of the datums: 20 zones for NAD27, 21 for NAD83, then 60 zones in two
    // hemispheres for each of the WGS datums. The first two have northern rows only; a southern
    // hit would also fail the name comparison.
    EXPECT_EQ(checked, 20 + 21 + 120 + 120);
}

} // namespace
