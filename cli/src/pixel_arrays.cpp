#include "halvex/cli/pixel_arrays.h"

#include <stdexcept>
#include <type_traits>

#include "halvex/cli/cli_error.h"
#include "halvex/cli/pixel_mapping.h"

namespace halvex::cli {
namespace {

constexpr std::size_t Samples(const PixelArrayLayout& layout) {
    return static_cast<std::size_t>(layout.width) * static_cast<std::size_t>(layout.height) *
           static_cast<std::size_t>(layout.channels);
}

// One pixel's samples as straight red, green, blue, alpha on the world's scale, the way the
// image readers map a file's samples of the same type. The layout is a template argument so
// that each loop over pixels compiles to straight-line code.
template <int Channels, bool Premultiplied>
inline void WorldPixel(const uint8_t* in, uint16_t out[4]) {
    for (int i = 0; i < 3; ++i) out[i] = in[i];
    out[3] = Channels == 4 ? in[3] : static_cast<uint16_t>(kWorldFull8);
    if constexpr (Premultiplied) {
        for (int i = 0; i < 3; ++i) out[i] = Unpremultiply(out[i], out[3], kWorldFull8);
    }
}

template <int Channels, bool Premultiplied>
inline void WorldPixel(const uint16_t* in, uint16_t out[4]) {
    for (int i = 0; i < 3; ++i) out[i] = WorldFromFile16(in[i]);
    out[3] = Channels == 4 ? WorldFromFile16(in[3]) : static_cast<uint16_t>(kWorldFull16);
    if constexpr (Premultiplied) {
        for (int i = 0; i < 3; ++i) out[i] = Unpremultiply(out[i], out[3], kWorldFull16);
    }
}

template <int Channels, bool Premultiplied>
inline void WorldPixel(const float* in, uint16_t out[4]) {
    const float alpha = Channels == 4 ? in[3] : 1.0f;
    for (int i = 0; i < 3; ++i) {
        out[i] = WorldFromFloat(Premultiplied ? StraightFloat(in[i], alpha) : in[i]);
    }
    out[3] = WorldFromFloat(alpha);
}

// The writers' encoding of one straight world pixel (red, green, blue, alpha): all four
// samples, or with Channels == 1 the alpha alone.
template <int Channels, bool Premultiplied>
inline void ArrayPixel(const uint16_t world[4], uint8_t* out) {
    constexpr int first = Channels == 1 ? 3 : 0;
    for (int i = first; i < 4; ++i) {
        uint16_t v = world[i];
        if (Premultiplied && i < 3) v = Premultiply(world[i], world[3], kWorldFull8);
        out[i - first] = static_cast<uint8_t>(v > kWorldFull8 ? kWorldFull8 : v);
    }
}

template <int Channels, bool Premultiplied>
inline void ArrayPixel(const uint16_t world[4], uint16_t* out) {
    constexpr int first = Channels == 1 ? 3 : 0;
    for (int i = first; i < 4; ++i) {
        uint16_t v = world[i];
        if (Premultiplied && i < 3) v = Premultiply(world[i], world[3], kWorldFull16);
        out[i - first] = File16FromWorld(v);
    }
}

template <int Channels, bool Premultiplied>
inline void ArrayPixel(const uint16_t world[4], float* out) {
    constexpr int first = Channels == 1 ? 3 : 0;
    const float alpha = FloatFromWorld(world[3], kWorldFull16);
    for (int i = first; i < 3; ++i) {
        const float c = FloatFromWorld(world[i], kWorldFull16);
        out[i - first] = Premultiplied ? AssociatedFloat(c, alpha) : c;
    }
    out[3 - first] = alpha;
}

template <class WorldPixelType>
WorldPixelType* WorldRow(const World& world, int32_t y) {
    return reinterpret_cast<WorldPixelType*>(static_cast<uint8_t*>(world.data) +
                                             y * world.row_bytes);
}

// Calls body.template operator()<Channels, Premultiplied>() for the layout's pair.
template <class Body>
void WithLayout(int32_t channels, bool premultiplied, Body&& body) {
    const auto with = [&](auto channel_count) {
        if (premultiplied) {
            body.template operator()<decltype(channel_count)::value, true>();
        } else {
            body.template operator()<decltype(channel_count)::value, false>();
        }
    };
    switch (channels) {
        case 1:
            return with(std::integral_constant<int, 1>{});
        case 3:
            return with(std::integral_constant<int, 3>{});
        case 4:
            return with(std::integral_constant<int, 4>{});
        default:
            throw std::invalid_argument("pixel arrays: 1, 3 or 4 channels");
    }
}

template <class Sample, class WorldPixelType>
void ArrayRowsToWorld(const Sample* pixels, const PixelArrayLayout& layout, World& world) {
    const std::size_t row_samples =
        static_cast<std::size_t>(layout.width) * static_cast<std::size_t>(layout.channels);
    WithLayout(layout.channels, layout.premultiplied, [&]<int Channels, bool Premultiplied>() {
        for (int32_t y = 0; y < layout.height; ++y) {
            const Sample* in = pixels + static_cast<std::size_t>(y) * row_samples;
            WorldPixelType* row = WorldRow<WorldPixelType>(world, y);
            for (int32_t x = 0; x < layout.width; ++x, in += Channels) {
                uint16_t v[4];
                WorldPixel<Channels, Premultiplied>(in, v);
                using Channel = decltype(row->red);
                row[x].red = static_cast<Channel>(v[0]);
                row[x].green = static_cast<Channel>(v[1]);
                row[x].blue = static_cast<Channel>(v[2]);
                row[x].alpha = static_cast<Channel>(v[3]);
            }
        }
    });
}

template <class Sample, class WorldPixelType>
void WorldRowsToArray(const World& world, Sample* pixels, const PixelArrayLayout& layout) {
    const std::size_t row_samples =
        static_cast<std::size_t>(layout.width) * static_cast<std::size_t>(layout.channels);
    WithLayout(layout.channels, layout.premultiplied, [&]<int Channels, bool Premultiplied>() {
        for (int32_t y = 0; y < layout.height; ++y) {
            Sample* out = pixels + static_cast<std::size_t>(y) * row_samples;
            const WorldPixelType* row = WorldRow<WorldPixelType>(world, y);
            for (int32_t x = 0; x < layout.width; ++x, out += Channels) {
                const uint16_t v[4] = {row[x].red, row[x].green, row[x].blue, row[x].alpha};
                ArrayPixel<Channels, Premultiplied>(v, out);
            }
        }
    });
}

void RequireMatchingWorld(const World& world, const PixelArrayLayout& layout,
                          const char* operation) {
    if (world.width != layout.width || world.height != layout.height ||
        runtime::DepthOf(world) != WorldDepthFor(layout.type)) {
        throw std::invalid_argument(std::string(operation) +
                                    ": the world does not match the array");
    }
}

void RequireImageChannels(const PixelArrayLayout& layout, const char* operation) {
    if (layout.channels != 3 && layout.channels != 4) {
        throw std::invalid_argument(std::string(operation) + ": 3 or 4 channels");
    }
}

}  // namespace

runtime::Depth WorldDepthFor(SampleType type) {
    return type == SampleType::kUint8 ? runtime::Depth::k8 : runtime::Depth::k16;
}

void CheckArrayLayout(const PixelArrayLayout& layout, const std::string& label) {
    if (layout.type != SampleType::kUint8 && layout.type != SampleType::kUint16 &&
        layout.type != SampleType::kFloat) {
        throw BadInput(label + ": samples must be uint8, uint16 or float32");
    }
    if (layout.channels != 3 && layout.channels != 4) {
        throw BadInput(label + ": " + std::to_string(layout.channels) +
                       " channels; expected 3 (RGB) or 4 (RGBA)");
    }
    if (layout.width <= 0 || layout.height <= 0) {
        throw BadInput(label + ": " + std::to_string(layout.width) + " x " +
                       std::to_string(layout.height) + " pixels; an image needs at least one");
    }
}

void CopyArrayToWorld(const void* pixels, const PixelArrayLayout& layout, World& world) {
    RequireMatchingWorld(world, layout, "CopyArrayToWorld");
    RequireImageChannels(layout, "CopyArrayToWorld");
    switch (layout.type) {
        case SampleType::kUint8:
            return ArrayRowsToWorld<uint8_t, Pixel8>(static_cast<const uint8_t*>(pixels), layout,
                                                     world);
        case SampleType::kUint16:
            return ArrayRowsToWorld<uint16_t, Pixel16>(static_cast<const uint16_t*>(pixels), layout,
                                                       world);
        case SampleType::kFloat:
            return ArrayRowsToWorld<float, Pixel16>(static_cast<const float*>(pixels), layout,
                                                    world);
        default:
            throw std::invalid_argument("CopyArrayToWorld: no such sample type for arrays");
    }
}

HostImage HostImageFromArray(const void* pixels, const PixelArrayLayout& layout) {
    RequireImageChannels(layout, "HostImageFromArray");
    HostImage image;
    image.width = layout.width;
    image.height = layout.height;
    image.depth = WorldDepthFor(layout.type);
    image.file_type = layout.type;
    image.rgba.resize(static_cast<std::size_t>(layout.width) *
                      static_cast<std::size_t>(layout.height) * 4);
    const std::size_t count = Samples(layout) / static_cast<std::size_t>(layout.channels);
    const auto fill = [&](const auto* in) {
        WithLayout(layout.channels, layout.premultiplied, [&]<int Channels, bool Premultiplied>() {
            for (std::size_t p = 0; p < count; ++p, in += Channels) {
                WorldPixel<Channels, Premultiplied>(in, image.rgba.data() + p * 4);
            }
        });
    };
    switch (layout.type) {
        case SampleType::kUint8:
            fill(static_cast<const uint8_t*>(pixels));
            break;
        case SampleType::kUint16:
            fill(static_cast<const uint16_t*>(pixels));
            break;
        case SampleType::kFloat:
            fill(static_cast<const float*>(pixels));
            break;
        default:
            throw std::invalid_argument("HostImageFromArray: no such sample type for arrays");
    }
    return image;
}

void CopyWorldToArray(const World& world, void* pixels, const PixelArrayLayout& layout) {
    RequireMatchingWorld(world, layout, "CopyWorldToArray");
    if (layout.channels != 4 && layout.channels != 1) {
        throw std::invalid_argument("CopyWorldToArray: 4 channels (the image) or 1 (its alpha)");
    }
    switch (layout.type) {
        case SampleType::kUint8:
            return WorldRowsToArray<uint8_t, Pixel8>(world, static_cast<uint8_t*>(pixels), layout);
        case SampleType::kUint16:
            return WorldRowsToArray<uint16_t, Pixel16>(world, static_cast<uint16_t*>(pixels),
                                                       layout);
        case SampleType::kFloat:
            return WorldRowsToArray<float, Pixel16>(world, static_cast<float*>(pixels), layout);
        default:
            throw std::invalid_argument("CopyWorldToArray: no such sample type for arrays");
    }
}

}  // namespace halvex::cli
