// Writes the OpenEXR fuzz seeds (fuzz/corpus/exr/) with the OpenEXR library.
// Build and run from the source folder:
//   g++ -std=c++17 tests/codecs/common/exr/make_exr_seeds.cc $(pkg-config --cflags --libs OpenEXR) -o /tmp/seeds
//   /tmp/seeds fuzz/corpus/exr
#include <string>
#include <vector>

#include <ImfChannelList.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfOutputFile.h>
#include <ImfRgbaFile.h>
#include <ImfTiledRgbaFile.h>

// Writes one set of pixels many ways, so that the seeds reach different reading paths: scan lines
// under several compressions, sub-sampled chroma, tiles with and without reduced levels, and loose
// channels over a shifted window. The files go to the folder named by the first argument, or to
// the current one, and that folder must exist. Each writer lives in its own scope and completes
// its file when destroyed, while the shared pixels outlive them all.
int main(int argc, char** argv)
{
    const std::string dir = argc > 1 ? argv[1] : ".";
    const int w = 29, h = 19;
    // Red follows the column up to 5.6 and green the row up to 5.4; blue cycles from 0 to 12 and
    // alpha through 1.0, 0.7 and 0.4.
    std::vector<Imf::Rgba> px(w * h);
    for (int i = 0; i < w * h; ++i)
        px[i] = Imf::Rgba(half(i % w * 0.2f), half(i / w * 0.3f), half(i % 7 * 2.0f), half(1.0f - i % 3 * 0.3f));
    const Imath::Box2i dw(Imath::V2i(0, 0), Imath::V2i(w - 1, h - 1));
    struct { const char* name; Imf::Compression c; Imf::LineOrder o; } scan[] = {
        {"scan-none.exr", Imf::NO_COMPRESSION, Imf::INCREASING_Y}, {"scan-rle.exr", Imf::RLE_COMPRESSION, Imf::INCREASING_Y},
        {"scan-zip.exr", Imf::ZIP_COMPRESSION, Imf::DECREASING_Y}, {"scan-piz.exr", Imf::PIZ_COMPRESSION, Imf::INCREASING_Y},
        {"scan-pxr24.exr", Imf::PXR24_COMPRESSION, Imf::INCREASING_Y}, {"scan-b44.exr", Imf::B44_COMPRESSION, Imf::INCREASING_Y},
        {"scan-dwaa.exr", Imf::DWAA_COMPRESSION, Imf::INCREASING_Y},
    };
    for (const auto& s : scan) {
        Imf::RgbaOutputFile out((dir + "/" + s.name).c_str(), dw, dw, Imf::WRITE_RGBA, 1, Imath::V2f(0, 0), 1, s.o, s.c, 0);
        out.setFrameBuffer(px.data(), 1, w);
        out.writePixels(h);
    }
    {
        // The window is 28 by 18, but the row stride below stays w = 29, so the last column and
        // row of px are simply left out.
        const Imath::Box2i even(Imath::V2i(0, 0), Imath::V2i(w - 2, h - 2)); // sub-sampled: even sizes
        Imf::RgbaOutputFile out((dir + "/scan-yc.exr").c_str(), even, even, Imf::WRITE_YC, 1, Imath::V2f(0, 0), 1,
                                Imf::INCREASING_Y, Imf::ZIP_COMPRESSION, 0);
        out.setFrameBuffer(px.data(), 1, w);
        out.writePixels(h - 1);
    }
    for (const auto mode : {Imf::ONE_LEVEL, Imf::MIPMAP_LEVELS, Imf::RIPMAP_LEVELS}) {
        const std::string name = mode == Imf::ONE_LEVEL ? "tiled-one.exr" : mode == Imf::MIPMAP_LEVELS ? "tiled-mip.exr" : "tiled-rip.exr";
        Imf::Header header(dw, dw);
        header.compression() = Imf::ZIP_COMPRESSION;
        // Rounding down gives widths 29, 14, 7, 3, 1 and heights 19, 9, 4, 2, 1, five levels each
        // way.
        Imf::TiledRgbaOutputFile out((dir + "/" + name).c_str(), header, Imf::WRITE_RGBA, 8, 8, mode, Imf::ROUND_DOWN, 0);
        out.setFrameBuffer(px.data(), 1, w);
        // A mipmap has only levels with lx equal to ly, while a ripmap has all 25 pairs. Tile
        // ranges are inclusive: level 0 has 4 by 3 tiles, so 0 to 3 and 0 to 2. The frame buffer
        // is not changed between levels, so a reduced level holds the top left corner of the
        // image, not a scaled copy.
        for (int ly = 0; ly < out.numYLevels(); ++ly)
            for (int lx = 0; lx < out.numXLevels(); ++lx)
                if (mode != Imf::MIPMAP_LEVELS || lx == ly)
                    out.writeTiles(0, out.numXTiles(lx) - 1, 0, out.numYTiles(ly) - 1, lx, ly);
    }
    {
        // B, G, R, a float Z and a uint id, over a window off the origin.
        const Imath::Box2i win(Imath::V2i(5, -3), Imath::V2i(5 + w - 1, -3 + h - 1));
        // The window spans (5, -3) to (33, 15), still 29 by 19 pixels.
        Imf::Header header(win, win);
        // Three halves per pixel, interleaved, which is why the slices below step 6 bytes per
        // pixel and start k halves in.
        std::vector<half> rgb(w * h * 3);
        std::vector<float> z(w * h);
        std::vector<unsigned> id(w * h);
        for (int i = 0; i < w * h; ++i) {
            rgb[3 * i] = px[i].b; rgb[3 * i + 1] = px[i].g; rgb[3 * i + 2] = px[i].r;
            z[i] = 100.0f + i; id[i] = unsigned(i * 7);
        }
        Imf::FrameBuffer fb;
        const char* names[] = {"B", "G", "R"};
        for (int k = 0; k < 3; ++k) {
            header.channels().insert(names[k], Imf::Channel(Imf::HALF));
            // Slice::Make takes the address of the window's first pixel and works out the base for
            // the shifted origin itself; a plain Slice would need that offset subtracted by hand.
            fb.insert(names[k], Imf::Slice::Make(Imf::HALF, rgb.data() + k, win, 6, 6 * w));
        }
        header.channels().insert("Z", Imf::Channel(Imf::FLOAT));
        fb.insert("Z", Imf::Slice::Make(Imf::FLOAT, z.data(), win, 4, 4 * w));
        header.channels().insert("id", Imf::Channel(Imf::UINT));
        fb.insert("id", Imf::Slice::Make(Imf::UINT, id.data(), win, 4, 4 * w));
        Imf::OutputFile out((dir + "/channels-bgrz-id.exr").c_str(), header, 0);
        out.setFrameBuffer(fb);
        out.writePixels(h);
    }
    return 0;
}
