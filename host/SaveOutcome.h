#pragma once

namespace Ivra {
class FileSpecifier;
class FileWriteDescriptor;
class RowProviderInterface;
} // namespace Ivra

namespace Pelk::Devices {

// A save through a write descriptor, judged by what its output files came to: the writers'
// own answers differ from codec to codec, so a save succeeded only when the writer raised
// nothing, no create, write, sync or rename of an output failed, and the target was replaced.

// Starts a save on this thread: forgets what earlier outputs came to.
void beginSave();
// setOutputFile; a refusal is reported as "fail to create file", with the system's reason.
bool openOutput(Ivra::FileWriteDescriptor& writer, const Ivra::FileSpecifier& file);
// Writes the rows (taken over); a failure is reported as "fail to save image", with the
// system's reason as detail when one is known, else the library's text.
bool writeOutput(Ivra::FileWriteDescriptor& writer, Ivra::RowProviderInterface* rows);

} // namespace Pelk::Devices
