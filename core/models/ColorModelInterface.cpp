/*
 * Crosses between the two bases of a colour model with dynamic_cast; the result points into the
 * same object, so no ownership moves with it.
 */
#include "core/models/ColorModelInterface.h"

#include "core/models/DataModel.h"

namespace Ivra {

const DataModel* dataModelOf(const ColorModelInterface* model) { return dynamic_cast<const DataModel*>(model); }

DataModel* dataModelOf(ColorModelInterface* model) { return dynamic_cast<DataModel*>(model); }

ColorModelInterface* colorModelOf(DataModel* model) { return dynamic_cast<ColorModelInterface*>(model); }

const ColorModelInterface* colorModelOf(const DataModel* model)
{
    return dynamic_cast<const ColorModelInterface*>(model);
}

} // namespace Ivra
