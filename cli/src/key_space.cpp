/*
 * Converts sample values between a file's transfer curve and the encoding used for the key, and
 * parses and names those encodings. KeyEncoding picks one chain of steps when it is built, from
 * the key space and the file's transfer. Encode runs that chain and Decode runs the inverse curves
 * in the opposite order. The curve functions work on single values, share no state and do not
 * clamp.
 */
#include "halvex/cli/key_space.h"

#include <cctype>
#include <cmath>

#include "halvex/cli/cli_error.h"

namespace halvex::cli {
namespace {

bool SameWord(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        // The casts matter: tolower is undefined for a negative char other than EOF.
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

// The ACEScct curve's constants: a straight toe below 2^-7, log2 above it.
constexpr double kLogToeEnd = 0.0078125;
// The curve's value at kLogToeEnd: 10.5402 * 0.0078125 + 0.0729 = 0.15525, which is also (-7 +
// 9.72) / 17.52. The two branches meet there, so both directions switch at the same point.
constexpr double kLogToeEndEncoded = 0.155251141552511;
constexpr double kLogToeSlope = 10.5402377416545;
constexpr double kLogToeOffset = 0.0729055341958355;

}  // namespace

// Compares with the names from KeySpaceName, ignoring case. A new space must be added to this list
// and to the error text as well.
KeySpace ParseKeySpace(std::string_view text, std::string_view option) {
    for (KeySpace space : {KeySpace::kAuto, KeySpace::kStored, KeySpace::kSrgb, KeySpace::kLog}) {
        if (SameWord(text, KeySpaceName(space))) return space;
    }
    throw BadInput(std::string(option) + " " + std::string(text) +
                   ": expected stored, srgb, log or auto");
}

std::string ClampedValuesText(uint64_t values, KeySpace space, std::string_view log_choice) {
    // The log limits are the linear values that encode to 0 and 1: -0.0729 / 10.5402 = -0.0069 and
    // 2^(17.52 - 9.72) = 222.86.
    const char* range = space == KeySpace::kLog ? "-0.0069 .. 222.86" : "0 .. 1";
    std::string text = std::to_string(values) + (values == 1 ? " value" : " values") + " outside " +
                       range + " (the range of the key's " + KeySpaceName(space) +
                       " encoding) were clamped for the key; pixels it leaves alone keep them";
    if (space != KeySpace::kLog)
        text += " (" + std::string(log_choice) + " holds values up to 222)";
    return text;
}

const char* KeySpaceName(KeySpace space) {
    switch (space) {
        case KeySpace::kAuto:
            return "auto";
        case KeySpace::kStored:
            return "stored";
        case KeySpace::kSrgb:
            return "srgb";
        case KeySpace::kLog:
            return "log";
    }
    return "?";
}

KeySpace DefaultKeySpace(bool float_samples) {
    return float_samples ? KeySpace::kSrgb : KeySpace::kStored;
}

// Only the curve matters here, not the primaries, so ACEScg and Rec.709 linear give the same
// answer. Whole names are compared, ignoring case; a name not listed gives kOther, which
// ConvertTransfer leaves unconverted.
Transfer TransferOfColorSpace(std::string_view name) {
    for (std::string_view srgb : {"sRGB", "srgb_tx", "srgb_texture", "sRGB - Texture"}) {
        if (SameWord(name, srgb)) return Transfer::kSrgb;
    }
    for (std::string_view linear : {"linear", "scene_linear", "lin_srgb", "lin_rec709",
                                    "Linear Rec.709 (sRGB)", "ACEScg", "lin_ap1", "lin_ap0"}) {
        if (SameWord(name, linear)) return Transfer::kLinear;
    }
    return Transfer::kOther;
}

// Zero and negative values take the straight part, so pow gets no negative base. The parts meet at
// 0.0031308 * 12.92 = 0.04045, the switch point of LinearFromSrgb.
double SrgbFromLinear(double linear) {
    if (linear <= 0.0031308) return linear * 12.92;
    return 1.055 * std::pow(linear, 1.0 / 2.4) - 0.055;
}

double LinearFromSrgb(double encoded) {
    if (encoded <= 0.04045) return encoded / 12.92;
    return std::pow((encoded + 0.055) / 1.055, 2.4);
}

double LogFromLinear(double linear) {
    if (linear <= kLogToeEnd) return kLogToeSlope * linear + kLogToeOffset;
    return (std::log2(linear) + 9.72) / 17.52;
}

double LinearFromLog(double encoded) {
    if (encoded <= kLogToeEndEncoded) return (encoded - kLogToeOffset) / kLogToeSlope;
    return std::exp2(encoded * 17.52 - 9.72);
}

double ConvertTransfer(double value, Transfer from, Transfer to) {
    if (from == to || from == Transfer::kOther || to == Transfer::kOther) return value;
    // Past the first test the two are different known curves, so the target alone tells the
    // direction.
    return to == Transfer::kSrgb ? SrgbFromLinear(value) : LinearFromSrgb(value);
}

// A file transfer of kOther is treated like linear here. kAuto takes no steps and is recorded as
// kStored, so space_ does not keep kAuto.
KeyEncoding::KeyEncoding(KeySpace space, Transfer file_transfer) : space_(space) {
    const bool srgb_file = file_transfer == Transfer::kSrgb;
    switch (space) {
        case KeySpace::kAuto:
        case KeySpace::kStored:
            steps_ = Steps::kNone;
            break;
        case KeySpace::kSrgb:
            steps_ = srgb_file ? Steps::kNone : Steps::kSrgbFromLinear;
            break;
        case KeySpace::kLog:
            steps_ = srgb_file ? Steps::kLogFromSrgb : Steps::kLogFromLinear;
            break;
    }
    if (space_ == KeySpace::kAuto) space_ = KeySpace::kStored;
}

double KeyEncoding::Encode(double v) const {
    switch (steps_) {
        case Steps::kNone:
            return v;
        case Steps::kSrgbFromLinear:
            return SrgbFromLinear(v);
        case Steps::kLogFromLinear:
            return LogFromLinear(v);
        case Steps::kLogFromSrgb:
            // The file's curve has to come off first, as LogFromLinear expects linear input.
            // Decode undoes the log before it puts sRGB back.
            return LogFromLinear(LinearFromSrgb(v));
    }
    return v;
}

double KeyEncoding::Decode(double k) const {
    switch (steps_) {
        case Steps::kNone:
            return k;
        case Steps::kSrgbFromLinear:
            return LinearFromSrgb(k);
        case Steps::kLogFromLinear:
            return LinearFromLog(k);
        case Steps::kLogFromSrgb:
            return SrgbFromLinear(LinearFromLog(k));
    }
    return k;
}

}  // namespace halvex::cli
