// Big-endian field access and the MP3 bit-order reversal the device expects.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace rvf {

// The bytes come from shifts, so the result is the same on any host byte order and `out` needs no
// alignment: 0x1234 is stored as 0x12, 0x34.
inline void PutBe16(uint8_t* out, uint16_t value)
{
    out[0] = static_cast<uint8_t>(value >> 8);
    out[1] = static_cast<uint8_t>(value);
}

inline void PutBe32(uint8_t* out, uint32_t value)
{
    out[0] = static_cast<uint8_t>(value >> 24);
    out[1] = static_cast<uint8_t>(value >> 16);
    out[2] = static_cast<uint8_t>(value >> 8);
    out[3] = static_cast<uint8_t>(value);
}

inline uint16_t GetBe16(const uint8_t* in)
{
    return static_cast<uint16_t>((in[0] << 8) | in[1]);
}

inline uint32_t GetBe32(const uint8_t* in)
{
    // Each byte is widened to unsigned before its shift; as a plain int, a first byte of 0x80 or
    // more would be shifted into the sign bit.
    return (uint32_t{in[0]} << 24) | (uint32_t{in[1]} << 16) | (uint32_t{in[2]} << 8) | uint32_t{in[3]};
}

namespace detail {
constexpr std::array<uint8_t, 256> MakeBitReverseTable()
{
    std::array<uint8_t, 256> table{};
    for (unsigned i = 0; i < 256; ++i) {
        unsigned reversed = 0;
        // Bit n of the index lands on bit 7 - n: 0x06 has bits 1 and 2 set, which give 0x40 | 0x20
        // = 0x60.
        for (unsigned bit = 0; bit < 8; ++bit)
            if (i & (1u << bit))
                reversed |= 0x80u >> bit;
        table[i] = static_cast<uint8_t>(reversed);
    }
    return table;
}
inline constexpr std::array<uint8_t, 256> kBitReverse = MakeBitReverseTable();
}  // namespace detail

inline uint8_t ReverseBits(uint8_t byte) { return detail::kBitReverse[byte]; }

// The same operation both ways: bit 0 <-> bit 7 and so on, for every byte.
inline void ReverseBitsInPlace(uint8_t* data, size_t size)
{
    for (size_t i = 0; i < size; ++i)
        data[i] = detail::kBitReverse[data[i]];
}

}  // namespace rvf
