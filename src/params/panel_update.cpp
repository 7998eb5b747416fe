#include "params/panel_update.h"

namespace halvex {

// The update lands with the panel work; until then the panel stays as declared.
HostError UpdateParamsUi(HostInData*, HostOutData*, ParamDef*[], World*) {
    return kHostErrorNone;
}

}  // namespace halvex
