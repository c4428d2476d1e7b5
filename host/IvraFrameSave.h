#pragma once

#include <string>
#include <vector>

#include "host/HostExport.h"

namespace Pelk::Devices {

class IvraImageHandler;

// Saves a frame of a file as the file holds it: the frame's own data model (samples of 8, 16 or
// 32 bits, signed or float where they are, palettes, bitonal rows) goes to the writer of the
// output's extension through the library's write descriptor, with the frame's georeference,
// no-data value, resolution and other properties where the writer takes them; notKept names
// the georeference and no-data value when it does not ("georeference", "coordinate system
// (...)", "no-data value"). Answers kFrameSaved;
// kFrameModelNotWritten when no codec writes that model to the extension (nothing was written,
// a texture save may still reach it; error holds the frame's model as modelText names it, and
// notKept what the frame carries that a texture save drops); kFrameInputFailed when the input or its frame cannot be
// read (error says why); kFrameSaveFailed when the output was not written (error set, or the host's reports and
// lastSaveError).
enum : int { kFrameSaved = 0, kFrameModelNotWritten = 1, kFrameSaveFailed = 2, kFrameInputFailed = 3 };
IVRA_HOST_API int saveFileFrame(const IvraImageHandler& handler, const std::string& utf8In, int frame,
                                const std::string& utf8Out, std::vector<std::string>& notKept, std::string& error);

// Why the last failed SaveTexture of this thread wrote nothing, as an errno value; 0 when it did
// not fail on a system call (or no save failed).
IVRA_HOST_API int lastSaveError();

} // namespace Pelk::Devices
