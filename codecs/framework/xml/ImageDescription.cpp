#include "codecs/framework/xml/ImageDescription.h"

#include "core/platform/FileSystem.h"
#include "core/base/TextConversion.h"
#include "core/base/StringBuffer.h"

#include <pugixml.hpp>

#include <climits>
#include <string>
#include <string_view>

namespace Ivra {

namespace {

constexpr int kDescriptionKind = 2;

// Parses the description's text as UTF-8. The document owns no copy: text must outlive it.
// A document type with an internal subset is refused: its entity and default-attribute
// declarations cannot be applied, and resolving without them would give a wrong path.
bool parse(const FileSpecifier& description, std::string& text, pugi::xml_document& document, std::size_t& errorOffset)
{
    if (description.kind() != kDescriptionKind)
        return false;
    text = description.path().toUtf8();
    if (text.empty())
        return false;
    // Malformed text still leaves the elements read before the error in the tree.
    const pugi::xml_parse_result result = document.load_buffer_inplace(
        text.data(), text.size(), pugi::parse_default | pugi::parse_doctype, pugi::encoding_utf8);
    errorOffset = result ? text.size() : std::size_t(result.offset);
    for (pugi::xml_node n = document.first_child(); n; n = n.next_sibling()) {
        if (n.type() == pugi::node_doctype && std::string_view(n.value()).find('[') != std::string_view::npos)
            return false;
    }
    return true;
}

// An attribute cut off by a parse error (its value runs into the error) counts as missing.
pugi::xml_attribute complete(pugi::xml_attribute a, const std::string& text, std::size_t errorOffset)
{
    if (!a || errorOffset >= text.size())
        return a;
    const char* value = a.value();
    if (value < text.data() || value > text.data() + text.size())
        return a;
    const std::size_t end = std::size_t(value - text.data()) + std::char_traits<char>::length(value);
    return end >= errorOffset ? pugi::xml_attribute() : a;
}

pugi::xml_node firstImage(const pugi::xml_document& document) { return document.document_element().child("image"); }

// Decimal integer as the C library's atoi reads it: leading blanks, an optional sign, digits up
// to the first other character. Values beyond int answer 0.
int frameNumber(const char* text)
{
    if (!text)
        return 0;
    const char* p = text;
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\f' || *p == '\v')
        ++p;
    bool negative = false;
    if (*p == '+' || *p == '-')
        negative = *p++ == '-';
    long long value = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        value = value * 10 + (*p - '0');
        if (value > static_cast<long long>(INT_MAX) + 1)
            return 0;
    }
    if (negative)
        value = -value;
    if (value > INT_MAX || value < INT_MIN)
        return 0;
    return static_cast<int>(value);
}

} // namespace

int countImageComponents(const FileSpecifier& description)
{
    std::string text;
    pugi::xml_document document;
    std::size_t errorOffset = 0;
    if (!parse(description, text, document, errorOffset))
        return 0;
    int count = 0;
    for (pugi::xml_node c = firstImage(document).child("component"); c; c = c.next_sibling("component")) {
        if (count == INT_MAX)
            break;
        ++count;
    }
    return count;
}

bool resolveImageComponent(const FileSpecifier& description, int index, FileSpecifier& out, int& frame)
{
    if (index < 0)
        return false;
    std::string text;
    pugi::xml_document document;
    std::size_t errorOffset = 0;
    if (!parse(description, text, document, errorOffset))
        return false;
    pugi::xml_node component = firstImage(document).child("component");
    for (int i = 0; component && i < index; ++i)
        component = component.next_sibling("component");
    if (!component)
        return false;
    const pugi::xml_node file = component.child("data").child("file");
    if (!file)
        return false;
    const pugi::xml_attribute path = complete(file.attribute("path"), text, errorOffset);
    if (!path) {
        frame = 0;
        return false;
    }
    out.set(StringBuffer::fromUtf16(utf8ToUtf16(path.value())), 0);
    frame = frameNumber(complete(file.attribute("frame"), text, errorOffset).value());
    return true;
}

} // namespace Ivra
