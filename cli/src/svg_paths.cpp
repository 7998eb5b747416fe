// Reading an SVG drawing as the masks it shows: the document walked in order with each
// element's transform, viewport and visibility, the shapes collected in the root's user units,
// then all mapped onto the plate at once, since the <image> that places the plate may come
// after them.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <optional>
#include <pugixml.hpp>
#include <stdexcept>
#include <string>
#include <vector>

#include "halvex/cli/cli_error.h"
#include "halvex/cli/path_files.h"
#include "svg_geometry.h"
#include "svg_numbers.h"
#include "svg_shapes.h"

namespace halvex::cli {
namespace {

using runtime::Mask;
using svg::Affine;
using svg::Axis;
using svg::Length;
using svg::Trim;
using svg::Viewport;

std::string_view LocalName(const char* name) {
    std::string_view text(name);
    const std::size_t colon = text.rfind(':');
    return colon == std::string_view::npos ? text : text.substr(colon + 1);
}

// A presentation property: a declaration in the style attribute wins over the attribute of
// the same name. Empty when neither gives it.
std::string Property(pugi::xml_node node, std::string_view name) {
    std::string_view style = node.attribute("style").value();
    std::string found;
    while (!style.empty()) {
        const std::size_t end = std::min(style.find(';'), style.size());
        const std::string_view declaration = style.substr(0, end);
        style.remove_prefix(std::min(end + 1, style.size()));
        const std::size_t colon = declaration.find(':');
        if (colon == std::string_view::npos || Trim(declaration.substr(0, colon)) != name) continue;
        std::string_view value = Trim(declaration.substr(colon + 1));
        if (const std::size_t bang = value.find('!'); bang != std::string_view::npos)
            value = Trim(value.substr(0, bang));
        found = value;  // the last declaration holds
    }
    if (found.empty()) found = Trim(node.attribute(std::string(name).c_str()).value());
    for (char& c : found) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return found;
}

// Elements whose content is drawn only where something refers to it, or is not geometry.
bool HoldsNoMasks(std::string_view name) {
    static constexpr std::string_view kNames[] = {
        "defs",           "clipPath",       "mask",      "marker",        "symbol", "pattern",
        "linearGradient", "radialGradient", "filter",    "metadata",      "title",  "desc",
        "style",          "script",         "namedview", "foreignObject", "text",   "font",
        "font-face",      "cursor",         "view",      "meshgradient",  "hatch",  "solidcolor"};
    return std::find(std::begin(kNames), std::end(kNames), name) != std::end(kNames);
}

// What an element inherits from its ancestors.
struct Context {
    Affine transform;   // to the root's user units
    Viewport viewport;  // that percentages refer to
    bool visible = true;
};

// A shape as the document draws it, not yet on the plate.
struct DrawnShape {
    svg::Outline outline;
    Affine transform;
    std::string name;
    std::string where;  // the element, for messages
};

// The <image> taken as the plate: the rectangle it is drawn in, in the root's user units.
struct PlacedImage {
    Affine transform;
    double x = 0, y = 0;
    std::optional<double> width, height;  // the plate's own size where not given
    svg::AspectRatio ratio;
    std::string where;
};

class DrawingReader {
public:
    DrawingReader(std::string_view text, const std::string& label, PlateSize plate,
                  std::vector<std::string>* notes)
        : text_(text), label_(label), plate_(plate), notes_(notes) {}

    std::vector<Mask> Read() {
        if (plate_.width < 1 || plate_.height < 1)
            throw BadInput(label_ + ": the plate has no pixels");
        pugi::xml_document document;
        const pugi::xml_parse_result parsed = document.load_buffer(
            text_.data(), text_.size(), pugi::parse_default, pugi::encoding_auto);
        if (!parsed) {
            throw BadInput(label_ + ": " +
                           LineAndColumn(text_, static_cast<std::size_t>(parsed.offset)) +
                           ": not well-formed XML (" + parsed.description() + ")");
        }
        const pugi::xml_node root = document.document_element();
        if (!root || LocalName(root.name()) != "svg")
            throw BadInput(label_ + ": not an SVG document (no <svg> element)");
        root_ = root;
        Walk(root);
        return OnPlate();
    }

private:
    [[noreturn]] void Fail(pugi::xml_node node, std::size_t mask_number,
                           const std::string& what) const {
        throw BadInput(label_ + ": " + Describe(node, mask_number) + ": " + what);
    }
    void Note(const std::string& what) {
        if (notes_ == nullptr) return;
        const std::string note = label_ + ": " + what;
        if (std::find(notes_->begin(), notes_->end(), note) == notes_->end())
            notes_->push_back(note);
    }

    // The element as a message names it: <rect id="hair"> (mask 3, line 12, column 5).
    std::string Describe(pugi::xml_node node, std::size_t mask_number) const {
        std::string description = "<" + std::string(LocalName(node.name()));
        if (const char* id = node.attribute("id").value(); *id)
            description += std::string(" id=\"") + id + "\"";
        description += "> (";
        if (mask_number > 0) description += "mask " + std::to_string(mask_number) + ", ";
        const std::ptrdiff_t offset = node.offset_debug();
        if (offset >= 0) description += LineAndColumn(text_, static_cast<std::size_t>(offset));
        return description + ")";
    }

    std::optional<double> LengthOf(pugi::xml_node node, const char* name, Axis axis,
                                   const Viewport& viewport, bool size) const {
        try {
            const std::optional<Length> length = svg::ParseLength(node.attribute(name).value());
            if (!length) return std::nullopt;
            const double value = svg::Resolve(*length, axis, viewport);
            if (!std::isfinite(value) || std::fabs(value) > kMaxCoordinate)
                throw std::invalid_argument("out of range");
            if (size && value < 0.0) throw std::invalid_argument("is negative");
            return value;
        } catch (const std::invalid_argument& error) {
            Fail(node, 0, std::string(name) + ": " + error.what());
        }
    }

    // The page the root <svg> declares, in pixels: the plate's own size where it gives none.
    Viewport Page(pugi::xml_node root) const {
        const Viewport plate{static_cast<double>(plate_.width), static_cast<double>(plate_.height)};
        Viewport page{LengthOf(root, "width", Axis::kX, plate, true).value_or(plate.width),
                      LengthOf(root, "height", Axis::kY, plate, true).value_or(plate.height)};
        if (page.width == 0.0 || page.height == 0.0)
            Fail(root, 0, "the page has no area (width or height 0)");
        return page;
    }

    std::optional<svg::ViewBox> ViewBoxOf(pugi::xml_node node) const {
        const char* text = node.attribute("viewBox").value();
        if (!*text) return std::nullopt;
        try {
            return svg::ParseViewBox(text);
        } catch (const std::invalid_argument& error) {
            Fail(node, 0, error.what());
        }
    }

    svg::AspectRatio AspectRatioOf(pugi::xml_node node) const {
        try {
            return svg::ParseAspectRatio(node.attribute("preserveAspectRatio").value());
        } catch (const std::invalid_argument& error) {
            Fail(node, 0, error.what());
        }
    }

    // The context of the element's content, or none when nothing in it is drawn.
    std::optional<Context> Enter(pugi::xml_node node, Context context, bool is_root) {
        const std::string_view name = LocalName(node.name());
        if (HoldsNoMasks(name) || Property(node, "display") == "none") return std::nullopt;
        const std::string visibility = Property(node, "visibility");
        if (visibility == "hidden" || visibility == "collapse") context.visible = false;
        if (visibility == "visible") context.visible = true;
        if (const char* transform = node.attribute("transform").value(); *transform) {
            try {
                context.transform =
                    svg::Compose(context.transform, svg::ParseTransformList(transform));
            } catch (const std::invalid_argument& error) {
                Fail(node, 0, error.what());
            }
        }
        if (name == "svg") {
            const std::optional<svg::ViewBox> box = ViewBoxOf(node);
            if (is_root) {
                // The root's viewBox places its user units on the page, which the mapping onto
                // the plate handles; inside, user units are the root's own.
                const Viewport page = Page(node);
                context.viewport = box ? Viewport{box->width, box->height} : page;
                return context;
            }
            const Viewport& outer = context.viewport;
            const double x = LengthOf(node, "x", Axis::kX, outer, false).value_or(0.0);
            const double y = LengthOf(node, "y", Axis::kY, outer, false).value_or(0.0);
            const double width =
                LengthOf(node, "width", Axis::kX, outer, true).value_or(outer.width);
            const double height =
                LengthOf(node, "height", Axis::kY, outer, true).value_or(outer.height);
            if (width == 0.0 || height == 0.0) return std::nullopt;  // draws nothing
            context.transform = svg::Compose(context.transform, svg::Translation(x, y));
            if (box) {
                context.transform =
                    svg::Compose(context.transform,
                                 svg::PlaceBox(*box, AspectRatioOf(node), 0, 0, width, height));
                context.viewport = {box->width, box->height};
            } else {
                context.viewport = {width, height};
            }
            return context;
        }
        if (name == "path" || svg::IsBasicShape(name)) {
            if (context.visible) AddShape(node, name, context);
            return std::nullopt;
        }
        if (name == "image") {
            if (context.visible) PlaceImage(node, context);
            return std::nullopt;
        }
        if (name == "use") {
            Note(
                "<use> elements (clones) are not read as masks; unlink them in the editor to make "
                "them masks");
            return std::nullopt;
        }
        return context;  // <g>, <a>, <switch> and elements we do not know: their content counts
    }

    // Document order without recursion, so that deep nesting cannot exhaust the stack.
    void Walk(pugi::xml_node root) {
        struct Level {
            pugi::xml_node next;
            Context context;
        };
        std::vector<Level> levels;
        if (std::optional<Context> context = Enter(root, Context{}, true))
            levels.push_back({root.first_child(), *context});
        while (!levels.empty()) {
            const pugi::xml_node node = levels.back().next;
            if (!node) {
                levels.pop_back();
                continue;
            }
            levels.back().next = node.next_sibling();
            if (node.type() != pugi::node_element) continue;
            std::optional<Context> inner = Enter(node, levels.back().context, false);
            if (!inner || !node.first_child()) continue;
            if (levels.size() >= static_cast<std::size_t>(kMaxNesting) * 4) {
                throw BadInput(label_ + ": elements nested too deep");
            }
            levels.push_back({node.first_child(), *inner});
        }
    }

    std::string NameOf(pugi::xml_node node, std::string_view element, std::size_t number) const {
        // The name the user gave it in the editor, then its id.
        for (const char* attribute : {"inkscape:label", "data-name", "serif:id", "id"}) {
            const std::string_view value = Trim(node.attribute(attribute).value());
            if (!value.empty()) return std::string(value);
        }
        return std::string(element) + " " + std::to_string(number);
    }

    void AddShape(pugi::xml_node node, std::string_view element, const Context& context) {
        const std::size_t number = shapes_.size() + 1;
        if (number > kMaxMasks)
            throw BadInput(label_ + ": more than " + std::to_string(kMaxMasks) + " shapes");
        std::optional<svg::Outline> outline;
        try {
            if (element == "path") {
                if (Trim(node.attribute("d").value()).empty()) {
                    Note(Describe(node, 0) + " has no path data and is not a mask");
                    return;
                }
                outline = svg::ParsePathData(node.attribute("d").value());
            } else {
                outline = svg::BasicShapeOutline(
                    element,
                    [node](const char* name) {
                        return std::string_view(node.attribute(name).value());
                    },
                    context.viewport);
                if (!outline) {
                    Note(Describe(node, 0) + " draws nothing (no size) and is not a mask");
                    return;
                }
            }
        } catch (const std::invalid_argument& error) {
            Fail(node, number, error.what());
        }
        shapes_.push_back({std::move(*outline), context.transform, NameOf(node, element, number),
                           Describe(node, number)});
    }

    void PlaceImage(pugi::xml_node node, const Context& context) {
        const std::optional<double> width =
            LengthOf(node, "width", Axis::kX, context.viewport, true);
        const std::optional<double> height =
            LengthOf(node, "height", Axis::kY, context.viewport, true);
        if (width == 0.0 || height == 0.0) return;  // not drawn
        ++images_;
        if (image_) return;
        image_ = PlacedImage{context.transform,
                             LengthOf(node, "x", Axis::kX, context.viewport, false).value_or(0.0),
                             LengthOf(node, "y", Axis::kY, context.viewport, false).value_or(0.0),
                             width,
                             height,
                             AspectRatioOf(node),
                             Describe(node, 0)};
    }

    // From the root's user units to plate pixels.
    Affine PlateFromRoot(pugi::xml_node root) {
        const double plate_width = plate_.width;
        const double plate_height = plate_.height;
        if (image_) {
            if (images_ > 1) {
                Note(image_->where + " is taken as the plate, the first of the " +
                     std::to_string(images_) + " images the drawing shows");
            }
            // The plate's pixels fill the image's rectangle as the image's own would.
            const Affine placed = svg::Compose(
                image_->transform,
                svg::PlaceBox({0, 0, plate_width, plate_height}, image_->ratio, image_->x,
                              image_->y, image_->width.value_or(plate_width),
                              image_->height.value_or(plate_height)));
            const std::optional<Affine> inverse = svg::Inverse(placed);
            if (!inverse)
                throw BadInput(label_ + ": " + image_->where +
                               ": is drawn without area, so it cannot place the plate");
            return *inverse;
        }
        const Viewport page = Page(root);
        Affine user_to_page;
        if (const std::optional<svg::ViewBox> box = ViewBoxOf(root)) {
            user_to_page = svg::PlaceBox(*box, AspectRatioOf(root), 0, 0, page.width, page.height);
        }
        const double page_aspect = page.width / page.height;
        const double plate_aspect = plate_width / plate_height;
        if (std::fabs(page_aspect / plate_aspect - 1.0) > 0.01) {
            auto format = [](double v) {
                char buffer[32];
                std::snprintf(buffer, sizeof buffer, "%.6g", v);
                return std::string(buffer);
            };
            Note("the page (" + format(page.width) + " x " + format(page.height) +
                 " px) is stretched onto the " + std::to_string(plate_.width) + " x " +
                 std::to_string(plate_.height) +
                 " plate; place the plate as an <image> to map the drawing through it");
        }
        return svg::Compose(svg::Scaling(plate_width / page.width, plate_height / page.height),
                            user_to_page);
    }

    std::vector<Mask> OnPlate() {
        const Affine plate_from_root = PlateFromRoot(root_);
        std::vector<Mask> masks;
        masks.reserve(shapes_.size());
        for (DrawnShape& shape : shapes_) {
            Mask mask;
            mask.name = std::move(shape.name);
            try {
                mask.keys.push_back(
                    {0.0,
                     svg::ShapeOf(shape.outline, svg::Compose(plate_from_root, shape.transform))});
            } catch (const std::invalid_argument& error) {
                throw BadInput(label_ + ": " + shape.where + ": " + error.what());
            }
            masks.push_back(std::move(mask));
        }
        return masks;
    }

    std::string_view text_;
    const std::string& label_;
    PlateSize plate_;
    std::vector<std::string>* notes_;
    pugi::xml_node root_;
    std::vector<DrawnShape> shapes_;
    std::optional<PlacedImage> image_;
    int images_ = 0;
};

}  // namespace

std::vector<Mask> ParseSvgPaths(std::string_view text, const std::string& label, PlateSize plate,
                                std::vector<std::string>* notes) {
    return DrawingReader(text, label, plate, notes).Read();
}

std::vector<Mask> ParseSvgPathData(const std::vector<std::string>& data, const std::string& label) {
    if (data.size() > kMaxMasks)
        throw BadInput(label + ": more than " + std::to_string(kMaxMasks) + " paths");
    std::vector<Mask> masks;
    masks.reserve(data.size());
    for (std::size_t i = 0; i < data.size(); ++i) {
        Mask mask;
        mask.name = "path " + std::to_string(i + 1);
        try {
            mask.keys.push_back({0.0, svg::ShapeOf(svg::ParsePathData(data[i]), Affine{})});
        } catch (const std::invalid_argument& error) {
            throw BadInput(label + ": " + mask.name + ": " + error.what());
        }
        masks.push_back(std::move(mask));
    }
    return masks;
}

}  // namespace halvex::cli
