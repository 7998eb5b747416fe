/*
 * Builds a flat list of an effect's parameters with their group paths, and finds a row by index or
 * by name. FromDefinitions walks the definitions in order with a stack of open groups, then goes
 * over the finished rows again to give each a short qualified name. Find takes "#" and an index,
 * or a tail of the path with slashes, and throws BadInput unless it ends at one settable row. The
 * functions after it turn a row's kind, default, unit and range into text.
 */
#include "halvex/cli/param_panel.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "halvex/cli/cli_error.h"
#include "halvex/cli/value_text.h"

namespace halvex::cli {
namespace {

// A type not listed still gets a row, as kOther, so it keeps its place in the list.
ParamKind KindOf(int32_t type) {
    switch (type) {
        case kParamTypeSlider:
            return ParamKind::kSlider;
        case kParamTypeCheckbox:
            return ParamKind::kCheckbox;
        case kParamTypePath:
            return ParamKind::kPath;
        case kParamTypeGroupStart:
            return ParamKind::kGroupStart;
        case kParamTypeGroupEnd:
            return ParamKind::kGroupEnd;
        default:
            return ParamKind::kOther;
    }
}

std::string NameOf(const ParamDef& def) {
    // strnlen stops at the end of the array, as a name that fills it may have no terminator.
    std::string name(def.name, strnlen(def.name, sizeof def.name));
    // A checkbox shows its text as the label beside the box; that is the name people read.
    if (name.empty() && def.type == kParamTypeCheckbox && def.u.checkbox.label != nullptr) {
        name = std::string(def.u.checkbox.label, strnlen(def.u.checkbox.label, 256));
    }
    return name;
}

bool SameIgnoringCase(const std::string& a, const std::string& b) {
    // The sizes must be compared first: this form of std::equal reads as many characters from b as
    // a has.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

bool EndsWith(const std::vector<std::string>& path, const std::vector<std::string>& tail,
              bool ignore_case = false) {
    // Compares from the back, so {B, C} matches the path {A, B, C} and {A, B} does not. The size
    // test keeps the comparison from running off a shorter path.
    if (tail.empty() || tail.size() > path.size()) return false;
    if (!ignore_case) return std::equal(tail.rbegin(), tail.rend(), path.rbegin());
    return std::equal(tail.rbegin(), tail.rend(), path.rbegin(), SameIgnoringCase);
}

// "Cleanup Foreground / Cleanup 1 / Path" -> its three names, without the blanks around them.
std::vector<std::string> SplitName(std::string_view name) {
    // Gives at least one part, even for empty text. Two slashes in a row leave an empty part
    // between them.
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t slash = name.find('/', start);
        parts.emplace_back(TrimBlanks(name.substr(
            start, slash == std::string_view::npos ? std::string_view::npos : slash - start)));
        if (slash == std::string_view::npos) return parts;
        start = slash + 1;
    }
}

// Puts no blanks round the slashes; SplitName reads both forms alike.
std::string Join(const std::vector<std::string>& parts, std::size_t from) {
    std::string joined;
    for (std::size_t i = from; i < parts.size(); ++i) {
        if (i > from) joined += '/';
        joined += parts[i];
    }
    return joined;
}

}  // namespace

ParamPanel ParamPanel::FromDefinitions(const std::vector<ParamDef>& params) {
    ParamPanel panel;
    std::vector<std::string> groups;
    // Entry 0 gets no row, so a row's position is one less than its entry's. The index people type
    // is the definition's id, not that position.
    for (std::size_t i = 1; i < params.size(); ++i) {
        PanelRow row;
        row.definition = params[i];
        row.index = params[i].id;
        row.kind = KindOf(params[i].type);
        if (row.kind == ParamKind::kGroupEnd) {
            // Named after the group it closes.
            row.path = groups;
            // Popped only after the path is copied, so the end row still carries its group's name.
            // An end with no group open gets an empty path.
            if (!groups.empty()) groups.pop_back();
        } else {
            row.path = groups;
            row.path.push_back(NameOf(params[i]));
            // Pushed after the group's own path is made, so the name leads the paths of its
            // members and does not appear twice in its own.
            if (row.kind == ParamKind::kGroupStart) groups.push_back(row.path.back());
        }
        panel.rows_.push_back(std::move(row));
    }
    // The qualified name: the shortest tail of the row's path that no other named row ends with.
    for (PanelRow& row : panel.rows_) {
        // Without this, size() - 1 would wrap round on an empty path. Such a row keeps an empty
        // qualified name.
        if (row.path.empty()) continue;
        std::size_t from = row.path.size() - 1;
        // Adds one group at a time from the right. If "Cleanup 1/Path" and "Cleanup 2/Path" both
        // exist, "Path" fits both, so each name grows to two parts.
        for (;; --from) {
            const std::vector<std::string> tail(
                row.path.begin() + static_cast<std::ptrdiff_t>(from), row.path.end());
            const bool unique =
                std::none_of(panel.rows_.begin(), panel.rows_.end(), [&](const PanelRow& other) {
                    // Group ends are left out because they carry the same path as their group,
                    // which would keep the group's short name from being unique.
                    return &other != &row && other.kind != ParamKind::kGroupEnd &&
                           EndsWith(other.path, tail);
                });
            // At 0 the whole path is used, unique or not, so rows with equal full paths share a
            // name.
            if (unique || from == 0) break;
        }
        row.qualified_name = Join(row.path, from);
    }
    return panel;
}

const PanelRow& ParamPanel::Find(std::string_view name) const {
    name = TrimBlanks(name);
    const std::string text(name);
    if (!name.empty() && name.front() == '#') {
        // Text after "#" that is not a whole number leaves index empty; no row then matches and
        // the error below the loop is thrown.
        const std::optional<int64_t> index = ParseWholeNumber(name.substr(1));
        for (const PanelRow& row : rows_) {
            if (index && row.index == *index) {
                if (!row.settable()) {
                    throw BadInput("parameter " + text + " (" + row.qualified_name + ") is a " +
                                   KindName(row.kind) + ", not a value");
                }
                return row;
            }
        }
        throw BadInput("parameter " + text + ": no such index (see halvex-key params)");
    }
    const std::vector<std::string> tail = SplitName(name);
    std::vector<const PanelRow*> matches;
    // Exact case is tried first and case is ignored only if nothing matched, so two names that
    // differ just in case can still be told apart.
    for (const bool ignore_case : {false, true}) {
        for (const PanelRow& row : rows_) {
            if (row.kind != ParamKind::kGroupEnd && EndsWith(row.path, tail, ignore_case))
                matches.push_back(&row);
        }
        if (!matches.empty()) break;
    }
    if (matches.empty())
        throw BadInput("unknown parameter \"" + text + "\" (see halvex-key params)");
    if (matches.size() > 1) {
        std::string names;
        // Lists three names at most, while the message gives the full count.
        for (std::size_t i = 0; i < matches.size() && i < 3; ++i)
            names += (i ? ", \"" : "\"") + matches[i]->qualified_name + "\"";
        if (matches.size() > 3) names += ", ...";
        throw BadInput("parameter \"" + text + "\" names " + std::to_string(matches.size()) +
                       " parameters; qualify it by its groups: " + names);
    }
    if (!matches.front()->settable()) {
        throw BadInput("parameter \"" + text + "\" is a group, not a value");
    }
    return *matches.front();
}

const char* KindName(ParamKind kind) {
    switch (kind) {
        case ParamKind::kSlider:
            return "slider";
        case ParamKind::kCheckbox:
            return "checkbox";
        case ParamKind::kPath:
            return "path";
        case ParamKind::kGroupStart:
            return "group";
        case ParamKind::kGroupEnd:
            return "group end";
        case ParamKind::kOther:
            break;
    }
    return "other";
}

std::string DefaultText(const PanelRow& row) {
    const ParamDef& def = row.definition;
    switch (row.kind) {
        case ParamKind::kSlider:
            return FormatFixed1616(def.u.slider.default_value);
        case ParamKind::kCheckbox:
            return def.u.checkbox.default_value ? "on" : "off";
        case ParamKind::kPath:
            return def.u.path.default_value > 0 ? "mask " + std::to_string(def.u.path.default_value)
                                                : "none";
        default:
            return "";
    }
}

// 0x10000 is 1.0 in 16.16 fixed point, so only a range of exactly 0 .. 1 qualifies, where 50% can
// only mean 0.5. A slider of 0 .. 100 does not.
bool TakesPercent(const PanelRow& row) {
    return row.kind == ParamKind::kSlider && row.definition.u.slider.valid_min == 0 &&
           row.definition.u.slider.valid_max == 0x10000;
}

std::string UnitText(const PanelRow& row) {
    if (row.kind != ParamKind::kSlider) return "";
    // The unit comes from the display flags alone, so a slider can show "percent" and still fail
    // TakesPercent. If both flags are set, percent wins.
    const int32_t flags = row.definition.u.slider.display_flags;
    if (flags & kSliderDisplayPercent) return "percent";
    if (flags & kSliderDisplayPixel) return "pixel value";
    return "";
}

std::string RangeText(const PanelRow& row) {
    const ParamDef& def = row.definition;
    switch (row.kind) {
        case ParamKind::kSlider:
            return FormatFixed1616(def.u.slider.valid_min) + " .. " +
                   FormatFixed1616(def.u.slider.valid_max) +
                   (TakesPercent(row) ? ", or 0% .. 100%" : "");
        case ParamKind::kCheckbox:
            return "off, on";
        case ParamKind::kPath:
            return "mask number or name, 0 for none";
        default:
            return "";
    }
}

}  // namespace halvex::cli
