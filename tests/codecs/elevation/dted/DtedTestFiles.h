#pragma once
// Small DTED cells built field by field, for the header and record cases GDAL does not write.

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace dtedtest {

using Bytes = std::vector<unsigned char>;

inline void put(Bytes& record, std::size_t position, const std::string& text)
{
    std::memcpy(record.data() + position, text.data(), text.size());
}

struct Cell {
    int profiles = 3;
    int points = 4;
    std::string profilesField; // DSI profile count as written (empty: profiles, 4 digits)
    std::string pointsField; // DSI points per profile as written (empty: points)
    std::string series = "DTED1";
    std::string horizontalDatum = "WGS84";
    std::string verticalDatum = "MSL";
    std::string originLatitude = "450000.0N";
    std::string originLongitude = "1230000.0W";
    std::string latInterval = "0300"; // tenths of arc-seconds along a profile
    std::string lonInterval = "0600"; // tenths of arc-seconds between profiles
    std::string relativeVertical = "0015";
    std::vector<std::string> labels; // 80-byte labels before the UHL
    std::string uhlTag = "UHL";
    int storedRecords = -1; // data records written (-1: all)
    // The longitude count of each stored record (empty: its position); when given, it also
    // fixes how many records are stored.
    std::vector<int> longitudes;
    bool badChecksumInSecond = false;
    // Stored sign-magnitude word of profile p, point k.
    std::uint16_t (*word)(int p, int k) = [](int p, int k) { return std::uint16_t(p * 100 + k); };
};

inline std::string digits4(int v)
{
    std::string s = std::to_string(v);
    return std::string(s.size() < 4 ? 4 - s.size() : 0, '0') + s;
}

inline Bytes build(const Cell& c)
{
    Bytes file;
    for (const std::string& l : c.labels) {
        Bytes label(80, ' ');
        put(label, 0, l);
        file.insert(file.end(), label.begin(), label.end());
    }
    Bytes uhl(80, ' ');
    put(uhl, 0, c.uhlTag + "1");
    put(uhl, 4, "1230000W0450000N");
    put(uhl, 20, c.lonInterval + c.latInterval);
    put(uhl, 47, digits4(c.profiles) + digits4(c.points));
    Bytes dsi(648, ' ');
    put(dsi, 0, "DSIU");
    put(dsi, 59, c.series);
    put(dsi, 87, "02A95039604");
    put(dsi, 98, "0000");
    put(dsi, 102, "USNIMA  ");
    put(dsi, 126, "PRF89020B");
    put(dsi, 135, "129911");
    put(dsi, 141, c.verticalDatum);
    put(dsi, 144, c.horizontalDatum);
    put(dsi, 159, "0102");
    put(dsi, 185, c.originLatitude + c.originLongitude);
    put(dsi, 204, "450000N1230000W460000N1230000W460000N1220000W450000N1220000W");
    put(dsi, 264, "0000000.0");
    put(dsi, 273, c.latInterval + c.lonInterval);
    put(dsi, 281, c.pointsField.empty() ? digits4(c.points) : c.pointsField);
    put(dsi, 285, c.profilesField.empty() ? digits4(c.profiles) : c.profilesField);
    put(dsi, 289, "00");
    Bytes acc(2700, ' ');
    put(acc, 0, "ACC002000100030");
    put(acc, 15, c.relativeVertical);
    put(acc, 55, "00");
    for (const Bytes* r : {&uhl, &dsi, &acc})
        file.insert(file.end(), r->begin(), r->end());

    const int records = !c.longitudes.empty() ? int(c.longitudes.size())
                        : c.storedRecords < 0 ? c.profiles
                                              : c.storedRecords;
    for (int p = 0; p < records; ++p) {
        Bytes rec(std::size_t(c.points) * 2 + 12, 0);
        const int longitude = c.longitudes.empty() ? p : c.longitudes[std::size_t(p)];
        rec[0] = 0xAA;
        rec[3] = std::uint8_t(p);
        rec[4] = std::uint8_t(longitude >> 8);
        rec[5] = std::uint8_t(longitude);
        for (int k = 0; k < c.points; ++k) {
            const std::uint16_t w = c.word(p, k);
            rec[8 + 2 * k] = std::uint8_t(w >> 8);
            rec[9 + 2 * k] = std::uint8_t(w);
        }
        std::uint32_t sum = 0;
        for (std::size_t i = 0; i + 4 < rec.size(); ++i)
            sum += rec[i];
        if (c.badChecksumInSecond && p == 1)
            sum += 1;
        for (int b = 0; b < 4; ++b)
            rec[rec.size() - 4 + b] = std::uint8_t(sum >> (24 - 8 * b));
        file.insert(file.end(), rec.begin(), rec.end());
    }
    return file;
}

} // namespace dtedtest
