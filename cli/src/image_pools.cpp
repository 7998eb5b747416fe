// The image libraries' thread pools, sized with the image files, whose library loads OpenImageIO.
#include <OpenImageIO/imageio.h>
#include <stdlib.h>

#include <string>

#include "halvex/cli/thread_budget.h"

namespace halvex::cli {

void SizeImageLibraryPools(int32_t threads) {
    // OpenImageIO makes its pool at the machine's size the first time it is used, even when
    // told the size, and only then shrinks it; the variable it reads when making the pool
    // spares the machine-sized crowd of threads in between.
    ::setenv("OPENIMAGEIO_THREADS", std::to_string(threads).c_str(), 1);
    OIIO::attribute("threads", threads);
    OIIO::attribute("exr_threads", threads);
}

}  // namespace halvex::cli
