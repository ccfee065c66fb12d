// A file of fixed-size records, opened for reading and writing. Nothing is
// cached: every read and write goes to the platform at once, so a record
// written is in the file before the next operation.
#pragma once

#include <cstdint>
#include <string_view>

struct RecordFile {
    char name[80] = {};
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

// Cuts a name at its first NUL and to at most 79 characters.
void cutFileName(std::string_view fileName, char (&name)[80]);
