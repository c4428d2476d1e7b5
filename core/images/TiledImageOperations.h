#pragma once

#include "core/base/Geometry.h"
#include "core/models/PixelValue.h"

namespace Ivra {

class DataModel;
class RowProviderInterface;

// Steps shared by the write operations of tiled and static images. Each takes the rows over on
// every path (also when it throws) and answers the provider to write from.

// Wraps the rows in a converter to the image's model when the models differ (the source
// model's converter to the image model first, else the image model's converter from it).
// ImageException (message, 1) when either is not a colour model or neither converts.
RowProviderInterface* convertRowsToModel(RowProviderInterface* rows, DataModel& imageModel, const char* message);

// Cuts the rows down to the part that lands inside an image of imageSize when written at origin
// in orientation 0 to 7 (the orientation's mirroring and exchange of axes is taken into
// account; other values count as 0). Answers null, with the rows deleted, when nothing lands
// inside; otherwise the rows (wrapped in a clip filter when needed) with origin moved to the
// first corner of the written region.
RowProviderInterface* clipRowsToImage(RowProviderInterface* rows, const Size& imageSize, Offset& origin,
                                      int orientation);

// The transparency of a paste: whether it stays on for the rows' model and the key colour to
// use. Gray and palette models with a fully transparent entry get a key colour mapper, whose
// key becomes the key. staticRules: a static image keeps bitonal rows opaque and keys with its
// clear colour.
struct PasteTransparency {
    RowProviderInterface* rows = nullptr;
    bool transparent = false;
    PixelValue key{0};
};
PasteTransparency choosePasteTransparency(RowProviderInterface* rows, bool transparent, const PixelValue& clearColour,
                                          bool staticRules);

} // namespace Ivra
