// score-matte MATTE GROUND_TRUTH TRIMAP: prints "SAD MSE BAND_PIXELS" for one matte.
#include <cstdio>
#include <exception>

#include "band_error.h"

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: score-matte MATTE GROUND_TRUTH TRIMAP\n");
        return 2;
    }
    try {
        using namespace halvex::quality;
        const BandError error = band_error(read_first_channel(argv[1]), read_first_channel(argv[2]),
                                           read_first_channel(argv[3]));
        if (error.band_pixels == 0) {
            std::fprintf(stderr, "score-matte: %s has no unknown pixels\n", argv[3]);
            return 2;
        }
        std::printf("%.6f %.8f %zu\n", error.sad, error.mse, error.band_pixels);
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "score-matte: %s\n", e.what());
        return 3;
    }
}
