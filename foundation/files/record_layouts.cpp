/*
 * Takes a listing file's name from a file base record, and a logged file's record size from its
 * name's ending.
 */
#include "record_layouts.h"

BoundedString<12> listingFileName(const FileBaseRecord& record) {
    // The length byte can hold up to 255; the cap keeps the view within the 12-byte name.
    std::size_t length = std::min<std::size_t>(record.bytes[FileBaseRecord::dirNameLengthOffset],
                                               FileBaseRecord::dirNameLimit);
    std::string_view dirName(reinterpret_cast<const char*>(record.bytes) +
                                 FileBaseRecord::dirNameOffset,
                             length);
    BoundedString<12> name;
    name.assign(concat(dirName, ".DIR"));
    return name;
}

std::uint16_t loggedRecordSize(std::string_view fileName) {
    return fileName.ends_with("extended.dat") ? sizeof(ExtendedRecord) : sizeof(DirEntryRecord);
}
