#include "render/render_working_memory.h"

#include <cstddef>
#include <initializer_list>
#include <limits>

namespace halvex {
namespace {

constexpr int64_t kDistanceCellBytes = sizeof(uint32_t);

HostError CreateWorld(HostInData* in_data, int32_t width, int32_t height, bool deep, World& world,
                      bool& made) {
    const HostError error = in_data->utils->new_world(
        in_data->effect_ref, width, height, deep ? uint32_t{kNewWorldFlagDeep} : 0u, &world);
    made = error == kHostErrorNone;
    return error;
}

HostError DisposeWorld(HostInData* in_data, World& world, bool& made) {
    if (!made) return kHostErrorNone;
    made = false;
    return in_data->utils->dispose_world(in_data->effect_ref, &world);
}

}  // namespace

bool DistanceBufferBytes(int32_t width, int32_t height, uint64_t& bytes) {
    if (width < 0 || height < 0) return false;
    const int64_t cells = int64_t{width} * height;  // below 2^62: cannot overflow
    if (cells > std::numeric_limits<int64_t>::max() / kDistanceCellBytes) return false;
    bytes = static_cast<uint64_t>(cells * kDistanceCellBytes);
    return bytes <= std::numeric_limits<std::size_t>::max();
}

HostError MakeDistanceBuffer(HostInData* in_data, int32_t width, int32_t height,
                             WorkingMemory& memory) {
    uint64_t bytes = 0;
    if (!DistanceBufferBytes(width, height, bytes)) return kHostErrorOutOfMemory;
    memory.distance_handle = in_data->utils->new_handle(bytes);
    if (memory.distance_handle == nullptr) return kHostErrorOutOfMemory;
    memory.distance_buffer =
        static_cast<uint32_t*>(in_data->utils->lock_handle(memory.distance_handle));
    return kHostErrorNone;
}

HostError CreateIntermediateWorlds(HostInData* in_data, int32_t width, int32_t height, bool deep,
                                   WorkingMemory& memory) {
    HostError error =
        CreateWorld(in_data, width, height, deep, memory.region_map, memory.region_map_made);
    if (error == kHostErrorNone) {
        error = CreateWorld(in_data, width, height, deep, memory.foreground_estimate,
                            memory.foreground_estimate_made);
    }
    if (error == kHostErrorNone) {
        error = CreateWorld(in_data, width, height, deep, memory.background_estimate,
                            memory.background_estimate_made);
    }
    return error;
}

HostError ReleaseWorkingMemory(HostInData* in_data, WorkingMemory& memory) {
    const HostError region_map_error =
        DisposeWorld(in_data, memory.region_map, memory.region_map_made);
    const HostError foreground_error =
        DisposeWorld(in_data, memory.foreground_estimate, memory.foreground_estimate_made);
    const HostError background_error =
        DisposeWorld(in_data, memory.background_estimate, memory.background_estimate_made);

    // A host that refuses to take the buffer back is told so, after the worlds: dropping its
    // answer would report a leak as a clean render.
    HostError unlock_error = kHostErrorNone;
    HostError dispose_error = kHostErrorNone;
    if (memory.distance_handle != nullptr) {
        unlock_error = in_data->utils->unlock_handle(memory.distance_handle);
        dispose_error = in_data->utils->dispose_handle(memory.distance_handle);
        memory.distance_handle = nullptr;
        memory.distance_buffer = nullptr;
    }

    for (const HostError error :
         {region_map_error, foreground_error, background_error, unlock_error, dispose_error}) {
        if (error != kHostErrorNone) return error;
    }
    return kHostErrorNone;
}

}  // namespace halvex
