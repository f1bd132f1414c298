// Where the launcher's own arguments begin on its command line: after the
// program's name, read as Windows' C runtime reads the first argument.
#include <gtest/gtest.h>

#include <string>

#include "support/CommandLine.h"

TEST(CommandLine, TheArgumentsFollowTheProgramsName)
{
    const struct {
        const char* commandLine;
        const char* arguments;
    } cases[] = {
        {"", ""},
        {"setup.exe", ""},
        {"\"C:\\My Downloads\\setup.exe\"", ""},
        {"setup.exe /S", "/S"},
        {"\"C:\\My Downloads\\setup.exe\" /S /D=C:\\Apps", "/S /D=C:\\Apps"},
        // Blanks and tabs after the name are not the arguments'; after
        // them everything is, its own blanks included.
        {"setup.exe \t  /S  /v\t", "/S  /v\t"},
        // A quote opens and closes a quoted part anywhere in the name.
        {"C:\\\"My Downloads\"\\setup.exe /S", "/S"},
        {"\"C:\\a b\"\\\"c d\"\\setup.exe x", "x"},
        // No backslash escapes anything in the name: the quote after it
        // closes the quoted part.
        {"\"C:\\dir\\\" /S", "/S"},
        {"\"C:\\dir\\\" /S\" /T", "/S\" /T"},
        // An unclosed quote takes the rest.
        {"\"C:\\setup.exe /S", ""},
        // The arguments are taken as they are: quotes and backslashes too.
        {"setup.exe \"a\\\"b\" c\\\\\"d e\" \\\\\\\"x", "\"a\\\"b\" c\\\\\"d e\" \\\\\\\"x"},
        // Shift-JIS names: a second byte is never a quote, a blank or a tab;
        // ソ (83 5C) ends in a backslash byte.
        {"\"C:\\\x83\x5C\x83\x74\x83\x67\\setup.exe\" /NAME=\x93\xFA\x96\x7B", "/NAME=\x93\xFA\x96\x7B"},
        // A character kept as an escaped unit (the byte 0x01 and four digits).
        {"C:\\\x01" "00E9\\setup.exe /S", "/S"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.commandLine);
        EXPECT_EQ(std::string(SkipProgramName(c.commandLine)), c.arguments);
    }
    EXPECT_EQ(std::string(SkipProgramName(nullptr)), "");
}

// A program started by its full path without quotes: when the command line
// starts with the program's own path, that whole path is the name, blanks
// and all, in any case of its ASCII letters; otherwise the usual rules.
TEST(CommandLine, TheProgramsOwnPathUnquotedIsItsName)
{
    const char* own = "C:\\Program Files\\My App\\setup.exe";
    const struct {
        const char* commandLine;
        const char* arguments;
    } cases[] = {
        {"C:\\Program Files\\My App\\setup.exe /S /D=C:\\Apps", "/S /D=C:\\Apps"},
        {"c:\\program files\\MY APP\\SETUP.EXE\t/S", "/S"},
        {"C:\\Program Files\\My App\\setup.exe", ""},
        {"\"C:\\Program Files\\My App\\setup.exe\" /S", "/S"},
        // Only the whole path followed by a blank, a tab or the end.
        {"C:\\Program Files\\My App\\setup.exe2 /S", "Files\\My App\\setup.exe2 /S"},
        {"C:\\Program Files\\My App\\setup.ex /S", "Files\\My App\\setup.ex /S"},
        // The second byte of a Shift-JIS character matches only as itself
        // (83 41 and 83 61 are two characters).
        {"C:\\\x83\x61 b\\setup.exe /S", "b\\setup.exe /S"},
        // Another program's path is split as ever.
        {"C:\\Program Files\\Other\\setup.exe /S", "Files\\Other\\setup.exe /S"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.commandLine);
        EXPECT_EQ(std::string(SkipProgramName(c.commandLine, own)), c.arguments);
    }
    EXPECT_EQ(std::string(SkipProgramName("C:\\\x83\x41 b\\setup.exe /S", "C:\\\x83\x41 b\\setup.exe")), "/S");
    EXPECT_EQ(std::string(SkipProgramName("setup.exe /S", "")), "/S");
}
