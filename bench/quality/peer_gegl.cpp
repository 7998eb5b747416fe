// peer-gegl OPERATION IMAGE TRIMAP OUTPUT [PROPERTY=VALUE]...: runs one of GEGL's matting
// operations (gegl:matting-global, gegl:matting-levin) on the full image with the trimap on its
// aux pad, and writes the alpha it computes. Properties not given keep their defaults.
#include <gegl.h>

#include <cstdio>
#include <exception>
#include <stdexcept>
#include <string>
#include <vector>

#include "plane.h"

namespace {

using halvex::quality::Plane;

// The operations write their matte as one component in a format of their choosing; reading
// it back in that same format leaves the values as computed, with no colour conversion.
Plane read_single_component(GeglBuffer* buffer) {
    const Babl* format = gegl_buffer_get_format(buffer);
    const GeglRectangle* extent = gegl_buffer_get_extent(buffer);
    if (babl_format_get_n_components(format) != 1) {
        throw std::runtime_error(std::string("unexpected matte format ") + babl_get_name(format));
    }
    const Babl* as_float =
        babl_format((std::string(babl_get_name(babl_format_get_model(format))) + " float").c_str());
    Plane matte;
    matte.width = extent->width;
    matte.height = extent->height;
    matte.values.resize(static_cast<std::size_t>(extent->width) *
                        static_cast<std::size_t>(extent->height));
    gegl_buffer_get(buffer, extent, 1.0, as_float, matte.values.data(), GEGL_AUTO_ROWSTRIDE,
                    GEGL_ABYSS_NONE);
    return matte;
}

// Sets an integer or floating-point property from its text, refusing names the operation
// does not have, so that a misspelt setting cannot silently fall back to the default.
void set_property(GeglNode* node, const std::string& setting) {
    const std::size_t equals = setting.find('=');
    if (equals == std::string::npos)
        throw std::runtime_error("expected PROPERTY=VALUE, got " + setting);
    const std::string name = setting.substr(0, equals);
    const std::string text = setting.substr(equals + 1);
    GParamSpec* property = gegl_node_find_property(node, name.c_str());
    if (!property) throw std::runtime_error("the operation has no property " + name);
    if (property->value_type == G_TYPE_INT) {
        gegl_node_set(node, name.c_str(), std::stoi(text), nullptr);
    } else if (property->value_type == G_TYPE_UINT) {
        gegl_node_set(node, name.c_str(), static_cast<guint>(std::stoul(text)), nullptr);
    } else if (property->value_type == G_TYPE_DOUBLE) {
        gegl_node_set(node, name.c_str(), std::stod(text), nullptr);
    } else {
        throw std::runtime_error("property " + name + " is neither a number nor an integer");
    }
}

Plane run_matting(const char* operation, const char* image_path, const char* trimap_path,
                  const std::vector<std::string>& settings) {
    GeglNode* graph = gegl_node_new();
    GeglNode* image =
        gegl_node_new_child(graph, "operation", "gegl:load", "path", image_path, nullptr);
    GeglNode* trimap =
        gegl_node_new_child(graph, "operation", "gegl:load", "path", trimap_path, nullptr);
    GeglNode* matting = gegl_node_new_child(graph, "operation", operation, nullptr);
    for (const std::string& setting : settings) set_property(matting, setting);
    GeglBuffer* result = nullptr;
    GeglNode* sink =
        gegl_node_new_child(graph, "operation", "gegl:buffer-sink", "buffer", &result, nullptr);
    gegl_node_connect_to(image, "output", matting, "input");
    gegl_node_connect_to(trimap, "output", matting, "aux");
    gegl_node_connect_to(matting, "output", sink, "input");
    gegl_node_process(sink);
    g_object_unref(graph);
    if (!result) throw std::runtime_error(std::string(operation) + " produced no output");
    Plane matte = read_single_component(result);
    g_object_unref(result);
    return matte;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 5) {
        std::fprintf(stderr,
                     "usage: peer-gegl OPERATION IMAGE TRIMAP OUTPUT [PROPERTY=VALUE]...\n");
        return 2;
    }
    gegl_init(nullptr, nullptr);
    // One thread per case: the harness runs several cases at once and times each alone.
    g_object_set(gegl_config(), "threads", 1, nullptr);
    if (!gegl_has_operation(argv[1])) {
        std::fprintf(stderr, "peer-gegl: GEGL has no operation %s\n", argv[1]);
        return 2;
    }
    int status = 0;
    try {
        halvex::quality::write_matte(
            argv[4], run_matting(argv[1], argv[2], argv[3], {argv + 5, argv + argc}));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "peer-gegl: %s\n", e.what());
        status = 1;
    }
    gegl_exit();
    return status;
}
