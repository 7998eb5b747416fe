// The per-call records a host hands to FilterMain, and the utility callbacks they carry.
#pragma once

#include <stdint.h>

#include "host/param_def.h"
#include "host/services.h"
#include "host/strings.h"
#include "host/types.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct HostInData HostInData;

// Per-pixel functions called by the host's iteration. source is null when the iteration has
// no source world; both pointers point into the worlds' own memory, so a function may walk on
// along the row (or by row_bytes down the column).
typedef HostError (*HostIterateFunc8)(void* refcon, int32_t x, int32_t y, Pixel8* source,
                                      Pixel8* destination);
typedef HostError (*HostIterateFunc16)(void* refcon, int32_t x, int32_t y, Pixel16* source,
                                       Pixel16* destination);

typedef struct HostUtilityCallbacks {
    // Calls func once per pixel of area (the whole destination when area is null). Reports
    // progress_base / progress_total and honours the abort check between rows. Returns the
    // first non-zero result of func, or the host's own error.
    //
    // Rows may run on several threads at once and in any order; the calls of one row run in
    // order on one thread. A call, once started, runs to its end on the thread that started
    // it, and the host runs no other call of the iteration on that thread meanwhile. So a call
    // may block until another call that is running has done something (the effect's ordered
    // rows rely on this); it must never wait for a call that has not started, which the host
    // may be holding back until a thread is free.
    HostError (*iterate8)(HostInData* in_data, int32_t progress_base, int32_t progress_total,
                          World* source, const HostRect* area, void* refcon, HostIterateFunc8 func,
                          World* destination);
    HostError (*iterate16)(HostInData* in_data, int32_t progress_base, int32_t progress_total,
                           World* source, const HostRect* area, void* refcon,
                           HostIterateFunc16 func, World* destination);

    // Fills *diameter (passed in as 2r + 1) one-dimensional Gaussian weights into kernel,
    // centre at index r, for r = ceil(radius).
    HostError (*gaussian_kernel)(HostEffectRef effect_ref, double radius, int32_t flags,
                                 double multiplier, int32_t* diameter, uint32_t* kernel);

    // flags: kNewWorldFlagDeep for 16 bits per channel, else 0.
    HostError (*new_world)(HostEffectRef effect_ref, int32_t width, int32_t height, uint32_t flags,
                           World* world);
    HostError (*dispose_world)(HostEffectRef effect_ref, World* world);

    // Memory handles: new gives null when memory is short; while locked, *handle points to
    // the memory (lock returns the same address).
    HostMemHandle (*new_handle)(uint64_t size);
    void* (*lock_handle)(HostMemHandle handle);
    HostError (*unlock_handle)(HostMemHandle handle);
    HostError (*dispose_handle)(HostMemHandle handle);

    double (*ceiling)(double value);
    double (*floor)(double value);

    // Both write at most buffer_size bytes, always zero-terminated.
    HostError (*format_message)(char* buffer, uint64_t buffer_size, const char* format, ...);
    HostError (*copy_message)(char* buffer, uint64_t buffer_size, const char* text);

    // *address = the world's first pixel. reserved must be null.
    HostError (*pixel_address8)(World* world, const void* reserved, Pixel8** address);
    HostError (*pixel_address16)(World* world, const void* reserved, Pixel16** address);
} HostUtilityCallbacks;

struct HostInData {
    HostError (*add_param)(HostEffectRef effect_ref, int32_t index, const ParamDef* def);
    HostError (*abort_check)(HostEffectRef effect_ref);
    HostError (*progress)(HostEffectRef effect_ref, int32_t base, int32_t total);

    // String service (see host/strings.h).
    HostStringLoadFunc string_load;
    HostStringLookupFunc string_lookup;
    HostStringReleaseFunc string_release;

    const HostUtilityCallbacks* utils;
    HostEffectRef effect_ref;

    int32_t render_quality;
    int32_t current_time;
    int32_t time_step;
    uint32_t time_scale;

    HostMemHandle global_data;

    HostRatio downsample_x;
    HostRatio downsample_y;

    const HostServiceBroker* broker;  // may be null
};

enum { kReturnMessageSize = 256 };

enum {
    kOutFlagDisplayMessage = 0x100,
    kOutFlagDeepColorAware = 0x2000000,
    kOutFlagSendUpdateParamsUi = 0x4000000,
    kOutFlagRenderSucceeded = 0x20000,
    kOutFlag2RevealsZeroAlpha = 0x80,
    kOutFlag2ThreadedRendering = 0x8000000,
};

typedef struct HostOutData {
    uint32_t version;
    uint32_t reserved0;
    HostMemHandle global_data;
    int32_t num_params;
    uint32_t out_flags;
    char return_msg[kReturnMessageSize];
    uint32_t out_flags2;
    uint32_t reserved1;
} HostOutData;

#ifdef __cplusplus
}  // extern "C"
#endif
