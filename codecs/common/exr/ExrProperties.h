#pragma once

#include <string>

#include "codecs/framework/properties/FormatCodecPropertyInterface.h"
#include "codecs/framework/properties/FormatCodecStructuredProperties.h"
#include "codecs/framework/properties/FormatCodecValueProperties.h"

// Second base of the OpenEXR properties: which of them a property is.
class EXRProperty {
public:
    virtual ~EXRProperty() = default;
    // 0 frame type, 1 usage, 2 display window, 3 frame name, 4 chromaticities.
    virtual int typeCode() const = 0;
};

// Each property has a name, and its value as an integer or as text, so that a generic reader
// shows what it holds.

// 0 plain image, 1 cube environment map, 2 latitude-longitude map, 3 single channel.
class EXRFrameType : public Ivra::FormatCodecIntProperty, public EXRProperty {
public:
    explicit EXRFrameType(int value);
    EXRFrameType* clone() const override { return new EXRFrameType(*this); }
    int typeCode() const override { return 0; }
    int value() const { return getValue(); }
};

// 1 RGBA image, 2 depth ("Z"), 0 any other channel.
class EXRFrameUsage : public Ivra::FormatCodecIntProperty, public EXRProperty {
public:
    explicit EXRFrameUsage(int value);
    EXRFrameUsage* clone() const override { return new EXRFrameUsage(*this); }
    int typeCode() const override { return 1; }
    int value() const { return getValue(); }
};

// The text value reads "(minX, minY) - (maxX, maxY)".
class EXRDisplayWindow : public Ivra::FormatCodecStringProperty, public EXRProperty {
public:
    EXRDisplayWindow(double minX, double minY, double maxX, double maxY);
    EXRDisplayWindow* clone() const override { return new EXRDisplayWindow(*this); }
    int typeCode() const override { return 2; }
    double minX, minY, maxX, maxY;
};

class EXRFrameName : public Ivra::FormatCodecStringProperty, public EXRProperty {
public:
    explicit EXRFrameName(std::string name);
    EXRFrameName* clone() const override { return new EXRFrameName(*this); }
    int typeCode() const override { return 3; }
    const std::string& value() const { return mName; }

private:
    std::string mName;
};

// Red, green, blue and white points as (x, y); the text value lists them so.
class EXRChromaticities : public Ivra::FormatCodecStringProperty, public EXRProperty {
public:
    explicit EXRChromaticities(const float points[8]);
    EXRChromaticities* clone() const override { return new EXRChromaticities(*this); }
    int typeCode() const override { return 4; }
    float points[8];
};

class ExrChannelOrderProperty : public Ivra::FormatCodecChannelOrderProperty {
public:
    explicit ExrChannelOrderProperty(int order);
    ExrChannelOrderProperty* clone() const override { return new ExrChannelOrderProperty(*this); }
};
