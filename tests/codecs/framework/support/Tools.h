#pragma once
// Running independent command-line tools (GDAL) from tests.

#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace IvraTest {

inline bool toolAvailable(const std::string& name)
{
    return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}

// Runs a shell command and answers its standard output; ok is false when it failed.
inline std::string runTool(const std::string& command, bool& ok)
{
    std::string out;
    FILE* pipe = ::popen((command + " 2>/dev/null").c_str(), "r");
    if (!pipe) {
        ok = false;
        return out;
    }
    std::array<char, 4096> buffer;
    std::size_t n;
    while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
        out.append(buffer.data(), n);
    ok = ::pclose(pipe) == 0;
    return out;
}

inline std::string quoted(const std::string& s)
{
    std::string q = "'";
    for (char c : s)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// The numbers of the JSON array that follows "key": in text (enough for gdalinfo -json).
inline std::vector<double> jsonNumbers(const std::string& json, const std::string& key)
{
    std::vector<double> values;
    const std::size_t at = json.find("\"" + key + "\"");
    if (at == std::string::npos)
        return values;
    const std::size_t open = json.find('[', at), close = json.find(']', at);
    if (open == std::string::npos || close == std::string::npos || close < open)
        return values;
    const std::string body = json.substr(open + 1, close - open - 1);
    std::size_t pos = 0;
    while (pos < body.size()) {
        char* end = nullptr;
        const double v = std::strtod(body.c_str() + pos, &end);
        const std::size_t used = std::size_t(end - (body.c_str() + pos));
        if (used == 0) {
            ++pos;
            continue;
        }
        values.push_back(v);
        pos += used;
    }
    return values;
}

} // namespace IvraTest
