// peer-alphamat IMAGE TRIMAP OUTPUT: OpenCV's information-flow matting, called as its
// documentation and sample do (colour image, greyscale trimap, greyscale matte).
#include <cstdio>
#include <exception>

// core.hpp first: alphamat.hpp uses its export macros without including it.
// clang-format off
#include <opencv2/core.hpp>
#include <opencv2/alphamat.hpp>
// clang-format on
#include <opencv2/imgcodecs.hpp>

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: peer-alphamat IMAGE TRIMAP OUTPUT\n");
        return 2;
    }
    // One thread per case: the harness runs several cases at once and times each alone.
    cv::setNumThreads(1);
    try {
        const cv::Mat image = cv::imread(argv[1], cv::IMREAD_COLOR);
        const cv::Mat trimap = cv::imread(argv[2], cv::IMREAD_GRAYSCALE);
        if (image.empty() || trimap.empty()) {
            std::fprintf(stderr, "peer-alphamat: cannot read %s\n",
                         image.empty() ? argv[1] : argv[2]);
            return 3;
        }
        cv::Mat matte;
        cv::alphamat::infoFlow(image, trimap, matte);
        if (!cv::imwrite(argv[3], matte)) {
            std::fprintf(stderr, "peer-alphamat: cannot write %s\n", argv[3]);
            return 3;
        }
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "peer-alphamat: %s\n", e.what());
        return 1;
    }
}
