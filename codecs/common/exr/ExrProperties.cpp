/*
 * Turns header values of an OpenEXR image into named properties whose value is a number or
 * readable text. Each constructor hands its value to the framework base, and those with a typed
 * accessor or public fields also keep the raw form for callers.
 */
#include "codecs/common/exr/ExrProperties.h"

#include <charconv>
#include <cstring>
#include <string>
#include <utility>

namespace {

// The shortest text that reads back as the value, for doubles and for floats.
template <class T> std::string number(T v)
{
    // The longest shortest-form double takes 24 characters, so the conversion cannot run out of
    // room.
    char text[32];
    // No terminator is written, so the end pointer bounds the string; 0.64f gives "0.64".
    const auto end = std::to_chars(text, text + sizeof text, v).ptr;
    return std::string(text, end);
}

template <class T> std::string point(T x, T y) { return "(" + number(x) + ", " + number(y) + ")"; }

Ivra::StringBuffer utf8(const std::string& text) { return Ivra::StringBuffer::fromUtf8(text); }

} // namespace

EXRFrameType::EXRFrameType(int value) : FormatCodecIntProperty(0, 3, value)
{
    setValue(value);
    name = utf8("Frame type");
    access = 1;
}

EXRFrameUsage::EXRFrameUsage(int value) : FormatCodecIntProperty(0, 2, value)
{
    setValue(value);
    name = utf8("Frame usage");
    access = 1;
}

EXRDisplayWindow::EXRDisplayWindow(double x0, double y0, double x1, double y1)
    : FormatCodecStringProperty(utf8(point(x0, y0) + " - " + point(x1, y1)), 0), minX(x0), minY(y0), maxX(x1), maxY(y1)
{
    setValue(utf8(point(x0, y0) + " - " + point(x1, y1)));
    name = utf8("Display window");
    access = 1;
}

// The base is built before mName, so text is still intact when converted; after the move only
// mName holds it.
EXRFrameName::EXRFrameName(std::string text) : FormatCodecStringProperty(utf8(text), 0), mName(std::move(text))
{
    setValue(utf8(mName));
    name = utf8("Frame name");
    access = 1;
}

EXRChromaticities::EXRChromaticities(const float p[8]) : FormatCodecStringProperty(Ivra::StringBuffer(), 0)
{
    // The size comes from the member array, 32 bytes; p is only a pointer here.
    std::memcpy(points, p, sizeof points);
    setValue(utf8("red " + point(p[0], p[1]) + ", green " + point(p[2], p[3]) + ", blue " + point(p[4], p[5]) +
                  ", white " + point(p[6], p[7])));
    name = utf8("Chromaticities");
    access = 1;
}

ExrChannelOrderProperty::ExrChannelOrderProperty(int order) : FormatCodecChannelOrderProperty(0, order)
{
    loadNameAndDescription(26111, 26112);
}
