// The platform's string object: an immutable sequence of Unicode scalar
// values made from bytes in one of the platform encodings. Like a platform
// string, it refuses text that is not valid in the encoding it is read from.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace platform {

enum class StringEncoding : uint32_t {
    UTF8 = 4,
    UTF16LittleEndian = 0x94000100,
    UTF32LittleEndian = 0x9c000100,
};

class PlatformString {
public:
    PlatformString() = default;

    // Decodes `length` bytes; no value when the bytes are not valid text in
    // that encoding (odd unit counts, surrogate code points, values above
    // U+10FFFF, malformed UTF-8). No byte-order mark is expected or removed.
    static std::optional<PlatformString> fromBytes(const void* bytes, size_t length,
                                                   StringEncoding encoding);
    static std::optional<PlatformString> fromUtf8(const std::string& text);

    // The text in `encoding`, without terminator or byte-order mark.
    std::string bytesUsingEncoding(StringEncoding encoding) const;
    std::string utf8() const { return bytesUsingEncoding(StringEncoding::UTF8); }
    const std::u32string& characters() const { return characters_; }
    bool empty() const { return characters_.empty(); }

    bool operator==(const PlatformString& other) const { return characters_ == other.characters_; }

private:
    explicit PlatformString(std::u32string characters) : characters_(std::move(characters)) {}
    std::u32string characters_;
};

}  // namespace platform
