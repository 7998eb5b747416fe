// The page's files (page/), compiled into the program at build time so that an installed
// halvex-key serves its editor without a data folder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace halvex::editor {

struct PageAsset {
    const char* path;  // as requested: "/index.html", "/js/main.js"
    const char* content_type;
    const uint8_t* data;
    std::size_t size;
};

// nullptr for a path that is no page file.
const PageAsset* FindPageAsset(std::string_view path);

}  // namespace halvex::editor
