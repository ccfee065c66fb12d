// The key decoder over arbitrary byte streams, driven as the terminal drives
// it: bytes arrive in pieces, a partial sequence waits for more, and after
// the last piece the escape timeout passes. It must never crash; every key
// it gives is a valid PC code (a character, or 0 with a scan code; never the
// empty key that stands for the interrupt key); a partial sequence is never
// given out in pieces: however the stream is cut into reads, the keys are
// the same; and a complete CSI sequence is consumed whole. Like the terminal,
// the decoder's input buffer holds 256 bytes: a sequence that fills it is
// dropped.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "key_decoder.h"

namespace {

void require(bool condition) {
    if (!condition) std::abort();
}

// The length of the complete CSI sequence at the start of `bytes`, or 0.
std::size_t completeCsiLength(const std::vector<std::uint8_t>& bytes) {
    if (bytes.size() < 3 || bytes[0] != 0x1B || bytes[1] != '[' || bytes[2] == '[') return 0;
    std::size_t i = 2;
    while (i < bytes.size() && bytes[i] >= 0x30 && bytes[i] <= 0x3F) ++i;
    if (i < bytes.size() && bytes[i] == '$') return i + 1;  // rxvt's Shift keys
    while (i < bytes.size() && bytes[i] >= 0x20 && bytes[i] <= 0x2F) ++i;
    if (i < bytes.size() && bytes[i] >= 0x40 && bytes[i] <= 0x7E) return i + 1;
    return 0;
}

constexpr std::size_t inputCapacity = 256;

struct Decoder {
    KeyboardDialect dialect;
    std::vector<std::uint8_t> pending;
    std::vector<PcKey> keys;

    void drain(bool timeUp) {
        while (!pending.empty()) {
            bool noMoreBytes = timeUp || pending.size() == inputCapacity;
            DecodedKey decoded = decodeKey(pending.data(), pending.size(), dialect, noMoreBytes);
            if (decoded.match == KeyMatch::Partial) {
                require(!noMoreBytes && decoded.consumed == 0);
                return;
            }
            require(decoded.consumed >= 1 && decoded.consumed <= pending.size());
            if (std::size_t csi = completeCsiLength(pending)) require(decoded.consumed == csi);
            if (decoded.match == KeyMatch::Found) {
                const PcKey& key = decoded.key;
                require((key.character != 0) != (key.scanCode != 0));
                keys.push_back(key);
            }
            pending.erase(pending.begin(), pending.begin() + static_cast<long>(decoded.consumed));
        }
    }

    // Reads as the terminal does: at most what fits, then decodes.
    void receive(const std::uint8_t* bytes, std::size_t length) {
        while (length > 0) {
            std::size_t room = std::min(length, inputCapacity - pending.size());
            pending.insert(pending.end(), bytes, bytes + room);
            bytes += room;
            length -= room;
            drain(false);
        }
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    KeyboardDialect dialect = static_cast<KeyboardDialect>(data[0] % 3);
    std::uint32_t cuts = data[1];
    const std::uint8_t* stream = data + 2;
    std::size_t length = size - 2;

    Decoder whole{dialect, {}, {}};
    whole.receive(stream, length);
    whole.drain(true);

    Decoder pieces{dialect, {}, {}};
    for (std::size_t at = 0; at < length;) {
        cuts = cuts * 1103515245u + 12345u;
        std::size_t piece = 1 + (cuts >> 16) % 7;
        if (piece > length - at) piece = length - at;
        pieces.receive(stream + at, piece);
        at += piece;
    }
    pieces.drain(true);
    require(pieces.keys == whole.keys);
    return 0;
}
