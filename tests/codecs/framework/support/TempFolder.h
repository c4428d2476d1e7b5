/*
 * Gives a test its own directory under the system's temporary folder and deletes it with the
 * object. Names passed to the methods are relative to that directory; file joins them to full
 * paths, and spec wraps such a path for the code under test. Contents go through binary streams,
 * so bytes arrive unchanged.
 */
#pragma once
// A private folder for one test's files, removed with everything in it.

#include "core/contracts/FileSpecifier.h"

#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>

namespace IvraTest {

class TempFolder {
public:
    // create_directory answers false when the directory already exists, so a taken name leads to
    // another try, up to 100.
    TempFolder()
    {
        std::random_device rd;
        const auto base = std::filesystem::temp_directory_path();
        for (int i = 0; i < 100; ++i) {
            auto candidate = base / ("ivra-fw1-" + std::to_string(rd()) + "-" + std::to_string(i));
            if (std::filesystem::create_directory(candidate)) {
                mPath = candidate;
                return;
            }
        }
        throw std::runtime_error("no temporary folder");
    }
    // A second owner would delete the directory while the first still uses it.
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    ~TempFolder()
    {
        // The error_code overload reports failure without throwing, as a destructor must not
        // throw.
        std::error_code ec;
        std::filesystem::remove_all(mPath, ec);
    }

    const std::filesystem::path& path() const { return mPath; }
    std::string file(const std::string& name) const { return (mPath / name).string(); }
    Ivra::FileSpecifier spec(const std::string& name) const { return Ivra::FileSpecifier::fromPath(file(name)); }

    void write(const std::string& name, const std::string& bytes) const
    {
        std::ofstream out(file(name), std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), std::streamsize(bytes.size()));
    }
    std::string read(const std::string& name) const
    {
        // A file that cannot be opened reads as an empty string.
        std::ifstream in(file(name), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    bool exists(const std::string& name) const { return std::filesystem::exists(mPath / name); }
    // Names of everything in the folder, for checks that nothing was left behind.
    std::size_t entryCount() const
    {
        // Counts direct entries, a subfolder as one.
        std::size_t n = 0;
        for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(mPath))
            ++n;
        return n;
    }

private:
    std::filesystem::path mPath;
};

} // namespace IvraTest
