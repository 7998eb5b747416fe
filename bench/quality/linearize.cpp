// linearize INPUT.png OUTPUT: the benchmark's sRGB photograph as scene-linear values, decoded
// with the sRGB curve exactly (IEC 61966-2-1), written as a 16-bit TIFF (OUTPUT.tif, codes
// round(linear * 65535)) or a half-float OpenEXR (OUTPUT.exr), as a renderer or a camera's
// linear export would hand it over. The key-space measurement keys these in each encoding.
#include <OpenImageIO/imageio.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace {

double LinearFromSrgb(double encoded) {
    if (encoded <= 0.04045) return encoded / 12.92;
    return std::pow((encoded + 0.055) / 1.055, 2.4);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: linearize INPUT.png OUTPUT.tif|OUTPUT.exr\n");
        return 2;
    }
    auto in = OIIO::ImageInput::open(argv[1]);
    if (!in) {
        std::fprintf(stderr, "linearize: %s: %s\n", argv[1], OIIO::geterror().c_str());
        return 3;
    }
    const OIIO::ImageSpec& header = in->spec();
    const int channels = std::min(header.nchannels, 3);
    std::vector<uint8_t> encoded(header.image_pixels() *
                                 static_cast<std::size_t>(header.nchannels));
    if (!in->read_image(0, 0, 0, header.nchannels, OIIO::TypeDesc::UINT8, encoded.data())) {
        std::fprintf(stderr, "linearize: %s: %s\n", argv[1], in->geterror().c_str());
        return 3;
    }
    std::vector<float> linear(header.image_pixels() * static_cast<std::size_t>(channels));
    for (std::size_t p = 0; p < header.image_pixels(); ++p) {
        for (int c = 0; c < channels; ++c) {
            const uint8_t v = encoded[p * static_cast<std::size_t>(header.nchannels) +
                                      static_cast<std::size_t>(c)];
            linear[p * static_cast<std::size_t>(channels) + static_cast<std::size_t>(c)] =
                static_cast<float>(LinearFromSrgb(v / 255.0));
        }
    }
    const std::string output = argv[2];
    const bool exr = output.size() > 4 && output.compare(output.size() - 4, 4, ".exr") == 0;
    OIIO::ImageSpec spec(header.width, header.height, channels,
                         exr ? OIIO::TypeDesc::HALF : OIIO::TypeDesc::UINT16);
    spec.attribute("oiio:ColorSpace", "Linear");
    auto out = OIIO::ImageOutput::create(output);
    if (!out || !out->open(output, spec) ||
        !out->write_image(OIIO::TypeDesc::FLOAT, linear.data()) || !out->close()) {
        std::fprintf(stderr, "linearize: %s: %s\n", output.c_str(), OIIO::geterror().c_str());
        return 3;
    }
    return 0;
}
