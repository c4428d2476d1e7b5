/*
 * Describes one frame of an image file as a set of typed properties for callers to list or look
 * up. buildNITFPropertySet gathers values from the file header, the frame's image header and
 * optional extension records, wraps each in a property object with a numeric id and string
 * resource ids, and adds them in a fixed order. The helpers before it convert metadata text into
 * records and numbers, and the constructors fill in the fields their base classes leave open. The
 * name lookups work from a separate table whose ids must stay in step with the ones the builder
 * uses.
 */
#include "codecs/geoimagery/nitf/NITFProperties.h"

#include <cstdio>
#include <cstring>

#include "codecs/framework/resources/CodecResourceStrings.h"
#include "codecs/framework/text/CodecText.h"
#include "codecs/geoimagery/nitf/NITFDataSet.h"
#include "codecs/geoimagery/nitf/NITFGeoreferencing.h"

namespace {

// All category choices share this description, while their names count up from kIcatFirstName:
// 24185 for choice 0 to 24214 for choice 29.
constexpr unsigned kIcatDescription = 24184;
constexpr unsigned kIcatFirstName = 24185;
// The id of the members of choice sets.
constexpr int kMemberId = 37;
constexpr int kIcatChoices = 30;

// Pairs a property id with the string resource of its name.
struct NameEntry {
    int id;
    unsigned name;
};
// Not every property has an entry: 9, 11 and 22, for instance, are added by buildNITFPropertySet
// but are absent here, so nitfPropertyNameId returns 0 for them. A name id changed here must also
// change there.
constexpr NameEntry kNames[] = {
    {1, 24104},  {2, 24106},  {3, 24108},  {4, 24110},  {5, 24114},  {6, 24116},  {7, 24118},  {8, 24120},
    {10, 24258}, {12, 24122}, {13, 24124}, {14, 24126}, {15, 24128}, {16, 24130}, {17, 24132}, {18, 24134},
    {19, 24136}, {20, 24158}, {21, 24160}, {23, 24138}, {24, 24140}, {25, 24142}, {26, 24144}, {27, 24146},
    {28, 24148}, {29, 24150}, {30, 24152}, {31, 24154}, {32, 24156}, {44, 24244},
};

// The position must not lie beyond the end of the text, or substr throws; the date constructor
// checks the length before calling.
int twoDigits(const std::string& t, std::size_t at) { return int(nitf::parseInteger(t.substr(at, 2))); }

// Gives 1 for JAN to 12 for DEC in upper or lower case, and 0 for anything else.
int monthOf(std::string_view m)
{
    constexpr const char* kMonths[] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                       "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
    for (int i = 0; i < 12; ++i)
        if (Ivra::equalIgnoringAsciiCase(m, kMonths[i]))
            return i + 1;
    return 0;
}

// The description is not passed because NITFStringProperty takes the resource after nameId, so
// names and descriptions must stay adjacent in the string table.
void addText(NITFPropertySetIterator& set, unsigned nameId, int id, bool firstFlag, int scope, const std::string& v,
             int flagWord = 0)
{
    const NITFStringProperty p(nameId, id, firstFlag, scope, v, flagWord);
    set.addProperty(&p);
}

// Unlike addText, it fixes the first flag at true.
void addInt(NITFPropertySetIterator& set, unsigned nameId, int id, int scope, int v)
{
    const NITFIntProperty p(nameId, id, true, scope, v);
    set.addProperty(&p);
}

std::string field(const NITFMetadataList& list, const char* key) { return nitf::fetchNameValue(list, key); }

// Converts the text values of the extension's metadata list into a typed record: angles and
// distances as reals, except the angle to north, and counts as integers.
NITFUSE00ARecord use00aRecord(const NITFMetadataList& l)
{
    auto i = [&](const char* k) { return int(nitf::parseInteger(field(l, k))); };
    auto d = [&](const char* k) { return nitf::parseReal(field(l, k)); };
    NITFUSE00ARecord r;
    r.angleToNorth = i("NITF_USE00A_ANGLE_TO_NORTH");
    r.meanGsd = d("NITF_USE00A_MEAN_GSD");
    r.dynamicRange = i("NITF_USE00A_DYNAMIC_RANGE");
    r.obliquityAngle = d("NITF_USE00A_OBL_ANG");
    r.rollAngle = d("NITF_USE00A_ROLL_ANG");
    r.referenceCount = i("NITF_USE00A_N_REF");
    r.revisionNumber = i("NITF_USE00A_REV_NUM");
    r.segmentCount = i("NITF_USE00A_N_SEG");
    r.maxLinesPerSegment = i("NITF_USE00A_MAX_LP_SEG");
    r.sunElevation = d("NITF_USE00A_SUN_EL");
    r.sunAzimuth = d("NITF_USE00A_SUN_AZ");
    return r;
}

// Mission, pass, segment and similar codes stay text, so leading zeros and letters survive;
// operation numbers, rows and columns are parsed as integers.
NITFSTDIDCRecord stdidcRecord(const NITFMetadataList& l)
{
    auto i = [&](const char* k) { return int(nitf::parseInteger(field(l, k))); };
    NITFSTDIDCRecord r;
    r.acquisitionDate = field(l, "NITF_STDIDC_ACQUISITION_DATE");
    r.mission = field(l, "NITF_STDIDC_MISSION");
    r.pass = field(l, "NITF_STDIDC_PASS");
    r.operationNumber = i("NITF_STDIDC_OP_NUM");
    r.startSegment = field(l, "NITF_STDIDC_START_SEGMENT");
    r.reproductionNumber = i("NITF_STDIDC_REPRO_NUM");
    r.replayRegen = field(l, "NITF_STDIDC_REPLAY_REGEN");
    r.startColumn = i("NITF_STDIDC_START_COLUMN");
    r.startRow = i("NITF_STDIDC_START_ROW");
    r.endSegment = field(l, "NITF_STDIDC_END_SEGMENT");
    r.endColumn = i("NITF_STDIDC_END_COLUMN");
    r.endRow = i("NITF_STDIDC_END_ROW");
    r.country = field(l, "NITF_STDIDC_COUNTRY");
    r.wac = i("NITF_STDIDC_WAC");
    r.location = field(l, "NITF_STDIDC_LOCATION");
    return r;
}

// The pad value as the void-data property; false when the image's type has none.
bool padValue(const NITFImageHeader& image, NITFVoidData& out)
{
    // Rounds the pad length from bits up to whole bytes: 8 bits give 1, 11 give 2, 32 give 4. The
    // byte count then picks the storage type.
    const int n = (image.padCodeLength + 7) / 8;
    const std::uint64_t v = image.padValue;
    const bool integer = image.pvtype == NITFImageHeader::kInteger || image.pvtype == NITFImageHeader::kSignedInteger;
    // Up to two bytes share the 16-bit form, so an 8-bit pad value is widened; other pixel types
    // have no property at this size.
    if (n <= 2) {
        if (!integer)
            return false;
        out.setDataType(1);
        out.setValueU16(std::uint16_t(v));
        return true;
    }
    if (n <= 4) {
        if (integer) {
            out.setDataType(2);
            out.setValueU32(std::uint32_t(v));
            return true;
        }
        if (image.pvtype != NITFImageHeader::kReal)
            return false;
        // A real pad value is the sample's bit pattern.
        const std::uint32_t bits = std::uint32_t(v);
        float f = 0;
        // Copying the bytes reinterprets the pattern, where a cast would convert the number:
        // 0x3F800000 becomes 1.0 and not 1065353216.
        std::memcpy(&f, &bits, 4);
        out.setDataType(3);
        out.setValueFloat(f);
        return true;
    }
    // Pad values longer than four bytes are stored as a double. A real is again taken as a bit
    // pattern, anything else is converted by value.
    out.setDataType(4);
    if (image.pvtype == NITFImageHeader::kReal) {
        double d = 0;
        std::memcpy(&d, &v, 8);
        out.setValueDouble(d);
    } else {
        out.setValueDouble(double(v));
    }
    return true;
}

} // namespace

// The length handed to the base is the text's size in bytes, and the description is the resource
// after the name.
NITFStringProperty::NITFStringProperty(unsigned nameId, int id, bool firstFlag, int scope, const std::string& text,
                                       int flag)
    : TaggedProperty(nameId, nameId + 1, id, firstFlag, scope, Ivra::AsciiStringBuffer(text), int(text.size()))
{
    // This is a base class member, so it cannot be set in the initialiser list.
    flagWord = flag;
}

std::string NITFStringProperty::text() const { return value.toUtf8(); }

// Keeps the raw text and splits it into seven numbers: century, year within the century, month,
// day, hour, minute and second. Both layouts end up in that order.
NITFDateTimeProperty::NITFDateTimeProperty(unsigned nameId, int id, bool first, int scopeWord, const std::string& t,
                                           bool nitf20Layout)
    : NITFProperty(id), mText(t)
{
    loadNameAndDescription(nameId, nameId + 1);
    kind = Ivra::kPropertyKindGeneric;
    valueType = Ivra::kValueTypeDate;
    firstFlag = first;
    access = 1;
    scope = scopeWord;
    // A shorter text is kept as it is, but the parts stay at their initial values. Fourteen
    // characters are what both layouts need, the last pair starting at position 12.
    if (t.size() < 14)
        return;
    if (nitf20Layout) {
        // DDHHMMSSZMONYY: years 00 to 49 lie in the 21st century.
        const int yy = twoDigits(t, 12);
        // The pieces are picked out of order to match the common layout. A year of 49 gets century
        // 20 and a year of 50 gets 19; the letter at position 8 is skipped.
        mParts = {yy < 50 ? 20 : 19,
                  yy,
                  monthOf(std::string_view(t).substr(9, 3)),
                  twoDigits(t, 0),
                  twoDigits(t, 2),
                  twoDigits(t, 4),
                  twoDigits(t, 6)};
        return;
    }
    // The other layout is already in target order, two digits a part: k = 0 reads characters 0 and
    // 1 as the century, k = 6 reads 12 and 13 as the seconds.
    for (std::size_t k = 0; k < 7; ++k)
        mParts[k] = twoDigits(t, 2 * k);
}

// Scope is fixed at 3, which the builder uses for values belonging to the file; its values
// belonging to one image have scope 1.
NITFFileColorProperty::NITFFileColorProperty(unsigned nameId, int id, const unsigned char rgb[3], int modelWord)
    : TaggedProperty(nameId, nameId + 1, id, true, 3, modelWord)
{
    kind = Ivra::kPropertyKindGeneric;
    Ivra::PixelValue c(3);
    c.data()[0] = rgb[0], c.data()[1] = rgb[1], c.data()[2] = rgb[2], c.data()[3] = 255;
    setColor(c, modelWord);
}

// The base constructor takes just the colour model, so the name, flag, access and scope are filled
// in by hand.
NITFColorProperty::NITFColorProperty(unsigned nameId, const unsigned char rgb[3], int modelWord)
    : FormatCodecColorProperty(modelWord)
{
    loadNameAndDescription(nameId, nameId + 1);
    firstFlag = false;
    access = 1;
    scope = 1;
    Ivra::PixelValue c(3);
    c.data()[0] = rgb[0], c.data()[1] = rgb[1], c.data()[2] = rgb[2], c.data()[3] = 255;
    setColor(c, modelWord);
}

NITFVoidData::NITFVoidData() : NITFProperty(39) { loadNameAndDescription(24168, 24169); }

// Built from two bases: one takes the format code, the other the property id. The builder passes
// 0, 1 or 2 as the code.
NITFSampleFormat::NITFSampleFormat(int code) : FormatCodecSampleFormatProperty(code), NITFProperty(42)
{
    loadNameAndDescription(24170, 24171);
    firstFlag = true;
    access = 1;
}

NITFCorrelation::NITFCorrelation(unsigned nameId, unsigned descriptionId, int id)
    : TaggedProperty(nameId, descriptionId, id, false, 1)
{
    units = Ivra::kUnitMetre;
    setVerticalUnits(Ivra::kUnitMetre);
    rasterType = 2;
}

NITFCorrelationSet::NITFCorrelationSet() { loadNameAndDescription(24262, 24263); }

unsigned nitfPropertyNameId(int id)
{
    for (const NameEntry& e : kNames)
        if (e.id == id)
            return e.name;
    return 0;
}

// Compares against the loaded resource strings, so the accepted names are those of the string
// table in use. A string that fails to load is passed over.
bool isNITFPropertyName(const Ivra::StringBuffer* name)
{
    if (!name)
        return false;
    for (const NameEntry& e : kNames) {
        if (e.id == 10) // named, but not offered by name
            continue;
        Ivra::StringBuffer text;
        if (Ivra::LoadInternalCodecResourceString(e.name, text) && Ivra::equalStringBuffers(*name, text))
            return true;
    }
    return false;
}

// Returns null when the file header is absent or the frame has no image. Optional values are left
// out of the set instead of being added empty, so callers cannot count on a fixed number of
// properties.
std::unique_ptr<NITFPropertySetIterator> buildNITFPropertySet(NITFDataSet& data, int frame)
{
    const NITFFileHeader* file = data.fileHeader();
    const NITFImageHeader* image = data.imageOfFrame(frame);
    if (!file || !image)
        return nullptr;
    const NITFMetadataList& F = file->metadata;
    const NITFMetadataList& I = image->metadata;
    const int band = data.bandOfFrame(frame);
    const bool nitf20 = file->isNITF20();
    auto set = std::make_unique<NITFPropertySetIterator>(64);

    addText(*set, 24104, 1, true, 3, file->version);
    addInt(*set, 24106, 2, 3, int(nitf::parseInteger(field(F, "NITF_CLEVEL"))));
    addText(*set, 24108, 3, true, 3, field(F, "NITF_OSTAID"));
    {
        const NITFDateTimeProperty p(24110, 4, true, 3, field(F, "NITF_FDT"), nitf20);
        set->addProperty(&p);
    }
    // Uses the first background colour entry and then stops, even if it does not parse. The offset
    // 11 is the length of "NITF_FBKGC=", so "255,128,0" is what the three numbers are read from.
    for (const std::string& entry : F) {
        if (entry.rfind("NITF_FBKGC=", 0) != 0)
            continue;
        unsigned r = 0, g = 0, b = 0;
        if (std::sscanf(entry.c_str() + 11, "%3u,%3u,%3u", &r, &g, &b) == 3) {
            const unsigned char rgb[3] = {static_cast<unsigned char>(r), static_cast<unsigned char>(g),
                                          static_cast<unsigned char>(b)};
            const NITFFileColorProperty p(24116, 6, rgb, 2);
            set->addProperty(&p);
        }
        break;
    }
    addText(*set, 24118, 7, true, 3, field(F, "NITF_ONAME"));
    addText(*set, 24120, 8, true, 3, field(F, "NITF_OPHONE"));
    addInt(*set, 24256, 9, 3, file->countSegments(NITFSegmentInfo::kImage));
    // A band frame shows its own band's representation; a composite frame, or a band without an
    // entry, shows that of the whole image.
    addText(*set, 24258, 10, true, 1,
            band >= 0 && std::size_t(band) < image->bands.size() ? image->bands[std::size_t(band)].irepband
                                                                 : image->irep);
    addInt(*set, 24260, 11, 1, image->segment);
    {
        const NITFDateTimeProperty p(24122, 12, true, 1, field(I, "NITF_IDATIM"), nitf20);
        set->addProperty(&p);
    }
    addText(*set, 24124, 13, true, 1, field(I, "NITF_IID1"));
    // The second identifier is the title field in a 2.0 subheader.
    addText(*set, 24126, 14, true, 1, field(I, nitf20 ? "NITF_ITITLE" : "NITF_IID2"));
    addText(*set, 24128, 15, true, 1, field(I, "NITF_TGTID"));
    addText(*set, 24130, 16, true, 1, image->irep);
    {
        NITFExclusivePropertySet icat(24132, 24133, 17, true, 1);
        // The choices are added in category order because icatCode is used as the index into them.
        for (int k = 0; k < kIcatChoices; ++k) {
            const NITFVoidProperty choice(kIcatFirstName + unsigned(k), kIcatDescription, kMemberId, true, 1);
            icat.addProperty(&choice);
        }
        // A negative code means the category has no matching choice, so no selection is made.
        if (image->icatCode >= 0)
            icat.setSelectedIndex(image->icatCode);
        set->addProperty(&icat);
    }
    addInt(*set, 24134, 18, 1, image->nicom);
    if (image->nicom > 0)
        addText(*set, 24136, 19, false, 1, image->comments);
    addText(*set, 24160, 21, true, 1, image->ic);
    if (!image->comrat.empty())
        addText(*set, 24242, 22, false, 1, image->comrat);
    addInt(*set, 24138, 23, 1, image->nbpr);
    addInt(*set, 24140, 24, 1, image->nbpc);
    addInt(*set, 24142, 25, 1, image->nppbh);
    addInt(*set, 24144, 26, 1, image->nppbv);
    addInt(*set, 24146, 27, 1, image->abpp);
    addInt(*set, 24148, 28, 1, image->nbpp);
    addInt(*set, 24150, 29, 1, image->idlvl);
    {
        // The stored level refers to an image segment, while the property holds a frame number,
        // hence the lookup. Without an attachment it is 0.
        const NITFAttachmentLevel p(image->ialvl > 0 ? data.frameOfSegment(image->ialvl) : 0);
        set->addProperty(&p);
    }
    {
        const NITFPointProperty p(24154, 31, double(image->ilocColumn), double(image->ilocRow));
        set->addProperty(&p);
    }
    {
        const NITFDoubleProperty p(24156, 32, true, 1, image->imag);
        set->addProperty(&p);
    }
    addText(*set, 24158, 20, true, 1, std::string(1, image->imode));
    // A one-bit image with a two-entry palette gets its two colours as properties. The band index
    // is checked against the list before the band is looked at.
    if (image->nbpp == 1 && image->irepCode == NITFImageHeader::kRgbLut && band >= 0 &&
        std::size_t(band) < image->bands.size() && image->bands[std::size_t(band)].nelut == 2) {
        const auto& lut = image->bands[std::size_t(band)].lut;
        // The table holds three runs of 256 bytes, one for each colour channel, so entry 0 is at
        // 0, 256 and 512, and entry 1 one byte further on in each.
        const unsigned char c0[3] = {lut[0], lut[256], lut[512]};
        const unsigned char c1[3] = {lut[1], lut[257], lut[513]};
        const NITFColorProperty p0(24162, c0, 2);
        const NITFColorProperty p1(24164, c1, 1);
        set->addProperty(&p0);
        set->addProperty(&p1);
    }
    {
        // Signed integers give 1, reals 2, and the remaining pixel types 0.
        const int code = image->pvtype == NITFImageHeader::kSignedInteger ? 1
                         : image->pvtype == NITFImageHeader::kReal        ? 2
                                                                          : 0;
        const NITFSampleFormat p(code);
        set->addProperty(&p);
    }
    if (image->padCodeLength > 0) {
        NITFVoidData p;
        if (padValue(*image, p))
            set->addProperty(&p);
    }
    // The extension records are optional; a null or empty list adds nothing.
    if (const auto list = data.readUSE00A(frame); list && !list->empty()) {
        const NITFUSE00AProperty p(24248, 34, use00aRecord(*list));
        set->addProperty(&p);
    }
    if (const auto list = data.readSTDIDC(frame); list && !list->empty()) {
        const NITFSTDIDCProperty p(24250, 35, stdidcRecord(*list));
        set->addProperty(&p);
    }
    if (NITFChipRecord chip; data.readICHIPB(frame, chip)) {
        const NITFICHIPBProperty p(24252, 36, chip);
        set->addProperty(&p);
    }
    // Each readable text segment becomes a property of its own, all with id 44. One that cannot be
    // found or read is skipped without affecting the others.
    for (int segment : data.textSegmentIndices(file->countSegments(NITFSegmentInfo::kText))) {
        const NITFText* text = data.textOfSegment(segment);
        std::vector<unsigned char> bytes;
        if (!text || data.readTextData(text, bytes) != 0)
            continue;
        // The identifier and title come first, each on a line, followed by the text as raw bytes;
        // the length is taken from the vector, so zero bytes within it do not cut it short.
        std::string value = text->textid + "\r\n" + text->txtitl + "\r\n";
        value.append(bytes.begin(), bytes.end());
        if (!value.empty() && value[0] != '\0')
            addText(*set, 24244, 44, false, 3, value, 1);
    }
    if (NITFRPCRecord rpc; data.readRPC00B(frame, rpc)) {
        const NITFRPC00BProperty p(24246, 33, rpc);
        set->addProperty(&p);
    }
    // Kept in a variable because it is needed again below when there is also a corner-based
    // correlation.
    const std::unique_ptr<NITFCorrelation> rpcCorrelation = nitfBuildRPCCorrelation(data, frame);
    if (rpcCorrelation)
        set->addProperty(rpcCorrelation.get());
    if (const std::unique_ptr<NITFCorrelation> igeolo = nitfBuildIGEOLOCorrelation(data, frame)) {
        // With both correlations, the set gets the RPC one by itself and then a group holding
        // both, RPC first. With just one of them, that one is added alone.
        if (rpcCorrelation) {
            NITFCorrelationSet both;
            both.addProperty(rpcCorrelation.get());
            both.addProperty(igeolo.get());
            set->addProperty(&both);
        } else {
            set->addProperty(igeolo.get());
        }
    }
    return set;
}
