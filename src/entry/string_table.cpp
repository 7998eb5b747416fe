#include "entry/string_table.h"

#include <array>
#include <cstddef>
#include <utility>

namespace halvex {
namespace {

constexpr std::size_t kMaxStoredTextSize = 128;
using StoredText = std::array<char, kMaxStoredTextSize>;

constexpr char kKeyPrefix[] = "$$$/KV/Halvex_Key/LStr/";

// Each text is the localization key, "=", and the default (English) text. The host's string
// service splits them; the effect never does.
constexpr std::array<StoredText, kStringCount> kStoredTexts = {{
    {"$$$/KV/Halvex_Key/LStr/0000=Halvex Key, v%ld.%ld#{cr}#{cr}Extracts an object from an "
     "image based on inside and outside paths."},
    {"$$$/KV/Halvex_Key/LStr/0001=Foreground (Inside)"},
    {"$$$/KV/Halvex_Key/LStr/0002=Additional Foreground"},
    {"$$$/KV/Halvex_Key/LStr/0003=Foreground 2"},
    {"$$$/KV/Halvex_Key/LStr/0004=Foreground 3"},
    {"$$$/KV/Halvex_Key/LStr/0005=Foreground 4"},
    {"$$$/KV/Halvex_Key/LStr/0006=Foreground 5"},
    {"$$$/KV/Halvex_Key/LStr/0007=Foreground 6"},
    {"$$$/KV/Halvex_Key/LStr/0008=Foreground 7"},
    {"$$$/KV/Halvex_Key/LStr/0009=Foreground 8"},
    {"$$$/KV/Halvex_Key/LStr/0010=Foreground 9"},
    {"$$$/KV/Halvex_Key/LStr/0011=Foreground 10"},
    {"$$$/KV/Halvex_Key/LStr/0012=Background (Outside)"},
    {"$$$/KV/Halvex_Key/LStr/0013=Additional Background"},
    {"$$$/KV/Halvex_Key/LStr/0014=Background 2"},
    {"$$$/KV/Halvex_Key/LStr/0015=Background 3"},
    {"$$$/KV/Halvex_Key/LStr/0016=Background 4"},
    {"$$$/KV/Halvex_Key/LStr/0017=Background 5"},
    {"$$$/KV/Halvex_Key/LStr/0018=Background 6"},
    {"$$$/KV/Halvex_Key/LStr/0019=Background 7"},
    {"$$$/KV/Halvex_Key/LStr/0020=Background 8"},
    {"$$$/KV/Halvex_Key/LStr/0021=Background 9"},
    {"$$$/KV/Halvex_Key/LStr/0022=Background 10"},
    {"$$$/KV/Halvex_Key/LStr/0023="},
    {"$$$/KV/Halvex_Key/LStr/0024=Invert Extraction"},
    {"$$$/KV/Halvex_Key/LStr/0025=Error loading suite."},
    {"$$$/KV/Halvex_Key/LStr/0026=Error releasing suite."},
    {"$$$/KV/Halvex_Key/LStr/0027=Cleanup Foreground"},
    {"$$$/KV/Halvex_Key/LStr/0028=Cleanup Background"},
    {"$$$/KV/Halvex_Key/LStr/0029=Cleanup 1"},
    {"$$$/KV/Halvex_Key/LStr/0030=Cleanup 2"},
    {"$$$/KV/Halvex_Key/LStr/0031=Cleanup 3"},
    {"$$$/KV/Halvex_Key/LStr/0032=Cleanup 4"},
    {"$$$/KV/Halvex_Key/LStr/0033=Cleanup 5"},
    {"$$$/KV/Halvex_Key/LStr/0034=Cleanup 6"},
    {"$$$/KV/Halvex_Key/LStr/0035=Cleanup 7"},
    {"$$$/KV/Halvex_Key/LStr/0036=Cleanup 8"},
    {"$$$/KV/Halvex_Key/LStr/0037=Path"},
    {"$$$/KV/Halvex_Key/LStr/0038=Brush Radius"},
    {"$$$/KV/Halvex_Key/LStr/0039=Brush Pressure"},
    {"$$$/KV/Halvex_Key/LStr/0040=Edge Threshold"},
    {"$$$/KV/Halvex_Key/LStr/0041=Edge Feather"},
    {"$$$/KV/Halvex_Key/LStr/0042=Edge Thin"},
    {"$$$/KV/Halvex_Key/LStr/0043=Blend with Original"},
    {"$$$/KV/Halvex_Key/LStr/0044=Single Mask Highlight Radius"},
}};

// A translation is found by key, so a text stored under another index's key would show the
// wrong text in every language: every key must carry its own index as four digits.
constexpr bool KeyCarriesItsIndex(const StoredText& text, int32_t index) {
    std::size_t at = 0;
    for (; kKeyPrefix[at] != '\0'; ++at) {
        if (text[at] != kKeyPrefix[at]) return false;
    }
    for (int32_t scale = 1000; scale > 0; scale /= 10, ++at) {
        if (text[at] != static_cast<char>('0' + index / scale % 10)) return false;
    }
    return text[at] == '=';
}

constexpr bool EveryKeyCarriesItsIndex() {
    for (int32_t i = 0; i < kStringCount; ++i) {
        if (!KeyCarriesItsIndex(kStoredTexts[i], i)) return false;
    }
    return true;
}
static_assert(EveryKeyCarriesItsIndex());

// The host receives the texts as char* and writes the entries' words, so both live in
// writable data.
constinit std::array<StoredText, kStringCount> g_texts = kStoredTexts;

constexpr uint64_t kAllOnes = ~uint64_t{0};

template <std::size_t... I>
constexpr std::array<StringTableEntry, kStringCount + 1> MakeEntries(std::index_sequence<I...>) {
    return {{{g_texts[I].data(), {0, 0, 0}}..., {nullptr, {kAllOnes, kAllOnes, 0}}}};
}

constinit std::array<StringTableEntry, kStringCount + 1> g_entries =
    MakeEntries(std::make_index_sequence<kStringCount>{});

constinit StringTableDescriptor g_descriptor = {
    "QLMR_KRV_Extract",
    g_entries.size(),
    g_entries.data(),
    0,
};

}  // namespace

StringTableDescriptor* StoredStringTable() { return &g_descriptor; }

}  // namespace halvex
