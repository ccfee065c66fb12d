// make_library: writes a sample file library for trying and measuring the
// programs: desctidy.cfg, fbases.dat, one listing file per base and
// extended.dat, with the careless texts uploaders type (leading blanks and
// control characters, SHOUTING, rAnDoM capitals, code page 437 accents,
// empty and full-length descriptions) and plausible binary data in every
// other field. The same arguments always give the same bytes.
//
//   make_library <directory> [--bases N] [--records-per-base M]
//                [--extended K] [--seed S] [--data-path PREFIX]
//                [--case-mode C]
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <vector>

#include "record_layouts.h"

namespace {

// ------------------------------------------------------------ randomness

// splitmix64: small, fast, and the same sequence on every platform and
// standard library (the standard distributions are not).
struct Random {
    // The generator's whole state. Each draw moves it on by one step, so the output depends on the
    // order and number of draws: a draw added, removed or moved changes everything generated after
    // it for the same seed.
    std::uint64_t state;

    std::uint64_t next() {
        // The state only counts up by an odd constant modulo 2^64, so it passes through all 64-bit
        // values before repeating, and a seed of 0 works like the others. The mixing below is done
        // on the copy z and is not fed back.
        std::uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }
    // 0 to bound - 1.
    std::uint32_t below(std::uint32_t bound) { return static_cast<std::uint32_t>(next() % bound); }
    // A chance of 0 is never true and 100 always is. One draw is used up either way, so changing a
    // chance does not by itself shift the sequence.
    bool percent(std::uint32_t chance) { return below(100) < chance; }
    std::uint8_t byte() { return static_cast<std::uint8_t>(next()); }
    // The array comes by reference so that N is deduced from it and the index stays in range. The
    // result refers into the array and costs one draw.
    template <typename T, std::size_t N>
    const T& pick(const T (&items)[N]) { return items[below(N)]; }
};

// ------------------------------------------------------------ texts

// Upload descriptions as sysops find them (invented for this sample).
// Bytes above 127 are code page 437: \x82 e acute, \x81 u umlaut, \x84 a
// umlaut, \x94 o umlaut, \x8A e grave, \x85 a grave, \x87 c cedilla, \xA4 n
// tilde, \x8E A umlaut, \x9A U umlaut, \x90 E acute.
constexpr std::string_view uploadTexts[] = {
    "star trader v2.1 - space trading door game for 4 nodes",
    "Modem init strings for 14.4k and 28.8k modems",
    "ANSI art pack from the winter art party",
    "the ultimate QWK offline mail reader, shareware",
    "Caf\x82 menu designer with 40 fonts",
    "Se\xA4or Byte's text adventure (spanish)",
    "Gr\x81\xE1" "e aus M\x81nchen - german font collection",
    "fast disk defragmenter, works with large drives",
    "BBS list for area code 555, updated monthly",
    "sound blaster mod player with 8 channels",
    "Chess tutor: 300 openings and a practice mode",
    "RIP graphics viewer and editor",
    "pascal source code for a fossil driver",
    "weekly news letter of the sysop association",
    "upload ratio tracker for multi node systems",
    "Cr\x8Ame br\x96l\x82" "e recipe collection, illustrated",
    "virus scanner signatures, update 12",
    "hex editor with undo and bookmarks",
    "Fran\x87" "ais - lexique informatique",
    "tetromino clone, vga, joystick support",
    "Screen saver: fish tank with 12 kinds of fish",
    "archiver front end with long file name support",
    "nodelist for the regional echo network",
    "dungeon crawler door, needs a fossil driver",
    "c compiler tools: make, grep, diff",
    "Phone book manager for small offices",
    "K\x94nig's logic puzzles, 200 levels",
    "midi files of classic film scores",
    "time bank door - lend and borrow minutes",
    "printer driver for 24 pin dot matrix printers",
};

// Extended description lines.
constexpr std::string_view extendedTexts[] = {
    "Requires 640k RAM and a hard disk",
    "Registered version removes the nag screen",
    "uploaded by the author himself",
    "Unzip with -d to keep the directories",
    "Includes source code in c and pascal",
    "works under dos 3.3 and later",
    "Contact the author on the support board",
    "Tested on 386 and 486 machines",
    "Pr\x82sent\x82 par le club informatique",
    "f\x81r alle Freunde der guten Musik",
    "VGA or better recommended",
    "this is the FINAL release, no more updates",
    "See the readme for installation notes",
    "S\x82" "ance du samedi \x85 la biblioth\x8A" "que",
    "Free for non-commercial use",
    "Passwords for the demo levels inside",
};

// Words for texts that fill their field to the last character.
constexpr std::string_view fillerWords[] = {
    "new", "version", "fixed", "bugs", "faster", "docs", "included", "demo",
    "shareware", "freeware", "update", "patch", "great", "must", "have",
};

// Shapes of the front of a careless text: the strip set is backspace, line
// feed, form feed, carriage return and space; a tab is not stripped.
constexpr std::string_view leadings[] = {
    " ", "  ", "   ", "\b", "\b\b ", "\r\n", "\n  ", "\f", " \r", "\t", "\x01 ",
};

// How a text is spoiled. LeadingAndShouting is not a step of its own in carelessText: it passes
// both the shouting and the leading-blanks tests there.
enum class Mess { None, LeadingBlanks, Shouting, RandomCapitals, Lower, LeadingAndShouting };

// Works on its own copy and changes ASCII letters only. Code page 437 bytes fall outside a to z
// whether char is signed or not, so "Caf\x82" becomes "CAF\x82" with the accented letter left
// small.
std::string shout(std::string text) {
    for (char& c : text) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    }
    return text;
}

// The counterpart of shout, with the same limit to ASCII: an accented capital such as \x8E stays a
// capital.
std::string lowered(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    }
    return text;
}

// Draws once per ASCII letter and not for other characters, so the number of draws depends on the
// text.
std::string randomCapitals(std::string text, Random& random) {
    for (char& c : text) {
        bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (!letter) continue;
        // The two cases of an ASCII letter differ in bit 0x20 alone ('A' is 0x41, 'a' is 0x61):
        // clearing it gives the capital, setting it the small letter, whatever the case was
        // before.
        c = static_cast<char>(random.percent(50) ? (c & ~0x20) : (c | 0x20));
    }
    return text;
}

// One careless text of at most `capacity` characters.
std::string carelessText(std::string_view base, std::size_t capacity, Random& random) {
    std::string text(base);
    // One roll decides the kind, by running limits: 20% untouched, 25% leading blanks, 15%
    // shouting, 15% random capitals, 10% lower case and 15% both. A roll of 59 is still Shouting,
    // 60 is RandomCapitals. A new kind must be fitted in by moving the limits.
    std::uint32_t roll = random.below(100);
    Mess mess = roll < 20   ? Mess::None
                : roll < 45 ? Mess::LeadingBlanks
                : roll < 60 ? Mess::Shouting
                : roll < 75 ? Mess::RandomCapitals
                : roll < 85 ? Mess::Lower
                            : Mess::LeadingAndShouting;
    if (mess == Mess::Shouting || mess == Mess::LeadingAndShouting) text = shout(text);
    if (mess == Mess::RandomCapitals) text = randomCapitals(text, random);
    if (mess == Mess::Lower) text = lowered(text);
    if (mess == Mess::LeadingBlanks || mess == Mess::LeadingAndShouting) {
        text = std::string(random.pick(leadings)) + text;
    }
    // The second draw, for one blank or two, happens only if the first one succeeds.
    if (random.percent(10)) text += random.percent(50) ? "  " : " ";  // trailing blanks stay
    // The cut comes last because the leading and trailing characters above lengthen the text. What
    // is lost is its end, so the leading characters stay.
    if (text.size() > capacity) text.resize(capacity);
    return text;
}

// A text that fills its field exactly.
std::string fullText(std::string_view base, std::size_t capacity, Random& random) {
    std::string text(base);
    // Whole words are added until the text reaches or passes the capacity, then the resize cuts it
    // to size, often inside a word. With a capacity of 50, 46 characters plus " fixed" make 52,
    // and the text ends in " fix". A base that is already long enough is cut without a draw for
    // words.
    while (text.size() < capacity) {
        text += ' ';
        text += random.pick(fillerWords);
    }
    text.resize(capacity);
    return random.percent(50) ? shout(text) : text;
}

// The characters of a field past its text: what an earlier, longer text left
// there, zeros, or stray bytes.
template <std::size_t N>
void storeText(BoundedString<N>& field, const std::string& text, Random& random) {
    // Zeros go in first, for the case where leftover is 0 and for the bytes behind an old text
    // shorter than the field.
    std::memset(field.chars, 0, N);
    std::uint32_t leftover = random.below(3);
    if (leftover == 1) {
        std::string_view old = random.pick(uploadTexts);
        // The old text may be longer than the field: the first upload text has 54 characters, of
        // which a field of 50 takes only the first 50.
        std::memcpy(field.chars, old.data(), std::min(old.size(), N));
    } else if (leftover == 2) {
        for (std::uint8_t& c : field.chars) c = random.byte();
    }
    // The text is assigned last, since the filling above writes over the field's characters from
    // the first one on.
    field.assign(text);
}

// ------------------------------------------------------------ records

void putLittleEndian(std::uint8_t* at, std::uint32_t value, int bytes) {
    // Shifting, rather than copying the integer's memory, puts the lowest byte first on any host:
    // 499 in two bytes is F3 01. Higher bytes that do not fit are dropped. At most 4 bytes may be
    // asked for, as a 32-bit value cannot be shifted by 32.
    for (int i = 0; i < bytes; ++i) at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// A DOS date and time stamp (time low word, date high word) in 1990-1996.
std::uint32_t dosStamp(Random& random) {
    // The year counts from 1980, so 10 to 16 means 1990 to 1996. Days stop at 28 so that each one
    // exists in every month, and seconds are stored in steps of two, hence 0 to 29.
    std::uint32_t year = 10 + random.below(7), month = 1 + random.below(12), day = 1 + random.below(28);
    std::uint32_t hour = random.below(24), minute = random.below(60), second = random.below(30);
    // The year sits above 4 bits of month and 5 bits of day. 15 June 1993 is 13 << 9 | 6 << 5 |
    // 15, which is 6863 or 0x1ACF.
    std::uint32_t date = (year << 9) | (month << 5) | day;
    std::uint32_t time = (hour << 11) | (minute << 5) | second;
    return (date << 16) | time;
}

// Builds the string in a BoundedString on the side and copies it into a raw record. The target
// needs room for the whole field, length byte included, so N must match the gap to the next field.
// About 30% of the characters start as random bytes, so what lies under the text is not uniform.
template <std::size_t N>
void putPascalString(std::uint8_t* at, std::string_view text, Random& random) {
    BoundedString<N> field;
    for (std::size_t i = 0; i < N; ++i) field.chars[i] = random.percent(70) ? 0 : random.byte();
    field.assign(text);
    std::memcpy(at, &field, sizeof field);
}

constexpr std::string_view uploaders[] = {
    "Sysop", "Mike Rivera", "The Lurker", "J\x81rgen Bauer", "Ren\x82" " Dupont", "Dr. Modem",
    "ANSI Queen", "Night Owl", "Co-Sysop",
};

// Each extension has 4 characters, which makeEntry counts on to keep the file name within its 12.
constexpr std::string_view extensions[] = {".ZIP", ".ARJ", ".LZH", ".EXE", ".TXT", ".ARC"};

// Bytes 0-12: the file's name (length byte and 12 characters); 74-145: size,
// stamps, uploader, download count and flags.
DirEntryRecord makeEntry(int base, int index, Random& random, bool& empty, bool& full) {
    DirEntryRecord record{};
    // The name part is 7 characters, because the remainders hold the numbers to two and four
    // digits. With the extension that makes 11 of the field's 12: base 3, index 12 gives
    // "F030012.ZIP". Names repeat after 10000 records of a base.
    char name[13];
    std::snprintf(name, sizeof name, "F%02d%04d", base % 100, index % 10000);
    std::string fileName = std::string(name) + std::string(random.pick(extensions));
    putPascalString<12>(record.head, fileName, random);

    // One roll splits the entries: 0 to 4 is empty (5%), 5 to 12 full (8%) and the rest careless
    // (87%). The two flags go back to main, which counts them for its closing message.
    std::uint32_t kind = random.below(100);
    std::string text;
    empty = kind < 5;
    full = !empty && kind < 13;
    if (empty) {
        // An empty description is either without characters or made of 1 to 4 blanks.
        text = random.percent(50) ? "" : std::string(random.below(4) + 1, ' ');
    } else if (full) {
        text = fullText(random.pick(uploadTexts), 60, random);
        // The longest leading has 3 characters, so 57 of the text are kept to stay within the 60
        // of the field.
        if (random.percent(40)) text = std::string(random.pick(leadings)) + text.substr(0, 57);
        text.resize(std::min<std::size_t>(text.size(), 60));
    } else {
        text = carelessText(random.pick(uploadTexts), 60, random);
    }
    storeText(record.description, text, random);

    std::uint8_t* tail = record.tail;  // record byte 74 onwards
    putLittleEndian(tail + 0, 1024 + random.below(2'000'000), 4);
    putLittleEndian(tail + 4, dosStamp(random), 4);
    // The fields follow one another without a gap: this one takes 36 bytes with its length byte,
    // tail bytes 8 to 43, and the download count starts at 44. Changing one width means moving all
    // the offsets after it.
    putPascalString<35>(tail + 8, random.pick(uploaders), random);
    putLittleEndian(tail + 44, random.below(500), 2);
    putLittleEndian(tail + 46, dosStamp(random), 4);
    tail[50] = static_cast<std::uint8_t>(random.below(4));  // flags
    for (int i = 51; i < 72; ++i) tail[i] = random.percent(80) ? 0 : random.byte();
    return record;
}

// Bytes 0-40: the base's title (length byte and 40 characters); 41-53:
// dirName; then the upload path, access levels and flags.
FileBaseRecord makeFileBase(const std::string& dirName, const std::string& title, Random& random) {
    FileBaseRecord record{};
    putPascalString<40>(record.bytes, title, random);
    putPascalString<12>(record.bytes + FileBaseRecord::dirNameLengthOffset, dirName, random);
    std::string path = "C:\\BBS\\FILES\\" + dirName + "\\";
    // The path takes 61 bytes with its length byte, 54 to 114, so the levels start at 115. It is
    // built from the same dirName that names the listing file.
    putPascalString<60>(record.bytes + 54, path, random);
    putLittleEndian(record.bytes + 115, 10 + random.below(90), 2);  // download level
    putLittleEndian(record.bytes + 117, 20 + random.below(80), 2);  // upload level
    record.bytes[119] = static_cast<std::uint8_t>(random.below(16));
    for (int i = 120; i < 237; ++i) record.bytes[i] = random.percent(90) ? 0 : random.byte();
    return record;
}

ExtendedRecord makeExtendedRecord(Random& random) {
    ExtendedRecord record{};
    std::uint32_t used = random.below(5);  // 0 to 4 lines in use
    for (std::uint32_t line = 0; line < 4; ++line) {
        std::string text;
        if (line < used) {
            text = random.percent(8) ? fullText(random.pick(extendedTexts), 50, random)
                                     : carelessText(random.pick(extendedTexts), 50, random);
        } else if (random.percent(30)) {
            text = std::string(random.below(3) + 1, ' ');
        }
        // Unused lines are stored this way too, so an empty line may still have old text or stray
        // bytes behind its length.
        storeText(record.lines[line], text, random);
    }
    return record;
}

// ------------------------------------------------------------ bases

struct BaseName {
    // Goes into the fbases.dat record and, in main, into the name of the listing file with ".DIR"
    // added. Both must use the same spelling, as a file system may tell upper from lower case.
    std::string_view dirName;
    std::string_view title;
};

// Directory names as DOS libraries have them, upper, lower and mixed case.
constexpr BaseName namedBases[] = {
    {"GAMES", "Games and Doors"}, {"utils", "Utilities"},  {"Comms", "Communications"},
    {"ART", "ANSI and RIP Art"},  {"Music", "Music and Sound"}, {"TEXTS", "Texts and Letters"},
    {"progs", "Programming"},     {"NEWS", "News Letters"},
};

// The base's directory name and title.
void baseName(int index, std::string& dirName, std::string& title) {
    // Indexes 0 to 7 come from the table and later ones are numbered: index 8 becomes "AREA0008",
    // titled "File area 9". parseOptions allows at most 10000 bases, so the four digits do not
    // repeat.
    if (index < static_cast<int>(std::size(namedBases))) {
        dirName = namedBases[index].dirName;
        title = namedBases[index].title;
        return;
    }
    char name[16];
    std::snprintf(name, sizeof name, "AREA%04d", index % 10000);
    dirName = name;
    title = "File area " + std::to_string(index + 1);
}

// ------------------------------------------------------------ files

bool makeDirectories(const std::string& path) {
    // Creates one level per slash, parents first: "a/b" makes "a", then "a/b" when no slash is
    // left and substr takes the whole path. The search starts at 1 so that the root of an absolute
    // path is not tried. A level that exists already is accepted, and an empty path succeeds
    // without doing anything. On failure errno is left for main's message.
    for (std::size_t slash = path.find('/', 1); ; slash = path.find('/', slash + 1)) {
        std::string part = path.substr(0, slash);
        if (!part.empty() && ::mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) return false;
        if (slash == std::string::npos) return true;
    }
}

bool writeFile(const std::string& path, const void* bytes, std::size_t count) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return false;
    // An empty file has no bytes to pass (and may have no buffer at all).
    bool ok = count == 0 || std::fwrite(bytes, 1, count, file) == count;
    return std::fclose(file) == 0 && ok;
}

// The records go out as they lie in memory, so the struct's layout is the file's layout. A Record
// type must be plain data without padding or pointers.
template <typename Record>
bool writeRecords(const std::string& path, const std::vector<Record>& records) {
    return writeFile(path, records.data(), records.size() * sizeof(Record));
}

struct Options {
    std::string directory;
    long bases = 4;
    long recordsPerBase = 12;
    long extended = 10;
    std::uint64_t seed = 1;
    std::string dataPath;
    std::string caseMode = "1";
    bool help = false;
};

constexpr const char* usageText =
    "usage: make_library <directory> [--bases N] [--records-per-base M]\n"
    "                    [--extended K] [--seed S] [--data-path PREFIX]\n"
    "                    [--case-mode C]\n";

// Asked for (--help, -h): on standard output with 0; after wrong arguments
// on standard error with 2.
int usage(bool asked) {
    std::fputs(usageText, asked ? stdout : stderr);
    return asked ? 0 : 2;
}


// Accepts a whole decimal number from 0 to the limit, the limit included. "12x" fails because end
// stops at the x, and an empty text because end has not moved. The value is left alone on failure.
bool parseCount(const char* text, long limit, long& value) {
    char* end = nullptr;
    // strtol sets errno on overflow but does not clear it on success, so an earlier error would
    // otherwise look like one of this call.
    errno = 0;
    long parsed = std::strtol(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || parsed < 0 || parsed > limit) return false;
    value = parsed;
    return true;
}

bool parseOptions(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        bool hasValue = i + 1 < argc;
        long value = 0;
        if (arg == "--help" || arg == "-h") {
            options.help = true;
            return true;
        }
        if (arg == "--bases" && hasValue && parseCount(argv[i + 1], 10'000, value)) {
            options.bases = value;
        } else if (arg == "--records-per-base" && hasValue && parseCount(argv[i + 1], 10'000'000, value)) {
            options.recordsPerBase = value;
        } else if (arg == "--extended" && hasValue && parseCount(argv[i + 1], 10'000'000, value)) {
            options.extended = value;
        } else if (arg == "--seed" && hasValue) {
            char* end = nullptr;
            options.seed = std::strtoull(argv[i + 1], &end, 10);
            if (end == argv[i + 1] || *end != '\0') return false;
        } else if (arg == "--data-path" && hasValue) {
            options.dataPath = argv[i + 1];
        } else if (arg == "--case-mode" && hasValue && std::strlen(argv[i + 1]) <= 1) {
            options.caseMode = argv[i + 1];  // empty: an empty second line
        } else if (!arg.starts_with("--") && options.directory.empty()) {
            options.directory = argv[i];
            continue;
        } else {
            return false;
        }
        ++i;
    }
    return !options.directory.empty() && options.dataPath.size() <= 80;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!parseOptions(argc, argv, options)) return usage(false);
    if (options.help) return usage(true);

    // The data files go where desctidy, started in <directory>, will look:
    // under the prefix, relative to <directory> unless it is absolute.
    std::string dataDirectory = options.dataPath.starts_with("/")
                                    ? options.dataPath
                                    : options.directory + "/" + options.dataPath;
    std::string dataFolder = dataDirectory.substr(0, dataDirectory.find_last_of('/'));
    if (!makeDirectories(options.directory) || !makeDirectories(dataFolder)) {
        std::fprintf(stderr, "make_library: cannot create %s: %s\n", dataDirectory.c_str(),
                     std::strerror(errno));
        return 1;
    }

    std::string config = options.dataPath + "\r\n" + options.caseMode + "\r\n";
    bool ok = writeFile(options.directory + "/desctidy.cfg", config.data(), config.size());

    Random random{options.seed};
    std::vector<FileBaseRecord> bases;
    long empty = 0, full = 0;
    for (int base = 0; ok && base < options.bases; ++base) {
        std::string dirName, title;
        baseName(base, dirName, title);
        bases.push_back(makeFileBase(dirName, title, random));
        std::vector<DirEntryRecord> entries;
        entries.reserve(static_cast<std::size_t>(options.recordsPerBase));
        for (int index = 0; index < options.recordsPerBase; ++index) {
            bool isEmpty = false, isFull = false;
            entries.push_back(makeEntry(base, index, random, isEmpty, isFull));
            empty += isEmpty;
            full += isFull;
        }
        ok = writeRecords(dataDirectory + dirName + ".DIR", entries);
    }
    ok = ok && writeRecords(dataDirectory + "fbases.dat", bases);

    std::vector<ExtendedRecord> extended;
    extended.reserve(static_cast<std::size_t>(options.extended));
    for (long k = 0; k < options.extended; ++k) extended.push_back(makeExtendedRecord(random));
    ok = ok && writeRecords(dataDirectory + "extended.dat", extended);

    if (!ok) {
        std::fprintf(stderr, "make_library: cannot write the library in %s: %s\n",
                     dataDirectory.c_str(), std::strerror(errno));
        return 1;
    }
    std::printf("make_library: %ld bases, %ld listing records (%ld empty, %ld full-length), "
                "%ld extended records in %s\n",
                options.bases, options.bases * options.recordsPerBase, empty, full,
                options.extended, options.directory.c_str());
    return 0;
}
