// PathPattern: the patterns of --exclude, as tar and makeself take them. A
// pattern without "/" is matched against an entry's name, one with "/"
// against its path below the source folder, "/" between names ("docs/*.pdf").
// "*" stands for any characters and "?" for any one, "/" excepted; "[abc]",
// "[a-z]" and "[!abc]" for one byte of a set or outside it; "\" takes the
// next character as it stands. Bytes are compared as they are (case counts).
#pragma once
#include <string>

class PathPattern {
public:
    // relative: the entry's path below the source folder, "/" between names.
    static bool Matches(const std::string& pattern, const std::string& relative);

    // Whether text matches the pattern whole.
    static bool MatchesText(const char* pattern, const char* text);
};
