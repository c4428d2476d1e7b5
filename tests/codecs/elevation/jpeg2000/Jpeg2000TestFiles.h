#pragma once
// Scratch folders, tool runs and netpbm files shared by the JPEG 2000 tests.

#include <cstdlib>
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

} // namespace j2ktest
