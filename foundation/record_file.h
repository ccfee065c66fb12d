// A file of fixed-size records, opened for reading and writing. Nothing is
// cached: every read and write goes to the platform at once, so a record
// written is in the file before the next operation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

// A composed file name: a data path of up to 80 characters and a file's own
// name of up to 12, used whole.
constexpr std::size_t fileNameCapacity = 80 + 12;

struct RecordFile {
    char name[fileNameCapacity + 1] = {};
    bool isOpen = false;
    std::uint16_t recordSize = 0;
    int fd = -1;

    void open(std::string_view fileName, std::uint16_t size);
    bool atEnd();
    std::uint32_t position();
    void read(void* record);
    void seek(std::uint32_t recordNumber);
    void write(const void* record);
    void close();
};

// Takes a name up to its first NUL, at most fileNameCapacity characters.
void cutFileName(std::string_view fileName, char (&name)[fileNameCapacity + 1]);
