/*
 * Checks the single property classes: the base fields each constructor sets, that clones keep
 * every field, and which values the setters accept. Most tests are tables of cases run through one
 * body. The clone tests build a property with unusual values, print what can be observed as text,
 * and compare that text with the clone's after the source is destroyed. The others pin what a
 * refused call does, which for most classes is to answer false and leave the stored value and the
 * caller's variables alone.
 */
#include "codecs/framework/properties/FormatCodecStructuredProperties.h"
#include "codecs/framework/properties/FormatCodecValueProperties.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace Ivra;

// Any ordered comparison with NaN is false, so a check that only rejects values below or above the
// limits would let it in. The tables use it to pin the refusal.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Sets every base field of a property away from its default.
struct BaseFields : FormatCodecPropertyInterface {
    // Naming a field through BaseFields gives a pointer to a member of the base class, which can
    // be applied to any property. That reaches fields without a public setter; no BaseFields
    // object is ever made.
    static void dress(FormatCodecPropertyInterface& p)
    {
        p.*(&BaseFields::kind) = 42;
        p.*(&BaseFields::firstFlag) = true;
        p.*(&BaseFields::secondFlag) = true;
        // The name has a letter outside ASCII and is stored as UTF-16. baseFields prints its
        // encoding as well, so a clone that converted the text would differ.
        p.*(&BaseFields::name) = StringBuffer::fromUtf16(u"Name \u00e9");
        p.*(&BaseFields::description) = StringBuffer::fromUtf8("Description");
        p.*(&BaseFields::access) = 3;
        p.*(&BaseFields::scope) = 7;
    }
};

struct PlainProperty : FormatCodecPropertyInterface {
    // Adds nothing but clone, so the defaults test sees exactly what the base constructor leaves.
    PlainProperty* clone() const override { return new PlainProperty(*this); }
};

struct TestDensity : FormatCodecDensity {
    TestDensity(double x, double y, int unit) : FormatCodecDensity(x, y, unit) {}
    TestDensity* clone() const override { return new TestDensity(*this); }
    // Printed by the clone test through the base class, so the answer 3 also shows that the copy
    // kept its dynamic type.
    int getDensityCode() const override { return 3; }
};

std::string baseFields(const FormatCodecPropertyInterface& p)
{
    std::ostringstream s;
    // The two flags have no separator between them: both set prints as 11.
    s << p.getKind() << '|' << p.getValueType() << '|' << p.isFirstFlagSet() << p.isSecondFlagSet() << '|'
      << p.getName()->toUtf8() << '|' << p.getName()->encoding() << '|' << p.getDescription()->toUtf8() << '|'
      << p.getAccess() << '|' << p.getScope();
    return s.str();
}

TEST(FormatCodecPropertyInterface, DefaultsAreUnsetAndEmpty)
{
    PlainProperty p;
    EXPECT_EQ(p.getKind(), 0);
    // -1 stands for unset in access and scope, while an unset kind is 0.
    EXPECT_EQ(p.getAccess(), -1);
    EXPECT_EQ(p.getScope(), -1);
    EXPECT_FALSE(p.isFirstFlagSet());
    EXPECT_FALSE(p.isSecondFlagSet());
    EXPECT_TRUE(p.getName()->isEmpty());
    EXPECT_TRUE(p.getDescription()->isEmpty());
}

// Typed bases: the kind, value type, scope and access each constructor sets.
struct TypedDefaults {
    const char* name;
    // Returns a new object that the caller must delete; the test puts it straight into a
    // unique_ptr.
    std::function<FormatCodecPropertyInterface*()> make;
    int kind, valueType, scope, access;
};

class TypedPropertyDefaults : public ::testing::TestWithParam<TypedDefaults> {};

TEST_P(TypedPropertyDefaults, SetKindValueTypeScopeAndAccess)
{
    std::unique_ptr<FormatCodecPropertyInterface> p(GetParam().make());
    EXPECT_EQ(p->getKind(), GetParam().kind);
    EXPECT_EQ(p->getValueType(), GetParam().valueType);
    EXPECT_EQ(p->getScope(), GetParam().scope);
    EXPECT_EQ(p->getAccess(), GetParam().access);
    EXPECT_FALSE(p->isFirstFlagSet());
    EXPECT_FALSE(p->isSecondFlagSet());
}

// The numbers after each factory are kind, value type, scope and access. Every row expects scope
// 1, and only VoidData expects an access other than -1.
INSTANTIATE_TEST_SUITE_P(
    Table, TypedPropertyDefaults,
    ::testing::Values(
        TypedDefaults{"Int", [] { return new FormatCodecIntProperty(0, 1, 0); }, 0, 3, 1, -1},
        TypedDefaults{"Double", [] { return new FormatCodecDoubleProperty(0, 1, 0); }, 0, 4, 1, -1},
        TypedDefaults{"String", [] { return new FormatCodecStringProperty(StringBuffer(), 10); }, 0, 5, 1, -1},
        TypedDefaults{"Boolean", [] { return new FormatCodecBooleanProperty(true); }, 0, 2, 1, -1},
        TypedDefaults{"Color", [] { return new FormatCodecColorProperty(2); }, 8, 9, 1, -1},
        TypedDefaults{"Density", [] { return new TestDensity(1, 1, 0); }, 3, 9, 1, -1},
        TypedDefaults{"Transparency", [] { return new FormatCodecTransparency(3); }, 6, 9, 1, -1},
        TypedDefaults{"SampleFormat", [] { return new FormatCodecSampleFormatProperty(2); }, 14, 9, 1, -1},
        TypedDefaults{"VoidData", [] { return new FormatCodecVoidDataProperty(); }, 15, 0, 1, 2},
        TypedDefaults{"ChannelOrder", [] { return new FormatCodecChannelOrderProperty(0, 1); }, 17, 9, 1, -1},
        TypedDefaults{"DataOrganization", [] { return new FormatCodecDataOrganization(1); }, 4, 9, 1, -1},
        TypedDefaults{"Association", [] { return new FormatCodecAssociation(1, 2); }, 5, 9, 1, -1},
        TypedDefaults{"Date", [] { return new FormatCodecDateProperty(2004); }, 0, 8, 1, -1},
        TypedDefaults{"Point", [] { return new FormatCodecPointProperty(1, 2); }, 13, 9, 1, -1},
        TypedDefaults{"LatLon", [] { return new FormatCodecLatLonProperty(); }, 12, 9, 1, -1}),
    [](const auto& info) { return std::string(info.param.name); });

// Clones keep every field: each case builds a property with base fields and values away from
// their defaults, and prints everything observable about it.
struct CloneCase {
    const char* name;
    std::function<FormatCodecPropertyInterface*()> make;
    // Must print every value the class adds to the base. A field left out here could be lost in a
    // clone without any test noticing.
    std::function<std::string(const FormatCodecPropertyInterface&)> print;
};

// A cast to a reference throws on a mismatch, so a clone of the wrong class fails its test instead
// of being read as something it is not.
template <class P> const P& as(const FormatCodecPropertyInterface& p) { return dynamic_cast<const P&>(p); }

std::string hex(const void* data, std::size_t n)
{
    std::ostringstream s;
    for (std::size_t i = 0; i < n; ++i)
        s << std::hex << int(static_cast<const unsigned char*>(data)[i]) << ',';
    return s.str();
}

// Reads the fields that have no getter.
struct ChannelOrderPeek : FormatCodecChannelOrderProperty {
    static int word(const FormatCodecChannelOrderProperty& p)
    {
        // The pointer has the base class's type, so it applies to any channel order property, not
        // only to a ChannelOrderPeek.
        int FormatCodecChannelOrderProperty::*m = &ChannelOrderPeek::firstWord;
        return p.*m;
    }
};
struct DataOrganizationPeek : FormatCodecDataOrganization {
    static std::string words(const FormatCodecDataOrganization& p)
    {
        std::ostringstream s;
        // Reads the fields directly because getTileSize and getRowsPerStrip give one answer, the
        // request or the default, and so cannot show both. A new field of the class has to be
        // added to this list.
        for (int FormatCodecDataOrganization::*m :
             {&DataOrganizationPeek::requestedTileWidth, &DataOrganizationPeek::defaultTileWidth,
              &DataOrganizationPeek::requestedTileHeight, &DataOrganizationPeek::defaultTileHeight,
              &DataOrganizationPeek::requestedRowsPerStrip, &DataOrganizationPeek::defaultRowsPerStrip,
              &DataOrganizationPeek::defaultOrganization, &DataOrganizationPeek::organization})
            s << p.*m << ',';
        return s.str();
    }
};

// Packs the construction of a test property into a function to run later: build P from args, set
// the base fields, apply mutate, return a clone. P is named at each call, which lets a generic
// lambda convert to std::function<void(P&)>.
template <class P, class... A>
std::function<FormatCodecPropertyInterface*()> dressed(std::function<void(P&)> mutate, A... args)
{
    // Captures by value, because the function runs during the test, long after the arguments of
    // this call are gone.
    return [=] {
        P d(args...);
        BaseFields::dress(d);
        mutate(d);
        // d is a local, so a heap copy has to leave the function. The object the test calls its
        // source is thus already a clone.
        return d.clone();
    };
}

const std::vector<CloneCase>& cloneCases()
{
    // Built on the first call, which comes from the suite registration during static
    // initialisation, so it does not depend on the order in which globals are set up.
    static const std::vector<CloneCase> cases = {
        {"Int", dressed<FormatCodecIntProperty>([](auto& p) { p.setValue(-7); }, -10, 10, 3),
         [](const auto& p) {
             const auto& q = as<FormatCodecIntProperty>(p);
             int d, lo, hi;
             q.getDefault(d);
             q.getRange(lo, hi);
             // Value, default, low and high are four different numbers, -7,3,-10,10, so fields
             // that trade places in a clone show up.
             return std::to_string(q.getValue()) + "," + std::to_string(d) + "," + std::to_string(lo) + "," +
                    std::to_string(hi);
         }},
        {"Double", dressed<FormatCodecDoubleProperty>([](auto& p) { p.setValue(0.25); }, -1.5, 2.5, 1.25),
         [](const auto& p) {
             const auto& q = as<FormatCodecDoubleProperty>(p);
             double v, d, lo, hi;
             q.getValue(v);
             q.getDefault(d);
             q.getRange(lo, hi);
             std::ostringstream s;
             // The numbers are exact in binary and short in decimal, so the default stream
             // precision prints them in full: 0.25,1.25,-1.5,2.5.
             s << v << ',' << d << ',' << lo << ',' << hi;
             return s.str();
         }},
        {"String",
         dressed<FormatCodecStringProperty>([](auto& p) { p.setValue(StringBuffer::fromUtf16(u"value")); },
                                            StringBuffer::fromUtf16(u"default"), 260),
         [](const auto& p) {
             // The constructor's text serves as both default and starting value; only the mutation
             // to another text makes the two distinguishable.
             const auto& q = as<FormatCodecStringProperty>(p);
             StringBuffer v, d;
             q.getValue(v);
             q.getDefault(d);
             return v.toUtf8() + "," + d.toUtf8() + "," + std::to_string(q.getMaxLength()) + "," +
                    std::to_string(q.getFlagWord());
         }},
        {"Boolean", dressed<FormatCodecBooleanProperty>([](auto& p) { p.setValue(false); }, true),
         [](const auto& p) {
             const auto& q = as<FormatCodecBooleanProperty>(p);
             bool v;
             q.getValue(v);
             // Prints the value, then the default, as 01: the mutation made the value false while
             // the default stays true.
             return std::to_string(v) + std::to_string(q.getDefault());
         }},
        {"Color",
         dressed<FormatCodecColorProperty>(
             [](auto& p) {
                 PixelValue c(9);
                 for (int i = 0; i < 16; ++i)
                     c.value[i] = static_cast<unsigned char>(i * 17 + 1);
                 p.setColor(c, 1);
             },
             2),
         [](const auto& p) {
             const auto& q = as<FormatCodecColorProperty>(p);
             // Starts with pixel type 0, so a 9 in the output must have come from getColor.
             PixelValue c(0);
             q.getColor(c);
             return hex(c.value, 16) + std::to_string(c.pixelType) + "," + std::to_string(q.getColorRole());
         }},
        {"Density",
         [] {
             TestDensity d(72.0, 96.0, 2);
             BaseFields::dress(d);
             // Current values and unit differ from the constructor's, which stay as the defaults.
             // The output is 72,96,300.5,150.25,2,1,3.
             d.setDensity(300.5, 150.25);
             d.setUnit(1);
             return d.clone();
         },
         [](const auto& p) {
             const auto& q = as<FormatCodecDensity>(p);
             double dx, dy, x, y;
             int du, u;
             q.getDefault(dx, dy);
             q.getDensity(x, y);
             q.getDefaultUnit(du);
             q.getUnit(u);
             std::ostringstream s;
             s << dx << ',' << dy << ',' << x << ',' << y << ',' << du << ',' << u << ',' << q.getDensityCode();
             return s.str();
         }},
        {"TransparencyKeys",
         dressed<FormatCodecTransparency>(
             [](auto& p) {
                 // Three keys of three bytes each, all different, so a lost or moved byte changes
                 // the printed text.
                 const unsigned char keys[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
                 p.setKeyValues24(3, keys);
             },
             3),
         [](const auto& p) {
             const auto& q = as<FormatCodecTransparency>(p);
             unsigned char out[9] = {};
             q.getKeyValues24(out);
             return std::to_string(q.getMode()) + "," + std::to_string(q.getCount()) + "," +
                    std::to_string(q.getBitsPerKey()) + "," + std::to_string(q.getByteSize()) + "," + hex(out, 9);
         }},
        {"TransparencyTable",
         dressed<FormatCodecTransparency>(
             [](auto& p) {
                 unsigned char table[256];
                 for (int i = 0; i < 256; ++i)
                     table[i] = static_cast<unsigned char>(255 - i);
                 p.setAlphaTableMode2(table);
             },
             2),
         [](const auto& p) {
             const auto& q = as<FormatCodecTransparency>(p);
             unsigned char out[256] = {};
             q.getAlphaTableMode2(out);
             return std::to_string(q.getCount()) + "," + std::to_string(q.getByteSize()) + "," + hex(out, 256);
         }},
        {"SampleFormat", dressed<FormatCodecSampleFormatProperty>([](auto&) {}, 3),
         [](const auto& p) {
             const auto& q = as<FormatCodecSampleFormatProperty>(p);
             return std::to_string(q.getSampleFormat()) + "," + std::to_string(q.getDefaultSampleFormat());
         }},
        {"VoidData", dressed<FormatCodecVoidDataProperty>([](auto& p) {
             // The type has to come first: setValueDouble is refused unless the type is 4.
             p.setDataType(4);
             p.setValueDouble(-9999.5);
         }),
         [](const auto& p) {
             const auto& q = as<FormatCodecVoidDataProperty>(p);
             double v = 0;
             q.getValueDouble(v);
             std::ostringstream s;
             s << q.getDataType() << ',' << v;
             return s.str();
         }},
        {"ChannelOrder", dressed<FormatCodecChannelOrderProperty>([](auto&) {}, 5, 1),
         [](const auto& p) {
             const auto& q = as<FormatCodecChannelOrderProperty>(p);
             return std::to_string(q.getOrder()) + "," + std::to_string(ChannelOrderPeek::word(q));
         }},
        {"DataOrganization",
         dressed<FormatCodecDataOrganization>(
             [](auto& p) {
                 // The tile and strip sizes are six different numbers, so a clone that mixed up
                 // two of the fields prints differently.
                 p.setOrganization(2);
                 p.setTileSize(128, 64);
                 p.setRowsPerStrip(16);
                 p.setDefaultTileSize(256, 512);
                 p.setDefaultRowsPerStrip(8);
             },
             1),
         [](const auto& p) { return DataOrganizationPeek::words(as<FormatCodecDataOrganization>(p)); }},
        {"Association",
         dressed<FormatCodecAssociation>(
             [](auto& p) {
                 p.setAssociation(9);
                 p.setSecondWord(-4);
             },
             1, 2),
         [](const auto& p) {
             const auto& q = as<FormatCodecAssociation>(p);
             return std::to_string(q.getAssociation()) + "," + std::to_string(q.getSecondWord());
         }},
        {"Date", dressed<FormatCodecDateProperty>([](auto&) {}, 2004, 5, 0),
         [](const auto& p) {
             const auto& q = as<FormatCodecDateProperty>(p);
             // Day 0 with a month given makes the precision 1, so the clone has to keep a
             // precision other than 0.
             return std::to_string(q.getPrecision()) + "," + std::to_string(q.getYear()) + "," +
                    std::to_string(q.getMonth()) + "," + std::to_string(q.getDay());
         }},
        {"Point", dressed<FormatCodecPointProperty>([](auto& p) { p.setDouble2d(-3.5, 8.25); }, 1.0, 2.0),
         [](const auto& p) {
             const auto& q = as<FormatCodecPointProperty>(p);
             double x = 0, y = 0;
             // The answer is printed too: a clone that lost the point's form would print 0 instead
             // of 1 in front.
             const bool ok = q.getDouble2d(x, y);
             std::ostringstream s;
             s << ok << ',' << x << ',' << y << ',' << q.is3d() << ',' << q.isIntegerValued();
             return s.str();
         }},
        {"LatLon", dressed<FormatCodecLatLonProperty>([](auto& p) { p.setArcSeconds(-45015.5, 100.25); }),
         [](const auto& p) {
             const auto& q = as<FormatCodecLatLonProperty>(p);
             double a = 0, b = 0;
             // As with the point, the answer shows whether the clone still knows that it was set.
             const bool ok = q.getArcSeconds(a, b);
             std::ostringstream s;
             s << ok << ',' << a << ',' << b;
             return s.str();
         }},
    };
    return cases;
}

class PropertyClone : public ::testing::TestWithParam<CloneCase> {};

TEST_P(PropertyClone, KeepsEveryFieldAndOutlivesItsSource)
{
    std::unique_ptr<FormatCodecPropertyInterface> source(GetParam().make());
    const std::string base = baseFields(*source);
    const std::string values = GetParam().print(*source);
    // Written out rather than taken from another object, so a field dropped on the way through
    // dressed() is caught here. Only the value type is read from the source, as dress() leaves it
    // alone.
    EXPECT_EQ(base, "42|" + std::to_string(source->getValueType()) + "|11|Name \u00e9|2|Description|3|7");
    std::unique_ptr<FormatCodecPropertyInterface> copy(source->clone());
    // On a dereferenced polymorphic pointer typeid gives the dynamic type, so a class that
    // inherits its parent's clone without overriding it fails here.
    EXPECT_EQ(typeid(*copy), typeid(*source));
    // Destroyed before the copy is read: a copy that shared strings or key tables with its source
    // would now be reading freed memory.
    source.reset();
    EXPECT_EQ(baseFields(*copy), base);
    EXPECT_EQ(GetParam().print(*copy), values);
}

INSTANTIATE_TEST_SUITE_P(Table, PropertyClone, ::testing::ValuesIn(cloneCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// Integer and double ranges.
struct RangeCase {
    // A double holds every int exactly, so the integer tests can share this struct and cast back
    // without loss.
    double value;
    bool accepted;
};

class IntPropertyRange : public ::testing::TestWithParam<RangeCase> {};

TEST_P(IntPropertyRange, AcceptsOnlyValuesInsideTheRange)
{
    // The arguments are low, high and starting value. Both ends belong to the range, and a refused
    // value leaves 50 in place.
    FormatCodecIntProperty p(1, 100, 50);
    EXPECT_EQ(p.setValue(int(GetParam().value)), GetParam().accepted);
    EXPECT_EQ(p.getValue(), GetParam().accepted ? int(GetParam().value) : 50);
}

INSTANTIATE_TEST_SUITE_P(Table, IntPropertyRange,
                         ::testing::Values(RangeCase{0, false}, RangeCase{1, true}, RangeCase{50, true},
                                           RangeCase{100, true}, RangeCase{101, false}, RangeCase{-2147483648.0, false},
                                           RangeCase{2147483647.0, false}));

class DoublePropertyRange : public ::testing::TestWithParam<RangeCase> {};

TEST_P(DoublePropertyRange, AcceptsOnlyValuesInsideTheRange)
{
    FormatCodecDoubleProperty p(-1.0, 2.0, 0.5);
    EXPECT_EQ(p.setValue(GetParam().value), GetParam().accepted);
    double v = 0;
    p.getValue(v);
    if (GetParam().accepted)
        EXPECT_EQ(v, GetParam().value);
    else
        EXPECT_EQ(v, 0.5);
}

// nextafter gives the closest double outside each end, about 4.4e-16 above 2.0, so the check may
// not allow any tolerance.
INSTANTIATE_TEST_SUITE_P(Table, DoublePropertyRange,
                         ::testing::Values(RangeCase{-1.0, true}, RangeCase{2.0, true}, RangeCase{0.0, true},
                                           RangeCase{std::nextafter(2.0, 3.0), false},
                                           RangeCase{std::nextafter(-1.0, -2.0), false}, RangeCase{kNaN, false},
                                           RangeCase{kInf, false}, RangeCase{-kInf, false}));

TEST(FormatCodecStringProperty, SetFromATextlessStringAnswersFalseButReplacesTheValue)
{
    FormatCodecStringProperty p(StringBuffer::fromUtf16(u"abc"), 128);
    StringBuffer v;
    p.getValue(v);
    EXPECT_EQ(v.toUtf16(), u"abc");
    // Unlike the numeric properties, false does not mean the old value was kept: the value is now
    // a string without data.
    EXPECT_FALSE(p.setValue(StringBuffer()));
    p.getValue(v);
    EXPECT_EQ(v.data(), nullptr);
    EXPECT_TRUE(p.setValue(StringBuffer::fromUtf8("x")));
    p.getValue(v);
    EXPECT_EQ(v.toUtf8(), "x");
    p.getDefault(v);
    // The default is a separate string and survives every change of the value.
    EXPECT_EQ(v.toUtf16(), u"abc");
    EXPECT_EQ(p.getMaxLength(), 128);
    EXPECT_EQ(p.getFlagWord(), 0);
}

TEST(FormatCodecTransparency, TwentyFourBitKeysComePlainAndPadded)
{
    FormatCodecTransparency t(3);
    const unsigned char keys[6] = {10, 20, 30, 40, 50, 60};
    t.setKeyValues24(2, keys);
    EXPECT_EQ(t.getCount(), 2);
    EXPECT_EQ(t.getBitsPerKey(), 24);
    EXPECT_EQ(t.getByteSize(), 6);
    unsigned char plain[6] = {}, padded[8];
    // Filled with a nonzero pattern, so the zero after each key must have been written and not
    // just found there.
    std::memset(padded, 0xEE, sizeof padded);
    ASSERT_TRUE(t.getKeyValues24(plain));
    EXPECT_EQ(std::memcmp(plain, keys, 6), 0);
    ASSERT_TRUE(t.getKeyValues24Padded(padded));
    // Each key takes four bytes, its three and a zero, so two keys fill 8 bytes although
    // getByteSize() answers 6.
    const unsigned char expected[8] = {10, 20, 30, 0, 40, 50, 60, 0};
    EXPECT_EQ(std::memcmp(padded, expected, 8), 0);
    unsigned char other[16];
    // The stored keys are 24 bits wide, and a getter for another width refuses instead of
    // converting.
    EXPECT_FALSE(t.getKeyValues16(other));
    EXPECT_FALSE(t.getKeyValues32(other));
    EXPECT_FALSE(t.getKeyValues64(other));

    t.setKeyValues24(0, nullptr);
    // With no keys the plain getter refuses while the padded one answers true, so a true from the
    // padded getter does not show that it wrote anything.
    EXPECT_FALSE(t.getKeyValues24(plain));
    EXPECT_TRUE(t.getKeyValues24Padded(padded));
}

struct KeyCase {
    int bits;
    // Pointers to members let one test body run for all four key widths.
    void (FormatCodecTransparency::*set)(int, const void*);
    bool (FormatCodecTransparency::*get)(void*) const;
};

class TransparencyKeys : public ::testing::TestWithParam<KeyCase> {};

TEST_P(TransparencyKeys, RoundTripInModeThreeOnly)
{
    const KeyCase& c = GetParam();
    unsigned char keys[24];
    for (int i = 0; i < 24; ++i)
        keys[i] = static_cast<unsigned char>(i * 11);
    // 24 bytes divide evenly by every key size here: 12 keys of 16 bits, 8 of 24, 6 of 32 and 3 of
    // 64.
    const int n = 24 / (c.bits / 8);
    FormatCodecTransparency t(3);
    (t.*c.set)(n, keys);
    EXPECT_EQ(t.getCount(), n);
    EXPECT_EQ(t.getBitsPerKey(), c.bits);
    EXPECT_EQ(t.getByteSize(), 24);
    unsigned char out[24] = {};
    ASSERT_TRUE((t.*c.get)(out));
    EXPECT_EQ(std::memcmp(out, keys, 24), 0);
    // Oversized or negative counts are ignored.
    (t.*c.set)(-1, keys);
    (t.*c.set)(std::numeric_limits<int>::max(), keys);
    // Both refused calls leave the first keys in place. The largest int times the key size does
    // not fit in an int, so the count has to be judged before that product is relied on.
    EXPECT_EQ(t.getCount(), n);

    FormatCodecTransparency palette(1);
    (palette.*c.set)(n, keys);
    // The setters return nothing, so a count still at 0 is how the refusal in another mode shows.
    EXPECT_EQ(palette.getCount(), 0);
    EXPECT_FALSE((palette.*c.get)(out));
}

INSTANTIATE_TEST_SUITE_P(
    Table, TransparencyKeys,
    ::testing::Values(KeyCase{16, &FormatCodecTransparency::setKeyValues16, &FormatCodecTransparency::getKeyValues16},
                      KeyCase{24, &FormatCodecTransparency::setKeyValues24, &FormatCodecTransparency::getKeyValues24},
                      KeyCase{32, &FormatCodecTransparency::setKeyValues32, &FormatCodecTransparency::getKeyValues32},
                      KeyCase{64, &FormatCodecTransparency::setKeyValues64, &FormatCodecTransparency::getKeyValues64}));

TEST(FormatCodecTransparency, AlphaTablesBelongToTheirMode)
{
    unsigned char table[256];
    for (int i = 0; i < 256; ++i)
        table[i] = static_cast<unsigned char>(i ^ 0x5A);
    unsigned char out[256];
    using T = FormatCodecTransparency;
    for (int mode : {1, 2}) {
        T t(mode);
        auto set = mode == 1 ? &T::setAlphaTableMode1 : &T::setAlphaTableMode2;
        auto get = mode == 1 ? &T::getAlphaTableMode1 : &T::getAlphaTableMode2;
        auto otherSet = mode == 1 ? &T::setAlphaTableMode2 : &T::setAlphaTableMode1;
        auto otherGet = mode == 1 ? &T::getAlphaTableMode2 : &T::getAlphaTableMode1;
        (t.*otherSet)(table);
        // The wrong setter is tried first, while the object is empty; after the right one a count
        // of 256 would hide whether it had stored anything.
        EXPECT_EQ(t.getCount(), 0) << mode;
        EXPECT_FALSE((t.*otherGet)(out)) << mode;
        (t.*set)(table);
        EXPECT_EQ(t.getCount(), 256);
        EXPECT_EQ(t.getByteSize(), 256);
        // Tables have no key width, so a size of 256 bytes goes with 0 bits per key.
        EXPECT_EQ(t.getBitsPerKey(), 0);
        ASSERT_TRUE((t.*get)(out));
        EXPECT_EQ(std::memcmp(out, table, 256), 0);
        EXPECT_FALSE(t.getKeyValues24Padded(out));
    }
}

TEST(FormatCodecVoidDataProperty, AccessorsAnswerOnlyForTheirType)
{
    FormatCodecVoidDataProperty p;
    std::uint16_t a = 0;
    std::uint32_t b = 0;
    float f = 0;
    double d = 0;
    // Without a data type set, the setter refuses and the getter has nothing to give.
    EXPECT_FALSE(p.setValueU16(1));
    EXPECT_FALSE(p.getValueU16(a));
    struct Step {
        int type;
        // Which accessor pair should answer once type is set; at most one of the four is true.
        bool u16, u32, flt, dbl;
    };
    // One object goes through all types in turn. Type 7 is accepted by setDataType, yet no
    // accessor answers for it.
    for (const Step& s :
         {Step{1, true, false, false, false}, Step{2, false, true, false, false}, Step{3, false, false, true, false},
          Step{4, false, false, false, true}, Step{7, false, false, false, false}}) {
        EXPECT_TRUE(p.setDataType(s.type));
        EXPECT_EQ(p.setValueU16(65535), s.u16) << s.type;
        // Above 2147483647, so a value kept in a signed 32-bit number would not come back right.
        EXPECT_EQ(p.setValueU32(4000000000u), s.u32) << s.type;
        EXPECT_EQ(p.setValueFloat(-3.5f), s.flt) << s.type;
        EXPECT_EQ(p.setValueDouble(-1e300), s.dbl) << s.type;
        EXPECT_EQ(p.getValueU16(a), s.u16);
        EXPECT_EQ(p.getValueU32(b), s.u32);
        EXPECT_EQ(p.getValueFloat(f), s.flt);
        EXPECT_EQ(p.getValueDouble(d), s.dbl);
    }
    // Each variable was filled in the one step that matched its type. The refused getters of the
    // later steps must have left it alone, so a still holds 65535 after four refusals.
    EXPECT_EQ(a, 65535);
    EXPECT_EQ(b, 4000000000u);
    EXPECT_EQ(f, -3.5f);
    EXPECT_EQ(d, -1e300);
}

TEST(FormatCodecDataOrganization, RequestedSizesOverrideDefaultsOnlyWhenValid)
{
    FormatCodecDataOrganization p(1);
    int w = 0, h = 0, rows = 0;
    EXPECT_TRUE(p.getTileSize(w, h));
    // With neither a request nor a default the size is -1 by -1, and getTileSize still answers
    // true, so callers have to look at the values.
    EXPECT_EQ(w, -1);
    EXPECT_EQ(h, -1);
    p.setDefaultTileSize(0, 64); // ignored
    p.setDefaultTileSize(256, 128);
    p.setDefaultRowsPerStrip(0); // ignored
    p.setDefaultRowsPerStrip(32);
    EXPECT_TRUE(p.getTileSize(w, h));
    EXPECT_EQ(w, 256);
    EXPECT_EQ(h, 128);
    EXPECT_FALSE(p.setTileSize(0, 256));
    // One bad side refuses the pair: 16 is valid, but the width read back below is still 256.
    EXPECT_FALSE(p.setTileSize(16, -1));
    EXPECT_TRUE(p.getTileSize(w, h));
    EXPECT_EQ(w, 256);
    EXPECT_EQ(h, 128);
    EXPECT_TRUE(p.setTileSize(16, 32));
    p.getTileSize(w, h);
    EXPECT_EQ(w, 16);
    EXPECT_EQ(h, 32);
    EXPECT_TRUE(p.getRowsPerStrip(rows));
    // No strip size has been requested yet, so this is the default; the valid request of 7 below
    // takes over.
    EXPECT_EQ(rows, 32);
    EXPECT_FALSE(p.setRowsPerStrip(0));
    EXPECT_TRUE(p.setRowsPerStrip(7));
    p.getRowsPerStrip(rows);
    EXPECT_EQ(rows, 7);
    EXPECT_TRUE(p.setOrganization(2));
    EXPECT_EQ(p.getOrganization(), 2);
}

struct DateCase {
    // How many values there are decides which constructor is called.
    std::vector<int> args;
    int precision, year, month, day;
};

class FormatCodecDatePrecision : public ::testing::TestWithParam<DateCase> {};

TEST_P(FormatCodecDatePrecision, FollowsTheGivenFields)
{
    const DateCase& c = GetParam();
    std::unique_ptr<FormatCodecDateProperty> d(c.args.size() == 3
                                                   ? new FormatCodecDateProperty(c.args[0], c.args[1], c.args[2])
                                               : c.args.size() == 2 ? new FormatCodecDateProperty(c.args[0], c.args[1])
                                                                    : new FormatCodecDateProperty(c.args[0]));
    EXPECT_EQ(d->getPrecision(), c.precision);
    EXPECT_EQ(d->getYear(), c.year);
    // A part not passed to the constructor reads back as -1; a 0 that was passed stays 0.
    EXPECT_EQ(d->getMonth(), c.month);
    EXPECT_EQ(d->getDay(), c.day);
}

// Precision is 0 with a day, 1 with year and month, 2 with the year alone. It depends on the
// constructor as well as on the values: {2004, 5, -1} gives 0, while {2004, 3} also ends with day
// -1 but gives 1. A day counts even when the month is 0, as in {2004, 0, 15}.
INSTANTIATE_TEST_SUITE_P(Table, FormatCodecDatePrecision,
                         ::testing::Values(DateCase{{2004, 5, 17}, 0, 2004, 5, 17},
                                           DateCase{{2004, 0, 15}, 0, 2004, 0, 15},
                                           DateCase{{2004, 0, 0}, 2, 2004, 0, 0}, DateCase{{2004, 5, 0}, 1, 2004, 5, 0},
                                           DateCase{{2004, -1, -1}, 2, 2004, -1, -1},
                                           DateCase{{2004, 5, -1}, 0, 2004, 5, -1}, DateCase{{2004, 3}, 1, 2004, 3, -1},
                                           DateCase{{2004, 0}, 2, 2004, 0, -1}, DateCase{{1999}, 2, 1999, -1, -1}));

// Point form: a sequence of calls, each with its expected answer.
enum class Call { Int2, Int3, Dbl2, Dbl3, GetInt2, GetInt3, GetDbl2, GetDbl3 };
struct PointCase {
    const char* name;
    bool fresh; // built unset (the constructor sets a 2-D double point)
    // Run in order on one object, so each answer depends on the calls before it.
    std::vector<std::pair<Call, bool>> calls;
};

class FormatCodecPointForm : public ::testing::TestWithParam<PointCase> {};

struct UnsetPoint : FormatCodecPointProperty {
    // The base constructor fixes the form as a 2-D double point; clearing the flag lets the next
    // setter choose it.
    UnsetPoint() : FormatCodecPointProperty(0.0, 0.0) { isSet = false; }
};

TEST_P(FormatCodecPointForm, FirstSetterFixesTheForm)
{
    std::unique_ptr<FormatCodecPointProperty> p(GetParam().fresh ? new UnsetPoint
                                                                 : new FormatCodecPointProperty(1.5, -2.5));
    int i = 0;
    for (const auto& [call, expected] : GetParam().calls) {
        int a = 0, b = 0, c = 0;
        double x = 0, y = 0, z = 0;
        bool got = false;
        switch (call) {
        // The values do not matter here, only whether the call is accepted; the next test checks
        // what is stored.
        case Call::Int2: got = p->setInt2d(7, -8); break;
        case Call::Int3: got = p->setInt3d(7, -8, 9); break;
        case Call::Dbl2: got = p->setDouble2d(7.75, -8.75); break;
        case Call::Dbl3: got = p->setDouble3d(7.75, -8.75, 9.5); break;
        case Call::GetInt2: got = p->getInt2d(a, b); break;
        case Call::GetInt3: got = p->getInt3d(a, b, c); break;
        case Call::GetDbl2: got = p->getDouble2d(x, y); break;
        case Call::GetDbl3: got = p->getDouble3d(x, y, z); break;
        }
        // Several calls in a row may expect the same answer, so the message carries the position
        // in the list.
        EXPECT_EQ(got, expected) << "call " << i;
        ++i;
    }
}

// Once set, a point takes new values only in the same form: after Int2 another Int2 is accepted
// and Dbl2 is refused. A getter of another form refuses too, with no conversion between int and
// double or between 2-D and 3-D.
INSTANTIATE_TEST_SUITE_P(
    Table, FormatCodecPointForm,
    ::testing::Values(
        PointCase{"ConstructedIsDouble2d",
                  false,
                  {{Call::GetDbl2, true},
                   {Call::GetDbl3, false},
                   {Call::GetInt2, false},
                   {Call::Int2, false},
                   {Call::Dbl3, false},
                   {Call::Dbl2, true}}},
        PointCase{"Int2dFirst",
                  true,
                  {{Call::GetDbl2, false},
                   {Call::Int2, true},
                   {Call::GetInt2, true},
                   {Call::GetInt3, false},
                   {Call::Dbl2, false},
                   {Call::Int2, true}}},
        PointCase{"Int3dFirst",
                  true,
                  {{Call::Int3, true}, {Call::GetInt3, true}, {Call::GetInt2, false}, {Call::Dbl3, false}}},
        PointCase{"Double3dFirst",
                  true,
                  {{Call::Dbl3, true}, {Call::GetDbl3, true}, {Call::GetDbl2, false}, {Call::Int3, false}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FormatCodecPointProperty, IntegerGettersGiveTheStoredValues)
{
    UnsetPoint p;
    // The largest int has to come back exactly; kept as a float it would be rounded to 2147483648.
    ASSERT_TRUE(p.setInt3d(-5, 6, 2147483647));
    int x = 0, y = 0, z = 0;
    ASSERT_TRUE(p.getInt3d(x, y, z));
    EXPECT_EQ(x, -5);
    EXPECT_EQ(y, 6);
    EXPECT_EQ(z, 2147483647);
    EXPECT_EQ(p.is3d(), 1);
    EXPECT_EQ(p.isIntegerValued(), 1);
}

// Latitude and longitude through degrees, minutes and seconds.
struct DmsCase {
    // Carries the sign of the whole angle; minutes and seconds are given without one.
    int degrees;
    unsigned minutes;
    double seconds;
    bool accepted;
    double arcSeconds;
};

class FormatCodecLatLonDms : public ::testing::TestWithParam<DmsCase> {};

TEST_P(FormatCodecLatLonDms, ConvertsOrRefuses)
{
    const DmsCase& c = GetParam();
    FormatCodecLatLonProperty p;
    ASSERT_EQ(p.setFromDms(c.degrees, c.minutes, c.seconds, 10, 0, 0.0), c.accepted);
    // Starting values no case produces, so a refused getter that wrote to them would be noticed.
    double lat = 123, lon = 456;
    // A refused setFromDms leaves the property unset, so the getter has to refuse as well.
    ASSERT_EQ(p.getArcSeconds(lat, lon), c.accepted);
    if (!c.accepted) {
        EXPECT_EQ(lat, 123);
        return;
    }
    EXPECT_EQ(lat, c.arcSeconds);
    // The longitude is 10 degrees in every case: 10 * 3600 = 36000.
    EXPECT_EQ(lon, 36000.0);
    int d = 0, m = 0, d2 = 0, m2 = 0;
    double s = 0, s2 = 0;
    ASSERT_TRUE(p.getDms(d, m, s, d2, m2, s2));
    EXPECT_EQ(d, c.degrees);
    EXPECT_EQ(unsigned(m), c.minutes);
    // Degrees and minutes are whole numbers and must match exactly. The seconds are what remains
    // of a total in the hundred thousands or more, which costs a few of the last digits.
    EXPECT_NEAR(s, c.seconds, 1e-9);
}

// The sign covers all three parts: -12, 30, 15.5 is -(43200 + 1800 + 15.5) = -45015.5. Degrees
// must stay between -360 and 360, minutes and seconds below 60, with each limit itself refused,
// and negative seconds or NaN are refused too.
INSTANTIATE_TEST_SUITE_P(Table, FormatCodecLatLonDms,
                         ::testing::Values(DmsCase{-12, 30, 15.5, true, -45015.5}, DmsCase{12, 30, 15.5, true, 45015.5},
                                           DmsCase{359, 59, 59.999, true, 359 * 3600 + 59 * 60 + 59.999},
                                           DmsCase{-359, 0, 0.0, true, -359 * 3600.0}, DmsCase{360, 0, 0, false, 0},
                                           DmsCase{-360, 0, 0, false, 0}, DmsCase{0, 60, 0, false, 0},
                                           DmsCase{0, 0, 60.0, false, 0}, DmsCase{0, 0, -0.5, false, 0},
                                           DmsCase{0, 0, kNaN, false, 0}));

TEST(FormatCodecLatLonProperty, UnsetGettersWriteNothing)
{
    FormatCodecLatLonProperty p;
    double a = 1, b = 2;
    int d = 3, m = 4, d2 = 5, m2 = 6;
    double s = 7, s2 = 8;
    EXPECT_FALSE(p.getDegrees(a, b));
    EXPECT_FALSE(p.getArcSeconds(a, b));
    EXPECT_FALSE(p.getDms(d, m, s, d2, m2, s2));
    // One variable from each group of outputs is checked against its starting value.
    EXPECT_EQ(a, 1);
    EXPECT_EQ(d, 3);
    EXPECT_EQ(s2, 8);
}

TEST(FormatCodecLatLonProperty, SignOfASmallNegativeLatitudeIsLostInDms)
{
    FormatCodecLatLonProperty p;
    // -1800 arc seconds is minus half a degree. The degrees come out as the int 0, which cannot
    // carry a sign, so the result reads 0, 30, 0.0. Code that needs the sign has to use
    // getArcSeconds or getDegrees.
    ASSERT_TRUE(p.setArcSeconds(-1800, 0));
    int d = 9, m = 9, d2, m2;
    double s = 9, s2;
    ASSERT_TRUE(p.getDms(d, m, s, d2, m2, s2));
    EXPECT_EQ(d, 0);
    EXPECT_EQ(m, 30);
    EXPECT_EQ(s, 0.0);
}

struct BoundCase {
    // Picks the setter and so the unit of lat and lon: degrees if true, arc seconds if false.
    bool degrees;
    double lat, lon;
    bool accepted;
};

class FormatCodecLatLonBounds : public ::testing::TestWithParam<BoundCase> {};

TEST_P(FormatCodecLatLonBounds, AreExclusive)
{
    const BoundCase& c = GetParam();
    FormatCodecLatLonProperty p;
    EXPECT_EQ(c.degrees ? p.setDegrees(c.lat, c.lon) : p.setArcSeconds(c.lat, c.lon), c.accepted);
    double lat = 0, lon = 0;
    EXPECT_EQ(p.getArcSeconds(lat, lon), c.accepted);
    if (c.accepted) {
        // EXPECT_DOUBLE_EQ allows a few units in the last place, because multiplying or dividing
        // by 3600 may round.
        EXPECT_DOUBLE_EQ(lat, c.degrees ? c.lat * 3600 : c.lat);
        double dl, dn;
        p.getDegrees(dl, dn);
        EXPECT_DOUBLE_EQ(dn, c.degrees ? c.lon : c.lon / 3600);
    }
}

// Both setters share one limit, 360 * 3600 = 1296000, which is itself refused; half an arc second
// inside it passes. Latitude has the same limit as longitude, not 90 degrees.
INSTANTIATE_TEST_SUITE_P(Table, FormatCodecLatLonBounds,
                         ::testing::Values(BoundCase{true, 360, 0, false}, BoundCase{true, 0, -360, false},
                                           BoundCase{true, 359.99, -359.99, true}, BoundCase{true, kNaN, 0, false},
                                           BoundCase{false, 1296000, 0, false}, BoundCase{false, 0, -1296000, false},
                                           BoundCase{false, 1295999.5, -1295999.5, true},
                                           BoundCase{false, 0, kInf, false}));

} // namespace
