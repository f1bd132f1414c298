// Utf16Text: UTF-8 to UTF-16 and back, the same on every host (resource
// strings are UTF-16 whatever system the builder runs on). FromUtf8
// refuses what is not well-formed UTF-8 (overlong forms, surrogates,
// beyond U+10FFFF); ToUtf8 shows a lone surrogate as U+FFFD.
#pragma once
#include <string>

class Utf16Text {
public:
    static bool FromUtf8(const std::string& utf8, std::u16string& utf16);
    static std::string ToUtf8(const std::u16string& utf16);
};
