// Named host services: tables of operations acquired by name and version through the broker.
#pragma once

#include <stdint.h>

#include "host/param_def.h"
#include "host/types.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct HostInData HostInData;

typedef struct HostServiceBroker {
    // Fills *table when the host has the service at that version; leaves it untouched
    // otherwise. The caller relies on the pointer, not on the result.
    HostError (*acquire)(const char* name, int32_t version, const void** table);
    HostError (*release)(const char* name, int32_t version);
} HostServiceBroker;

#define HOST_PATH_QUERY_SERVICE "KVFX Path Query Suite"
#define HOST_PATH_DATA_SERVICE "KVFX Path Data Suite"
#define HOST_MASK_SERVICE "KVFX Mask Suite"
#define HOST_FILL_MATTE_SERVICE "KVFX Fill Matte Suite"
#define HOST_WORLD_TRANSFORM_SERVICE "KVFX World Transform Suite"
#define HOST_ITERATE8_SERVICE "KVFX Iterate8 Suite"
#define HOST_PARAM_UTILS_SERVICE "KVFX Param Utils Suite"

enum {
    kPathQueryServiceVersion = 1,
    kPathDataServiceVersion = 1,
    kMaskServiceVersion = 1,
    kFillMatteServiceVersion = 2,
    kWorldTransformServiceVersion = 1,
    kIterate8ServiceVersion = 2,
    kParamUtilsServiceVersion = 3,
};

typedef struct PathQueryService {
    // *path is null when the layer has no path with that identifier at that time.
    HostError (*checkout)(HostEffectRef effect_ref, int32_t path_id, int32_t time,
                          int32_t time_step, uint32_t time_scale, HostPathHandle* path);
    // path may be null (then nothing was checked out).
    HostError (*checkin)(HostEffectRef effect_ref, int32_t path_id, uint8_t changed,
                         HostPathHandle path);
} PathQueryService;

typedef struct PathDataService {
    HostError (*is_open)(HostEffectRef effect_ref, HostPathHandle path, uint8_t* open);
    HostError (*segment_count)(HostEffectRef effect_ref, HostPathHandle path, int32_t* count);
    HostError (*prepare_segment)(HostEffectRef effect_ref, HostPathHandle path, int32_t segment,
                                 int32_t precision, HostSegmentPrep* prep);
    HostError (*segment_length)(HostEffectRef effect_ref, HostPathHandle path, int32_t segment,
                                HostSegmentPrep prep, double* length);
    // The point at arc length distance from the segment's start, in layer pixels.
    HostError (*point_at_distance)(HostEffectRef effect_ref, HostPathHandle path,
                                   HostSegmentPrep prep, int32_t segment, double distance,
                                   double* x, double* y);
    HostError (*release_segment)(HostEffectRef effect_ref, HostPathHandle path, int32_t segment,
                                 HostSegmentPrep prep);
} PathDataService;

typedef struct MaskService {
    // Multiplies each pixel's alpha by the closed path's coverage (antialiased, nonzero
    // winding), clipped to world. box may be null (the whole world).
    HostError (*mask_with_path)(HostEffectRef effect_ref, HostPathHandle* path, double feather_x,
                                double feather_y, uint8_t invert, double opacity, int32_t quality,
                                World* world, const HostRect* box);
} MaskService;

typedef struct WorldTransformService {
    // destination = (first * (65536 - weight) + second * weight + 32768) >> 16, per channel.
    HostError (*blend)(HostEffectRef effect_ref, const World* first, const World* second,
                       int32_t weight, World* destination);
} WorldTransformService;

typedef struct ParamUtilsService {
    // The panel shows the changed definition of parameter index.
    HostError (*update_param_ui)(HostEffectRef effect_ref, int32_t index, const ParamDef* def);
} ParamUtilsService;

typedef struct FillMatteService {
    // Fills area (the whole world when null) with color; deep worlds take the 16-bit value.
    HostError (*fill)(HostEffectRef effect_ref, const Pixel16* color, const HostRect* area,
                      World* world);
} FillMatteService;

typedef HostError (*HostIterate8ServiceFunc)(void* refcon, int32_t x, int32_t y, Pixel8* source,
                                             Pixel8* destination);

typedef struct Iterate8Service {
    HostError (*iterate)(HostInData* in_data, int32_t progress_base, int32_t progress_total,
                         World* source, const HostRect* area, void* refcon,
                         HostIterate8ServiceFunc func, World* destination);
} Iterate8Service;

#ifdef __cplusplus
}  // extern "C"
#endif
