/*
 * Signs an executable in one of two ways. The first is a user-given shell command, whose {in} and
 * {out} placeholders take the shell-quoted paths. The second is settings.tool run directly with a
 * "sign" argument list built from the settings. Both ways delete the output first. A negative
 * status puts the runner's log into error, and a positive one gives a message naming the exit
 * status.
 */
#include "tools/Signer.h"

#include <vector>

#include "tools/host/ChildProcess.h"
#include "tools/host/HostFile.h"

namespace {

void ReplaceAll(std::string& text, const std::string& from, const std::string& to)
{
    // The search resumes after the inserted text, so a replacement that itself contains the
    // placeholder is not expanded again.
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

} // namespace

std::string Signer::ExpandCommand(const std::string& command, const std::string& in, const std::string& out)
{
    std::string line = command;
    // Each path is quoted for the shell, so a path with spaces or shell characters reaches the
    // command as one word.
    ReplaceAll(line, "{in}", ChildProcess::QuoteForShell(in));
    ReplaceAll(line, "{out}", ChildProcess::QuoteForShell(out));
    return line;
}

bool Signer::Sign(const SignSettings& settings, const std::string& in, const std::string& out, std::string& log,
                  std::string& error)
{
    // The tools refuse to write over an existing file.
    HostFile::Remove(out);
    if (!settings.command.empty()) {
        // A tool that signs in place (signtool) gets a copy to sign.
        if (settings.command.find("{in}") == std::string::npos) {
            std::vector<uint8_t> bytes;
            HostFile copy;
            if (!HostFile::ReadAll(in, bytes, error) || !copy.Open(out, "wb") ||
                !copy.Write(bytes.data(), bytes.size()) || !copy.Close()) {
                // The copy's own reason, when there is one, is added after the general message.
                error = "cannot copy " + in + " to " + out + (error.empty() ? "" : ": " + error);
                return false;
            }
        }
        std::string line = ExpandCommand(settings.command, in, out);
        int status = ChildProcess::RunShell(line, log);
        // A negative status means the command could not be run, and log then holds the reason;
        // moving it into error keeps it from being shown twice.
        if (status < 0) {
            error = log; // the reason, said once
            log.clear();
        }
        if (status != 0) {
            // Only a real exit status gets this message. For a negative status, error already
            // holds the reason.
            if (status > 0)
                error = "the signing command failed (exit status " + std::to_string(status) + "): " + line;
            return false;
        }
        return true;
    }
    std::vector<std::string> argv = {settings.tool, "sign"};
    // A PKCS#12 file carries the certificate and key together; otherwise they are passed as two
    // separate files.
    if (!settings.pkcs12.empty()) {
        argv.insert(argv.end(), {"-pkcs12", settings.pkcs12});
    } else {
        argv.insert(argv.end(), {"-certs", settings.certificate, "-key", settings.key});
    }
    // The digest is always SHA-256; the remaining options are added only when set.
    argv.insert(argv.end(), {"-h", "sha256"});
    if (!settings.passwordFile.empty())
        argv.insert(argv.end(), {"-readpass", settings.passwordFile});
    if (!settings.description.empty())
        argv.insert(argv.end(), {"-n", settings.description});
    if (!settings.url.empty())
        argv.insert(argv.end(), {"-i", settings.url});
    if (!settings.timestampUrl.empty())
        argv.insert(argv.end(), {"-ts", settings.timestampUrl});
    argv.insert(argv.end(), {"-in", in, "-out", out});
    int status = ChildProcess::Run(argv, log);
    // The same status handling as for a shell command: a negative status means the log becomes the
    // error.
    if (status < 0) {
        error = log; // the reason, said once
        log.clear();
    }
    if (status != 0) {
        if (status > 0)
            error = settings.tool + " failed (exit status " + std::to_string(status) + ")";
        return false;
    }
    return true;
}
