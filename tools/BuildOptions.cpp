/*
 * Turns qm-build's command line into BuildOptions and writes its --help text, both driven by one
 * table, kOptions, whose rows give each option's names, value name, allowed actions, setter, help
 * group and help text. Parse resets the options and reads long options (with "=" or the next
 * argument), combined short options and "--". It applies each row's setter and records which rows
 * were given. It then checks the leftover operands, that only one action was chosen, that each
 * given option suits the action, and, when making an installer, the required options and signing
 * combinations. Usage wraps the table's help through OptionLines, so the help shows exactly the
 * options Parse accepts.
 */
#include "tools/BuildOptions.h"

#include <iterator>
#include <set>

namespace {

using Setter = bool (*)(BuildOptions& o, const std::string& value, std::string& error);

// Which actions an option goes with.
enum Actions : unsigned {
    // Each bit is indexed by a BuildOptions::Mode value, and Parse tests a row with actions & 1u
    // << mode. kAny covers all four actions, while kListing (used only by --tab-separated) covers
    // --list alone.
    kMaking = 1u << BuildOptions::Build,
    kLooking = 1u << BuildOptions::List | 1u << BuildOptions::Verify | 1u << BuildOptions::Extract,
    kListing = 1u << BuildOptions::List,
    kAny = kMaking | kLooking,
};

// Where an option is shown in --help.
enum Group { kMakingGroup, kBrandingGroup, kSigningGroup, kLookingGroup, kGeneralGroup };

// One row of kOptions. The rows' order is the --help order, and each group's rows must stand
// together, since a heading is printed whenever the group changes.
struct Option {
    const char* name;  // long form
    char letter;       // short form, or 0
    const char* value; // its value's name in --help, or null for an option without one
    unsigned actions;  // Actions it goes with; anything else refuses it
    // The setter stores the value in the options, or fills error and returns false to refuse it.
    Setter set;
    // This is an index into kGroupHeadings, so the Group enum and that array must keep the same
    // order.
    Group group;
    const char* help; // for --help, wrapped to the screen there
    // This only matters for options that take a value; options without one may be repeated in any
    // case.
    bool repeats = false; // may be given more than once
};

bool Level(BuildOptions& o, const std::string& value, std::string& error)
{
    // The value must be exactly one digit, so "10" and "" are refused; "7" sets level 7.
    if (value.size() != 1 || value[0] < '0' || value[0] > '9') {
        error = "--level takes a number from 0 to 9, not " + value;
        return false;
    }
    o.level = value[0] - '0';
    return true;
}

// Case counts, so "LZMA" is refused.
bool Compression(BuildOptions& o, const std::string& value, std::string& error)
{
    if (value == "lzma") {
        o.compression = PayloadWriter::Compression::Lzma;
    } else if (value == "zlib") {
        o.compression = PayloadWriter::Compression::Zlib;
    } else {
        error = "--compression takes lzma or zlib, not " + value;
        return false;
    }
    return true;
}

bool Threads(BuildOptions& o, const std::string& value, std::string& error)
{
    int n = 0;
    for (char c : value) {
        // Parsing stops as soon as n exceeds kMostThreads, so a long run of digits cannot overflow
        // int. -1 marks the failure, as does a non-digit such as in "12a".
        if (c < '0' || c > '9' || n > BuildOptions::kMostThreads) {
            n = -1;
            break;
        }
        n = n * 10 + (c - '0');
    }
    // "0" parses to 0 and is refused by the lower bound.
    if (value.empty() || n < 1 || n > BuildOptions::kMostThreads) {
        error = "--threads takes a number from 1 to " + std::to_string(BuildOptions::kMostThreads) + ", not " + value;
        return false;
    }
    o.threads = n;
    return true;
}

// QM_TEXT stores the value as given, QM_FLAG ignores it (for options without one), and QM_LOOK
// selects the action and stores the option's own value. For --extract that value is DIR; the
// installer comes later from the operands.
#define QM_TEXT(field) [](BuildOptions& o, const std::string& v, std::string&) { o.field = v; return true; }
#define QM_FLAG(statement) [](BuildOptions& o, const std::string&, std::string&) { statement; return true; }
#define QM_LOOK(action, field) \
    [](BuildOptions& o, const std::string& v, std::string&) { o.mode = BuildOptions::action; o.field = v; return true; }

// FindLong and FindShort return the first row that matches, so names and letters must be unique
// within the table.
const Option kOptions[] = {
    {"--stub", 0, "FILE", kMaking, QM_TEXT(stub), kMakingGroup,
     "the launcher stub (unsigned); by default the one installed with qm-build: " QM_STUB_FROM_BIN " from qm-build's folder"},
    {"--source", 0, "DIR", kMaking, QM_TEXT(source), kMakingGroup, "the folder to pack"},
    {"--installer", 0, "NAME", kMaking, QM_TEXT(installer), kMakingGroup,
     "the program to run, a file at the top of DIR (at most 24 bytes in Shift-JIS); as Windows, any case of its name finds it"},
    {"--output", 'o', "FILE", kMaking, QM_TEXT(output), kMakingGroup,
     "the installer to write (replaced when complete; an existing output must be a regular file, not the stub)"},
    {"--exclude", 0, "PATTERN", kMaking,
     [](BuildOptions& o, const std::string& v, std::string&) { o.excludes.push_back(v); return true; }, kMakingGroup,
     "leave out every file and folder (a folder with all it holds) whose name matches PATTERN, or, when PATTERN "
     "holds a \"/\", whose path below DIR does (\"docs/*.pdf\"): \"*\" stands for any characters, \"?\" for any "
     "one, \"[a-z]\" for one of a set, none of them for \"/\"; case counts; may be given more than once",
     true},
    {"--no-exclude-vcs", 0, nullptr, kMaking, QM_FLAG(o.excludeVersionControl = false), kMakingGroup,
     "pack the files and folders of version control too; by default they are left out, so that a folder "
     "copied from a checkout does not put its history, often larger than the payload and never meant for "
     "users, into every installer: .git .gitignore .gitattributes .gitmodules .svn .hg .hgignore .hgtags .bzr "
     ".bzrignore CVS .cvsignore _darcs"},
    {"--compression", 0, "KIND", kMaking, Compression, kMakingGroup,
     "the payload's kind: lzma (solid blocks of 16 MiB, x86 code filtered, for stubs from 0.8 on) or zlib (read "
     "by every stub); default lzma"},
    {"--level", 0, "N", kMaking, Level, kMakingGroup,
     "compression level, 1 (fast) to 9 (small), or 0 to store (for content compressed already); default 6"},
    {"--threads", 0, "N", kMaking, Threads, kMakingGroup,
     "LZMA blocks packed at once (the bytes written do not depend on it); default: one for each processor"},
    {"--keep-access-times", 0, nullptr, kMaking, QM_FLAG(o.keepAccessTimes = true), kMakingGroup,
     "store last-access times as found (by default the last-write time is stored, so that builds repeat)"},
    {"--werror", 0, nullptr, kMaking, QM_FLAG(o.warningsAreErrors = true), kMakingGroup,
     "treat warnings (paths that may be too long, an installer that is no program) as errors"},
    // This installer's own icon and version record (tools/StubBranding.h).
    {"--icon", 0, "FILE", kMaking, QM_TEXT(brand.icon), kBrandingGroup,
     "the installer's icon: every image of the .ico FILE, PNG-compressed 256-pixel ones included, in place of the "
     "stub's"},
    {"--file-version", 0, "1.2.3.4", kMaking,
     [](BuildOptions& o, const std::string& v, std::string& e) { return o.brand.SetFileVersion(v, e); },
     kBrandingGroup, "the file version, in the record's fixed part and its FileVersion string alike"},
    {"--product-version", 0, "1.2.3.4", kMaking,
     [](BuildOptions& o, const std::string& v, std::string& e) { return o.brand.SetProductVersion(v, e); },
     kBrandingGroup, "the product version, in the fixed part and the ProductVersion string alike"},
    {"--version-string", 0, "KEY=VALUE", kMaking,
     [](BuildOptions& o, const std::string& v, std::string& e) { return o.brand.AddString(v, e); }, kBrandingGroup,
     "a string of the version record, in UTF-8 (UTF-16 in the record): CompanyName, FileDescription, ProductName, "
     "LegalCopyright, OriginalFilename or any other KEY; may be given more than once",
     true},
    {"--version-language", 0, "LLLLCCCC", kMaking,
     [](BuildOptions& o, const std::string& v, std::string& e) { return o.brand.SetLanguage(v, e); },
     kBrandingGroup,
     "the version record's language and code page in 8 hexadecimal digits (040904B0: English, Unicode); by "
     "default the stub's, 041103A4: Japanese, code page 932"},
    {"--sign-cert", 0, "FILE", kMaking, QM_TEXT(sign.certificate), kSigningGroup, "certificate (PEM or DER) ..."},
    {"--sign-key", 0, "FILE", kMaking, QM_TEXT(sign.key), kSigningGroup, "... and its private key, or"},
    {"--sign-pkcs12", 0, "FILE", kMaking, QM_TEXT(sign.pkcs12), kSigningGroup,
     "certificate and key in one PKCS#12 (.pfx) file"},
    {"--sign-pass-file", 0, "FILE", kMaking, QM_TEXT(sign.passwordFile), kSigningGroup,
     "the key's password, read from FILE"},
    {"--sign-description", 0, "TEXT", kMaking, QM_TEXT(sign.description), kSigningGroup,
     "description shown by Windows (-n)"},
    {"--sign-url", 0, "URL", kMaking, QM_TEXT(sign.url), kSigningGroup, "URL shown with the description (-i)"},
    {"--timestamp-url", 0, "URL", kMaking, QM_TEXT(sign.timestampUrl), kSigningGroup,
     "time-stamp at this RFC 3161 server"},
    {"--sign-tool", 0, "PROGRAM", kMaking, QM_TEXT(sign.tool), kSigningGroup,
     "osslsigncode to use (default: osslsigncode, found on the PATH; looked for before anything is packed)"},
    {"--sign-command", 0, "TEMPLATE", kMaking, QM_TEXT(sign.command), kSigningGroup,
     "sign with any tool instead: TEMPLATE is run through the shell with {in} and {out} replaced by the quoted file names (signtool signs in place: \"signtool sign /fd sha256 /a {out}\"; when {in} is missing, {out} starts as a copy of the unsigned file)"},
    {"--list", 0, "INSTALLER", kAny, QM_LOOK(List, installerFile), kLookingGroup,
     "print the installer name, the payload offset, the names' encoding and every entry: path, size, attributes, times; nothing but the fault when it cannot be read whole"},
    {"--tab-separated", 0, nullptr, kListing, QM_FLAG(o.tabSeparated = true), kLookingGroup,
     "with --list: a line per entry and nothing else, for scripts, its fields split by tabs: F or D, the size in "
     "bytes, the attributes in 8 hexadecimal digits, the creation, last-access and last-write times in UTC "
     "(2020-09-13T12:26:40.0012345Z), the path (\"\\\" between names)"},
    {"--verify", 0, "INSTALLER", kAny, QM_LOOK(Verify, installerFile), kLookingGroup,
     "read the whole payload as the launcher does and check every file against its check line; \"sound\" only when every file has one and it matches, with the installer's SHA-256"},
    {"--extract", 0, "DIR INSTALLER", kAny, QM_LOOK(Extract, extractTo), kLookingGroup,
     "check the payload as --verify does, then unpack it into DIR, a new folder (its parent must exist) or an empty one: names from Shift-JIS or UTF-8, times and attributes where this system can set them. Nothing is written outside DIR: unsafe names are refused as the launcher refuses them, links are never followed, and a file whose check line fails is removed"},
    {"--quiet", 'q', nullptr, kAny, QM_FLAG(o.verbosity = BuildOptions::Quiet), kGeneralGroup, "print errors only"},
    {"--verbose", 'v', nullptr, kMaking, QM_FLAG(o.verbosity = BuildOptions::Verbose), kGeneralGroup,
     "list every entry as it is packed (and what is left out), and give the installer's SHA-256"},
    {"--help", 'h', nullptr, kAny, QM_FLAG(o.help = true), kGeneralGroup, "show this text"},
    {"--version", 0, nullptr, kAny, QM_FLAG(o.version = true), kGeneralGroup, "show the version"},
};

#undef QM_TEXT
#undef QM_FLAG
#undef QM_LOOK

// The heading above each group in --help, in the order of the groups.
const char* const kGroupHeadings[] = {
    "",
    "The installer's own icon and version record (the stub file keeps its own):\n",
    "Signing (Authenticode, SHA-256, of the whole installer):\n",
    "Looking into an installer (made by any builder that follows the format):\n",
    "",
};

// The match is exact on the whole name, so Parse splits off any "=value" before calling.
const Option* FindLong(const std::string& name)
{
    for (const Option& o : kOptions) {
        if (name == o.name)
            return &o;
    }
    return nullptr;
}

// Rows without a short form hold 0 and are skipped, so they never match.
const Option* FindShort(char letter)
{
    for (const Option& o : kOptions) {
        if (o.letter != 0 && o.letter == letter)
            return &o;
    }
    return nullptr;
}

// Any mode that is not List or Verify is named "--extract"; Parse calls this only for modes other
// than Build.
const char* ModeOption(BuildOptions::Mode mode)
{
    return mode == BuildOptions::List ? "--list" : mode == BuildOptions::Verify ? "--verify" : "--extract";
}

// The options' part of --help: "  -o, --output FILE" in a column of its
// own, the help beside it in lines of at most 79 characters (starting
// below the column's end when the option is wider).
std::string OptionLines()
{
    constexpr size_t kHelpColumn = 24;
    constexpr size_t kWidth = 79;
    std::string text;
    for (size_t i = 0; i < sizeof kOptions / sizeof kOptions[0]; ++i) {
        const Option& o = kOptions[i];
        // A heading comes before the first row and at each change of group, with a blank line
        // before every heading but the first. The general and making groups have empty headings,
        // so only the blank line shows for them.
        if (i == 0 || o.group != kOptions[i - 1].group)
            text += std::string(i == 0 ? "" : "\n") + kGroupHeadings[o.group];
        // "  -o, " and six spaces are the same width, so long names line up whether or not a short
        // form exists.
        std::string line = o.letter != 0 ? std::string("  -") + o.letter + ", " : std::string(6, ' ');
        line += o.name;
        if (o.value != nullptr)
            line += std::string(" ") + o.value;
        // For example, "  -o, --output FILE" is 19 characters, so five spaces pad it to column 24.
        // "      --version-language LLLLCCCC" is 33 characters, so two spaces follow it and its
        // help starts on the same line.
        line += line.size() + 2 <= kHelpColumn ? std::string(kHelpColumn - line.size(), ' ') : "  ";
        bool lineHasWords = false;
        for (const char* h = o.help; *h != '\0';) {
            const char* end = h;
            while (*end != '\0' && *end != ' ')
                ++end;
            const std::string word(h, end);
            // A word that would pass column 79 starts a new line indented to column 24.
            // lineHasWords makes sure the first word always goes on, so a word too long for any
            // line never leaves an empty line behind.
            if (lineHasWords && line.size() + 1 + word.size() > kWidth) {
                text += line + "\n";
                line.assign(kHelpColumn, ' ');
                lineHasWords = false;
            }
            line += (lineHasWords ? " " : "") + word;
            lineHasWords = true;
            // One separating space is skipped; at the end of the text h stops on the terminator.
            h = *end == ' ' ? end + 1 : end;
        }
        text += line + "\n";
    }
    return text;
}

} // namespace

std::string BuildOptions::Usage()
{
    // Fixed text is placed around the option lines taken from the table; QM_DOCS_FROM_BIN joins
    // the literal next to it.
    return "Usage: qm-build [--stub FILE] --source DIR --installer NAME --output FILE [options]\n"
        "       qm-build --list INSTALLER\n"
        "       qm-build --verify INSTALLER\n"
        "       qm-build --extract DIR INSTALLER\n"
        "\n"
        "Makes a self-extracting Windows installer: the launcher stub followed by\n"
        "the folder DIR as a compressed payload. When the installer runs, it\n"
        "unpacks DIR into a fresh work folder under the user's application-data\n"
        "folder, starts NAME from there with the switch /quillimarkmode, waits for\n"
        "it, removes the work folder, and restarts Windows when NAME exits with\n"
        "code 3386.\n"
        "\n" +
        OptionLines() +
        "\n"
        "Environment: SOURCE_DATE_EPOCH (seconds since 1970): no stored time is\n"
        "later than it. The same folder, stub and options give the same bytes.\n"
        "\n"
        "The payload: a zlib stream of records; every file is followed by a check\n"
        "line, \"C\" and the CRC-32 of its content in 8 hexadecimal digits, and the\n"
        "archive's first line \"C\" says so. The launcher refuses a file that does\n"
        "not match its check line, and the installer program never starts. Names\n"
        "are in Shift-JIS (code page 932) when every name of DIR can be written\n"
        "so, the payload of older builders byte for byte; otherwise all of them\n"
        "are in UTF-8, and the line \"NUTF-8\" after the first says so, which only\n"
        "a stub that knows it reads (the installer name stays Shift-JIS). The\n"
        "whole format: format.md, installed with qm-build in " QM_DOCS_FROM_BIN "\n"
        "from qm-build's folder.\n"
        "\n"
        "Exit status: 0 when the installer was written, or --verify found it sound,\n"
        "or --extract unpacked a sound payload; 1 when the input was refused,\n"
        "writing failed (nothing is left behind) or the installer is damaged; 2 on\n"
        "a usage error; 3 when --verify read (or --extract unpacked) the whole\n"
        "payload but some files (older installers: all) have no check line, so\n"
        "that their content could not be checked.\n";
}

bool BuildOptions::Parse(const std::vector<std::string>& args, BuildOptions& options, std::string& error,
                         const std::string& defaultStub)
{
    // Starting from a fresh object means nothing from an earlier Parse carries over.
    options = BuildOptions();
    // given holds table rows, so an option counts once however it was spelled, long or short.
    std::set<const Option*> given;
    // Applies one option; `value` is its value when it takes one.
    auto apply = [&](const Option& o, const std::string& value) {
        // An empty value counts as missing, so "--source=" and "--source ''" are refused alike.
        if (o.value != nullptr && value.empty()) {
            error = std::string(o.name) + " needs a value";
            return false;
        }
        // Every option is recorded. Only value-taking options without repeats are refused the
        // second time, so "-v -v" passes.
        if (!given.insert(&o).second && o.value != nullptr && !o.repeats) {
            error = std::string(o.name) + " given twice";
            return false;
        }
        return o.set(options, value, error);
    };
    bool optionsEnded = false;
    std::vector<std::string> operands; // arguments that are not options
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // Operands are arguments after "--", arguments that do not start with "-", and "-" itself,
        // since it is shorter than two characters.
        if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
            operands.push_back(arg);
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        if (arg[1] == '-') {
            // Only the first "=" splits the argument, so "--output=a=b" gives the name "--output"
            // and the value "a=b".
            size_t eq = arg.find('=');
            std::string name = arg.substr(0, eq);
            const Option* o = FindLong(name);
            if (o == nullptr) {
                error = "unknown option " + name;
                return false;
            }
            std::string value;
            if (eq != std::string::npos) {
                if (o->value == nullptr) {
                    error = name + " takes no value";
                    return false;
                }
                value = arg.substr(eq + 1);
            } else if (o->value != nullptr) {
                if (i + 1 >= args.size()) {
                    error = name + " needs a value";
                    return false;
                }
                // The next argument is taken whatever it looks like, so "--output --list" sets
                // output to "--list".
                value = args[++i];
            }
            if (!apply(*o, value))
                return false;
            continue;
        }
        // Short options, combined: the one that takes a value takes the
        // rest of the argument, or the next argument.
        for (size_t k = 1; k < arg.size(); ++k) {
            const Option* o = FindShort(arg[k]);
            if (o == nullptr) {
                error = std::string("unknown option -") + arg[k];
                return false;
            }
            std::string value;
            if (o->value != nullptr) {
                if (k + 1 < arg.size()) {
                    value = arg.substr(k + 1);
                } else if (i + 1 < args.size()) {
                    value = args[++i];
                } else {
                    error = std::string(o->name) + " needs a value";
                    return false;
                }
                // Jumping k to the end stops the loop, since the value used up the rest of the
                // argument.
                k = arg.size();
            }
            if (!apply(*o, value))
                return false;
        }
    }
    // With "--extract DIR INSTALLER", DIR arrives through the option and INSTALLER is the only
    // operand. A second operand there is reported by itself, as the unexpected one.
    if (options.mode == Extract && operands.size() == 1) {
        options.installerFile = operands[0];
    } else if (!operands.empty()) {
        error = "unexpected argument " + operands[options.mode == Extract ? 1 : 0];
        return false;
    }
    // Help and version skip the remaining checks; unknown options and stray operands have already
    // failed by this point.
    if (options.help || options.version)
        return true;
    // Each action option takes a value and may not repeat, so a count above one means that
    // different actions were mixed.
    if (given.count(FindLong("--list")) + given.count(FindLong("--verify")) + given.count(FindLong("--extract")) > 1) {
        error = "--list, --verify and --extract go alone";
        return false;
    }
    if (options.mode == Extract && options.installerFile.empty()) {
        error = "--extract DIR needs the installer to unpack after it";
        return false;
    }
    // Nothing given is ignored: an option for making an installer does
    // not go with looking into one (every option goes with any action or
    // with making only).
    for (const Option* o : given) {
        // For example, --verbose with --list gives "--verbose is for making an installer, not with
        // --list", and --tab-separated with no action gives "...goes with --list only, not with
        // making one".
        if ((o->actions & 1u << options.mode) == 0) {
            error = std::string(o->name) + (o->actions == kListing ? " goes with --list only, not with "
                                                                   : " is for making an installer, not with ") +
                    (options.mode == Build ? "making one" : ModeOption(options.mode));
            return false;
        }
    }
    if (options.mode != Build)
        return true;
    // The default stub is used only when no --stub was given.
    if (options.stub.empty())
        options.stub = defaultStub;
    // Only the first missing option, in this order, is reported.
    const char* missing = options.stub.empty()        ? "--stub"
                          : options.source.empty()    ? "--source"
                          : options.installer.empty() ? "--installer"
                          : options.output.empty()    ? "--output"
                                                      : nullptr;
    if (missing != nullptr) {
        error = std::string(missing) + " is required";
        return false;
    }
    const SignSettings& s = options.sign;
    // Signing needs either a PKCS#12 file alone or a certificate with its key; --sign-command
    // excludes both. The settings that only osslsigncode uses need one of those two.
    if (!s.pkcs12.empty() && (!s.certificate.empty() || !s.key.empty())) {
        error = "--sign-pkcs12 holds the certificate and the key: not with --sign-cert or --sign-key";
        return false;
    }
    if (s.certificate.empty() != s.key.empty()) {
        error = "--sign-cert and --sign-key go together";
        return false;
    }
    const bool osslsigncode = !s.certificate.empty() || !s.pkcs12.empty();
    if (osslsigncode && !s.command.empty()) {
        error = "--sign-command signs by itself: not with --sign-cert, --sign-key or --sign-pkcs12";
        return false;
    }
    if (!osslsigncode && (!s.passwordFile.empty() || !s.timestampUrl.empty() || !s.description.empty() ||
                          !s.url.empty() || given.count(FindLong("--sign-tool")) != 0)) {
        error = "--sign-pass-file, --sign-description, --sign-url, --timestamp-url and --sign-tool need "
                "--sign-cert and --sign-key, or --sign-pkcs12";
        return false;
    }
    return true;
}

std::vector<std::string> BuildOptions::Exclusions() const
{
    // As --help lists them (--no-exclude-vcs).
    static const char* const kVersionControl[] = {".git", ".gitignore", ".gitattributes", ".gitmodules", ".svn",
                                                  ".hg",  ".hgignore", ".hgtags",        ".bzr",        ".bzrignore",
                                                  "CVS",  ".cvsignore", "_darcs"};
    // This is a copy, so excludes keeps only the user's own patterns. The version-control names
    // come after them.
    std::vector<std::string> all = excludes;
    if (excludeVersionControl)
        all.insert(all.end(), std::begin(kVersionControl), std::end(kVersionControl));
    return all;
}
