// The per-pixel operations of the render and the region map. Each rule is one template on the
// pixel type; the 8-bit and 16-bit functions are its two instantiations, picked by the
// destination world's depth, and the host's iteration runs them a row per call through their
// row forms (render/matte_row.h).
#pragma once

#include "render/matte_copy.h"
#include "render/matte_fill.h"
#include "render/matte_marks.h"
#include "render/matte_scan.h"
