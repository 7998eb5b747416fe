#include "common/display_text.h"

#include "common/global_data.h"

namespace halvex {

const char* DisplayText(const HostInData* in_data, int32_t id) {
    return in_data->string_lookup(GlobalDataOf(in_data->global_data)->string_table, id, 0, 0);
}

}  // namespace halvex
