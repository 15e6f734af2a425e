#pragma once
// A plain decoder for the 8-bit one-plane PCX files the tests read back (the shipped
// help sprite), written from the format and not from the program's reader.
#include <string>

#include "pcxtool/pcx_writer.h"

namespace e2e {

bool DecodePcx(const std::string& path, pcxtool::Picture& picture);

}  // namespace e2e
