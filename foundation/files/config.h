// The configuration file desctidy.cfg of the current directory: line 1 the
// data path prefix, line 2 begins with the case rule character.
#pragma once

#include <cstdint>

#include "bounded_string.h"
#include "text_file.h"

struct Config {
    BoundedString<80> dataPath;
    // The first byte of line 2 as it stands: the data layer knows no case
    // rules, and caseModeFor in desctidy maps the character to one. A
    // missing line 2, or one not read, gives what the text reader gives at
    // the end of the file.
    std::uint8_t caseMode = endOfText;
};

// The lines a program reads: linesift has no use for the case rule.
enum class ConfigLines { DataPathOnly, DataPathAndCaseMode };

// Opens desctidy.cfg (left open for the life of the process) and reads the
// lines asked for; a failure ends the program through checkIo.
Config readConfig(ConfigLines lines);

inline constexpr const char* configFileName = "desctidy.cfg";
