#pragma once

#include <cstdint>

#include "codecs/framework/properties/FormatCodecPropertySets.h"
#include "codecs/framework/properties/FormatCodecStructuredProperties.h"
#include "codecs/framework/properties/FormatCodecValueProperties.h"

// Resource numbers of the JPEG codec's texts.
namespace JfifResource {
inline constexpr unsigned kFormatName = 7100;
inline constexpr unsigned kFormatDescription = 7101;
inline constexpr unsigned kLegalNotice = 7102;
inline constexpr unsigned kExtensionJpg = 7103;
inline constexpr unsigned kDensityName = 7104;
inline constexpr unsigned kDensityDescription = 7105;
inline constexpr unsigned kCommentName = 7106;
inline constexpr unsigned kCommentDescription = 7107;
inline constexpr unsigned kProgressiveName = 7108;
inline constexpr unsigned kProgressiveDescription = 7109;
inline constexpr unsigned kQualityName = 7110;
inline constexpr unsigned kQualityDescription = 7111;
inline constexpr unsigned kExtensionJpeg = 7112;
} // namespace JfifResource

// Marks the codec's own generic properties (comments, progressive output) so the writer can
// tell them from other codecs' generic properties.
class JfifProperty {
public:
    virtual ~JfifProperty() = default;
    virtual int jfifPropertyCode() const { return 1; }
};

// Pixel density. Units 0 none, 1 dots per centimetre, 2 dots per inch (the JFIF header numbers
// the two units the other way round).
class JfifDensity : public Ivra::FormatCodecDensity {
public:
    JfifDensity();
    JfifDensity* clone() const override { return new JfifDensity(*this); }
    // Truncates each value toward zero and keeps its low 16 bits, as the header stores them.
    bool setDensity(double x, double y) override;
    virtual bool setDensity16(std::uint16_t x, std::uint16_t y);
    int getDensityCode() const override { return 1; }
};

// Quality 0 to 100.
class JfifCompression : public Ivra::FormatCodecIntProperty {
public:
    JfifCompression();
    JfifCompression* clone() const override { return new JfifCompression(*this); }
};

// The text of one COM marker. The length limit is reported, not enforced.
class JfifComment : public Ivra::FormatCodecStringProperty, public JfifProperty {
public:
    JfifComment(const Ivra::StringBuffer& text, int maxLength);
    JfifComment* clone() const override { return new JfifComment(*this); }
};

// Whether the writer makes a progressive file.
class JfifProgressiveOutput : public Ivra::FormatCodecBooleanProperty, public JfifProperty {
public:
    JfifProgressiveOutput();
    JfifProgressiveOutput* clone() const override { return new JfifProgressiveOutput(*this); }
};

class JfifPropertySetIterator : public Ivra::FormatCodecPropertySetIterator {
public:
    JfifPropertySetIterator() = default;
    JfifPropertySetIterator(const JfifPropertySetIterator& other) = default;
};
