#pragma once

#include <cstdint>

#include "core/rows/ImageFilter.h"
#include "platform/pelk/devices/PelkDevices.h"

namespace Pelk::Devices {

// Last filter of a texture load: delivers the chain's rows into host memory, exchanging red and
// blue of 8-bit, 16-bit and float RGB where the chain's channel order differs from the requested
// format's, and
// records whether any pixel was fully or partly transparent. Palette rows become 8-bit RGBA.
class DisplayPipe final : public Ivra::ImageFilter {
public:
    // Takes the input over on every path.
    DisplayPipe(Ivra::RowProviderInterface* input, _EFormat format);

    void getNextRow(Ivra::DataBuffer& row) override;
    std::int32_t getRowsRemaining() override { return mRowsLeft; }

    bool connected() const { return mConnected; }
    bool swapsRedBlue() const { return mSwapRedBlue; }
    bool fullyTransparent() const { return mFullyTransparent; }
    bool partlyTransparent() const { return mPartlyTransparent; }

private:
    void scan(unsigned char* row);

    bool mConnected = false;
    bool mSwapRedBlue = false;
    bool mSwapFiveBit = false; // 5-bit rows whose red and blue fields change places
    Ivra::RowProviderInterface* mInput = nullptr; // owned through the base
    std::int32_t mRowsLeft = 0;
    std::int32_t mWidth = 0;
    bool mFullyTransparent = false;
    bool mPartlyTransparent = false;
    bool mScanAlpha = false;
    bool mAlphaByte = false;
    std::uint32_t mKind = 0;
    std::uint32_t mLayout = 0;
};

} // namespace Pelk::Devices
