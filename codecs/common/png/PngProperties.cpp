/*
 * Translates between PNG chunk values and the codec's property objects, in both directions. For a
 * file being read, the values in PngFrameInfo become properties, either all added to a set or one
 * looked up by name or kind. For a file being written, default properties are offered,
 * pngAcceptsProperty filters them by colour type, and accepted ones fill a PngChunkPlan through
 * their own writeTo or through pngPlanStandardProperty. Colours and keys are held as 8-bit samples
 * and converted to or from the file's depth at this border. Lookups return a raw pointer that the
 * caller owns.
 */
#include "codecs/common/png/PngProperties.h"

#include <cfloat>
#include <climits>
#include <cstring>
#include <memory>

#include "codecs/framework/correlation/FormatCodecCorrelation.h"
#include "codecs/framework/resources/CodecResourceStrings.h"
#include "codecs/framework/text/CodecText.h"

using Ivra::FormatCodecPropertyInterface;
using Ivra::FormatCodecPropertySetIterator;
using Ivra::StringBuffer;

namespace {

// PNG colour types.
constexpr int kGray = 0;
constexpr int kRgb = 2;
constexpr int kPalette = 3;
constexpr int kGrayAlpha = 4;
constexpr int kRgbAlpha = 6;

// Resource numbers of the names, indexed by PngPropertyIndex, so the order must follow those
// constants. The number after each name is loaded as its description: 11105 goes with 11106.
constexpr unsigned kIndexNames[PngPropertyIndex::kCount] = {11105, 11111, 11123, 11137, 11167, 11169,
                                                            11139, 11141, 11143, 11145, 11147, 11149,
                                                            11151, 11153, 11155, 11157, 11185};
// Positions matter: ofKeyword and keywordOf compute property indexes from them. findKeyword
// compares the text exactly, including case.
constexpr const char* kKeywords[10] = {"Title",    "Author",     "Description", "Copyright", "Creation Time",
                                       "Software", "Disclaimer", "Warning",     "Source",    "Comment"};

// zlib levels in the order of the choices offered. The default choice 3 is an index into this
// table and stands for level 6.
constexpr int kCompressionLevels[5] = {0, 1, 3, 6, 9};
constexpr int kDefaultCompressionChoice = 3;

bool isGray(int colorType) { return colorType == kGray || colorType == kGrayAlpha; }
bool isRgb(int colorType) { return colorType == kRgb || colorType == kRgbAlpha; }

StringBuffer resourceText(unsigned number)
{
    StringBuffer text;
    Ivra::LoadCodecResourceString(number, text);
    return text;
}

// Names are recognised by their loaded text, not by number. If two numbers had the same text, the
// one tested first would win.
bool nameIs(const StringBuffer& name, unsigned number) { return Ivra::equalStringBuffers(name, resourceText(number)); }

// The length passed on counts the terminating zero, which bytesOf takes off again.
StringBuffer narrowText(const std::string& text)
{
    return StringBuffer(std::int32_t(text.size() + 1), text.c_str(), 0);
}

// The bytes of an eight-bit text without its terminator.
std::string bytesOf(const StringBuffer& text)
{
    const auto* data = reinterpret_cast<const char*>(text.data());
    // A length that is not positive or a null buffer counts as empty, and the scan below stops at
    // the first zero byte, so whatever follows an embedded zero is dropped.
    std::size_t length = text.length() > 0 && data != nullptr ? std::size_t(text.length()) : 0;
    std::size_t end = 0;
    while (end < length && data[end] != '\0')
        ++end;
    return std::string(data != nullptr ? data : "", end);
}

// Densities of a file in the property's units (per centimetre for per-metre files).
void fileDensity(const PngChunkInfo& c, double& x, double& y, int& unit)
{
    x = double(c.physX);
    y = double(c.physY);
    unit = 0;
    // Unit 1 in pHYs means per metre: 2834 pixels per metre become 28.34 per centimetre. Other
    // files keep their raw numbers and unit 0, which only describe an aspect ratio.
    if (c.physUnit == 1) {
        x /= 100.0;
        y /= 100.0;
        unit = 1;
    }
}

// Whether the file stores transparency: an alpha channel or a tRNS chunk.
bool hasTransparency(const PngFrameInfo& f)
{
    return f.colorType == kRgbAlpha || f.colorType == kGrayAlpha || f.chunks.hasTrns;
}

// Keyed files answer with their key (grey and RGB keys also reach the delivered alpha); alpha
// channels answer mode 0.
std::unique_ptr<FormatCodecPropertyInterface> readTransparency(const PngFrameInfo& f)
{
    // Without a tRNS chunk the transparency comes from an alpha channel, and kRgbAlpha selects
    // mode 0, for grey with alpha too. With tRNS the mode follows the colour type: palette 1, grey
    // 2, RGB 3.
    auto t = std::make_unique<PngTransparency>(f.chunks.hasTrns ? f.colorType : kRgbAlpha);
    if (f.chunks.hasTrns) {
        unsigned char table[256];
        // Opaque is the default for each entry. A tRNS chunk may list fewer alphas than the
        // palette has colours, and the remaining ones then stay at 255.
        std::memset(table, 0xFF, sizeof table);
        if (f.colorType == kGray) {
            // The table is indexed by the 8-bit grey value, so the key is scaled first: key 10 in
            // a 4-bit file clears entry 170, and key 0x1234 in a 16-bit file clears entry 0x12.
            table[pngSampleTo8(f.chunks.trnsGray, f.bitDepth) & 0xFF] = 0;
            t->setTableData(table);
        } else if (f.colorType == kRgb) {
            const unsigned char key[3] = {static_cast<unsigned char>(pngSampleTo8(f.chunks.trnsRed, f.bitDepth)),
                                          static_cast<unsigned char>(pngSampleTo8(f.chunks.trnsGreen, f.bitDepth)),
                                          static_cast<unsigned char>(pngSampleTo8(f.chunks.trnsBlue, f.bitDepth))};
            t->setKey(key);
        } else if (f.colorType == kPalette) {
            std::size_t n = std::min<std::size_t>(f.chunks.trnsAlpha.size(), 256);
            if (n > 0)
                std::memcpy(table, f.chunks.trnsAlpha.data(), n);
            t->setTableData(table);
        }
    }
    t->setReadOnly();
    return t;
}

std::unique_ptr<FormatCodecPropertyInterface> readDensity(const PngFrameInfo& f)
{
    if (!f.chunks.hasPhys)
        return nullptr;
    double x = 0, y = 0;
    int unit = 0;
    fileDensity(f.chunks, x, y, unit);
    // A zero on either axis counts as no density. Writing the test as a negated "greater than"
    // also turns away NaN.
    if (!(x > 0.0 && y > 0.0))
        return nullptr;
    auto d = std::make_unique<PngDensity>();
    d->setDensity(x, y);
    d->setUnit(unit);
    return d;
}

std::unique_ptr<FormatCodecPropertyInterface> readBackground(const PngFrameInfo& f)
{
    if (!f.chunks.hasBackground)
        return nullptr;
    const PngChunkInfo& c = f.chunks;
    Ivra::PixelValue value;
    if (f.colorType == kPalette) {
        value = Ivra::PixelValue(Ivra::PixelType::kPaletteIndex);
        value.set<std::uint8_t>(c.backgroundIndex);
    } else if (isRgb(f.colorType)) {
        value = Ivra::PixelValue(Ivra::PixelType::kRgba8);
        // Red goes into the lowest byte and the top byte stays 0: red 0x10, green 0x20, blue 0x30
        // give 0x00302010. pngPlanStandardProperty takes the value apart in the same order.
        std::uint32_t rgb = std::uint32_t(pngSampleTo8(c.backgroundRed, f.bitDepth)) |
                            std::uint32_t(pngSampleTo8(c.backgroundGreen, f.bitDepth)) << 8 |
                            std::uint32_t(pngSampleTo8(c.backgroundBlue, f.bitDepth)) << 16;
        value.set<std::uint32_t>(rgb);
    } else if (f.bitDepth == 1) {
        value = Ivra::PixelValue(Ivra::PixelType::kBitonal);
        // A 1-bit sample stays 0 or 1 here; scaling it to 0 or 255 would not fit a bitonal pixel.
        value.set<std::uint8_t>(c.backgroundGray != 0 ? 1 : 0);
    } else {
        value = Ivra::PixelValue(Ivra::PixelType::kGray8);
        value.set<std::uint8_t>(static_cast<std::uint8_t>(pngSampleTo8(c.backgroundGray, f.bitDepth)));
    }
    auto b = std::make_unique<PngBackground>();
    b->setColor(value, 2);
    return b;
}

// Answers null when the file lacks the chunk. Significant bits, texts and interlacing end in the
// default branch too; they need other inputs and are handled by the callers.
std::unique_ptr<FormatCodecPropertyInterface> readIndexed(const PngFrameInfo& f, int index)
{
    const PngChunkInfo& c = f.chunks;
    switch (index) {
    case PngPropertyIndex::kGamma: {
        if (!c.hasGamma)
            return nullptr;
        auto g = std::make_unique<PngGamma>();
        g->setValue(c.gamma);
        return g;
    }
    case PngPropertyIndex::kScale: {
        if (!c.hasScal)
            return nullptr;
        auto s = std::make_unique<PngScale>();
        s->set(c.scalWidth, c.scalHeight, c.scalUnit);
        return s;
    }
    case PngPropertyIndex::kPageOffset: {
        if (!c.hasOffs)
            return nullptr;
        auto o = std::make_unique<PngPageOffset>();
        o->set(c.offsX, c.offsY, c.offsUnit);
        return o;
    }
    case PngPropertyIndex::kSrgb: {
        if (!c.hasSrgb)
            return nullptr;
        auto s = std::make_unique<PngSRGB>();
        // An intent outside 0 to 3 is ignored by setSelectedIndex, so the property then keeps its
        // initial choice.
        s->setSelectedIndex(c.srgbIntent);
        return s;
    }
    // Shows only that the file has a histogram; the frequencies are not filled in here, and
    // writeTo refuses a histogram without them.
    case PngPropertyIndex::kHistogram: return c.hasHist ? std::make_unique<PngHistogram>(true) : nullptr;
    default: return nullptr;
    }
}

// An sBIT chunk takes precedence over the file's depth. Without one, a 4-bit file answers 4, while
// files of 8 or 16 bits keep the 0 given to the constructor.
std::unique_ptr<FormatCodecPropertyInterface> readSignificantBits(const PngFrameInfo& f)
{
    auto s = std::make_unique<PngGraySignificantBits>(0);
    if (f.chunks.hasSbit)
        s->setValue(f.chunks.sbitGray);
    else if (f.bitDepth < 8)
        s->setValue(f.bitDepth);
    return s;
}

std::unique_ptr<FormatCodecPropertyInterface> readText(const PngChunkInfo::Text& entry, int keywordIndex)
{
    // The maximum length leaves room for the terminating zero and is capped so that the conversion
    // to int cannot overflow.
    auto t = std::make_unique<PngText>(keywordIndex, int(std::min<std::size_t>(entry.text.size() + 1, INT_MAX)), 0);
    t->setValue(narrowText(entry.text));
    return t;
}

// A property with default values for a name lookup on the writing side. Null for an index that is
// neither listed nor in the text range.
std::unique_ptr<FormatCodecPropertyInterface> defaultIndexed(int index)
{
    switch (index) {
    case PngPropertyIndex::kGamma: return std::make_unique<PngGamma>();
    case PngPropertyIndex::kScale: return std::make_unique<PngScale>();
    case PngPropertyIndex::kPageOffset: return std::make_unique<PngPageOffset>();
    case PngPropertyIndex::kSrgb: return std::make_unique<PngSRGB>();
    case PngPropertyIndex::kHistogram: return std::make_unique<PngHistogram>(false);
    case PngPropertyIndex::kGraySignificantBits: return std::make_unique<PngGraySignificantBits>();
    case PngPropertyIndex::kInterlacing: return std::make_unique<PngInterlacing>();
    default:
        if (index >= PngPropertyIndex::kFirstText && index <= PngPropertyIndex::kLastText)
            return std::make_unique<PngText>(PngPropertyIndex::keywordOf(index), 4096, 2);
        return nullptr;
    }
}

// Density in pixels per metre, or per unit when the density has none; values that do not fit
// become the largest PNG value.
std::uint32_t densityValue(double value)
{
    // NaN fails the comparison as well and becomes 0, which the caller takes as "no density".
    if (!(value > 0.0))
        return 0;
    if (value >= 2147483647.0)
        return 2147483647u;
    // The fraction is dropped: 2834.64 becomes 2834, and 0.5 becomes 0.
    return std::uint32_t(value);
}

} // namespace

// ---- index tables

unsigned PngPropertyIndex::nameNumber(int index) { return index >= 0 && index < kCount ? kIndexNames[index] : 0; }

// Keyword 0 takes the last text index and the others are shifted by 5: keyword 1 has index 6, and
// keywordOf(6) gives 1 again. There is no range check, so callers must pass 0 to 9.
int PngPropertyIndex::ofKeyword(int keywordIndex) { return keywordIndex == 0 ? kLastText : keywordIndex + 5; }

int PngPropertyIndex::keywordOf(int propertyIndex) { return propertyIndex == kLastText ? 0 : propertyIndex - 5; }

const char* PngPropertyIndex::keyword(int keywordIndex)
{
    return keywordIndex >= 0 && keywordIndex < 10 ? kKeywords[keywordIndex] : nullptr;
}

int PngPropertyIndex::findKeyword(const char* text)
{
    for (int i = 0; text != nullptr && i < 10; ++i)
        if (std::strcmp(text, kKeywords[i]) == 0)
            return i;
    return -1;
}

// Brings a sample of the file's depth to 8 bits. 16-bit samples keep their high byte, and a depth
// outside 1 to 15 is treated like 8 bits.
std::uint16_t pngSampleTo8(std::uint32_t value, int bitDepth) noexcept
{
    if (bitDepth >= 16)
        return std::uint16_t((value >> 8) & 0xFF);
    if (bitDepth >= 8 || bitDepth < 1)
        return std::uint16_t(value & 0xFF);
    // Values above the depth's maximum are clamped, as a chunk field is 16 bits wide and may hold
    // more than the depth allows.
    std::uint32_t maximum = (1u << bitDepth) - 1;
    if (value > maximum)
        value = maximum;
    // The factor is exact for depths 1, 2 and 4 (255, 85 and 17), so the largest sample lands on
    // 255: at 4 bits, 10 becomes 10 * 17 = 170.
    return std::uint16_t(value * (255u / maximum));
}

// The reverse of pngSampleTo8. A value that came from a 1, 2, 4, 8 or 16-bit sample converts back
// to one that reads the same in 8 bits; other values are rounded to the nearest level.
std::uint16_t pngSampleFrom8(std::uint32_t value, int bitDepth) noexcept
{
    value &= 0xFF;
    // Multiplying by 257 repeats the byte, 0x80 becoming 0x8080, so 255 reaches the full 65535.
    if (bitDepth >= 16)
        return std::uint16_t(value * 257u);
    if (bitDepth >= 8 || bitDepth < 1)
        return std::uint16_t(value);
    std::uint32_t maximum = (1u << bitDepth) - 1;
    // Adding 127 rounds instead of truncating: at 4 bits, 170 gives (2550 + 127) / 255 = 10. At 1
    // bit, 127 becomes 0 and 128 becomes 1.
    return std::uint16_t((value * maximum + 127u) / 255u);
}

// ---- classes

PngTransparency::PngTransparency(int colorType)
    : FormatCodecTransparency(colorType == kGray      ? 2
                              : colorType == kRgb     ? 3
                              : colorType == kPalette ? 1
                                                      : 0)
{
    secondFlag = true;
    access = 2;
    loadNameAndDescription(PngPropertyName::kTransparency, PngPropertyName::kTransparency + 1);
}

PngDensity::PngDensity() : FormatCodecDensity(1.0, 1.0, 1)
{
    xResolution = 1.0;
    yResolution = 1.0;
    unit = 1;
    access = 2;
    loadNameAndDescription(PngPropertyName::kDensity, PngPropertyName::kDensity + 1);
}

PngBackground::PngBackground() : FormatCodecColorProperty(2)
{
    secondFlag = true;
    access = 2;
    loadNameAndDescription(PngPropertyName::kBackground, PngPropertyName::kBackground + 1);
}

// The lower limit keeps zero and negative values out of the range. The default 0.45455 is about 1
// / 2.2, the usual encoding gamma.
PngGamma::PngGamma() : FormatCodecDoubleProperty(1e-7, DBL_MAX, 0.45455), PngCustomProperty(PngPropertyIndex::kGamma)
{
    secondFlag = true;
    access = 2;
    loadNameAndDescription(kIndexNames[propertyIndex], kIndexNames[propertyIndex] + 1);
}

bool PngGamma::writeTo(PngChunkPlan& plan, const PngWriteTarget&) const
{
    plan.hasGamma = true;
    plan.gamma = value;
    return true;
}

// An entry without a value of its own, used as one choice of a set; only its name and description
// tell it apart.
PngVoidProperty::PngVoidProperty(unsigned nameNumber)
{
    access = 1;
    scope = -1;
    loadNameAndDescription(nameNumber, nameNumber + 1);
}

// The choices get their indexes from the order of the numbers passed in, and those indexes are
// used directly as PNG unit codes, so the order must not change.
PngEnumProperty::PngEnumProperty(unsigned nameNumber, const std::vector<unsigned>& choices)
{
    valueType = Ivra::kValueTypeExclusiveSet;
    access = 2;
    scope = 1;
    loadNameAndDescription(nameNumber, nameNumber + 1);
    for (unsigned choice : choices) {
        PngVoidProperty p(choice);
        // p lives for one turn of the loop, so addProperty must not hold on to the pointer it
        // gets.
        addProperty(&p);
    }
}

PngIntegerProperty::PngIntegerProperty(unsigned nameNumber, int minimumIn, int maximumIn, int defaultIn)
    : FormatCodecIntProperty(minimumIn, maximumIn, defaultIn)
{
    access = 2;
    loadNameAndDescription(nameNumber, nameNumber + 1);
}

PngDoubleProperty::PngDoubleProperty(unsigned nameNumber, double minimumIn, double maximumIn, double defaultIn)
    : FormatCodecDoubleProperty(minimumIn, maximumIn, defaultIn)
{
    access = 2;
    loadNameAndDescription(nameNumber, nameNumber + 1);
}

namespace {
// Does nothing when the entry is null or of another type, since the cast then gives null. Callers
// can pass getProperty's result unchecked.
template <class Member, class Value> void setMember(FormatCodecPropertyInterface* p, Value v)
{
    if (auto* m = dynamic_cast<Member*>(p))
        m->setFromFile(v);
}
// Falls back to choice 0 when the entry is not an enum.
int selectedChoice(const FormatCodecPropertyInterface* p)
{
    auto* e = dynamic_cast<const PngEnumProperty*>(p);
    return e != nullptr ? e->getSelectedIndex() : 0;
}
void selectChoice(FormatCodecPropertyInterface* p, int choice)
{
    // An index the set does not have is ignored and the present choice stays, so an unknown unit
    // code in a file does no harm to the set.
    if (auto* e = dynamic_cast<PngEnumProperty*>(p); e != nullptr && choice >= 0 && choice < e->getCount())
        e->setSelectedIndex(choice);
}
} // namespace

PngScale::PngScale() : FormatCodecInclusivePropertySetInterface(3), PngCustomProperty(PngPropertyIndex::kScale)
{
    valueType = Ivra::kValueTypeInclusiveSet;
    access = 2;
    scope = 1;
    loadNameAndDescription(kIndexNames[propertyIndex], kIndexNames[propertyIndex] + 1);
    // The order of the three entries is fixed: set and writeTo address width, height and unit as
    // positions 0, 1 and 2.
    PngDoubleProperty width(11113, 1e-6, DBL_MAX, 1.0);
    PngDoubleProperty height(11115, 1e-6, DBL_MAX, 1.0);
    // The three choices line up with libpng's sCAL units: 0 unknown, 1 metre, 2 radian.
    PngEnumProperty unit(11121, {11171, 11117, 11119});
    addProperty(&width);
    addProperty(&height);
    addProperty(&unit);
}

void PngScale::set(double width, double height, int unit)
{
    setMember<PngDoubleProperty>(getProperty(0), width);
    setMember<PngDoubleProperty>(getProperty(1), height);
    selectChoice(getProperty(2), unit);
}

bool PngScale::writeTo(PngChunkPlan& plan, const PngWriteTarget&) const
{
    // libpng refuses an sCAL without a unit, so only metre and radian are written.
    int unit = selectedChoice(getProperty(2));
    // Casts to the framework's base class, so a plain double property in this position is accepted
    // as well.
    auto* w = dynamic_cast<const Ivra::FormatCodecDoubleProperty*>(getProperty(0));
    auto* h = dynamic_cast<const Ivra::FormatCodecDoubleProperty*>(getProperty(1));
    if ((unit != 1 && unit != 2) || w == nullptr || h == nullptr)
        return false;
    double width = 0, height = 0;
    w->getValue(width);
    h->getValue(height);
    // False is returned before the plan is touched, so a refused scale leaves no half-filled sCAL
    // behind.
    if (!(width > 0.0 && height > 0.0))
        return false;
    plan.hasScal = true;
    plan.scalUnit = unit;
    plan.scalWidth = width;
    plan.scalHeight = height;
    return true;
}

PngPageOffset::PngPageOffset()
    : FormatCodecInclusivePropertySetInterface(3), PngCustomProperty(PngPropertyIndex::kPageOffset)
{
    valueType = Ivra::kValueTypeInclusiveSet;
    access = 2;
    scope = 1;
    loadNameAndDescription(kIndexNames[propertyIndex], kIndexNames[propertyIndex] + 1);
    PngIntegerProperty x(11125, 0, 2147483647, 0);
    PngIntegerProperty y(11127, 0, 2147483647, 0);
    // The choices match libpng's oFFs units: 0 for pixels, 1 for micrometres.
    PngEnumProperty unit(11129, {11131, 11133});
    addProperty(&x);
    addProperty(&y);
    addProperty(&unit);
}

void PngPageOffset::set(std::int32_t x, std::int32_t y, int unit)
{
    setMember<PngIntegerProperty>(getProperty(0), int(x));
    setMember<PngIntegerProperty>(getProperty(1), int(y));
    selectChoice(getProperty(2), unit);
}

bool PngPageOffset::writeTo(PngChunkPlan& plan, const PngWriteTarget&) const
{
    auto* x = dynamic_cast<const Ivra::FormatCodecIntProperty*>(getProperty(0));
    auto* y = dynamic_cast<const Ivra::FormatCodecIntProperty*>(getProperty(1));
    if (x == nullptr || y == nullptr)
        return false;
    plan.hasOffs = true;
    plan.offsX = x->getValue();
    plan.offsY = y->getValue();
    // Anything other than choice 1 is written as unit 0, including an entry that is not an enum.
    plan.offsUnit = selectedChoice(getProperty(2)) == 1 ? 1 : 0;
    return true;
}

PngSRGB::PngSRGB() : FormatCodecExclusivePropertySetInterface(4), PngCustomProperty(PngPropertyIndex::kSrgb)
{
    valueType = Ivra::kValueTypeExclusiveSet;
    secondFlag = true;
    access = 2;
    scope = 1;
    loadNameAndDescription(kIndexNames[propertyIndex], kIndexNames[propertyIndex] + 1);
    for (unsigned choice : {11159u, 11161u, 11163u, 11165u}) {
        PngVoidProperty p(choice);
        addProperty(&p);
    }
}

// Keeps renderingIntent in step with the base class's selection. writeTo reads only
// renderingIntent, so a selection changed by another route would not reach the file.
void PngSRGB::setSelectedIndex(int i)
{
    if (i < 0 || i > 3)
        return;
    FormatCodecExclusivePropertySetInterface::setSelectedIndex(i);
    renderingIntent = i;
}

bool PngSRGB::writeTo(PngChunkPlan& plan, const PngWriteTarget&) const
{
    plan.hasSrgb = true;
    plan.srgbIntent = renderingIntent;
    return true;
}

PngHistogram::PngHistogram(bool fromFile) : PngCustomProperty(PngPropertyIndex::kHistogram)
{
    valueType = Ivra::kValueTypeOpaque;
    secondFlag = true;
    access = 2;
    scope = fromFile ? 1 : -1;
    loadNameAndDescription(kIndexNames[propertyIndex], kIndexNames[propertyIndex] + 1);
}

// A histogram needs a palette image and exactly one count per palette colour.
// PngEncoder::setHeader repeats the size test against its own clamped palette count before calling
// libpng.
bool PngHistogram::writeTo(PngChunkPlan& plan, const PngWriteTarget& target) const
{
    if (target.colorType != kPalette || frequencies.empty() || int(frequencies.size()) != target.paletteCount)
        return false;
    plan.histogram = frequencies;
    return true;
}

PngGraySignificantBits::PngGraySignificantBits(int defaultIn)
    : FormatCodecIntProperty(0, 16, defaultIn), PngCustomProperty(PngPropertyIndex::kGraySignificantBits)
{
    secondFlag = true;
    access = 2;
    loadNameAndDescription(kIndexNames[propertyIndex], kIndexNames[propertyIndex] + 1);
}

// Grey without alpha only. At depth 8 the values 1, 3, 5, 6, 7 and 8 are written; at depth 4 only
// 1 and 3.
bool PngGraySignificantBits::writeTo(PngChunkPlan& plan, const PngWriteTarget& target) const
{
    // 2 and 4 are left out, as are values the image's depth cannot hold (libpng drops them).
    if (target.colorType != kGray || value == 2 || value == 4 || value < 1 || value > target.bitDepth)
        return false;
    plan.hasSbit = true;
    plan.sbitGray = std::uint8_t(value);
    return true;
}

PngText::PngText(int keywordIndex, int maxLengthIn, std::uint32_t defaultEncoding)
    : FormatCodecStringProperty(defaultEncoding == 0 ? StringBuffer::fromUtf8("", 0) : StringBuffer::fromUtf16(u""),
                                maxLengthIn),
      PngCustomProperty(PngPropertyIndex::ofKeyword(keywordIndex)), keyword(keywordIndex)
{
    // keywordIndex must be 0 to 9, because the property index derived from it is used unchecked on
    // the name table.
    access = 2;
    loadNameAndDescription(kIndexNames[propertyIndex], kIndexNames[propertyIndex] + 1);
}

bool PngText::writeTo(PngChunkPlan& plan, const PngWriteTarget&) const
{
    // Only eight-bit text can go into the chunk. Other encodings are refused, not converted.
    if (value.encoding() != 0)
        return false;
    std::string text = bytesOf(value);
    // An empty value is an unfilled entry of the writable list, not a chunk.
    if (text.empty())
        return true;
    // Compression 0 is libpng's number for zTXt, which is also what PngEncoder::setHeader uses for
    // each text.
    plan.texts.push_back({PngPropertyIndex::keyword(keyword), std::move(text), 0});
    return true;
}

PngInterlacing::PngInterlacing() : FormatCodecBooleanProperty(false), PngCustomProperty(PngPropertyIndex::kInterlacing)
{
    secondFlag = true;
    access = 2;
    loadNameAndDescription(kIndexNames[propertyIndex], kIndexNames[propertyIndex] + 1);
}

// Accepts but plans nothing: interlacing belongs to the image header, not to a chunk. It is found
// through pngWantsInterlacing and given to setHeader as an argument.
bool PngInterlacing::writeTo(PngChunkPlan&, const PngWriteTarget&) const { return true; }

PngCompressionType::PngCompressionType(int level) : zlibLevel(level)
{
    access = 3;
    scope = 1;
    // A level missing from the table borrows the name of the default choice, yet zlibLevel keeps
    // the number passed in.
    int choice = kDefaultCompressionChoice;
    for (int i = 0; i < 5; ++i)
        if (kCompressionLevels[i] == level)
            choice = i;
    // Each choice takes two numbers, name and description: level 9 is choice 4 and loads 11183 and
    // 11184.
    loadNameAndDescription(11175 + 2 * unsigned(choice), 11176 + 2 * unsigned(choice));
}

// Offers the five levels as an exclusive set. A level that is not in the table, such as 5, leaves
// the default selected, so level() then answers 6.
PngCompression::PngCompression(int level) : FormatCodecExclusivePropertySetInterface(5)
{
    kind = Ivra::kPropertyKindCompression;
    valueType = Ivra::kValueTypeExclusiveSet;
    access = 3;
    scope = 1;
    loadNameAndDescription(PngPropertyName::kCompression, PngPropertyName::kCompression + 1);
    defaultIndex = kDefaultCompressionChoice;
    selectedIndex = kDefaultCompressionChoice;
    for (int i = 0; i < 5; ++i) {
        PngCompressionType t(kCompressionLevels[i]);
        addProperty(&t);
        if (kCompressionLevels[i] == level)
            selectedIndex = i;
    }
}

int PngCompression::level() const
{
    auto* t = dynamic_cast<const PngCompressionType*>(getProperty(selectedIndex));
    // 6 also matches the default choice, so a missing or foreign entry acts like an untouched
    // property.
    return t != nullptr ? t->level() : 6;
}

// ---- reading frame

void pngAddReadProperties(const PngFrameInfo& f, FormatCodecPropertySetIterator& set)
{
    // Takes the null that the read functions return for absent chunks. The temporary is destroyed
    // after the call, so the set must not depend on the passed object staying alive.
    auto add = [&](const std::unique_ptr<FormatCodecPropertyInterface>& p) {
        if (p)
            set.addProperty(p.get());
    };
    const PngChunkInfo& c = f.chunks;
    if (hasTransparency(f))
        add(readTransparency(f));
    add(readIndexed(f, PngPropertyIndex::kGamma));
    add(readDensity(f));
    add(readBackground(f));
    add(readIndexed(f, PngPropertyIndex::kSrgb));
    add(readIndexed(f, PngPropertyIndex::kScale));
    add(readIndexed(f, PngPropertyIndex::kPageOffset));
    // Listed for grey files with an sBIT chunk and also for those below 8 bits, where the depth
    // itself is the answer.
    if (isGray(f.colorType) && (c.hasSbit || f.bitDepth < 8))
        add(readSignificantBits(f));
    if (f.interlaceType == 1) {
        PngInterlacing interlacing;
        interlacing.setValue(true);
        set.addProperty(&interlacing);
    }
    for (const auto& entry : c.texts) {
        if (entry.compression >= 1)
            continue; // international text
        int k = PngPropertyIndex::findKeyword(entry.keyword.c_str());
        // A keyword outside the table is listed under entry 0, Title. The text is shown that way,
        // but its own keyword is not.
        add(readText(entry, k < 0 ? 0 : k));
    }
}

// Builds a fresh object for each request; null means the name is unknown or the file has nothing
// to report for it.
FormatCodecPropertyInterface* pngReadPropertyByName(const PngFrameInfo& f, const StringBuffer& name)
{
    if (nameIs(name, PngPropertyName::kDensity))
        return readDensity(f).release();
    if (nameIs(name, PngPropertyName::kBackground))
        return readBackground(f).release();
    if (nameIs(name, PngPropertyName::kTransparency))
        return hasTransparency(f) ? readTransparency(f).release() : nullptr;
    for (int i = 0; i < PngPropertyIndex::kCount; ++i) {
        if (!nameIs(name, kIndexNames[i]))
            continue;
        // The range tests rely on the order of the index constants: the chunk properties handled
        // by readIndexed come first, up to kHistogram, and the texts end at kLastText.
        if (i <= PngPropertyIndex::kHistogram)
            return readIndexed(f, i).release();
        if (i == PngPropertyIndex::kGraySignificantBits)
            return isGray(f.colorType) && f.chunks.hasSbit ? readSignificantBits(f).release() : nullptr;
        if (i <= PngPropertyIndex::kLastText) {
            const char* keyword = PngPropertyIndex::keyword(PngPropertyIndex::keywordOf(i));
            // The first entry with the keyword answers; later ones with the same keyword are seen
            // only through pngAddReadProperties.
            for (const auto& entry : f.chunks.texts)
                if (entry.keyword == keyword)
                    return readText(entry, PngPropertyIndex::keywordOf(i)).release();
            return nullptr;
        }
        return nullptr;
    }
    return nullptr;
}

FormatCodecPropertyInterface* pngReadPropertyByKind(const PngFrameInfo& f, int kind)
{
    switch (kind) {
    case Ivra::kPropertyKindDensity: return readDensity(f).release();
    case Ivra::kPropertyKindTransparency: return hasTransparency(f) ? readTransparency(f).release() : nullptr;
    case Ivra::kPropertyKindColor: return readBackground(f).release();
    default: return nullptr;
    }
}

// ---- writing frame

void pngAddWritableProperties(int colorType, FormatCodecPropertySetIterator& set)
{
    // Offers the properties at their defaults. The transparency mode follows the colour type, and
    // significant bits are added for grey without alpha only.
    PngTransparency transparency(colorType);
    PngCompression compression(6);
    PngGamma gamma;
    PngDensity density;
    PngScale scale;
    PngPageOffset offset;
    set.addProperty(&transparency);
    set.addProperty(&compression);
    set.addProperty(&gamma);
    set.addProperty(&density);
    set.addProperty(&scale);
    set.addProperty(&offset);
    for (int k = 0; k < 10; ++k) {
        // One empty eight-bit text per keyword. Entries left empty are passed over by
        // PngText::writeTo, so they add no chunks.
        PngText text(k, 4096, 0);
        set.addProperty(&text);
    }
    PngBackground background;
    PngSRGB srgb;
    set.addProperty(&background);
    set.addProperty(&srgb);
    if (colorType == kGray) {
        PngGraySignificantBits bits;
        set.addProperty(&bits);
    }
    PngInterlacing interlacing;
    set.addProperty(&interlacing);
}

// The standard names are compared first, then the table of PNG-specific ones. The caller owns the
// result; null means an unknown name.
FormatCodecPropertyInterface* pngWritePropertyByName(int colorType, const StringBuffer& name)
{
    if (nameIs(name, PngPropertyName::kDensity))
        return new PngDensity();
    if (nameIs(name, PngPropertyName::kBackground))
        return new PngBackground();
    if (nameIs(name, PngPropertyName::kTransparency))
        return new PngTransparency(colorType);
    if (nameIs(name, PngPropertyName::kCompression))
        return new PngCompression(6);
    for (int i = 0; i < PngPropertyIndex::kCount; ++i)
        if (nameIs(name, kIndexNames[i]))
            return defaultIndexed(i).release();
    return nullptr;
}

FormatCodecPropertyInterface* pngWritePropertyByKind(int colorType, int kind)
{
    switch (kind) {
    case Ivra::kPropertyKindCompression: return new PngCompression(6);
    case Ivra::kPropertyKindDensity: return new PngDensity();
    case Ivra::kPropertyKindTransparency: return new PngTransparency(colorType);
    case Ivra::kPropertyKindColor: return new PngBackground();
    default: return nullptr;
    }
}

// Judges by type and colour type, not by value. An accepted property may still write nothing, for
// example a text that is not eight-bit or a scale without a unit.
bool pngAcceptsProperty(int colorType, const FormatCodecPropertyInterface& property)
{
    // Tested before the kind, because PNG-specific properties are told apart by their index.
    if (auto* custom = dynamic_cast<const PngCustomProperty*>(&property)) {
        if (custom->index() == PngPropertyIndex::kGraySignificantBits)
            return colorType == kGray;
        if (custom->index() == PngPropertyIndex::kHistogram)
            return colorType == kPalette;
        return true;
    }
    switch (property.getKind()) {
    case Ivra::kPropertyKindCompression:
    case Ivra::kPropertyKindDensity:
    case Ivra::kPropertyKindTransparency:
    case Ivra::kPropertyKindColor: return true;
    default: return false;
    }
}

// Covers the properties that have no writeTo of their own. One that does not suit the image's
// colour type leaves the plan unchanged.
void pngPlanStandardProperty(const FormatCodecPropertyInterface& property, const PngWriteTarget& t, PngChunkPlan& plan)
{
    if (auto* compression = dynamic_cast<const PngCompression*>(&property)) {
        plan.compressionLevel = compression->level();
        return;
    }
    if (auto* density = dynamic_cast<const PngDensity*>(&property)) {
        double x = 0, y = 0;
        int unit = 0;
        density->getDensity(x, y);
        density->getUnit(unit);
        if (!(x > 0.0 && y > 0.0))
            return; // a density that is not positive has no meaning
        if (unit == 2 || unit == 1) {
            // Unit 2 is per inch and unit 1 per centimetre; pHYs knows only the metre. 72 per inch
            // gives 2834.64, stored as 2834, and reads back as 28.34 per centimetre.
            double factor = unit == 2 ? 39.37 : 100.0;
            plan.physX = densityValue(x * factor);
            plan.physY = densityValue(y * factor);
            plan.physUnit = 1;
        } else {
            // An aspect ratio: scaled up so that its digits survive as integers.
            for (int i = 0; x < 1000.0 && i < 32; ++i)
                x *= 10.0;
            for (int i = 0; y < 1000.0 && i < 32; ++i)
                y *= 10.0;
            plan.physX = densityValue(x);
            plan.physY = densityValue(y);
            plan.physUnit = 0;
        }
        // Written only if both axes are still above 0 after the fraction was dropped.
        plan.hasPhys = plan.physX > 0 && plan.physY > 0;
        return;
    }
    // Casts to the framework's class, so any transparency property counts here, not only
    // PngTransparency; its mode must then fit the colour type.
    if (auto* transparency = dynamic_cast<const Ivra::FormatCodecTransparency*>(&property)) {
        unsigned char table[256];
        if (t.colorType == kPalette && transparency->getMode() == 1) {
            if (!transparency->getAlphaTableMode1(table) || transparency->getCount() < 256)
                return;
            // The palette's alphas up to the last one that is not opaque.
            int count = 0;
            // Entries missing from tRNS count as opaque, so trailing 255s can go: alphas 0, 255,
            // 128, 255, 255 give count 3 and the list 0, 255, 128. An entirely opaque table writes
            // no chunk.
            for (int i = 0; i < t.paletteCount && i < 256; ++i)
                if (table[i] != 0xFF)
                    count = i + 1;
            if (count == 0)
                return;
            plan.hasTrns = true;
            plan.trnsAlpha.assign(table, table + count);
        } else if (t.colorType == kRgb && transparency->getMode() == 3 && transparency->getCount() > 0) {
            // The buffer is at least 8 bytes, so the three bytes read below exist even if the
            // property reports a tiny size.
            std::vector<unsigned char> keys(std::size_t(std::max(transparency->getByteSize(), 4)) + 4);
            if (!transparency->getKeyValues24(keys.data()))
                return;
            plan.hasTrns = true;
            // A PNG has room for one key colour, so only the first of the property's keys is used.
            plan.trnsRed = pngSampleFrom8(keys[0], t.bitDepth);
            plan.trnsGreen = pngSampleFrom8(keys[1], t.bitDepth);
            plan.trnsBlue = pngSampleFrom8(keys[2], t.bitDepth);
        } else if (t.colorType == kGray && (transparency->getMode() == 2 || t.bitDepth == 1)) {
            if (!transparency->getAlphaTableMode2(table) || transparency->getCount() < 256)
                return;
            // The lowest fully transparent grey becomes the key. Further zeros and partial alphas
            // are not written, as tRNS holds a single grey value; entry 170 gives key 10 at 4
            // bits.
            for (int i = 0; i < 256; ++i) {
                if (table[i] == 0) {
                    plan.hasTrns = true;
                    plan.trnsGray = pngSampleFrom8(std::uint32_t(i), t.bitDepth);
                    return;
                }
            }
        }
        return;
    }
    if (auto* background = dynamic_cast<const PngBackground*>(&property)) {
        Ivra::PixelValue color;
        background->getColor(color);
        // The pixel type of the colour must match the image's colour type. A mismatch is skipped
        // without conversion, and no bKGD is planned.
        if (t.colorType == kPalette && color.pixelType == Ivra::PixelType::kPaletteIndex) {
            plan.hasBackground = true;
            plan.backgroundIndex = color.get<std::uint8_t>();
        } else if (isRgb(t.colorType) && color.pixelType == Ivra::PixelType::kRgba8) {
            std::uint32_t rgb = color.get<std::uint32_t>();
            plan.hasBackground = true;
            plan.backgroundRed = pngSampleFrom8(rgb & 0xFF, t.bitDepth);
            plan.backgroundGreen = pngSampleFrom8((rgb >> 8) & 0xFF, t.bitDepth);
            plan.backgroundBlue = pngSampleFrom8((rgb >> 16) & 0xFF, t.bitDepth);
        } else if (isGray(t.colorType) && color.pixelType == Ivra::PixelType::kGray8) {
            plan.hasBackground = true;
            plan.backgroundGray = pngSampleFrom8(color.get<std::uint8_t>(), t.bitDepth);
        } else if (isGray(t.colorType) && color.pixelType == Ivra::PixelType::kBitonal) {
            plan.hasBackground = true;
            // White becomes the largest sample of the depth: 1 at 1 bit, 255 at 8 bits, 65535 at
            // 16 bits.
            plan.backgroundGray = color.get<std::uint8_t>() != 0 ? std::uint16_t((1u << t.bitDepth) - 1) : 0;
        }
    }
}

// If the set holds several interlacing properties, the last one decides; with none the answer is
// false.
bool pngWantsInterlacing(const FormatCodecPropertySetIterator& set)
{
    bool wanted = false;
    for (int i = 0; i < set.getCount(); ++i)
        if (auto* p = dynamic_cast<const PngInterlacing*>(set.propertyAt(i)))
            p->getValue(wanted);
    return wanted;
}
