#include "codecs/common/exr/ExrProperties.h"

#include <cstring>
#include <utility>

namespace {
constexpr int kStructured = 9;
}

EXRFrameType::EXRFrameType(int value) : mValue(value) { valueType = Ivra::kValueTypeInteger; access = 1; }

EXRFrameUsage::EXRFrameUsage(int value) : mValue(value) { valueType = Ivra::kValueTypeInteger; access = 1; }

EXRDisplayWindow::EXRDisplayWindow(double x0, double y0, double x1, double y1) : minX(x0), minY(y0), maxX(x1), maxY(y1)
{
    valueType = kStructured;
    access = 1;
}

EXRFrameName::EXRFrameName(std::string name) : mName(std::move(name))
{
    valueType = Ivra::kValueTypeString;
    access = 1;
}

EXRChromaticities::EXRChromaticities(const float p[8])
{
    std::memcpy(points, p, sizeof points);
    valueType = kStructured;
    access = 1;
}

ExrChannelOrderProperty::ExrChannelOrderProperty(int order) : FormatCodecChannelOrderProperty(0, order)
{
    loadNameAndDescription(26111, 26112);
}
