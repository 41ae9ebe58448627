#include "platform/com/stable_class_id.h"

#include <cstdint>

namespace platform {

CLSID StableClassId(std::string_view elementName)
{
    // Two independent 64-bit FNV-1a hashes of the name; the version and
    // variant bits mark the result as a name-based identifier, which keeps it
    // clear of the fixed identifiers of our own classes.
    uint64_t a = 0xcbf29ce484222325ull;
    uint64_t b = 0x84222325cbf29ce4ull;
    for (unsigned char c : elementName) {
        a = (a ^ c) * 0x100000001b3ull;
        b = (b ^ static_cast<unsigned char>(c + 0x5b)) * 0x100000001b3ull;
    }
    CLSID id{};
    id.Data1 = static_cast<uint32_t>(a >> 32);
    id.Data2 = static_cast<uint16_t>(a >> 16);
    id.Data3 = static_cast<uint16_t>((a & 0x0fff) | 0x5000);
    for (int i = 0; i < 8; ++i)
        id.Data4[i] = static_cast<uint8_t>(b >> (56 - 8 * i));
    id.Data4[0] = static_cast<uint8_t>((id.Data4[0] & 0x3f) | 0x80);
    return id;
}

}  // namespace platform
