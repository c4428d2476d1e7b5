#pragma once
// The NITF test files (made once per test run by data/make_nitf.py, GDAL and the script's own
// builder) and what GDAL reads from them.

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "codecs/framework/contracts/ReadImageFileInterface.h"
#include "codecs/geoimagery/nitf/NITFFormatCodec.h"
#include "core/contracts/FileSpecifier.h"
#include "core/contracts/ReadImageFileFrameInterface.h"
#include "core/contracts/RowIteratorInterface.h"
#include "tests/codecs/support/CodecFiles.h"
#include "tests/codecs/support/GdalOracle.h"
#include "tests/support/VectorRows.h"

namespace nitftest {

namespace fs = std::filesystem;

// The folder of the files a generator script in data/ makes. Test processes share it: the first
// one to need it writes the files into a folder of its own and renames that into place; the name
// carries the generator's size and time, so a changed generator makes new files.
inline fs::path generatedFolder(const std::string& scriptName)
{
    const std::string script = std::string(IVRA_SOURCE_DIR) + "/tests/codecs/geoimagery/nitf/data/" + scriptName;
    std::error_code ec;
    const auto stamp = fs::last_write_time(script, ec).time_since_epoch().count();
    const std::string stem = fs::path(scriptName).stem().string();
    const fs::path d = fs::path(::testing::TempDir()) /
                       ("ivra-" + stem + "-" + std::to_string(fs::file_size(script, ec)) + "-" + std::to_string(stamp));
    if (fs::exists(d / "done"))
        return d;
    const fs::path mine = d.string() + "." + std::to_string(::getpid());
    fs::create_directories(mine);
    codectest::commandOutput("/usr/bin/python3 '" + script + "' '" + mine.string() + "' 2>&1");
    std::ofstream(mine / "done") << "1";
    fs::rename(mine, d, ec);
    if (ec)
        fs::remove_all(mine, ec); // another process was first
    return d;
}

// The files of make_nitf.py.
inline const fs::path& folder()
{
    static const fs::path dir = generatedFolder("make_nitf.py");
    return dir;
}

inline std::string path(const std::string& name) { return (folder() / name).string(); }

inline Ivra::FileSpecifier spec(const std::string& name) { return Ivra::FileSpecifier::fromPath(path(name)); }

// GDAL's metadata of a domain ("" the default) of the file or of one of its images.
inline std::map<std::string, std::string> gdalMetadata(const std::string& file, const std::string& domain = "")
{
    const std::string py = "import sys\nfrom osgeo import gdal\ngdal.UseExceptions()\nd = gdal.Open(sys.argv[1])\n"
                           "for k, v in (d.GetMetadata(sys.argv[2]) or {}).items():\n"
                           "    sys.stdout.write(k + '\\x01' + v.replace('\\n', '\\x02') + '\\n')\n";
    const fs::path script = fs::path(::testing::TempDir()) / ("nitf-md-" + std::to_string(::getpid()) + ".py");
    {
        std::ofstream out(script, std::ios::trunc);
        out << py;
    }
    const std::vector<unsigned char> raw = codectest::commandOutput("/usr/bin/python3 '" + script.string() + "' '" +
                                                                    file + "' '" + domain + "' 2>/dev/null");
    fs::remove(script);
    std::map<std::string, std::string> md;
    std::istringstream in(std::string(raw.begin(), raw.end()));
    std::string line;
    while (std::getline(in, line)) {
        const auto sep = line.find('\x01');
        if (sep == std::string::npos)
            continue;
        std::string value = line.substr(sep + 1);
        for (char& c : value)
            if (c == '\x02')
                c = '\n';
        md[line.substr(0, sep)] = value;
    }
    return md;
}

// The file opened by the codec.
struct Opened {
    NITFFormatCodec codec;
    std::unique_ptr<Ivra::ReadImageFileInterface> file;

    explicit Opened(const std::string& name) : file(codec.openRead(spec(name))) {}
    std::unique_ptr<Ivra::ReadImageFileFrameInterface> frame(int i) const
    {
        return std::unique_ptr<Ivra::ReadImageFileFrameInterface>(file ? file->openFrame(i) : nullptr);
    }
};

inline std::vector<unsigned char> frameRows(Ivra::ReadImageFileFrameInterface& frame)
{
    std::unique_ptr<Ivra::RowIteratorInterface> it(frame.createRowIterator());
    if (!it)
        return {};
    return codectest::readAllRows(*it);
}

} // namespace nitftest
