// The two renders the benchmarks time and the memory check measures, set up on an instance
// of the loaded module as a compositing host would set them up.
#pragma once

#include <string>

#include "halvex/runtime/effect_instance.h"
#include "halvex/runtime/loader.h"

namespace halvex::bench {

enum class RenderCase {
    kDefault,  // the plate's inside and outside paths, every other parameter at its default
    kRefined,  // also "Edge Threshold" 0.5, "Edge Thin" 2, "Edge Feather" 3, two cleanup
               // strokes (one foreground, one background) and "Blend with Original" 0.25
};

// "default" or "refined", as the benchmark names show it.
const char* RenderCaseName(RenderCase render_case);

// The module the build made, loaded once for the whole run.
const runtime::LoadedModule& BenchModule();

// Global and parameter setup, then the case's parameter values. Throws std::runtime_error
// when the module refuses a step.
void SetUpRender(runtime::EffectInstance& effect, RenderCase render_case);

// Empty when the render succeeded, else what went wrong, for the benchmark's error.
std::string RenderFailure(const runtime::CallResult& result);

}  // namespace halvex::bench
