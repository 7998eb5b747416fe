// The number grammar SVG attributes share: "1.5.5" is 1.5 then .5, "-1-2" is -1 then -2.
#pragma once

#include <charconv>
#include <cmath>
#include <optional>
#include <string_view>

namespace halvex::cli::svg {

// Without the white space (XML's blanks and line breaks) at either end.
inline std::string_view Trim(std::string_view text) {
    auto blank = [](char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
    };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return text;
}

class NumberScanner {
public:
    explicit NumberScanner(std::string_view text) : text_(text) {}

    void SkipSeparators() {
        while (pos_ < text_.size() && (IsBlank(text_[pos_]) || text_[pos_] == ',')) ++pos_;
    }
    void SkipBlanks() {
        while (pos_ < text_.size() && IsBlank(text_[pos_])) ++pos_;
    }
    bool AtEnd() const { return pos_ >= text_.size(); }
    char Peek() const { return AtEnd() ? '\0' : text_[pos_]; }
    void Advance() { ++pos_; }
    std::size_t position() const { return pos_; }

    // After skipping separators, whether a number starts here.
    bool NumberAhead() {
        SkipSeparators();
        const char c = Peek();
        return (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '+';
    }

    std::optional<double> Number() {
        SkipSeparators();
        const std::size_t start = pos_;
        std::size_t p = pos_;
        if (p < text_.size() && (text_[p] == '+' || text_[p] == '-')) ++p;
        const std::size_t digits_start = p;
        while (p < text_.size() && IsDigit(text_[p])) ++p;
        if (p < text_.size() && text_[p] == '.') {
            ++p;
            while (p < text_.size() && IsDigit(text_[p])) ++p;
        }
        if (p == digits_start || (p == digits_start + 1 && text_[digits_start] == '.'))
            return std::nullopt;
        if (p < text_.size() && (text_[p] == 'e' || text_[p] == 'E')) {
            std::size_t q = p + 1;
            if (q < text_.size() && (text_[q] == '+' || text_[q] == '-')) ++q;
            if (q < text_.size() && IsDigit(text_[q])) {
                while (q < text_.size() && IsDigit(text_[q])) ++q;
                p = q;
            }
        }
        std::size_t from = start;
        if (text_[from] == '+') ++from;  // from_chars takes no '+'
        double value = 0.0;
        auto [end, error] = std::from_chars(text_.data() + from, text_.data() + p, value);
        if (error != std::errc() || end != text_.data() + p || !std::isfinite(value))
            return std::nullopt;
        pos_ = p;
        return value;
    }

    // An arc's flag: a single 0 or 1, which needs no separator after it ("a5 5 0 1010 10").
    std::optional<bool> Flag() {
        SkipSeparators();
        const char c = Peek();
        if (c != '0' && c != '1') return std::nullopt;
        ++pos_;
        return c == '1';
    }

private:
    static bool IsBlank(char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
    }
    static bool IsDigit(char c) { return c >= '0' && c <= '9'; }

    std::string_view text_;
    std::size_t pos_ = 0;
};

}  // namespace halvex::cli::svg
