// peer-grabcut IMAGE TRIMAP OUTPUT: OpenCV's grabCut seeded from the trimap, a binary
// segmentation that shows what a hard cut costs inside the band.
#include <cstdio>
#include <exception>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

namespace {

// Certain pixels are fixed; the band starts as probable foreground and grabCut decides.
cv::Mat mask_from_trimap(const cv::Mat& trimap) {
    cv::Mat mask(trimap.size(), CV_8UC1, cv::Scalar(cv::GC_PR_FGD));
    mask.setTo(cv::GC_BGD, trimap == 0);
    mask.setTo(cv::GC_FGD, trimap == 255);
    return mask;
}

constexpr int kIterations = 5;

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: peer-grabcut IMAGE TRIMAP OUTPUT\n");
        return 2;
    }
    // One thread per case: the harness runs several cases at once and times each alone.
    cv::setNumThreads(1);
    try {
        const cv::Mat image = cv::imread(argv[1], cv::IMREAD_COLOR);
        const cv::Mat trimap = cv::imread(argv[2], cv::IMREAD_GRAYSCALE);
        if (image.empty() || trimap.empty()) {
            std::fprintf(stderr, "peer-grabcut: cannot read %s\n",
                         image.empty() ? argv[1] : argv[2]);
            return 3;
        }
        cv::Mat mask = mask_from_trimap(trimap);
        cv::Mat background_model;
        cv::Mat foreground_model;
        cv::grabCut(image, mask, cv::Rect(), background_model, foreground_model, kIterations,
                    cv::GC_INIT_WITH_MASK);
        const cv::Mat matte = (mask == cv::GC_FGD) | (mask == cv::GC_PR_FGD);
        if (!cv::imwrite(argv[3], matte)) {
            std::fprintf(stderr, "peer-grabcut: cannot write %s\n", argv[3]);
            return 3;
        }
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "peer-grabcut: %s\n", e.what());
        return 1;
    }
}
