#include "entry/global_lifecycle.h"

#include <cstdint>

#include "common/global_data.h"
#include "entry/effect_version.h"
#include "entry/string_table.h"

namespace halvex {
namespace {

// Passed through to the host's string loader unchanged; its meaning is the host's.
constexpr int32_t kStringLoadConstant = 4201;

constexpr uint32_t kSetupOutFlags = kOutFlagDeepColorAware | kOutFlagSendUpdateParamsUi;
constexpr uint32_t kSetupOutFlags2 = kOutFlag2RevealsZeroAlpha | kOutFlag2ThreadedRendering;

constexpr char kSetupFailedMessage[] = "Halvex Key could not be initialized.";

}  // namespace

HostError GlobalSetup(HostInData* in_data, HostOutData* out_data) {
    const StringTable stored = reinterpret_cast<uintptr_t>(StoredStringTable());
    StringTable table = stored;
    const HostError load_error = in_data->string_load(&table, kStringLoadConstant);
    HostError error = load_error;

    HostMemHandle handle = nullptr;
    if (error == kHostErrorNone) {
        handle = in_data->utils->new_handle(sizeof(GlobalData));
        if (handle == nullptr) {
            error = kHostErrorOutOfMemory;
        } else {
            GlobalDataOf(handle)->string_table = 0;
        }
    }

    if (error == kHostErrorNone) {
        GlobalDataOf(handle)->string_table = table;
        out_data->global_data = handle;
        in_data->global_data = handle;
        out_data->out_flags |= kSetupOutFlags;
        out_data->out_flags2 |= kSetupOutFlags2;
        out_data->version = kVersionWord;
        return kHostErrorNone;
    }

    // A failed load that left the word as it was handed over holds our own descriptor, not a
    // table of the host's: giving that to the release would free what the host never made.
    const bool holds_loaded_table = table != 0 && (load_error == kHostErrorNone || table != stored);
    if (holds_loaded_table) in_data->string_release(&table);
    out_data->out_flags |= kOutFlagDisplayMessage;
    in_data->utils->copy_message(out_data->return_msg, sizeof out_data->return_msg,
                                 kSetupFailedMessage);
    return error;
}

HostError GlobalSetdown(HostInData* in_data, HostOutData* out_data) {
    // The host passes the handle back in the input record; the output record holds the same.
    HostMemHandle handle = in_data->global_data;
    if (handle == nullptr) return kHostErrorNone;

    StringTable table = GlobalDataOf(handle)->string_table;
    in_data->string_release(&table);
    GlobalDataOf(handle)->string_table = 0;
    in_data->utils->dispose_handle(handle);
    out_data->global_data = nullptr;
    in_data->global_data = nullptr;
    return kHostErrorNone;
}

}  // namespace halvex
