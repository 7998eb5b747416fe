// The seven host services a render borrows for the length of the call.
#pragma once

#include "common/host_services.h"
#include "host/records.h"

namespace halvex {

struct RenderServices {
    const PathQueryService* path_query = nullptr;
    const PathDataService* path_data = nullptr;
    const MaskService* mask = nullptr;
    // Acquired and given back like the others but never called: hosts expect a render to
    // hold them.
    const FillMatteService* fill_matte = nullptr;
    const WorldTransformService* world_transform = nullptr;
    const Iterate8Service* iterate8 = nullptr;
    const ParamUtilsService* param_utils = nullptr;
};

// Acquires them in this order, each only while no error is pending; returns the first error
// (516 with "Error loading suite." shown).
inline HostError AcquireRenderServices(HostInData* in_data, HostOutData* out_data,
                                       RenderServices& services) {
    return AcquireServices(in_data, out_data, &services.path_query, &services.path_data,
                           &services.mask, &services.fill_matte, &services.world_transform,
                           &services.iterate8, &services.param_utils);
}

// Gives back every service acquired, in the order of acquisition, stopping at the first
// failing release, whose error (516 with "Error releasing suite." shown) it returns.
inline HostError ReleaseRenderServices(HostInData* in_data, HostOutData* out_data,
                                       const RenderServices& services) {
    return ReleaseServices(in_data, out_data, services.path_query, services.path_data,
                           services.mask, services.fill_matte, services.world_transform,
                           services.iterate8, services.param_utils);
}

}  // namespace halvex
