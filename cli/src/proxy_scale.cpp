#include "halvex/cli/proxy_scale.h"

#include <algorithm>

namespace halvex::cli {

HostImage DownsampleImage(const HostImage& image, int32_t factor) {
    if (factor <= 1) return image;
    HostImage proxy;
    proxy.depth = image.depth;
    proxy.file_type = image.file_type;
    proxy.width = (image.width + factor - 1) / factor;
    proxy.height = (image.height + factor - 1) / factor;
    proxy.rgba.resize(static_cast<std::size_t>(proxy.width) *
                      static_cast<std::size_t>(proxy.height) * 4);
    for (int32_t py = 0; py < proxy.height; ++py) {
        for (int32_t px = 0; px < proxy.width; ++px) {
            uint64_t weighted[3] = {0, 0, 0};
            uint64_t plain[3] = {0, 0, 0};
            uint64_t alpha = 0;
            uint64_t count = 0;
            const int32_t x_end = std::min(image.width, (px + 1) * factor);
            const int32_t y_end = std::min(image.height, (py + 1) * factor);
            for (int32_t y = py * factor; y < y_end; ++y) {
                for (int32_t x = px * factor; x < x_end; ++x) {
                    const uint16_t* p = image.pixel(x, y);
                    for (int i = 0; i < 3; ++i) {
                        weighted[i] += uint64_t{p[i]} * p[3];
                        plain[i] += p[i];
                    }
                    alpha += p[3];
                    ++count;
                }
            }
            uint16_t* out = proxy.pixel(px, py);
            for (int i = 0; i < 3; ++i) {
                out[i] = static_cast<uint16_t>(alpha > 0 ? (weighted[i] + alpha / 2) / alpha
                                                         : (plain[i] + count / 2) / count);
            }
            out[3] = static_cast<uint16_t>((alpha + count / 2) / count);
        }
    }
    return proxy;
}

std::vector<runtime::Mask> DownsampleMasks(std::vector<runtime::Mask> masks, int32_t factor) {
    if (factor <= 1) return masks;
    const double scale = 1.0 / static_cast<double>(factor);
    for (runtime::Mask& mask : masks) {
        for (runtime::MaskKey& key : mask.keys) {
            for (runtime::MaskVertex& v : key.shape.vertices) {
                for (runtime::Vec2* p : {&v.point, &v.in_tangent, &v.out_tangent}) {
                    p->x *= scale;
                    p->y *= scale;
                }
            }
        }
    }
    return masks;
}

}  // namespace halvex::cli
