#pragma once
// Fixture files as bytes, for the format-level decoders that read from a byte source.

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace bytefixtures {

inline std::string dataPath(const std::string& codec, const std::string& name)
{
    return std::string(IVRA_SOURCE_DIR) + "/tests/codecs/common/" + codec + "/data/" + name;
}

inline std::vector<unsigned char> readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

inline void writeFile(const std::string& path, const std::vector<unsigned char>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

} // namespace bytefixtures
