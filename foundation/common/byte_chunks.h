// Sixteen bytes as one value, for the loops that a run goes through for
// every text of a library: a vector of the compiler (GCC and clang), plain
// SSE2 instructions on x86-64 and the same operations byte by byte where
// there is no vector unit. Those loops take the same steps whatever a text's
// length, with the bytes past it masked out, since a branch on each text's
// own length costs more than the work on its characters.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

using ByteChunk = std::uint8_t __attribute__((vector_size(16)));
inline constexpr std::size_t byteChunkSize = sizeof(ByteChunk);

inline ByteChunk loadChunk(const std::uint8_t* from) {
    ByteChunk bytes;
    std::memcpy(&bytes, from, sizeof bytes);
    return bytes;
}

inline void storeChunk(std::uint8_t* to, ByteChunk bytes) { std::memcpy(to, &bytes, sizeof bytes); }

inline bool anyByteSet(ByteChunk bytes) {
    using Words = std::uint64_t __attribute__((vector_size(16)));
    Words words = reinterpret_cast<Words>(bytes);
    return (words[0] | words[1]) != 0;
}

// The smaller of each pair of bytes.
inline ByteChunk smallerBytes(ByteChunk a, ByteChunk b) { return a < b ? a : b; }

// 0xFF where `bytes` equals `value`, 0 elsewhere.
inline ByteChunk chunkBytesEqual(ByteChunk bytes, std::uint8_t value) { return reinterpret_cast<ByteChunk>(bytes == value); }

namespace byte_chunks_detail {
inline constexpr std::array<std::uint8_t, 512> halfOnes = [] {
    std::array<std::uint8_t, 512> table{};
    for (std::size_t i = 0; i < table.size() / 2; ++i) table[i] = 0xFF;
    return table;
}();
}  // namespace byte_chunks_detail

// ByteChunk that are 0xFF for the first `count` (at most 256) and 0 after, up
// to index 255: a table rather than a test of each index against the count,
// which the compiler would turn back into a loop that ends at the count.
inline const std::uint8_t* firstBytesMask(std::size_t count) {
    return byte_chunks_detail::halfOnes.data() + byte_chunks_detail::halfOnes.size() / 2 - count;
}
