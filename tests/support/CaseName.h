#pragma once

#include <cctype>
#include <string>

namespace codectest {

// A test name from a case's description: letters and digits kept, everything else '_'.
inline std::string caseName(std::string text)
{
    for (char& ch : text)
        if (!std::isalnum(static_cast<unsigned char>(ch)))
            ch = '_';
    return text;
}

} // namespace codectest
