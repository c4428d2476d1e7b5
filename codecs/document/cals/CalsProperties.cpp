/*
 * Turns the records of a CalsHeader into property objects that callers can list, look up and hand
 * to another frame. build makes the whole set for a frame and byName a single property from its
 * keyword; both use the same factories, forRecord for texts and member for the density, so the two
 * routes give equal names and values. The objects hold data of their own: changing one leaves the
 * header as it was until a write frame is given the property.
 */
#include "codecs/document/cals/CalsProperties.h"

#include <cmath>
#include <cstring>
#include <string>

namespace {

constexpr std::size_t kRecord = CalsHeader::kRecordSize;

// Indexed by the record itself in forRecord, so the order has to follow the Record enumeration.
constexpr unsigned kDescriptions[CalsHeader::kRecordCount] = {1108, 1109, 1110, 1111, 1112, 1113, 0, 0, 0, 1114, 1115};

// A keyword as the wide text property names are.
Ivra::StringBuffer wideKeyword(CalsHeader::Record record)
{
    const char* k = CalsHeader::keyword(record);
    return Ivra::StringBuffer::fromUtf16(std::u16string(k, k + std::strlen(k)));
}

bool isEightBit(std::uint32_t encoding)
{
    return encoding == Ivra::StringBuffer::kEightBit || encoding == Ivra::StringBuffer::kUtf8 ||
           encoding == Ivra::StringBuffer::kMultibyte;
}

} // namespace

CalsStringProperty::CalsStringProperty(const unsigned char* text)
    : FormatCodecStringProperty(Ivra::StringBuffer(std::int32_t(kRecord), text, Ivra::StringBuffer::kEightBit),
                                std::int32_t(kRecord))
{
    valueType = Ivra::kValueTypeString;
    kind = Ivra::kPropertyKindGeneric;
    access = 2;
}

bool CalsStringProperty::setValue(const Ivra::StringBuffer& text)
{
    if (text.length() > 1 && isEightBit(text.encoding()))
        value.assign(text);
    return value.data() != nullptr;
}

std::unique_ptr<CalsStringProperty> CalsStringProperty::forRecord(CalsHeader::Record record, const std::string& text)
{
    unsigned char none[kRecord];
    noneValue(none);
    // The value is 128 bytes: the record's text, zero-terminated, zeros after it.
    unsigned char bytes[kRecord] = {};
    // At most 127 bytes are copied, so the last byte stays zero: a 200-byte text loses its tail.
    std::memcpy(bytes, text.data(), std::min(text.size(), kRecord - 1));
    auto p = std::make_unique<CalsStringProperty>(none);
    p->value.set(std::int32_t(kRecord), bytes, Ivra::StringBuffer::kEightBit);
    p->loadNameAndDescription(0, kDescriptions[record]);
    // Set after the load so that the keyword is the name that remains; a write frame finds the
    // record by it.
    p->name = wideKeyword(record);
    return p;
}

CalsDensityProperty::CalsDensityProperty(std::int32_t density)
    : FormatCodecDensity(double(density), double(density), 2), mDensity(density)
{
    xResolution = yResolution = double(density);
    unit = 2;
    firstFlag = false;
    access = 2;
    loadNameAndDescription(1119, 1114);
}

bool CalsDensityProperty::setDensity(double x, double y)
{
    // The equality test also turns away NaN, and the range test keeps the cast below within int32:
    // 300 by 300 passes, 300.5 by 300.5 does not.
    if (!(x == y) || !std::isfinite(x) || std::floor(x) != x || x < 1 || x > CalsHeader::kMaxDensity)
        return false;
    setHeaderDensity(std::int32_t(x));
    return true;
}

void CalsDensityProperty::setHeaderDensity(std::int32_t density)
{
    mDensity = density;
    xResolution = yResolution = double(density);
}

void CalsDensityProperty::useRecordName()
{
    name = wideKeyword(CalsHeader::kDensity);
    firstFlag = true;
}

std::unique_ptr<CalsDensityProperty> CalsDensityProperty::member(std::int32_t density)
{
    auto p = byKind(density);
    p->useRecordName();
    return p;
}

std::unique_ptr<CalsDensityProperty> CalsDensityProperty::byKind(std::int32_t density)
{
    // The base constructor gets 200 whatever the header says, then the header's number replaces
    // the current resolutions: for 300, density() and both resolutions end at 300.
    auto p = std::make_unique<CalsDensityProperty>(200);
    p->setHeaderDensity(density);
    return p;
}

CalsCompatabilityProperty::CalsCompatabilityProperty(bool v) : FormatCodecBooleanProperty(false)
{
    value = v;
    kind = Ivra::kPropertyKindGeneric;
    firstFlag = false;
    access = 2;
    loadNameAndDescription(1106, 1107);
}

namespace CalsProperties {

std::unique_ptr<CalsPropertySetIterator> build(const CalsHeader& header, bool forWriting, bool compatibility)
{
    // Seven texts and the density make 8, the switch 9; another property needs more room here and
    // in the frames' newPropertySet.
    auto set = std::make_unique<CalsPropertySetIterator>(forWriting ? 9 : 8);
    for (CalsHeader::Record r :
         {CalsHeader::kSourceDocument, CalsHeader::kDestinationDocument, CalsHeader::kTextFile, CalsHeader::kFigure,
          CalsHeader::kSourceGraphic, CalsHeader::kDocumentClass, CalsHeader::kNotes})
        set->addProperty(CalsStringProperty::forRecord(r, header.text(r)).get());
    set->addProperty(CalsDensityProperty::member(header.density()).get());
    if (forWriting) {
        CalsCompatabilityProperty c(compatibility);
        set->addProperty(&c);
    }
    return set;
}

// The result is a new object on each successful call, and the caller owns it.
Ivra::FormatCodecPropertyInterface* byName(const CalsHeader& header, const Ivra::StringBuffer* name)
{
    if (!name)
        return nullptr;
    const CalsHeader::Record r = CalsHeader::recordNamed(name->toUtf8());
    if (CalsHeader::isTextRecord(r))
        return CalsStringProperty::forRecord(r, header.text(r)).release();
    if (r == CalsHeader::kDensity)
        return CalsDensityProperty::member(header.density()).release();
    return nullptr;
}

} // namespace CalsProperties
