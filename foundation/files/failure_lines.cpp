#include "failure_lines.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "config.h"
#include "platform_files.h"
#include "text_display.h"

namespace {

struct FailureNote {
    bool noted = false;
    char fileName[96] = {};
    char reason[200] = {};
    FileRefusal refusal = FileRefusal::None;
};

// Noted with the result code (failWith) and read by the stop path's failure
// lines, which come after the run's frames are gone.
FailureNote failureNote;
char failureProgramName[32] = {};
char dataPathNoted[96] = {};
bool dataPathKnown = false;
std::size_t emptyBaseNameRecord = 0;  // 0: none noted

void copyCut(std::string_view text, char* into, std::size_t room) {
    std::size_t length = std::min(text.size(), room - 1);
    std::memcpy(into, text.data(), length);
    into[length] = '\0';
}

}  // namespace

void noteFailure(std::string_view fileName, std::string_view reason) {
    if (failureNote.noted) return;
    failureNote.noted = true;
    copyCut(fileName, failureNote.fileName, sizeof failureNote.fileName);
    copyCut(reason, failureNote.reason, sizeof failureNote.reason);
}

namespace {

// A user as a failure line names it: "nobody (65534)", or the number alone
// when the system knows no name for it.
std::string userName(std::uint32_t user) {
    const passwd* entry = ::getpwuid(static_cast<uid_t>(user));
    std::string number = std::to_string(user);
    return entry != nullptr ? std::string(entry->pw_name) + " (" + number + ")" : number;
}

struct FileTypeName {
    mode_t type;
    std::string_view name;
};

constexpr FileTypeName fileTypeNames[] = {
    {S_IFIFO, "a FIFO (named pipe)"}, {S_IFCHR, "a character device"},
    {S_IFBLK, "a block device"},      {S_IFSOCK, "a socket"},
};

std::string refusalReason(const PlatformFailure& failure) {
    std::string program = failureProgramName[0] != '\0' ? failureProgramName : "the program";
    switch (failure.refusal) {
        case FileRefusal::NotARegularFile:
            for (const FileTypeName& entry : fileTypeNames) {
                if ((failure.mode & S_IFMT) == entry.type) {
                    return "not a regular file but " + std::string(entry.name);
                }
            }
            return "not a regular file";
        case FileRefusal::LinkOfAnotherUser:
            return "a symbolic link of user " + userName(failure.linkOwner) + " to a file of user " +
                   userName(failure.owner) + ", not followed by root";
        case FileRefusal::LogOfAnotherUser:
            return "the undo log belongs to user " + userName(failure.owner) + ", not to the user " +
                   program + " runs as (" + userName(static_cast<std::uint32_t>(::geteuid())) + ") nor to root";
        case FileRefusal::LogWritableByOthers: {
            char mode[8];
            std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(failure.mode & 07777));
            return std::string("the undo log may be written by its group or by others (mode ") + mode + ")";
        }
        case FileRefusal::NameLeavesTheDataPath:
            return "the name fbases.dat gives this listing file holds a \"/\", which leads out of the data "
                   "path's directory";
        case FileRefusal::None:
            break;
    }
    return "";
}

}  // namespace

void noteFailure(std::string_view fileName, const PlatformFailure& failure) {
    if (failureNote.noted) return;
    noteFailure(fileName, failure.refusal != FileRefusal::None ? refusalReason(failure)
                          : failure.error != 0                 ? std::strerror(failure.error)
                                                               : "");
    failureNote.refusal = failure.refusal;
}

void setFailureProgramName(std::string_view name) {
    copyCut(name, failureProgramName, sizeof failureProgramName);
}

void noteDataPath(std::string_view dataPath) {
    copyCut(dataPath, dataPathNoted, sizeof dataPathNoted);
    dataPathKnown = true;
}

void noteEmptyBaseName(std::size_t record) { emptyBaseNameRecord = record; }

namespace {

struct CodeMeaning {
    std::uint16_t code;
    std::string_view meaning;
};

// What a code means when the layer that failed left no note.
constexpr CodeMeaning codeMeanings[] = {
    {2, "file not found"},       {3, "path not found"},
    {4, "too many open files"},  {5, "access denied"},
    {6, "invalid handle"},       {33, "a record stayed locked by another program"},
    {100, "a record read short"}, {101, "a record write short"},
    {103, "file not open"},      {150, "write-protected"},
    {152, "device not ready"},   {160, "write fault"},
    {161, "read fault"},         {162, "general failure"},
};

std::string meaningOf(std::uint16_t code) {
    for (const CodeMeaning& entry : codeMeanings) {
        if (entry.code == code) return std::string(entry.meaning);
    }
    if (code >= 150 && code <= 162) return "device error " + std::to_string(code - 150);
    return "run-time error " + std::to_string(code);
}

// Characters that a terminal shows as nothing, or as a blank that looks
// like none: in a file name they are shown as "<U+FEFF>".
struct CodePointRange {
    char32_t first, last;
};

constexpr CodePointRange invisibleCharacters[] = {
    {0x00A0, 0x00A0}, {0x00AD, 0x00AD}, {0x034F, 0x034F}, {0x061C, 0x061C},
    {0x115F, 0x1160}, {0x180E, 0x180E}, {0x2000, 0x200F}, {0x2028, 0x202F},
    {0x205F, 0x206F}, {0x3000, 0x3000}, {0x3164, 0x3164}, {0xFEFF, 0xFEFF},
    {0xFFF9, 0xFFFB},
};

constexpr char32_t byteOrderMark = 0xFEFF;

bool isInvisible(char32_t character) {
    return std::any_of(std::begin(invisibleCharacters), std::end(invisibleCharacters),
                       [&](const CodePointRange& range) {
                           return character >= range.first && character <= range.last;
                       });
}

// The UTF-8 sequence at the start of `text`: its code point and length, or
// length 0 when the bytes are no valid sequence.
struct Decoded {
    char32_t character = 0;
    std::size_t length = 0;
};

Decoded decodeUtf8(std::string_view text) {
    auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
    std::uint8_t lead = byte(0);
    std::size_t length = lead >= 0xF0 && lead < 0xF5 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 0;
    if (lead >= 0xF5 || length == 0 || text.size() < length) return {};
    char32_t character = lead & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80) return {};
        character = (character << 6) | (byte(i) & 0x3F);
    }
    constexpr char32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (character < smallest[length] || character > 0x10FFFF ||
        (character >= 0xD800 && character <= 0xDFFF)) {
        return {};
    }
    return {character, length};
}

std::string hexadecimal(unsigned value, int digits) {
    char text[16];
    std::snprintf(text, sizeof text, "%0*X", digits, value);
    return text;
}

// A name as the line shows it: control characters in caret form (^J),
// invisible characters as <U+FEFF>, bytes that are no UTF-8 as <E9>; every
// other character as it is. `invisibleFound` tells whether any of the last
// two kinds was there.
std::string shownName(std::string_view name, bool* invisibleFound = nullptr) {
    std::string shown;
    bool found = false;
    while (!name.empty()) {
        auto lead = static_cast<std::uint8_t>(name[0]);
        if (lead < 0x80) {
            shown += visibleName(name.substr(0, 1));
            name.remove_prefix(1);
            continue;
        }
        Decoded decoded = decodeUtf8(name);
        if (decoded.length == 0) {
            // Appended piece by piece: g++ 12 at -O3 warns (-Wrestrict) of
            // the temporaries of "<" + text + ">".
            shown += '<';
            shown += hexadecimal(lead, 2);
            shown += '>';
            name.remove_prefix(1);
            found = true;
        } else if (isInvisible(decoded.character)) {
            shown += "<U+";
            shown += hexadecimal(static_cast<unsigned>(decoded.character), 4);
            shown += '>';
            name.remove_prefix(decoded.length);
            found = true;
        } else {
            shown += name.substr(0, decoded.length);
            name.remove_prefix(decoded.length);
        }
    }
    if (invisibleFound != nullptr) *invisibleFound = found;
    return shown;
}

bool fileExists(const char* name) { return platformWriteAccess(name) != WriteAccess::NotAFile; }

// An empty data path is right where the library lies in the current
// directory, as its first files tell.
bool libraryInCurrentDirectory() { return fileExists("fbases.dat") || fileExists("extended.dat"); }

// Only a file not found (2) or a directory not found (3) can come of a data
// path written wrongly.
std::string dataPathHint(std::uint16_t code) {
    if (!dataPathKnown || (code != 2 && code != 3)) return "";
    std::string_view path = dataPathNoted;
    bool invisible = false;
    std::string shownPath = shownName(path, &invisible);
    if (path.size() >= 3 && decodeUtf8(path).character == byteOrderMark) {
        return "line 1 of desctidy.cfg begins with a byte-order mark (shown as <U+FEFF>), which some "
               "editors put at the start of a file: save desctidy.cfg without it, or write it with printf";
    }
    if (invisible) {
        return "the data path holds characters that do not show on a terminal (shown above between "
               "< and >): retype line 1 of desctidy.cfg";
    }
    if (path.find('\n') != std::string_view::npos) {
        return "the data path holds a line feed: desctidy.cfg has bare LF line ends, "
               "but its lines must end with CR LF";
    }
    if (path.empty()) {
        if (libraryInCurrentDirectory()) return "";
        return "line 1 of desctidy.cfg, the data path, is empty, so the library's files are looked "
               "for in the current directory";
    }
    if (path.back() != '/') {
        return "the data path \"" + shownPath + "\" does not end in \"/\"; file names are put right after it";
    }
    return "";
}

// A path not found (3) names the directory that is missing, or the file
// that stands where the path needs a directory (files/fbases.dat/).
std::string missingDirectoryHint(std::uint16_t code, const std::string& fileName) {
    if (code != 3 || fileName.empty()) return "";
    std::string missing = platformMissingDirectory(fileName);
    if (missing.empty()) return "";
    if (platformExists(missing)) {
        // Appended piece by piece: g++ 12 at -O3 warns (-Wrestrict) of the
        // temporaries of "\"" + name + ...
        std::string hint = "\"";
        hint += shownName(missing);
        hint += "\" is not a directory, yet the path runs through it";
        return hint;
    }
    return "the directory \"" + shownName(missing) + "\" does not exist";
}

// desctidy.cfg is looked for in the current directory only: a missing one
// names that directory.
std::string configDirectoryHint(std::uint16_t code, const std::string& fileName) {
    if (code != 2 || fileName != configFileName) return "";
    std::string directory;
    PlatformFailure failure;
    if (!platformWorkingDirectory(directory, failure)) return "";
    std::string program = failureProgramName[0] != '\0' ? failureProgramName : "the program";
    return std::string(configFileName) + " is read from the current directory, " + shownName(directory) +
           ": start " + program + " in the directory that holds it";
}

// A base with an empty directory name has the listing file ".DIR": the
// hint names its record of fbases.dat.
std::string emptyBaseNameHint(std::uint16_t code, const std::string& fileName) {
    if (code != 2 || emptyBaseNameRecord == 0 || !dataPathKnown ||
        fileName != std::string(dataPathNoted) + ".DIR") {
        return "";
    }
    return "record " + std::to_string(emptyBaseNameRecord) + " of " + shownName(std::string(dataPathNoted)) +
           "fbases.dat has an empty directory name, so its listing file is \"" + shownName(fileName) + "\"";
}

// Every library file is opened for reading and writing, so a refusal (5)
// of one that is a plain file comes of its write permission.
std::string writePermissionHint(std::uint16_t code, const std::string& fileName) {
    if (code != 5 || fileName.empty() || fileName == configFileName) return "";
    if (failureNote.refusal != FileRefusal::None) return "";
    std::string program = failureProgramName[0] != '\0' ? failureProgramName : "the program";
    std::string shown = shownName(fileName);
    std::string alsoFileBases = fileName.ends_with("fbases.dat") ? ", fbases.dat too although it only reads it," : "";
    switch (platformWriteAccess(fileName)) {
        case WriteAccess::NoWriteBit:
            return shown + " has no write permission bit; " + program + " opens every library file for "
                   "writing" + alsoFileBases + " and refuses a file with no write bit even to root: give it "
                   "one (chmod u+w " + shown + ") or run as the board's user";
        case WriteAccess::NotForThisUser:
            return "this user may not write " + shown + "; " + program + " opens every library file for "
                   "writing" + alsoFileBases + ": run as the board's user, who owns the library's files";
        case WriteAccess::Writable:
        case WriteAccess::NotAFile:
            break;
    }
    return "";
}

// Why a file refused for what it is was refused, and what to do.
std::string refusalHint(const std::string& fileName) {
    std::string program = failureProgramName[0] != '\0' ? failureProgramName : "the program";
    std::string shown = shownName(fileName);
    switch (failureNote.refusal) {
        case FileRefusal::NotARegularFile:
            return program + " opens regular files only, so that nothing can keep it waiting: name the "
                   "file itself, not a FIFO, a device or a socket";
        case FileRefusal::LinkOfAnotherUser:
            return "run as root, " + program + " follows a link only when root or the owner of the file it "
                   "leads to made it, since another user could plant one to make root write through it: put "
                   "the file itself there, have its owner make the link, or run as the board's user";
        case FileRefusal::LogOfAnotherUser:
            return "a log says what to write where, and another user could have planted this one: give the "
                   "run a log of its own, in a directory that only this user can write (not /tmp)";
        case FileRefusal::LogWritableByOthers:
            return "a log says what to write where, and another user could change this one before it is "
                   "taken: if it is unchanged, chmod go-w " + shown + "; keep logs in a directory that only "
                   "this user can write (not /tmp)";
        case FileRefusal::NameLeavesTheDataPath:
            return "run as root, " + program + " opens no listing file outside the data path's directory, "
                   "since the board's user, who may write fbases.dat, could name any file there: correct the "
                   "base's directory name in fbases.dat, or run as the board's user";
        case FileRefusal::None:
            break;
    }
    return "";
}

}  // namespace

std::string signalStopLine(int signal, int status) {
    // The signals that stop the programs; any other by its number.
    struct SignalName {
        int signal;
        std::string_view name;
    };
    constexpr SignalName names[] = {{SIGINT, "SIGINT"}, {SIGTERM, "SIGTERM"}, {SIGHUP, "SIGHUP"}, {SIGQUIT, "SIGQUIT"}};
    std::string name = "signal " + std::to_string(signal);
    for (const SignalName& entry : names) {
        if (entry.signal == signal) name = entry.name;
    }
    std::string program = failureProgramName[0] != '\0' ? failureProgramName : "the program";
    return program + ": stopped by " + name + ", exit status " + std::to_string(status) + "\n";
}

std::string failureLines(std::uint16_t code) {
    std::string program = failureProgramName;
    std::string prefix = program.empty() ? "" : program + ": ";
    std::string reason = failureNote.noted ? failureNote.reason : "";
    if (reason.empty()) reason = meaningOf(code);
    std::string fileName = failureNote.noted ? failureNote.fileName : "";
    std::string lines = prefix;
    if (!fileName.empty()) lines += shownName(fileName) + ": ";
    lines += reason + "\n";
    for (const std::string& hint : {missingDirectoryHint(code, fileName), configDirectoryHint(code, fileName),
                                    dataPathHint(code), emptyBaseNameHint(code, fileName),
                                    writePermissionHint(code, fileName), refusalHint(fileName)}) {
        if (!hint.empty()) lines += prefix + "hint: " + hint + "\n";
    }
    return lines;
}
