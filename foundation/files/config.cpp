#include "config.h"

#include "io_result.h"
#include "text_file.h"

namespace {

// Stays open until the process ends; nothing closes it.
TextFile configFile;

}  // namespace

Config readConfig(bool withCaseMode) {
    Config config;
    configFile.open(configFileName);
    checkIo();
    config.dataPath.assign(configFile.readString(80));
    configFile.skipLine();
    checkIo();
    noteDataPath(config.dataPath.text());
    if (withCaseMode) {
        config.caseMode = configFile.readChar();
        configFile.skipLine();
        checkIo();
    }
    return config;
}
