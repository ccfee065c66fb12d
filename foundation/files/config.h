// The configuration file desctidy.cfg of the current directory: line 1 the
// data path prefix, line 2 begins with the case rule character.
#pragma once

#include <cstdint>

#include "bounded_string.h"

struct Config {
    BoundedString<80> dataPath;
    std::uint8_t caseMode = 26;
};

// Opens desctidy.cfg (left open for the life of the process) and reads it;
// a failure ends the program through checkIo.
Config readConfig(bool withCaseMode);

inline constexpr const char* configFileName = "desctidy.cfg";
