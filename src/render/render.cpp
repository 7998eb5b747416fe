#include "render/render.h"

namespace halvex {

// The driver lands with the render work; until then a render succeeds without output.
HostError Render(HostInData*, HostOutData*, ParamDef*[], World*) { return kHostErrorNone; }

}  // namespace halvex
