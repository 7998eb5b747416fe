// The two entry points a module exports, and the host's registration callback.
#pragma once

#include <stdint.h>

#include "host/records.h"

#ifdef __cplusplus
extern "C" {
#endif

enum EffectCommand {
    kCommandAbout = 0,
    kCommandGlobalSetup = 1,
    kCommandGlobalSetdown = 3,
    kCommandParamsSetup = 4,
    kCommandRender = 11,
    kCommandUpdateParamsUi = 14,
};

// params[0] is the input layer; params[i] the effect's parameter i.
typedef HostError (*FilterMainFunc)(int32_t command, HostInData* in_data, HostOutData* out_data,
                                    ParamDef* params[], World* output, void* extra);

enum { kPluginKindEffect = 0x65464B54 };  // "eFKT"

typedef HostError (*HostRegisterFunc)(void* host, const char* name_key, const char* match_name,
                                      const char* category_key, const char* entry_point_name,
                                      uint32_t kind, int32_t version, int32_t sub_version,
                                      int32_t registration_value);

typedef HostError (*PluginDataEntryFunc)(void* host, HostRegisterFunc register_entry);

#define HOST_FILTER_MAIN_SYMBOL "FilterMain"
#define HOST_PLUGIN_DATA_ENTRY_SYMBOL "PluginDataEntryFunction"

#ifdef __cplusplus
}  // extern "C"
#endif
