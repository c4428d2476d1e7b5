#pragma once
// Shared body of the codec load benchmarks: the file through a read descriptor's scaled row
// provider (Mitchell), every row pulled, inside a session over the temporary folder.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <string>

#include "codecs/framework/contracts/ImageFormatCodec.h"
#include "codecs/framework/descriptors/FileReadDescriptor.h"
#include "codecs/framework/session/IVRASession.h"
#include "core/base/DataBuffer.h"
#include "core/rows/RowProviderInterface.h"

inline void runScaledDescriptorLoad(benchmark::State& state, const std::string& path, Ivra::ImageFormatCodec& codec,
                                    double scale)
{
    constexpr std::int32_t kMitchell = 6;
    Ivra::createSession(Ivra::FileSpecifier::fromPath(std::filesystem::temp_directory_path().string()), 0);
    for (auto _ : state) {
        Ivra::FileReadDescriptor descriptor(Ivra::FileSpecifier::fromPath(path), &codec);
        std::unique_ptr<Ivra::RowProviderInterface> rows(descriptor.createScaledRowProvider(scale, kMitchell));
        if (!rows) {
            state.SkipWithError("no row provider");
            break;
        }
        Ivra::DataBuffer row(rows->getRowBytes());
        while (rows->getRowsRemaining() > 0)
            rows->getNextRow(row);
        benchmark::DoNotOptimize(row.data());
    }
    Ivra::destroySession();
}
