// The encoding the key works in. The effect measures colour differences in its 16-bit world,
// so which encoding a file's values enter it in changes the key: scene-linear values keyed as
// stored crowd the shadows into a few codes and clip everything above 1.
//
//   stored  the file's values as they are, clamped to 0 .. 1
//   srgb    the sRGB transfer curve (IEC 61966-2-1) applied to linear values, clamped to 0 .. 1
//   log     the ACEScct curve (S-2016-001; the transfer curve alone, primaries untouched):
//           linear -0.0069 .. 222.86 fills 0 .. 1, so highlights above 1 keep their detail
//
// Linear and sRGB-encoded files are told apart by their colour-space tag: a file tagged sRGB
// is already in the srgb encoding, and is decoded to linear first for log.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace halvex::cli {

enum class KeySpace { kAuto, kStored, kSrgb, kLog };

// How a file's colour values are encoded, from its colour-space tag; kOther for a name we do
// not know or no tag at all. The key spaces take every file not tagged sRGB as linear.
enum class Transfer { kLinear, kSrgb, kOther };

// "auto", "stored", "srgb", "log"; throws CliError (bad input) naming the option (as the
// front end spells it) otherwise.
KeySpace ParseKeySpace(std::string_view text, std::string_view option = "--key-space");
const char* KeySpaceName(KeySpace space);

// What is said when values were clamped for the key: "N values outside 0 .. 1 (the range of
// the key's srgb encoding) were clamped for the key; pixels it leaves alone keep them", and
// where the log space would hold them, naming log_choice (as "--key-space log").
std::string ClampedValuesText(uint64_t values, KeySpace space, std::string_view log_choice);

// The key space a file is keyed in when none is given: float files, scene-linear by
// convention, in the encoding that keyed the benchmark photographs best as linear floats;
// integer files as stored.
KeySpace DefaultKeySpace(bool float_samples);

// What a colour-space name (OpenImageIO's "oiio:ColorSpace") says of the values.
Transfer TransferOfColorSpace(std::string_view name);

double SrgbFromLinear(double linear);
double LinearFromSrgb(double encoded);
double LogFromLinear(double linear);
double LinearFromLog(double encoded);

// Converts between two transfers; kOther is taken as it stands.
double ConvertTransfer(double value, Transfer from, Transfer to);

// The curve from a file's values to the key's encoding and back, in double precision.
class KeyEncoding {
public:
    // The curves applied, in order, from the file's values to the key's.
    enum class Steps { kNone, kSrgbFromLinear, kLogFromLinear, kLogFromSrgb };

    KeyEncoding() = default;
    KeyEncoding(KeySpace space, Transfer file_transfer);

    KeySpace space() const { return space_; }
    bool identity() const { return steps_ == Steps::kNone; }
    Steps steps() const { return steps_; }
    double Encode(double file_value) const;
    double Decode(double key_value) const;

private:
    KeySpace space_ = KeySpace::kStored;
    Steps steps_ = Steps::kNone;
};

}  // namespace halvex::cli
