// The per-pixel operations the render and the region map hand to the host's iteration. Each
// rule is one template on the pixel type; the 8-bit and 16-bit functions are its two
// instantiations, picked by the destination world's depth.
#pragma once

#include "render/matte_copy.h"
#include "render/matte_fill.h"
#include "render/matte_marks.h"
#include "render/matte_scan.h"
