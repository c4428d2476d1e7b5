/*
 * Carries one file save through three steps on a thread: the record of outputs is cleared, the
 * writer is given its file, then the rows are written and the record decides the result. Failures
 * of the last two steps share one reporting helper, which also keeps the error number for
 * lastSaveError. beginSave has to come first, or an error or replacement left in the record would
 * count for the new save.
 */
#include "host/SaveOutcome.h"

#include <exception>
#include <string>
#include <system_error>

#include "core/contracts/FileSpecifier.h"
#include "codecs/framework/descriptors/FileWriteDescriptor.h"
#include "host/HostReports.h"
#include "host/IvraFileFacts.h"
#include "host/IvraFrameSave.h"
#include "core/platform/FileSystem.h"

namespace Pelk::Devices {

namespace {

thread_local int gLastSaveError = 0;

// Reports text with the system's reason, else the cause's text, else nothing.
void report(const char16_t* text, int error, const std::exception* cause)
{
    gLastSaveError = error;
    if (error != 0) {
        const std::u16string reason = Text::toUtf16(std::generic_category().message(error).c_str());
        Sys::Warning(text, reason.c_str());
    } else if (cause != nullptr) {
        warn(text, *cause);
    } else {
        warn(text);
    }
}

} // namespace

void beginSave()
{
    Ivra::FileSystem::resetOutputRecord();
    gLastSaveError = 0;
}

bool openOutput(Ivra::FileWriteDescriptor& writer, const Ivra::FileSpecifier& file)
{
    try {
        if (writer.setOutputFile(file))
            return true;
        report(u"fail to create file", Ivra::FileSystem::outputRecord().error, nullptr);
    } catch (const std::exception& e) {
        report(u"fail to create file", Ivra::FileSystem::outputRecord().error, &e);
    }
    return false;
}

bool writeOutput(Ivra::FileWriteDescriptor& writer, Ivra::RowProviderInterface* rows)
{
    try {
        writer.writeImage(rows);
    } catch (const std::exception& e) {
        // If nothing was recorded, error is 0 and report falls back to the exception's text.
        report(u"fail to save image", Ivra::FileSystem::outputRecord().error, &e);
        return false;
    }
    const Ivra::FileSystem::OutputRecord record = Ivra::FileSystem::outputRecord();
    // Without a replaced target the save fails even at error 0.
    if (record.error == 0 && record.replaced > 0)
        return true;
    report(u"fail to save image", record.error, nullptr);
    return false;
}

int lastSaveError() { return gLastSaveError; }

} // namespace Pelk::Devices
