/*
 * Converts between UTF-8 and UTF-16 by decoding each sequence to one code point and encoding it in
 * the other form. FromUtf8 stops at the first fault and returns false, leaving in `utf16` what it
 * converted up to that point. ToUtf8 never fails: it turns an unpaired surrogate into U+FFFD.
 */
#include "tools/Utf16Text.h"

namespace {

// Takes one code point up to U+10FFFF and writes it in one to four bytes; for example U+00E9
// becomes 0xC3 0xA9.
void AppendUtf8(std::string& out, char32_t c)
{
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | c >> 6);
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | c >> 12);
        out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | c >> 18);
        out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
        out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

} // namespace

bool Utf16Text::FromUtf8(const std::string& utf8, std::u16string& utf16)
{
    utf16.clear();
    for (size_t i = 0; i < utf8.size();) {
        const unsigned char b = static_cast<unsigned char>(utf8[i]);
        // Length and the smallest value each length may carry.
        size_t n;
        char32_t c, least;
        // The lead byte fixes the length and carries the top bits. A lone continuation byte
        // (10xxxxxx) or a lead of 0xF8 and above falls to the refusal below.
        if (b < 0x80) {
            n = 1, c = b, least = 0;
        } else if ((b & 0xE0) == 0xC0) {
            n = 2, c = b & 0x1F, least = 0x80;
        } else if ((b & 0xF0) == 0xE0) {
            n = 3, c = b & 0x0F, least = 0x800;
        } else if ((b & 0xF8) == 0xF0) {
            n = 4, c = b & 0x07, least = 0x10000;
        } else {
            return false;
        }
        // A sequence cut short by the end of the string.
        if (i + n > utf8.size())
            return false;
        for (size_t k = 1; k < n; ++k) {
            const unsigned char t = static_cast<unsigned char>(utf8[i + k]);
            if ((t & 0xC0) != 0x80)
                return false;
            c = c << 6 | (t & 0x3F);
        }
        // Catches overlong forms (C0 80 decodes to 0, below 0x80), values past U+10FFFF, and
        // surrogates written out as UTF-8.
        if (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
            return false;
        if (c < 0x10000) {
            utf16 += static_cast<char16_t>(c);
        } else {
            // Splits into a surrogate pair: U+1F600 less 0x10000 is 0xF600, which gives D83D DE00.
            c -= 0x10000;
            utf16 += static_cast<char16_t>(0xD800 | c >> 10);
            utf16 += static_cast<char16_t>(0xDC00 | (c & 0x3FF));
        }
        i += n;
    }
    return true;
}

std::string Utf16Text::ToUtf8(const std::u16string& utf16)
{
    std::string out;
    for (size_t i = 0; i < utf16.size(); ++i) {
        char32_t c = utf16[i];
        // A high half followed by a low half joins into one code point: D83D DE00 gives 0x10000 +
        // (0x3D << 10) + 0x200 = U+1F600.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 && utf16[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (utf16[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD; // a lone half of a pair
        }
        AppendUtf8(out, c);
    }
    return out;
}
