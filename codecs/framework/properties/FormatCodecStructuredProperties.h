#pragma once
// Typed property bases with structured values (value type 9, except the no-data value).

#include "codecs/framework/properties/FormatCodecPropertyInterface.h"
#include "core/models/PixelValue.h"

#include <cstdint>
#include <memory>

namespace Ivra {

class FormatCodecColorProperty : public FormatCodecPropertyInterface {
public:
    // role: 1 foreground colour of 1-bit images, 2 background colour.
    explicit FormatCodecColorProperty(int role);
    FormatCodecColorProperty* clone() const override { return new FormatCodecColorProperty(*this); }

    virtual void getColor(PixelValue& out) const { out = color; }
    virtual int getColorRole() const { return colorRole; }
    virtual bool setColor(PixelValue c, int role);

protected:
    PixelValue color;
    int colorRole;
};

// Density units: 0 none, 1 per centimetre, 2 per inch. Abstract: each codec answers its code.
class FormatCodecDensity : public FormatCodecPropertyInterface {
public:
    FormatCodecDensity(const double& x, const double& y, int unit);
    FormatCodecDensity* clone() const override = 0;

    virtual void getDefault(double& x, double& y) const;
    virtual bool setDensity(double x, double y);
    virtual void getDensity(double& x, double& y) const;
    virtual void getDefaultUnit(int& out) const { out = defaultUnit; }
    virtual void getUnit(int& out) const { out = unit; }
    virtual bool setUnit(int u);
    virtual int getDensityCode() const = 0;

protected:
    double defaultX;
    double defaultY;
    double xResolution = 0.0;
    double yResolution = 0.0;
    int defaultUnit;
    int unit = 0;
};

// Transparency modes: 0 none, 1 alpha per palette index, 2 alpha per gray level, 3 key colours.
// Out buffers of the getters must hold getByteSize() bytes (4 per key for the padded 24-bit form).
class FormatCodecTransparency : public FormatCodecPropertyInterface {
public:
    explicit FormatCodecTransparency(int mode);
    FormatCodecTransparency(const FormatCodecTransparency& other);
    FormatCodecTransparency& operator=(const FormatCodecTransparency&) = delete;
    FormatCodecTransparency* clone() const override { return new FormatCodecTransparency(*this); }

    virtual int getMode() const { return mode; }
    virtual int getCount() const { return count; }
    virtual int getBitsPerKey() const { return bitsPerKey; }
    virtual bool getKeyValues64(void* out) const;
    virtual bool getKeyValues32(void* out) const;
    virtual bool getKeyValues16(void* out) const;
    virtual bool getKeyValues24Padded(void* out) const;
    virtual bool getKeyValues24(void* out) const;
    // Key setters act only in mode 3; a negative or oversized count is ignored.
    virtual void setKeyValues64(int n, const void* keys);
    virtual void setKeyValues32(int n, const void* keys);
    virtual void setKeyValues16(int n, const void* keys);
    virtual void setKeyValues24(int n, const void* keys);
    // Tables of 256 alpha values (0 transparent, 255 opaque).
    virtual bool getAlphaTableMode1(void* out) const;
    virtual void setAlphaTableMode1(const void* table);
    virtual bool getAlphaTableMode2(void* out) const;
    virtual void setAlphaTableMode2(const void* table);

    int getByteSize() const { return byteSize; }

protected:
    void setKeys(int n, int bytesPerKey, const void* keys);
    void setTable(const void* table);
    bool copyKeys(int bits, void* out) const;

    int mode;
    int count = 0;
    int byteSize = 0;
    int bitsPerKey = 0;
    std::unique_ptr<unsigned char[]> data;
};

class FormatCodecSampleFormatProperty : public FormatCodecPropertyInterface {
public:
    explicit FormatCodecSampleFormatProperty(int code);
    FormatCodecSampleFormatProperty* clone() const override { return new FormatCodecSampleFormatProperty(*this); }

    int getSampleFormat() const { return sampleFormat; }
    int getDefaultSampleFormat() const { return defaultSampleFormat; }

protected:
    int defaultSampleFormat;
    int sampleFormat;
};

// No-data value. Types: 0 not set, 1 unsigned 16-bit, 2 unsigned 32-bit, 3 float, 4 double.
class FormatCodecVoidDataProperty : public FormatCodecPropertyInterface {
public:
    FormatCodecVoidDataProperty();
    FormatCodecVoidDataProperty* clone() const override { return new FormatCodecVoidDataProperty(*this); }

    virtual bool setDataType(int type);
    int getDataType() const { return dataType; }
    bool getValueU16(std::uint16_t& out) const;
    bool setValueU16(std::uint16_t v);
    bool getValueU32(std::uint32_t& out) const;
    bool setValueU32(std::uint32_t v);
    bool getValueFloat(float& out) const;
    bool setValueFloat(float v);
    bool getValueDouble(double& out) const;
    bool setValueDouble(double v);

protected:
    int dataType = 0;
    unsigned char valueBytes[8] = {};
};

// order 1: the rows hold their colour channels in reversed order; 0 the normal order.
class FormatCodecChannelOrderProperty : public FormatCodecPropertyInterface {
public:
    FormatCodecChannelOrderProperty(int firstWord, int order);
    FormatCodecChannelOrderProperty* clone() const override { return new FormatCodecChannelOrderProperty(*this); }

    int getOrder() const { return order; }

protected:
    int firstWord;
    int order;
};

// Strips or tiles; the organisation codes are the codec's. -1 marks an unset size.
class FormatCodecDataOrganization : public FormatCodecPropertyInterface {
public:
    explicit FormatCodecDataOrganization(int organization);
    FormatCodecDataOrganization* clone() const override { return new FormatCodecDataOrganization(*this); }

    virtual int getOrganization() const { return organization; }
    virtual bool setOrganization(int o);
    // The requested size where it is set, else the default; always true.
    virtual bool getTileSize(int& width, int& height) const;
    // Stores both only when both are at least 1.
    virtual bool setTileSize(int width, int height);
    virtual bool getRowsPerStrip(int& out) const;
    // Stores only a value of at least 1.
    virtual bool setRowsPerStrip(int rows);
    void setDefaultTileSize(int width, int height);
    void setDefaultRowsPerStrip(int rows);

protected:
    int requestedTileWidth = -1;
    int defaultTileWidth = -1;
    int requestedTileHeight = -1;
    int defaultTileHeight = -1;
    int requestedRowsPerStrip = -1;
    int defaultRowsPerStrip = -1;
    int defaultOrganization;
    int organization;
};

class FormatCodecAssociation : public FormatCodecPropertyInterface {
public:
    FormatCodecAssociation(int association, int secondWord);
    FormatCodecAssociation* clone() const override { return new FormatCodecAssociation(*this); }

    virtual int getAssociation() const { return association; }
    virtual int setAssociation(int v) { return association = v; }
    virtual int getSecondWord() const { return secondWord; }
    virtual int setSecondWord(int v) { return secondWord = v; }

protected:
    int association;
    int secondWord;
};

// A point whose first successful setter fixes its form (2-D or 3-D, integer or double); later
// setters and getters of another form answer false.
class FormatCodecPointProperty : public FormatCodecPropertyInterface {
public:
    FormatCodecPointProperty(const double& x, const double& y);
    FormatCodecPointProperty* clone() const override { return new FormatCodecPointProperty(*this); }

    virtual bool getInt3d(int& xOut, int& yOut, int& zOut) const;
    virtual bool getInt2d(int& xOut, int& yOut) const;
    virtual bool getDouble3d(double& xOut, double& yOut, double& zOut) const;
    virtual bool getDouble2d(double& xOut, double& yOut) const;
    virtual bool setInt3d(int xIn, int yIn, int zIn);
    virtual bool setInt2d(int xIn, int yIn);
    virtual bool setDouble3d(double xIn, double yIn, double zIn);
    virtual bool setDouble2d(double xIn, double yIn);
    virtual int is3d() const { return threeD; }
    virtual int isIntegerValued() const { return integerValued; }

protected:
    bool store(bool threeDimensional, bool integer, double xIn, double yIn, double zIn);
    bool hasForm(bool threeDimensional, bool integer) const;

    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
    bool isSet = false;
    int threeD = 0;
    int integerValued = 0;
};

// Latitude and longitude, held in arc-seconds. Getters write only when a value was set and
// answer whether one was.
class FormatCodecLatLonProperty : public FormatCodecPropertyInterface {
public:
    FormatCodecLatLonProperty();
    FormatCodecLatLonProperty* clone() const override { return new FormatCodecLatLonProperty(*this); }

    virtual bool getDms(int& latDegrees, int& latMinutes, double& latSeconds, int& lonDegrees, int& lonMinutes,
                        double& lonSeconds) const;
    virtual bool getDegrees(double& lat, double& lon) const;
    virtual bool getArcSeconds(double& lat, double& lon) const;
    // Degrees in -359..359, minutes 0..59, seconds in [0, 60); the sign rides on the degrees.
    virtual bool setFromDms(int latDegrees, unsigned latMinutes, double latSeconds, int lonDegrees, unsigned lonMinutes,
                            double lonSeconds);
    // Both strictly between -360 and 360.
    virtual bool setDegrees(double lat, double lon);
    // Both strictly between -1296000 and 1296000.
    virtual bool setArcSeconds(double lat, double lon);

protected:
    double latitude = 0.0;
    double longitude = 0.0;
    bool isSet = false;
};

} // namespace Ivra
