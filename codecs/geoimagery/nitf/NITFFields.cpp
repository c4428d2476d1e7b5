/*
 * Parses fixed-width text fields into numbers and keeps ordered name=value lists. The number
 * parsers share numberText and std::from_chars and differ in what they accept after the number.
 * addFieldToList cuts a field out of a raw buffer, trims it and stores it through setNameValue, so
 * a repeated name replaces its entry instead of adding a second one.
 */
#include "codecs/geoimagery/nitf/NITFFields.h"

#include <charconv>

namespace nitf {

namespace {

// std::from_chars accepts neither leading blanks nor a '+', so both are removed beforehand.
std::string_view numberText(std::string_view text) noexcept
{
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
        ++i;
    text.remove_prefix(i);
    if (!text.empty() && text[0] == '+')
        text.remove_prefix(1);
    return text;
}

bool blankFrom(std::string_view text, std::size_t at) noexcept
{
    for (; at < text.size(); ++at)
        if (text[at] != ' ' && text[at] != '\0')
            return false;
    return true;
}

} // namespace

std::int64_t parseInteger(std::string_view text) noexcept
{
    const std::string_view t = numberText(text);
    std::int64_t v = 0;
    // "12AB" gives 12; a number too large for 64 bits gives 0, like a field without digits.
    const auto r = std::from_chars(t.data(), t.data() + t.size(), v);
    return r.ec == std::errc() ? v : 0;
}

bool parseIntegerStrict(std::string_view text, std::int64_t& value) noexcept
{
    const std::string_view t = numberText(text);
    std::int64_t v = 0;
    const auto r = std::from_chars(t.data(), t.data() + t.size(), v);
    // "12  " passes, "12AB" fails on its tail and a blank field fails for lack of digits. Negative
    // numbers pass, so callers test the sign themselves. On failure value keeps its old content.
    if (r.ec != std::errc() || !blankFrom(t, std::size_t(r.ptr - t.data())))
        return false;
    value = v;
    return true;
}

double parseReal(std::string_view text) noexcept
{
    const std::string_view t = numberText(text);
    double v = 0;
    const auto r = std::from_chars(t.data(), t.data() + t.size(), v);
    return r.ec == std::errc() ? v : 0.0;
}

std::string trimTrailingBlanks(std::string text)
{
    while (!text.empty() && (text.back() == ' ' || text.back() == '\0'))
        text.pop_back();
    return text;
}

void addString(NITFMetadataList& list, std::string text) { list.push_back(std::move(text)); }

void addNameValue(NITFMetadataList& list, std::string_view name, std::string_view value)
{
    std::string entry(name);
    entry += '=';
    entry += value;
    list.push_back(std::move(entry));
}

void setNameValue(NITFMetadataList& list, std::string_view name, const std::string* value)
{
    if (name.empty())
        return;
    for (auto it = list.begin(); it != list.end(); ++it) {
        if (it->size() <= name.size() ||
            !Ivra::equalIgnoringAsciiCase(std::string_view(*it).substr(0, name.size()), name))
            continue;
        // Without this test, setting NITF_FSDG could overwrite an entry for NITF_FSDGDT.
        const char separator = (*it)[name.size()];
        if (separator != '=' && separator != ':')
            continue;
        if (!value) {
            // erase invalidates the iterator, so the loop must end here.
            list.erase(it);
            return;
        }
        std::string entry(name);
        entry += separator;
        entry += *value;
        *it = std::move(entry);
        return;
    }
    if (value)
        addNameValue(list, name, *value);
}

std::string fetchNameValue(const NITFMetadataList& list, std::string_view name)
{
    if (name.empty())
        return {};
    for (const std::string& entry : list)
        if (entry.size() > name.size() &&
            Ivra::equalIgnoringAsciiCase(std::string_view(entry).substr(0, name.size()), name))
            return entry.substr(name.size() + 1);
    return {};
}

void addFieldToList(NITFMetadataList& list, const unsigned char* src, std::size_t size, std::size_t start,
                    std::size_t n, std::string_view name)
{
    // start is compared first so that size - start cannot wrap.
    if (!src || start > size || n > size - start)
        return;
    // A field of blanks still makes an entry, with nothing after the separator.
    const std::string value = trimTrailingBlanks(std::string(reinterpret_cast<const char*>(src + start), n));
    setNameValue(list, name, &value);
}

} // namespace nitf
