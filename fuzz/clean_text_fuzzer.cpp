// cleanText over arbitrary texts under every case rule: the result is never
// longer than the text, stripping decides its length alone (every rule keeps
// it), only the letters a-z and A-Z change and only in case, a text already
// cleaned stays as it is, and Unchanged only strips.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "bounded_string.h"
#include "cleanup_rules.h"

namespace {

bool inStripSet(std::uint8_t c) { return c == 8 || c == 10 || c == 12 || c == 13 || c == 32; }

void require(bool condition) {
    if (!condition) std::abort();
}

bool equal(const Text& a, const Text& b) { return a.text() == b.text(); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Text text;
    text.assign({reinterpret_cast<const char*>(data), size});

    Text stripped = stripLeading(text);
    std::size_t removed = text.length - stripped.length;
    require(stripped.length <= text.length);
    for (std::size_t i = 0; i < removed; ++i) require(inStripSet(text.chars[i]));
    require(stripped.length == 0 || !inStripSet(stripped.chars[0]));
    require(text.text().substr(removed) == stripped.text());

    for (CaseMode mode : allCaseModes) {
        Text cleaned = cleanText(text, mode);
        require(cleaned.length == stripped.length);
        for (std::size_t i = 0; i < cleaned.length; ++i) {
            std::uint8_t before = stripped.chars[i], after = cleaned.chars[i];
            require(before == after || upCase(before) == upCase(after));
            require(before == after || (upCase(before) >= 'A' && upCase(before) <= 'Z'));
        }
        require(equal(cleanText(cleaned, mode), cleaned));
        if (mode == CaseMode::Unchanged) require(equal(cleaned, stripped));
    }
    return 0;
}
