/*
 * Turns bytes into Unicode scalar values and back. fromBytes hands the input to the decoder for
 * its encoding, which gives up at the first malformed sequence, so a string is made from wholly
 * valid input or not at all. bytesUsingEncoding relies on that: the append functions write the
 * stored values without checking them again. Units are joined and split by shifts, so the result
 * does not depend on the machine's byte order.
 */
#include "platform/strings/PlatformString.h"

#include <cstring>

namespace platform {
namespace {

bool isScalarValue(uint32_t c) { return c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF); }

std::optional<std::u32string> decodeUtf32le(const unsigned char* p, size_t n) {
    // This check also keeps p[i + 3] inside the input in the loop below.
    if (n % 4 != 0) return std::nullopt;
    std::u32string out;
    out.reserve(n / 4);
    for (size_t i = 0; i < n; i += 4) {
        uint32_t c = uint32_t(p[i]) | uint32_t(p[i + 1]) << 8 | uint32_t(p[i + 2]) << 16 |
                     uint32_t(p[i + 3]) << 24;
        if (!isScalarValue(c)) return std::nullopt;
        out.push_back(char32_t(c));
    }
    return out;
}

std::optional<std::u32string> decodeUtf16le(const unsigned char* p, size_t n) {
    if (n % 2 != 0) return std::nullopt;
    std::u32string out;
    out.reserve(n / 2);
    for (size_t i = 0; i < n; i += 2) {
        uint32_t u = uint32_t(p[i]) | uint32_t(p[i + 1]) << 8;
        if (u >= 0xD800 && u <= 0xDBFF) {
            // n is even, so this holds just when the high surrogate is the last unit.
            if (i + 3 >= n) return std::nullopt;
            uint32_t low = uint32_t(p[i + 2]) | uint32_t(p[i + 3]) << 8;
            if (low < 0xDC00 || low > 0xDFFF) return std::nullopt;
            // Each surrogate carries ten bits: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
            // 0x1F600.
            out.push_back(char32_t(0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00)));
            // Steps over the low surrogate; the loop's own step passes the high one.
            i += 2;
        } else if (u >= 0xDC00 && u <= 0xDFFF) {
            return std::nullopt;
        } else {
            out.push_back(char32_t(u));
        }
    }
    return out;
}

std::optional<std::u32string> decodeUtf8(const unsigned char* p, size_t n) {
    std::u32string out;
    out.reserve(n);
    size_t i = 0;
    while (i < n) {
        unsigned char b = p[i];
        uint32_t c;
        size_t extra;
        // The smallest value that needs this many bytes, kept to detect overlong forms.
        uint32_t minimum;
        if (b < 0x80) {
            c = b, extra = 0, minimum = 0;
        } else if ((b & 0xE0) == 0xC0) {
            c = b & 0x1F, extra = 1, minimum = 0x80;
        } else if ((b & 0xF0) == 0xE0) {
            c = b & 0x0F, extra = 2, minimum = 0x800;
        } else if ((b & 0xF8) == 0xF0) {
            c = b & 0x07, extra = 3, minimum = 0x10000;
        } else {
            return std::nullopt;
        }
        // The sequence takes extra + 1 bytes, so more than extra must remain. Since i < n, the
        // subtraction cannot wrap.
        if (n - i <= extra) return std::nullopt;
        for (size_t k = 1; k <= extra; ++k) {
            unsigned char t = p[i + k];
            if ((t & 0xC0) != 0x80) return std::nullopt;
            // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
            c = (c << 6) | (t & 0x3F);
        }
        // C0 80 decodes to 0, below the minimum of 0x80, and is refused as overlong.
        if (c < minimum || !isScalarValue(c)) return std::nullopt;
        out.push_back(char32_t(c));
        i += extra + 1;
    }
    return out;
}

void appendUtf8(std::string& out, uint32_t c) {
    if (c < 0x80) {
        out.push_back(char(c));
    } else if (c < 0x800) {
        out.push_back(char(0xC0 | (c >> 6)));
        out.push_back(char(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(char(0xE0 | (c >> 12)));
        out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(char(0x80 | (c & 0x3F)));
    } else {
        out.push_back(char(0xF0 | (c >> 18)));
        out.push_back(char(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(char(0x80 | (c & 0x3F)));
    }
}

// Lowest byte first: 0x20AC in two bytes becomes AC 20.
void appendUnitLE(std::string& out, uint32_t unit, int bytes) {
    for (int k = 0; k < bytes; ++k) out.push_back(char((unit >> (8 * k)) & 0xFF));
}

}  // namespace

std::optional<PlatformString> PlatformString::fromBytes(const void* bytes, size_t length,
                                                        StringEncoding encoding) {
    // A null pointer with length 0 is accepted and gives an empty string.
    if (bytes == nullptr && length != 0) return std::nullopt;
    const auto* p = static_cast<const unsigned char*>(bytes);
    std::optional<std::u32string> decoded;
    switch (encoding) {
        case StringEncoding::UTF8: decoded = decodeUtf8(p, length); break;
        case StringEncoding::UTF16LittleEndian: decoded = decodeUtf16le(p, length); break;
        case StringEncoding::UTF32LittleEndian: decoded = decodeUtf32le(p, length); break;
    }
    // An encoding outside the three cases also ends here, as nothing was decoded.
    if (!decoded) return std::nullopt;
    return PlatformString(std::move(*decoded));
}

std::optional<PlatformString> PlatformString::fromUtf8(const std::string& text) {
    return fromBytes(text.data(), text.size(), StringEncoding::UTF8);
}

std::string PlatformString::bytesUsingEncoding(StringEncoding encoding) const {
    std::string out;
    switch (encoding) {
        case StringEncoding::UTF8:
            out.reserve(characters_.size());
            for (char32_t c : characters_) appendUtf8(out, c);
            break;
        case StringEncoding::UTF16LittleEndian:
            out.reserve(characters_.size() * 2);
            for (char32_t c : characters_) {
                if (c >= 0x10000) {
                    // The reverse of decodeUtf16le: 0x1F600 leaves v = 0xF600, whose upper part
                    // 0x3D and lower part 0x200 give D83D DE00.
                    uint32_t v = uint32_t(c) - 0x10000;
                    appendUnitLE(out, 0xD800 + (v >> 10), 2);
                    appendUnitLE(out, 0xDC00 + (v & 0x3FF), 2);
                } else {
                    appendUnitLE(out, c, 2);
                }
            }
            break;
        case StringEncoding::UTF32LittleEndian:
            out.reserve(characters_.size() * 4);
            for (char32_t c : characters_) appendUnitLE(out, c, 4);
            break;
    }
    return out;
}

}  // namespace platform
