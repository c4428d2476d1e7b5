#pragma once

#include <memory>
#include <new>
#include <utility>

#include "core/rows/RowProviderInterface.h"

namespace Ivra {

class DataModel;

// The colour side of a model: which models it converts to and from, and the converter filter it
// builds over a row provider. Every concrete colour model is a DataModel and, as its second base,
// a ColorModelInterface. The argument is always the other model's colour side; a model reaches
// its data-model side with dataModelOf() and decides by its modelKind().
//
// Ownership of the input of the create operations:
// - when no converter is needed or possible they return the input itself and take nothing;
// - otherwise they return a new converter that owns the input. A converter takes the input over
//   on every path: if building it throws, the input has been deleted (use makeConverter).
// The caller keeps only the returned pointer.
class ColorModelInterface {
public:
    virtual ~ColorModelInterface() = default;
    virtual bool canConvertTo(ColorModelInterface* target) = 0;
    virtual RowProviderInterface* createConverterTo(ColorModelInterface* target, RowProviderInterface* input) = 0;
    virtual bool canConvertFrom(ColorModelInterface* source) = 0;
    virtual RowProviderInterface* createConverterFrom(ColorModelInterface* source, RowProviderInterface* input) = 0;
};

// The data-model side of a colour model; null when it has none (or for null).
const DataModel* dataModelOf(const ColorModelInterface* model);
DataModel* dataModelOf(ColorModelInterface* model);
// The colour side of a data model; null for a plain model (or for null).
ColorModelInterface* colorModelOf(DataModel* model);
const ColorModelInterface* colorModelOf(const DataModel* model);

// Allocates a Converter(input, args...) that takes the input over. Should the allocation itself
// fail, the input is deleted before std::bad_alloc leaves, so the input is never leaked and never
// left half-owned. Converter constructors adopt their input first (ImageFilter::adoptInput).
template <class Converter, class... Args>
RowProviderInterface* makeConverter(RowProviderInterface* input, Args&&... args)
{
    std::unique_ptr<RowProviderInterface> owned(input);
    // The allocation is sequenced before the arguments are evaluated, so the input is released
    // to the constructor only once the memory is there.
    return new Converter(owned.release(), std::forward<Args>(args)...);
}

} // namespace Ivra
