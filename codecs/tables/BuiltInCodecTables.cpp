/*
 * Builds two process-wide codec tables from generated macro lists and puts a static interface over
 * each. The maker list is expanded first, into one constant per codec; the lookup-order list is
 * then expanded once per table, and its rows refer to those constants by name. Calls on either
 * interface go to that table's CodecTable, except the string provider, which goes to a separate
 * function and needs no built table.
 */
#include "codecs/tables/BuiltInCodecTables.h"

#include <array>
#include <string_view>

#include "codecs/framework/resources/CodecResourceStrings.h"
#include "codecs/tables/CodecTable.h"
#include "ivra_generated/CodecHeaders.inc"

using Ivra::CodecTable;

namespace {

// How each declared codec is made, by its name: one maker a codec.
struct CodecMaker {
    Ivra::ImageFormatCodec* (*make)();
    void (*beforeRelease)(Ivra::ImageFormatCodec*);
};

// A codec declared this way gets the ordinary allocating factory and no step before its deletion.
#define IVRA_CODEC(name, Class) constexpr CodecMaker kMake_##name{&CodecTable::make<Class>, nullptr};
#define IVRA_CODEC_MADE_BY(name, make, release) constexpr CodecMaker kMake_##name{&make, &release};
#include "ivra_generated/CodecMakers.inc"
#undef IVRA_CODEC
#undef IVRA_CODEC_MADE_BY

// A name in the lookup order without a declared maker stops the build here, because its kMake_
// constant does not exist.
#define IVRA_TABLE1(id, name) {id, kMake_##name.make, kMake_##name.beforeRelease},
// Expands to nothing, so rows for the other table drop out while the rest keep their order.
#define IVRA_TABLE2(id, name)
const CodecTable::Definition kTable1[] = {
#include "codecs/tables/LookupOrder.inc"
};
#undef IVRA_TABLE1
#undef IVRA_TABLE2

#define IVRA_TABLE1(id, name)
#define IVRA_TABLE2(id, name) {id, kMake_##name.make, kMake_##name.beforeRelease},
const CodecTable::Definition kTable2[] = {
#include "codecs/tables/LookupOrder.inc"
};
#undef IVRA_TABLE1
#undef IVRA_TABLE2

CodecTable& table1()
{
    // Constructed on the first call, which the language makes thread-safe; the codecs themselves
    // are made later, by count().
    static CodecTable table{kTable1};
    return table;
}

CodecTable& table2()
{
    static CodecTable table{kTable2};
    return table;
}

} // namespace

std::int32_t FormatCodecTable::count() { return table1().count(); }
Ivra::ImageFormatCodec* FormatCodecTable::codecAt(std::int32_t index) { return table1().codecAt(index); }
void FormatCodecTable::release(std::int32_t index) { table1().release(index); }
void FormatCodecTable::setStringProvider(Ivra::PropertyStringProviderInterface* provider)
{
    Ivra::setCodecStringProvider(provider);
}

std::int32_t InternalFormatCodecTable::count() { return table2().count(); }
Ivra::ImageFormatCodec* InternalFormatCodecTable::get(std::int32_t index) { return table2().codecAt(index); }
void InternalFormatCodecTable::release(std::int32_t index) { table2().release(index); }
void InternalFormatCodecTable::setStringProvider(Ivra::PropertyStringProviderInterface* provider)
{
    Ivra::setInternalCodecStringProvider(provider);
}

std::span<const std::string_view> declaredCodecNames()
{
#define IVRA_CODEC(name, Class) #name,
#define IVRA_CODEC_MADE_BY(name, make, release) #name,
    // Static storage keeps the returned span valid after the call.
    static constexpr std::string_view names[] = {
#include "ivra_generated/CodecMakers.inc"
    };
#undef IVRA_CODEC
#undef IVRA_CODEC_MADE_BY
    return names;
}

std::span<const std::string_view> lookupOrderCodecNames()
{
#define IVRA_TABLE1(id, name) #name,
#define IVRA_TABLE2(id, name) #name,
    static constexpr std::string_view names[] = {
#include "codecs/tables/LookupOrder.inc"
    };
#undef IVRA_TABLE1
#undef IVRA_TABLE2
    return names;
}
