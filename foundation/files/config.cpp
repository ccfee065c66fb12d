/*
 * Reads the configuration in file order and checks the result after each step, so a failure
 * carries that step's own site.
 */
#include "config.h"

#include "io_result.h"
#include "text_file.h"

namespace {

// Stays open until the process ends; nothing closes it.
TextFile configFile;

}  // namespace

Config readConfig(ConfigLines lines) {
    Config config;
    configFile.open(configFileName);
    checkIo(CheckSite::ConfigOpen);
    config.dataPath.assign(configFile.readString(80));
    configFile.skipLine();
    checkIo(CheckSite::ConfigDataPath);
    // Noted for the hints that failureLines adds when a later file is not found.
    noteDataPath(config.dataPath.text());
    if (lines == ConfigLines::DataPathAndCaseMode) {
        config.caseMode = configFile.readChar();
        configFile.skipLine();
        checkIo(CheckSite::ConfigCaseMode);
    }
    return config;
}
