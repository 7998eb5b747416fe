#include <pugixml.hpp>

#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

#include "halvex/cli/cli_error.h"
#include "halvex/cli/path_files.h"
#include "svg_geometry.h"

namespace halvex::cli {
namespace {

using runtime::Mask;

std::string_view LocalName(const char* name) {
    std::string_view text(name);
    const std::size_t colon = text.rfind(':');
    return colon == std::string_view::npos ? text : text.substr(colon + 1);
}

// The element as a message names it: <path id="hair"> (path 3, line 12, column 5).
std::string Describe(pugi::xml_node node, std::size_t path_number, std::string_view text) {
    std::string description = "<path";
    if (const char* id = node.attribute("id").value(); *id) description += std::string(" id=\"") + id + "\"";
    description += "> (path " + std::to_string(path_number);
    const std::ptrdiff_t offset = node.offset_debug();
    if (offset >= 0) description += ", " + LineAndColumn(text, static_cast<std::size_t>(offset));
    return description + ")";
}

runtime::Vec2 operator+(runtime::Vec2 p, runtime::Vec2 q) { return {p.x + q.x, p.y + q.y}; }

void RequireWithinLimits(runtime::Vec2 p) {
    if (!std::isfinite(p.x) || !std::isfinite(p.y) || std::fabs(p.x) > kMaxCoordinate ||
        std::fabs(p.y) > kMaxCoordinate) {
        throw std::invalid_argument("coordinate out of range after its transforms");
    }
}

// The transforms of the path and every ancestor, outermost first.
svg::Affine TransformOf(pugi::xml_node node) {
    std::vector<pugi::xml_node> chain;
    for (pugi::xml_node n = node; n && n.type() == pugi::node_element; n = n.parent()) chain.push_back(n);
    svg::Affine total;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        const pugi::xml_attribute transform = it->attribute("transform");
        if (!transform) continue;
        try {
            total = svg::Compose(total, svg::ParseTransformList(transform.value()));
        } catch (const std::invalid_argument& error) {
            throw std::invalid_argument(std::string("<") + it->name() + "> " + error.what());
        }
    }
    return total;
}

// A still mask of one path's data, moved by its transforms. Throws std::invalid_argument.
Mask MaskFromPathData(std::string_view data, const svg::Affine& transform, std::string name) {
    runtime::MaskShape shape = svg::ParsePathData(data);
    for (runtime::MaskVertex& v : shape.vertices) {
        v.point = transform.Apply(v.point);
        v.in_tangent = transform.ApplyLinear(v.in_tangent);
        v.out_tangent = transform.ApplyLinear(v.out_tangent);
        // Relative steps and nested transforms can carry a shape past the limit (or to
        // infinity and NaN) though every number in the file was in range.
        RequireWithinLimits(v.point);
        RequireWithinLimits(v.point + v.in_tangent);
        RequireWithinLimits(v.point + v.out_tangent);
    }
    Mask mask;
    mask.name = std::move(name);
    mask.keys.push_back({0.0, std::move(shape)});
    return mask;
}

}  // namespace

std::vector<Mask> ParseSvgPathData(const std::vector<std::string>& data, const std::string& label) {
    if (data.size() > kMaxMasks) throw BadInput(label + ": more than " + std::to_string(kMaxMasks) + " paths");
    std::vector<Mask> masks;
    masks.reserve(data.size());
    for (std::size_t i = 0; i < data.size(); ++i) {
        const std::string name = "path " + std::to_string(i + 1);
        try {
            masks.push_back(MaskFromPathData(data[i], svg::Affine{}, name));
        } catch (const std::invalid_argument& error) {
            throw BadInput(label + ": " + name + ": " + error.what());
        }
    }
    return masks;
}

std::vector<Mask> ParseSvgPaths(std::string_view text, const std::string& label) {
    pugi::xml_document document;
    const pugi::xml_parse_result parsed =
        document.load_buffer(text.data(), text.size(), pugi::parse_default, pugi::encoding_auto);
    if (!parsed) {
        throw BadInput(label + ": " + LineAndColumn(text, static_cast<std::size_t>(parsed.offset)) +
                       ": not well-formed XML (" + parsed.description() + ")");
    }
    const pugi::xml_node root = document.document_element();
    if (!root || LocalName(root.name()) != "svg") throw BadInput(label + ": not an SVG document (no <svg> element)");

    std::vector<Mask> masks;
    // Document order without recursion, so that deep nesting cannot exhaust the stack.
    int depth = 0;
    for (pugi::xml_node node = root; node;) {
        if (node.type() == pugi::node_element && LocalName(node.name()) == "path") {
            const std::size_t number = masks.size() + 1;
            if (number > kMaxMasks) throw BadInput(label + ": more than " + std::to_string(kMaxMasks) + " paths");
            try {
                const char* id = node.attribute("id").value();
                masks.push_back(MaskFromPathData(node.attribute("d").value(), TransformOf(node),
                                                 *id ? id : "path " + std::to_string(number)));
            } catch (const std::invalid_argument& error) {
                throw BadInput(label + ": " + Describe(node, number, text) + ": " + error.what());
            }
        }
        if (node.first_child() && node.type() == pugi::node_element) {
            if (++depth > kMaxNesting * 4) throw BadInput(label + ": elements nested too deep");
            node = node.first_child();
            continue;
        }
        while (node && !node.next_sibling() && node != root) {
            node = node.parent();
            --depth;
        }
        if (!node || node == root) break;
        node = node.next_sibling();
    }
    return masks;
}

}  // namespace halvex::cli
