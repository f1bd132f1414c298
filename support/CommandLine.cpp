#include "support/CommandLine.h"

namespace {

// The byte after ownPath at the start of text, or null when text does not
// start with it; ASCII letters match in either case, the second byte of a
// Shift-JIS character only as itself. An empty path matches nothing.
const char* AfterOwnPath(const char* text, const char* ownPath)
{
    if (ownPath == nullptr || *ownPath == '\0')
        return nullptr;
    for (bool second = false; *ownPath != '\0'; ++text, ++ownPath) {
        const unsigned char a = static_cast<unsigned char>(*text);
        const unsigned char b = static_cast<unsigned char>(*ownPath);
        const bool letter = !second && (b | 0x20) >= 'a' && (b | 0x20) <= 'z';
        if (a != b && !(letter && (a | 0x20) == (b | 0x20)))
            return nullptr;
        second = !second && ((b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC));
    }
    return text;
}

} // namespace

const char* SkipProgramName(const char* commandLine, const char* ownPath)
{
    const char* at = commandLine != nullptr ? commandLine : "";
    const char* after = AfterOwnPath(at, ownPath);
    if (after != nullptr && (*after == ' ' || *after == '\t' || *after == '\0')) {
        at = after;
    } else {
        for (bool quoted = false; *at != '\0' && (quoted || (*at != ' ' && *at != '\t')); ++at) {
            if (*at == '"')
                quoted = !quoted;
        }
    }
    while (*at == ' ' || *at == '\t')
        ++at;
    return at;
}
