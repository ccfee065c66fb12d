#include "config.h"

#include <type_traits>

#include "io_result.h"
#include "text_file.h"

// The descriptor stays open until the process ends when configFile goes out
// of scope: nothing closes it, and TextFile has no destructor that would.
static_assert(std::is_trivially_destructible_v<TextFile>);

Config readConfig(ConfigLines lines) {
    Config config;
    TextFile configFile;
    configFile.open(configFileName);
    checkIo(CheckSite::ConfigOpen);
    config.dataPath.assign(configFile.readString(80));
    configFile.skipLine();
    checkIo(CheckSite::ConfigDataPath);
    noteDataPath(config.dataPath.text());
    if (lines == ConfigLines::DataPathAndCaseMode) {
        config.caseMode = configFile.readChar();
        configFile.skipLine();
        checkIo(CheckSite::ConfigCaseMode);
    }
    return config;
}
