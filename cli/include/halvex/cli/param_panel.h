// The effect's panel as halvex-key names it, derived from the definitions the module itself
// declared at parameter setup: every row with its index, its qualified name (a name that
// occurs more than once is qualified by its groups: "Cleanup Foreground/Cleanup 1/Brush
// Radius"), its kind, default and valid range.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "host/param_def.h"

namespace halvex::cli {

enum class ParamKind { kSlider, kCheckbox, kPath, kGroupStart, kGroupEnd, kOther };

struct PanelRow {
    int32_t index = 0;
    ParamKind kind = ParamKind::kOther;
    std::vector<std::string> path;  // enclosing groups, then the row's own name
    std::string qualified_name;     // the shortest tail of path that names only this row
    ParamDef definition{};

    bool settable() const {
        return kind == ParamKind::kSlider || kind == ParamKind::kCheckbox ||
               kind == ParamKind::kPath;
    }
};

class ParamPanel {
public:
    // params as EffectInstance::params() holds them: index 0 the input layer.
    static ParamPanel FromDefinitions(const std::vector<ParamDef>& params);

    const std::vector<PanelRow>& rows() const { return rows_; }

    // A settable row by qualified (or any unambiguous) name, or "#INDEX". Blanks around the
    // name and its "/" are ignored, and where no name matches exactly, one that matches
    // ignoring case is taken if it is the only one. Throws CliError (bad input) naming the
    // parameter: unknown, ambiguous (with the names to use instead), or not a value (a group).
    const PanelRow& Find(std::string_view name) const;

private:
    std::vector<PanelRow> rows_;
};

const char* KindName(ParamKind kind);
// Sliders whose valid range is 0 .. 1 take a percentage too ("25%").
bool TakesPercent(const PanelRow& row);
// How the panel shows a slider's value: "percent", "pixel value" (a channel level, 0 .. 255 at
// 8 bits), or "" for a plain number.
std::string UnitText(const PanelRow& row);
// As "params" prints them: "5", "off", "mask 1", "none"; empty for groups.
std::string DefaultText(const PanelRow& row);
std::string RangeText(const PanelRow& row);

}  // namespace halvex::cli
