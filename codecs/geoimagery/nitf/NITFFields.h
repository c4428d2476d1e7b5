#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "codecs/framework/kit/ByteReader.h"
#include "codecs/framework/text/CodecText.h"

// Name=value texts ("NITF_FHDR=NITF02.10"), in the order they were added. A replaced entry
// keeps its own separator ("=" or ":").
using NITFMetadataList = std::vector<std::string>;

namespace nitf {

// Decimal text fields, parsed whatever locale the host set: leading blanks and one '+' are
// passed over; a field that holds no number gives 0; digits after a number are ignored.
std::int64_t parseInteger(std::string_view text) noexcept;
double parseReal(std::string_view text) noexcept;
// True when the whole field (blanks aside) is a number; value receives it.
bool parseIntegerStrict(std::string_view text, std::int64_t& value) noexcept;

std::string trimTrailingBlanks(std::string text);

void addString(NITFMetadataList& list, std::string text);
void addNameValue(NITFMetadataList& list, std::string_view name, std::string_view value);
// Replaces the first entry named name (case ignored, followed by '=' or ':'), keeping its
// separator; removes it when value is null; appends name=value when absent.
void setNameValue(NITFMetadataList& list, std::string_view name, const std::string* value);
// The text one character after the first entry that begins with name (case ignored); empty
// when none does.
std::string fetchNameValue(const NITFMetadataList& list, std::string_view name);
// The n bytes at start of src without trailing blanks, set as name's value. A field that does
// not lie inside src adds nothing.
void addFieldToList(NITFMetadataList& list, const unsigned char* src, std::size_t size, std::size_t start,
                    std::size_t n, std::string_view name);

// Fixed-width fields of a header held in memory, read in order through the checked reader: a
// field that runs past the header throws the corrupt-file error, never reads beyond it.
class FieldReader {
public:
    FieldReader(const unsigned char* data, std::size_t size) : mReader(data, size, Ivra::ByteReader::kBigEndian) {}

    std::string text(std::size_t n)
    {
        const unsigned char* p = mReader.bytes(n);
        return std::string(reinterpret_cast<const char*>(p), n);
    }
    std::string trimmed(std::size_t n) { return trimTrailingBlanks(text(n)); }
    std::int64_t integer(std::size_t n) { return parseInteger(text(n)); }
    double real(std::size_t n) { return parseReal(text(n)); }
    void skip(std::size_t n) { mReader.skip(n); }
    void seek(std::size_t position) { mReader.seek(position); }
    std::size_t position() const { return mReader.position(); }
    std::size_t remaining() const { return mReader.remaining(); }
    Ivra::ByteReader& bytes() { return mReader; }

private:
    Ivra::ByteReader mReader;
};

} // namespace nitf
