// A frame taken through the render's stages once, so that each stage can be timed on its own
// with the inputs it meets in a real render.
//
// A scene lives on the benchmark thread: its call records are that thread's current call. Only
// one scene exists at a time (SceneFor drops the previous one before it makes the next), so
// that a run never holds the worlds of two 4K frames at once.
#pragma once

#include <cstdint>
#include <vector>

#include "common/host_calls.h"
#include "halvex/runtime/call_records.h"
#include "halvex/runtime/host.h"
#include "halvex/runtime/world.h"
#include "host/services.h"
#include "synthetic_plate.h"

namespace halvex::bench {

class StageScene {
public:
    StageScene(runtime::Host& host, const FrameFormat& format);
    ~StageScene();
    StageScene(const StageScene&) = delete;
    StageScene& operator=(const StageScene&) = delete;

    HostInData* in_data() { return &call_.in; }
    // A fresh progress record, as the render hands the stages (base 0, total and increment
    // the frame's height), so that no stage ever sees a base running away over the repeats.
    ProgressRecord& progress();

    // The host services the stages borrow.
    const PathQueryService* path_query = nullptr;
    const PathDataService* path_data = nullptr;
    const MaskService* mask = nullptr;
    const WorldTransformService* world_transform = nullptr;

    FrameFormat format;
    runtime::OwnedWorld layer;        // the plate
    runtime::OwnedWorld region_map;   // built from the plate's inside and outside paths
    runtime::OwnedWorld foreground;   // the smoothed estimates, as the alpha reads them
    runtime::OwnedWorld background;
    runtime::OwnedWorld extracted;    // the output right after the alpha, never changed
    runtime::OwnedWorld output;       // what a timed stage may overwrite
    runtime::OwnedWorld scratch;      // a stage's own scratch (thin, feather, smoothing)
    runtime::OwnedWorld estimate;     // where the timed estimation and smoothing write
    std::vector<uint32_t> distance;   // the estimation's distance buffer

    // output = extracted, so that a refinement stage starts from the matte it meets in a render.
    void RestoreOutput();

private:
    template <class Table>
    void Acquire(const char* name, int32_t version, const Table*& table);
    void BuildFrame();

    runtime::CallRecords call_;
    ProgressRecord progress_;
};

// The scene of that format, made on first use; a scene of another format is dropped first.
StageScene& SceneFor(const FrameFormat& format);
// Drops the scene, before the host goes.
void DropScene();

}  // namespace halvex::bench
