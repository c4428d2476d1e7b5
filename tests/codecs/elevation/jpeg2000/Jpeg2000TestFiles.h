#pragma once
// Scratch folders, tool runs and netpbm files shared by the JPEG 2000 tests.

#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <stdlib.h>

namespace j2ktest {

namespace fs = std::filesystem;

struct Scratch {
    fs::path dir;
    Scratch()
    {
        char t[] = "/tmp/j2k-test-XXXXXX";
        dir = ::mkdtemp(t);
    }
    ~Scratch() { fs::remove_all(dir); }
    std::string operator/(const std::string& name) const { return (dir / name).string(); }
};

inline bool run(const std::string& line) { return std::system((line + " >/dev/null 2>&1").c_str()) == 0; }

// A netpbm image of the given samples (bits > 8: two bytes a sample, big-endian).
inline void writePnm(const std::string& path, int w, int h, int c, int bits, const std::vector<int>& v)
{
    std::ofstream o(path, std::ios::binary);
    o << (c == 1 ? "P5" : "P6") << "\n" << w << " " << h << "\n" << ((1 << bits) - 1) << "\n";
    for (int s : v) {
        if (bits > 8)
            o.put(char(s >> 8));
        o.put(char(s & 0xFF));
    }
}

struct Pnm {
    int w = 0, h = 0, c = 0, max = 0;
    std::vector<int> v;
};

inline Pnm readPnm(const std::string& path)
{
    Pnm p;
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    in >> magic;
    if (magic == "P7") { // a PAM header: WIDTH, HEIGHT, DEPTH, MAXVAL, TUPLTYPE, ENDHDR lines
        std::string key;
        while (in >> key && key != "ENDHDR") {
            if (key == "WIDTH")
                in >> p.w;
            else if (key == "HEIGHT")
                in >> p.h;
            else if (key == "DEPTH")
                in >> p.c;
            else if (key == "MAXVAL")
                in >> p.max;
            else
                std::getline(in, key);
        }
        in.get();
        p.v.resize(std::size_t(p.w) * p.h * p.c);
        for (int& s : p.v) {
            s = in.get();
            if (p.max > 255)
                s = s << 8 | in.get();
        }
        return p;
    }
    int* fields[3] = {&p.w, &p.h, &p.max};
    for (int* f : fields) {
        in >> std::ws;
        while (in.peek() == '#') {
            std::string comment;
            std::getline(in, comment);
            in >> std::ws;
        }
        in >> *f;
    }
    in.get();
    p.c = magic == "P6" ? 3 : 1;
    p.v.resize(std::size_t(p.w) * p.h * p.c);
    for (int& s : p.v) {
        s = in.get();
        if (p.max > 255)
            s = s << 8 | in.get();
    }
    return p;
}

// JP2 boxes written byte by byte, to wrap a code stream that opj_compress wrote in the colour,
// palette and channel-definition boxes no tool writes.
using Bytes = std::vector<unsigned char>;

inline void put16(Bytes& b, std::uint32_t v)
{
    b.push_back(std::uint8_t(v >> 8));
    b.push_back(std::uint8_t(v));
}
inline void put32(Bytes& b, std::uint32_t v)
{
    put16(b, v >> 16);
    put16(b, v & 0xFFFF);
}

inline Bytes box(const char (&type)[5], const Bytes& payload)
{
    Bytes b;
    put32(b, std::uint32_t(8 + payload.size()));
    b.insert(b.end(), type, type + 4);
    b.insert(b.end(), payload.begin(), payload.end());
    return b;
}

// Signature, file type, header (image header box, then the boxes given), code stream.
inline Bytes jp2Around(const Bytes& codeStream, std::uint32_t w, std::uint32_t h, std::uint32_t components,
                       const std::vector<Bytes>& boxes)
{
    Bytes out = {0, 0, 0, 0x0C, 'j', 'P', ' ', ' ', 0x0D, 0x0A, 0x87, 0x0A};
    const Bytes ftyp = box("ftyp", {'j', 'p', '2', ' ', 0, 0, 0, 0, 'j', 'p', '2', ' '});
    out.insert(out.end(), ftyp.begin(), ftyp.end());
    Bytes ihdr;
    put32(ihdr, h);
    put32(ihdr, w);
    put16(ihdr, components);
    ihdr.insert(ihdr.end(), {7, 7, 0, 0}); // 8 bits (7 + 1), wavelet, known colour space, no IPR
    Bytes header = box("ihdr", ihdr);
    for (const Bytes& b : boxes)
        header.insert(header.end(), b.begin(), b.end());
    const Bytes jp2h = box("jp2h", header), jp2c = box("jp2c", codeStream);
    out.insert(out.end(), jp2h.begin(), jp2h.end());
    out.insert(out.end(), jp2c.begin(), jp2c.end());
    return out;
}

// An enumerated colour box; extra words follow the space (the CIELab parameters).
inline Bytes colr(std::uint32_t space, const std::vector<std::uint32_t>& extra = {})
{
    Bytes p = {1, 0, 0};
    put32(p, space);
    for (std::uint32_t v : extra)
        put32(p, v);
    return box("colr", p);
}

struct Definition {
    std::uint32_t channel, type, association;
};
inline Bytes cdef(const std::vector<Definition>& d)
{
    Bytes p;
    put16(p, std::uint32_t(d.size()));
    for (const Definition& e : d) {
        put16(p, e.channel);
        put16(p, e.type);
        put16(p, e.association);
    }
    return box("cdef", p);
}

// 8-bit palette columns, entry by entry; the mapping takes column k of component 0 for channel k.
inline Bytes pclrAndCmap(const std::vector<std::vector<int>>& entries)
{
    const std::size_t columns = entries.front().size();
    Bytes p;
    put16(p, std::uint32_t(entries.size()));
    p.push_back(std::uint8_t(columns));
    for (std::size_t c = 0; c < columns; ++c)
        p.push_back(7);
    for (const auto& e : entries)
        for (int v : e)
            p.push_back(std::uint8_t(v));
    Bytes m;
    for (std::size_t c = 0; c < columns; ++c) {
        put16(m, 0);
        m.push_back(1);
        m.push_back(std::uint8_t(c));
    }
    Bytes out = box("pclr", p);
    const Bytes cmap = box("cmap", m);
    out.insert(out.end(), cmap.begin(), cmap.end());
    return out;
}

inline Bytes readBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void writeBytes(const std::string& path, const Bytes& b)
{
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

} // namespace j2ktest
