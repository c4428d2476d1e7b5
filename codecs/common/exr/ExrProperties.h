#pragma once

#include <string>

#include "codecs/framework/properties/FormatCodecPropertyInterface.h"
#include "codecs/framework/properties/FormatCodecStructuredProperties.h"

// Second base of the OpenEXR properties: which of them a property is.
class EXRProperty {
public:
    virtual ~EXRProperty() = default;
    // 0 frame type, 1 usage, 2 display window, 3 frame name, 4 chromaticities.
    virtual int typeCode() const = 0;
};

// 0 plain image, 1 cube environment map, 2 latitude-longitude map, 3 single channel.
class EXRFrameType : public Ivra::FormatCodecPropertyInterface, public EXRProperty {
public:
    explicit EXRFrameType(int value);
    EXRFrameType* clone() const override { return new EXRFrameType(*this); }
    int typeCode() const override { return 0; }
    int value() const { return mValue; }

private:
    int mValue;
};

// 1 RGBA image, 2 depth ("Z"), 0 any other channel.
class EXRFrameUsage : public Ivra::FormatCodecPropertyInterface, public EXRProperty {
public:
    explicit EXRFrameUsage(int value);
    EXRFrameUsage* clone() const override { return new EXRFrameUsage(*this); }
    int typeCode() const override { return 1; }
    int value() const { return mValue; }

private:
    int mValue;
};

class EXRDisplayWindow : public Ivra::FormatCodecPropertyInterface, public EXRProperty {
public:
    EXRDisplayWindow(double minX, double minY, double maxX, double maxY);
    EXRDisplayWindow* clone() const override { return new EXRDisplayWindow(*this); }
    int typeCode() const override { return 2; }
    double minX, minY, maxX, maxY;
};

class EXRFrameName : public Ivra::FormatCodecPropertyInterface, public EXRProperty {
public:
    explicit EXRFrameName(std::string name);
    EXRFrameName* clone() const override { return new EXRFrameName(*this); }
    int typeCode() const override { return 3; }
    const std::string& value() const { return mName; }

private:
    std::string mName;
};

// Red, green, blue and white points as (x, y).
class EXRChromaticities : public Ivra::FormatCodecPropertyInterface, public EXRProperty {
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
