#pragma once
// XML image descriptions: a file specifier of kind 2 whose text is an XML document
//   <anyRoot><image><component><data><file path="..." frame="N"/></data></component>...</image></anyRoot>
// Element and attribute names match exactly; only the first "image" child of the root counts.

#include "core/contracts/FileSpecifier.h"

namespace Ivra {

// Number of "component" elements of the first "image" child of the root; 0 for a specifier of
// another kind, text without a root element, or no "image" element.
int countImageComponents(const FileSpecifier& description);

// Resolves component number index (from 0) into a kind-0 specifier of its "path" attribute and
// the frame of its "frame" attribute (decimal, 0 when absent or not a number). Answers false and
// leaves out unchanged for another kind, a missing component, "data" or "file" element, or a
// missing "path"; frame is 0 when the "file" element was found without a "path".
bool resolveImageComponent(const FileSpecifier& description, int index, FileSpecifier& out, int& frame);

} // namespace Ivra
