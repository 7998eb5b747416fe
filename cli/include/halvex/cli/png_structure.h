// A PNG file's chunk structure, checked before the image library reads the file. libpng prints
// what stops it on the terminal itself, besides the message it hands its caller, so a damaged
// file would show its library's lines before ours; found here first, the fault is told once,
// with where in the file it lies.
#pragma once

#include <istream>
#include <string>

namespace halvex::cli {

// What stops a PNG reader in the file `in` holds, read from its first byte: the signature, every
// chunk's length, name and (for the chunks a reader needs) CRC, the header's fields, a palette
// before the pixels of a palette image, the start of the compressed pixels, and the end chunk.
// Empty when the structure is sound, or when the bytes do not start as a PNG at all (which is
// for the image library to say). Damage inside the compressed pixels is not looked for.
std::string PngStructureFault(std::istream& in);

// Throws ImageError "FILE: not a readable PNG: FAULT" when the file starts as a PNG and
// PngStructureFault finds a fault; a file it cannot open is left to the image library.
void CheckPngStructure(const std::string& path);

}  // namespace halvex::cli
