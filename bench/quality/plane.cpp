#include "plane.h"

#include <OpenImageIO/imagebuf.h>

#include <stdexcept>

namespace halvex::quality {

Plane read_first_channel(const std::string& path) {
    OIIO::ImageBuf image(path);
    if (!image.read(0, 0, true, OIIO::TypeDesc::FLOAT)) {
        throw std::runtime_error("cannot read " + path + ": " + image.geterror());
    }
    const OIIO::ImageSpec& layout = image.spec();
    Plane plane;
    plane.width = layout.width;
    plane.height = layout.height;
    plane.values.resize(static_cast<std::size_t>(layout.width) *
                        static_cast<std::size_t>(layout.height));
    OIIO::ROI first_channel = image.roi();
    first_channel.chbegin = 0;
    first_channel.chend = 1;
    if (!image.get_pixels(first_channel, OIIO::TypeDesc::FLOAT, plane.values.data())) {
        throw std::runtime_error("cannot read the pixels of " + path + ": " + image.geterror());
    }
    return plane;
}

void write_matte(const std::string& path, const Plane& matte) {
    OIIO::ImageSpec layout(matte.width, matte.height, 1, OIIO::TypeDesc::FLOAT);
    OIIO::ImageBuf image(layout, const_cast<float*>(matte.values.data()));
    image.set_write_format(OIIO::TypeDesc::UINT16);
    if (!image.write(path)) {
        throw std::runtime_error("cannot write " + path + ": " + image.geterror());
    }
}

}  // namespace halvex::quality
