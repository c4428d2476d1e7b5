/*
 * Keeps one typed value per property object together with the default it started from, and for
 * integers and doubles the bounds a new value must meet. The constructors copy the default into
 * the current value and tag the object with its value type, so code holding the base class can
 * tell the types apart. Setters change the current value alone; default and bounds stay as
 * constructed. Dates have no setter here and derive their precision from the parts they are given.
 */
#include "codecs/framework/properties/FormatCodecValueProperties.h"

namespace Ivra {

// The default is stored without a comparison with the bounds, so the caller has to pass one that
// lies inside them.
FormatCodecIntProperty::FormatCodecIntProperty(int minimumIn, int maximumIn, int defaultIn)
    : value(defaultIn), defaultValue(defaultIn), maximum(maximumIn), minimum(minimumIn)
{
    valueType = kValueTypeInteger;
    // A TaggedProperty built on this class runs setWords after this constructor, so a scope word
    // above 0 given there replaces this 1.
    scope = 1;
}

int FormatCodecIntProperty::getDefault(int& out) const
{
    out = defaultValue;
    return defaultValue;
}

bool FormatCodecIntProperty::setValue(int v)
{
    // Both bounds are allowed: with a range of 0 to 100, 100 is stored, while 101 answers false
    // and the old value stays.
    if (v < minimum || v > maximum)
        return false;
    value = v;
    return true;
}

void FormatCodecIntProperty::getRange(int& minimumOut, int& maximumOut) const
{
    minimumOut = minimum;
    maximumOut = maximum;
}

FormatCodecDoubleProperty::FormatCodecDoubleProperty(const double& minimumIn, const double& maximumIn,
                                                     const double& defaultIn)
    : defaultValue(defaultIn), maximum(maximumIn), minimum(minimumIn), value(defaultIn)
{
    valueType = kValueTypeDouble;
    scope = 1;
}

void FormatCodecDoubleProperty::getDefault(double& out) const { out = defaultValue; }

bool FormatCodecDoubleProperty::setValue(const double& v)
{
    // Written so that NaN fails.
    if (!(v >= minimum && v <= maximum))
        return false;
    value = v;
    return true;
}

void FormatCodecDoubleProperty::getValue(double& out) const { out = value; }

void FormatCodecDoubleProperty::getRange(double& minimumOut, double& maximumOut) const
{
    minimumOut = minimum;
    maximumOut = maximum;
}

FormatCodecStringProperty::FormatCodecStringProperty(const StringBuffer& text, int maxLengthIn)
    : defaultText(text), value(text), maxLength(maxLengthIn)
{
    valueType = kValueTypeString;
    scope = 1;
}

void FormatCodecStringProperty::getDefault(StringBuffer& out) const { out = defaultText; }

void FormatCodecStringProperty::getValue(StringBuffer& out) const { out = value; }

bool FormatCodecStringProperty::setValue(const StringBuffer& v)
{
    value = v;
    // Tests the copy just stored, so false does not mean the old value survived, unlike in the
    // integer and double setters.
    return value.data() != nullptr;
}

FormatCodecBooleanProperty::FormatCodecBooleanProperty(bool defaultIn) : defaultValue(defaultIn), value(defaultIn)
{
    valueType = kValueTypeBoolean;
    scope = 1;
}

FormatCodecDateProperty::FormatCodecDateProperty(int yearIn, int monthIn, int dayIn)
    : year(yearIn), month(monthIn), day(dayIn)
{
    valueType = kValueTypeDate;
    scope = 1;
    // Missing parts are told by their numbers: (2020, 5, 0) gives kYearAndMonth, (2020, 0, 0)
    // gives kYearOnly and (2020, 5, 17) gives kFullDate.
    if (monthIn > 0 && dayIn == 0)
        precision = kYearAndMonth;
    else if (monthIn <= 0 && dayIn <= 0)
        precision = kYearOnly;
    else
        precision = kFullDate;
}

FormatCodecDateProperty::FormatCodecDateProperty(int yearIn, int monthIn)
    : precision(monthIn < 1 ? kYearOnly : kYearAndMonth), year(yearIn), month(monthIn), day(-1)
{
    valueType = kValueTypeDate;
    scope = 1;
}

FormatCodecDateProperty::FormatCodecDateProperty(int yearIn) : precision(kYearOnly), year(yearIn), month(-1), day(-1)
{
    valueType = kValueTypeDate;
    scope = 1;
}

} // namespace Ivra
