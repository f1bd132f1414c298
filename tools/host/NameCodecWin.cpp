// NameCodec on Windows: the system's own code page 932 and case rule.
#include "tools/host/NameCodec.h"

#include <cstdint>

#include <windows.h>

#include "tools/host/WideText.h"

namespace {

// Code page 932 bytes as UTF-16; false when they are not code page 932.
bool WideFromCp932(const std::string& cp932, std::wstring& wide)
{
    const int length = static_cast<int>(cp932.size());
    int n = MultiByteToWideChar(932, MB_ERR_INVALID_CHARS, cp932.data(), length, nullptr, 0);
    if (n <= 0)
        return false;
    wide.assign(static_cast<size_t>(n), L'\0');
    return MultiByteToWideChar(932, MB_ERR_INVALID_CHARS, cp932.data(), length, &wide[0], n) == n;
}

} // namespace

bool NameCodec::ToArchive(const std::string& utf8, std::string& cp932)
{
    cp932.clear();
    if (utf8.empty())
        return true;
    std::wstring wide = WideText::FromUtf8(utf8);
    if (wide.empty())
        return false;
    // No best-fit mapping: a character without an exact form sets usedDefault.
    BOOL usedDefault = FALSE;
    int n = WideCharToMultiByte(932, WC_NO_BEST_FIT_CHARS, wide.data(), static_cast<int>(wide.size()), nullptr, 0,
                                nullptr, &usedDefault);
    if (n <= 0 || usedDefault)
        return false;
    cp932.assign(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(932, WC_NO_BEST_FIT_CHARS, wide.data(), static_cast<int>(wide.size()), &cp932[0], n, nullptr,
                        &usedDefault);
    // Read back: the name must come out as it went in.
    std::wstring again;
    if (!WideFromCp932(cp932, again) || again != wide) {
        cp932.clear();
        return false;
    }
    return true;
}

bool NameCodec::FromCp932(const std::string& cp932, std::string& utf8)
{
    utf8.clear();
    if (cp932.empty())
        return true;
    std::wstring wide;
    if (!WideFromCp932(cp932, wide))
        return false;
    utf8 = WideText::ToUtf8(wide.c_str(), static_cast<int>(wide.size()));
    return true;
}

bool NameCodec::FoldKey(const std::string& utf8, std::u32string& key)
{
    key.clear();
    if (utf8.empty())
        return true;
    std::wstring wide = WideText::FromUtf8(utf8);
    if (wide.empty())
        return false;
    // Upper case as the file system compares names (its rule, not the
    // linguistic one), one UTF-16 unit at a time: the two units of a
    // character beyond U+FFFF keep their case, which some versions of
    // LCMapString would change for the pair.
    for (wchar_t c : wide) {
        wchar_t upper = c;
        if ((c < 0xD800 || c > 0xDFFF) && LCMapStringW(LOCALE_INVARIANT, LCMAP_UPPERCASE, &c, 1, &upper, 1) != 1)
            return false;
        key.push_back(static_cast<char32_t>(static_cast<uint16_t>(upper)));
    }
    return true;
}
