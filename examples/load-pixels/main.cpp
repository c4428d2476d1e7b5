// Loads an image through the host module and prints its size and first pixel.
#include <cstdio>
#include <host/IvraImageHandler.h>
#include <platform/pelk/objects/PelkText.h>

int main(int argc, char** argv)
{
    if (argc != 2)
        return std::fprintf(stderr, "usage: load-pixels FILE\n"), 1;
    Pelk::Devices::IvraImageHandler handler; // owns the imaging session and registers the codecs
    const Pelk::Objects::KString path(Pelk::Text::toUtf16(argv[1]).c_str());
    Pelk::Devices::ImageDesc* info = handler.GetImageDesc(path); // null: the handler said why
    if (info == nullptr)
        return 1;
    Pelk::Devices::ImageDescription d;  // filled by the load: size, pitch, format
    auto* pixels = handler.LoadTexture(d, path, info->width, info->height, 1, Pelk::Devices::FormatR8G8B8A8, 0);
    info->Delete();
    if (pixels == nullptr)
        return 1;
    const auto* p = static_cast<const unsigned char*>(pixels->Data()); // rows top down, d.pitch bytes each
    std::printf("%d x %d, pitch %d, first pixel %d %d %d %d\n", d.width, d.height, d.pitch, p[0], p[1], p[2], p[3]);
    pixels->Delete();
    return 0;
}
