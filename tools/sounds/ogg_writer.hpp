#pragma once
#include <string>

#include "dsp.hpp"

namespace zp::snd {

// Encodes the buffer as Ogg Vorbis (VBR at `quality`, -0.1..1). The stream
// serial is fixed by `serial` so that the output is the same on every run.
// Returns false (with a message in `error`) when the file cannot be written.
bool write_ogg(const std::string& path, const Buf& buf, float quality, int serial, std::string& error);

}  // namespace zp::snd
