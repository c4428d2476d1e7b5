#pragma once

#include <cstddef>

namespace Ivra::PackBits {

// What a flag byte of 0x80 means: Apple's PackBits passes it (PSD channels); QuickDraw pictures
// treat it as any other repeat flag (257 - 0x80 = 129 copies of the next unit).
enum class Flag80 { kNoOp, kRepeat };

struct Result {
    std::size_t consumed = 0; // input bytes used
    std::size_t produced = 0; // output bytes written
    bool truncated = false; // the input ended inside a run
};

// Decodes PackBits data: a flag byte f below 0x80 copies the next f + 1 units, one of 0x80 or
// more repeats the next unit 257 - f times. A unit is unitBytes bytes (1, or 2 for 16-bit
// pixel maps). Never reads past inputSize nor writes past outputSize: units beyond the output
// are dropped. With stopWhenFull the decoding ends as soon as the output is full (a continuous
// stream split into planes); otherwise it goes on until the input is used up (a row with a
// byte count), dropping what does not fit.
Result decode(const unsigned char* input, std::size_t inputSize, unsigned char* output, std::size_t outputSize,
              int unitBytes, Flag80 flag80, bool stopWhenFull);

} // namespace Ivra::PackBits
