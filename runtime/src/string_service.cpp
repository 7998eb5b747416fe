#include "string_service.h"

#include <memory>
#include <string>
#include <string_view>

#include "call_context.h"
#include "callback_boundary.h"

namespace halvex::runtime::detail {

namespace {

// Far more entries than a table of texts has; a larger count means a corrupt descriptor.
constexpr uint64_t kMostEntries = 1u << 20;

std::string DisplayText(const HostState& state, std::string_view stored) {
    const std::size_t equals = stored.find('=');
    if (equals == std::string_view::npos) return {};
    auto translation = state.translations.find(std::string(stored.substr(0, equals)));
    if (translation != state.translations.end()) return translation->second;
    return std::string(stored.substr(equals + 1));
}

LoadedStringTable* LoadedTable(HostState& state, uint64_t table) {
    return state.string_tables.Find(reinterpret_cast<const void*>(table));
}

}  // namespace

HostError StringLoad(uint64_t* table, int32_t format) {
    return Guarded(CurrentState(), Operation::kStringLoad, [&](HostState& state) {
        if (table == nullptr || format != kStringTableFormat || *table == 0) {
            return kRefused;
        }
        const auto* descriptor = reinterpret_cast<const StringTableDescriptor*>(*table);
        if (descriptor->entries == nullptr || descriptor->count == 0 ||
            descriptor->count > kMostEntries ||
            descriptor->entries[descriptor->count - 1].text != nullptr) {
            return kRefused;
        }
        auto loaded = std::make_unique<LoadedStringTable>();
        for (uint64_t i = 0; i + 1 < descriptor->count; ++i) {
            const char* text = descriptor->entries[i].text;
            if (text == nullptr) return kRefused;
            loaded->texts.push_back(DisplayText(state, text));
        }
        *table = reinterpret_cast<uint64_t>(state.string_tables.Add(std::move(loaded)));
        state.counters.loaded_string_tables.fetch_add(1);
        return kOk;
    });
}

const char* StringLookup(uint64_t table, int32_t index, int32_t, int32_t) {
    return GuardedValue<const char*>(
        CurrentState(), Operation::kStringLookup, nullptr, [&](HostState& state) -> const char* {
            const LoadedStringTable* loaded = LoadedTable(state, table);
            if (loaded == nullptr || index < 0 ||
                static_cast<std::size_t>(index) >= loaded->texts.size()) {
                return nullptr;
            }
            return loaded->texts[static_cast<std::size_t>(index)].c_str();
        });
}

HostError StringRelease(uint64_t* table) {
    return Guarded(CurrentState(), Operation::kStringRelease, [&](HostState& state) {
        if (table == nullptr) return kRefused;
        if (state.string_tables.Take(reinterpret_cast<const void*>(*table)) == nullptr) {
            return kRefused;
        }
        state.counters.loaded_string_tables.fetch_sub(1);
        *table = 0;
        return kOk;
    });
}

}  // namespace halvex::runtime::detail
