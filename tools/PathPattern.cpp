#include "tools/PathPattern.h"

namespace {

// A set at pattern ("[" just passed): whether c is in it; *end receives what
// follows the "]". A set without its "]" is no set: false, *end null.
bool InSet(const char* pattern, char c, const char** end)
{
    const bool negated = *pattern == '!' || *pattern == '^';
    if (negated)
        ++pattern;
    bool found = false;
    // A "]" right at the start belongs to the set.
    for (bool first = true; *pattern != '\0' && (first || *pattern != ']'); first = false) {
        unsigned char low = static_cast<unsigned char>(*pattern++);
        unsigned char high = low;
        if (*pattern == '-' && pattern[1] != ']' && pattern[1] != '\0') {
            high = static_cast<unsigned char>(pattern[1]);
            pattern += 2;
        }
        const unsigned char b = static_cast<unsigned char>(c);
        found = found || (b >= low && b <= high);
    }
    if (*pattern != ']') {
        *end = nullptr;
        return false;
    }
    *end = pattern + 1;
    return found != negated;
}

} // namespace

bool PathPattern::MatchesText(const char* pattern, const char* text)
{
    // The last "*" seen and where its text began: on a mismatch it takes
    // one more character and the rest is tried again (no "/" crossed).
    const char* starPattern = nullptr;
    const char* starText = nullptr;
    while (*text != '\0') {
        const char p = *pattern;
        if (p == '*') {
            starPattern = ++pattern;
            starText = text;
            continue;
        }
        bool matched = false;
        const char* after = pattern + 1;
        if (p == '?') {
            matched = *text != '/';
        } else if (p == '[') {
            const char* end = nullptr;
            const bool in = InSet(pattern + 1, *text, &end);
            if (end != nullptr) {
                matched = in && *text != '/';
                after = end;
            } else {
                matched = *text == '['; // no "]": a "[" as it stands
            }
        } else if (p == '\\' && pattern[1] != '\0') {
            matched = pattern[1] == *text;
            after = pattern + 2;
        } else {
            matched = p != '\0' && p == *text;
        }
        if (matched) {
            pattern = after;
            ++text;
            continue;
        }
        if (starPattern == nullptr || *starText == '/')
            return false;
        pattern = starPattern;
        text = ++starText;
    }
    while (*pattern == '*')
        ++pattern;
    return *pattern == '\0';
}

bool PathPattern::Matches(const std::string& pattern, const std::string& relative)
{
    if (pattern.find('/') != std::string::npos)
        return MatchesText(pattern.c_str(), relative.c_str());
    const size_t slash = relative.rfind('/');
    return MatchesText(pattern.c_str(), relative.c_str() + (slash == std::string::npos ? 0 : slash + 1));
}
