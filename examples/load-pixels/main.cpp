// Loads an image through the host module, with a progress monitor, and prints its size, first
// pixel and how often the load reported progress. With a second argument, an image operation:
// the upper-left quarter is pasted into a new image, which is saved there.
#include <cstdio>
#include <core/images/Image.h>
#include <core/platform/ProgressMonitorInterface.h>
#include <host/IvraFileFacts.h>
#include <host/IvraSessionSettings.h>
#include <host/IvraImageHandler.h>
#include <platform/pelk/objects/PelkText.h>

namespace {

// Counts the library's reports; answering false would stop the operation.
class CountingMonitor final : public Ivra::ProgressMonitorInterface {
public:
    bool progress(int done, int total) override
    {
        ++reports;
        finished = done >= total;
        return true;
    }
    int reports = 0;
    bool finished = false;
};

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2 && argc != 3)
        return std::fprintf(stderr, "usage: load-pixels FILE [QUARTER.png]\n"), 1;
    Pelk::Devices::IvraImageHandler handler; // owns the imaging session and registers the codecs
    CountingMonitor monitor;
    Pelk::Devices::setSessionProgressMonitor(handler, &monitor);
    const Pelk::Objects::KString path(Pelk::Text::toUtf16(argv[1]).c_str());
    Pelk::Devices::ImageDesc* info = handler.GetImageDesc(path); // null: the handler said why
    if (info == nullptr)
        return 1;
    Pelk::Devices::ImageDescription d; // filled by the load: size, pitch, format
    auto* pixels = handler.LoadTexture(d, path, info->width, info->height, 1, Pelk::Devices::FormatR8G8B8A8, 0);
    info->Delete();
    if (pixels == nullptr)
        return 1;
    const auto* p = static_cast<const unsigned char*>(pixels->Data()); // rows top down, d.pitch bytes each
    std::printf("%d x %d, pitch %d, first pixel %d %d %d %d, %d progress reports\n", d.width, d.height, d.pitch, p[0],
                p[1], p[2], p[3], monitor.reports);
    int status = monitor.reports > 0 ? 0 : 1;
    if (argc == 3 && status == 0) {
        // An image over the loaded pixels, and a blank one of a quarter of its size.
        Ivra::Image* whole = handler.CreateImage(pixels->Data(), d.pitch * d.height, d.pitch, d.width, d.height,
                                                 Pelk::Devices::FormatR8G8B8A8);
        Ivra::Image* quarter = handler.CreateImage(d.width / 2, d.height / 2, Pelk::Devices::FormatR8G8B8A8);
        if (whole != nullptr && quarter != nullptr) {
            handler.Paste(*whole, *quarter, 0, 0, d.width / 2, d.height / 2, 0, 0);
            const Ivra::Size size = (*quarter)->size();
            const Pelk::Objects::KString out(Pelk::Text::toUtf16(argv[2]).c_str());
            const bool saved = handler.SaveTexture(out, *quarter, Pelk::Devices::TextureType2D);
            std::printf("quarter %d x %d %s %s\n", size.width, size.height, saved ? "saved to" : "not saved to",
                        argv[2]);
            status = saved ? 0 : 1;
        } else {
            status = 1;
        }
        handler.DestroyImage(quarter);
        handler.DestroyImage(whole);
    }
    Pelk::Devices::setSessionProgressMonitor(handler, nullptr);
    pixels->Delete();
    return status;
}
