#pragma once
// One codec's fuzz entry: its corpus folder (fuzz/corpus/<name>/), how to run one input and the
// options of the run. Each fuzz/fuzz_<name>.cpp holds one IVRA_FUZZ_TARGET line and includes only
// its own codec. Built as the fuzz target, the line is the libFuzzer entry point; built with
// IVRA_FUZZ_REPLAY (the replay test compiles every fuzz_*.cpp that way), it registers the entry,
// so that fuzzTargets() lists every codec without a shared table.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "fuzz/FuzzBody.h"

namespace ivrafuzz {

using RunInput = std::int64_t (*)(const std::uint8_t*, std::size_t, const FuzzOptions&);

// Runs one input through a default-constructed codec.
template <class Codec> std::int64_t runCodec(const std::uint8_t* data, std::size_t size, const FuzzOptions& options)
{
    Codec codec;
    return fuzzCodec(codec, data, size, options);
}

// Runs one archive of a multi-file product (fuzzArchive) through a default-constructed codec.
template <class Codec>
std::int64_t runCodecArchive(const std::uint8_t* data, std::size_t size, const FuzzOptions& options)
{
    Codec codec;
    return fuzzArchive(codec, data, size, options);
}

struct FuzzTarget {
    std::string_view corpus; // folder below fuzz/corpus/
    RunInput run;
    FuzzOptions options;
};

// The entries registered so far, in the order the executable's objects initialised.
inline std::vector<FuzzTarget>& registeredTargets()
{
    static std::vector<FuzzTarget> targets;
    return targets;
}

inline bool registerTarget(const FuzzTarget& target)
{
    registeredTargets().push_back(target);
    return true;
}

// Every registered entry, by corpus name; call it once registration is over (from a test body
// or a test generator, not from another static initialiser).
inline std::vector<FuzzTarget> fuzzTargets()
{
    std::vector<FuzzTarget> targets = registeredTargets();
    std::sort(targets.begin(), targets.end(),
              [](const FuzzTarget& a, const FuzzTarget& b) { return a.corpus < b.corpus; });
    return targets;
}

// Runs one input through the named entry; 0 rows for a name not registered in this executable.
inline std::int64_t fuzzTarget(std::string_view corpus, const std::uint8_t* data, std::size_t size)
{
    for (const FuzzTarget& t : registeredTargets())
        if (t.corpus == corpus)
            return t.run(data, size, t.options);
    return 0;
}

} // namespace ivrafuzz

// IVRA_FUZZ_TARGET(name, run, options...): name is the corpus folder, run a RunInput
// (ivrafuzz::runCodec<Codec> or the file's own), options designated initializers of FuzzOptions.
#ifdef IVRA_FUZZ_REPLAY
#define IVRA_FUZZ_TARGET(name, run, ...)                                                                               \
    namespace {                                                                                                        \
    [[maybe_unused]] const bool ivraFuzzRegistered_##name =                                                            \
        ::ivrafuzz::registerTarget({#name, run, ::ivrafuzz::FuzzOptions{__VA_ARGS__}});                                \
    }
#else
#define IVRA_FUZZ_TARGET(name, run, ...)                                                                               \
    extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)                                  \
    {                                                                                                                  \
        static const ::ivrafuzz::FuzzOptions options{__VA_ARGS__};                                                     \
        run(data, size, options);                                                                                      \
        return 0;                                                                                                      \
    }
#endif
