#pragma once
// Typed property bases with a single value: integer, double, string, boolean and date; and the
// base of a property without one.
// Setters answer false (and store nothing, except where noted) for values out of range.

#include "codecs/framework/properties/FormatCodecPropertyInterface.h"

namespace Ivra {

// A property without a value: a name, as the member of a choice set.
class FormatCodecVoidProperty : public FormatCodecPropertyInterface {
public:
    FormatCodecVoidProperty() { valueType = kValueTypeNone; }
    FormatCodecVoidProperty* clone() const override { return new FormatCodecVoidProperty(*this); }
};

class FormatCodecIntProperty : public FormatCodecPropertyInterface {
public:
    FormatCodecIntProperty(int minimum, int maximum, int defaultValue);
    FormatCodecIntProperty* clone() const override { return new FormatCodecIntProperty(*this); }

    virtual int getDefault(int& out) const;
    virtual int getValue() const { return value; }
    // Stores v when minimum <= v <= maximum.
    virtual bool setValue(int v);
    virtual void getRange(int& minimumOut, int& maximumOut) const;

protected:
    int value;
    int defaultValue;
    int maximum;
    int minimum;
};

class FormatCodecDoubleProperty : public FormatCodecPropertyInterface {
public:
    FormatCodecDoubleProperty(const double& minimum, const double& maximum, const double& defaultValue);
    FormatCodecDoubleProperty* clone() const override { return new FormatCodecDoubleProperty(*this); }

    virtual void getDefault(double& out) const;
    // Stores v when minimum <= v <= maximum; NaN is refused.
    virtual bool setValue(const double& v);
    virtual void getValue(double& out) const;
    virtual void getRange(double& minimumOut, double& maximumOut) const;

protected:
    double defaultValue;
    double maximum;
    double minimum;
    double value;
};

class FormatCodecStringProperty : public FormatCodecPropertyInterface {
public:
    // maxLength is a hint for writers; it is not enforced here.
    FormatCodecStringProperty(const StringBuffer& text, int maxLength);
    FormatCodecStringProperty* clone() const override { return new FormatCodecStringProperty(*this); }

    virtual void getDefault(StringBuffer& out) const;
    virtual void getValue(StringBuffer& out) const;
    // Always replaces the value; answers whether the new value holds text storage.
    virtual bool setValue(const StringBuffer& v);
    virtual int getMaxLength() const { return maxLength; }
    virtual int getFlagWord() const { return flagWord; }

protected:
    StringBuffer defaultText;
    StringBuffer value;
    int maxLength;
    int flagWord = 0;
};

class FormatCodecBooleanProperty : public FormatCodecPropertyInterface {
public:
    explicit FormatCodecBooleanProperty(bool defaultValue);
    FormatCodecBooleanProperty* clone() const override { return new FormatCodecBooleanProperty(*this); }

    void setValue(bool v) { value = v; }
    void getValue(bool& out) const { out = value; }
    bool getDefault() const { return defaultValue; }

protected:
    bool defaultValue;
    bool value;
};

// A calendar date; fields not given are -1.
class FormatCodecDateProperty : public FormatCodecPropertyInterface {
public:
    enum Precision : int { kFullDate = 0, kYearAndMonth = 1, kYearOnly = 2 };

    FormatCodecDateProperty(int year, int month, int day);
    FormatCodecDateProperty(int year, int month);
    explicit FormatCodecDateProperty(int year);
    FormatCodecDateProperty* clone() const override { return new FormatCodecDateProperty(*this); }

    int getPrecision() const { return precision; }
    int getYear() const { return year; }
    int getMonth() const { return month; }
    int getDay() const { return day; }

protected:
    int precision;
    int year;
    int month;
    int day;
};

} // namespace Ivra
