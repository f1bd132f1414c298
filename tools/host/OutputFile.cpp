// OutputFile's part that is the same on every host.
#include "tools/host/OutputFile.h"

#include <algorithm>
#include <vector>

#include "tools/host/HostFolder.h"
#include "tools/host/SystemError.h"

namespace {

// A temporary name: the target's, this mark, 6 letters or digits, and the
// extension (so that no "*.exe" takes a half-written installer).
const std::string kTempMark = ".qm-build-";
const std::string kTempExtension = ".tmp";

// The path of `name` in the folder of `target`.
std::string NextTo(const std::string& target, const std::string& name)
{
    return target.substr(0, target.size() - HostFolder::Name(target).size()) + name;
}

} // namespace

OutputFile::~OutputFile()
{
    if (!temp_.empty()) {
        file_.Close();
        HostFile::Remove(temp_);
    }
    ForgetForInterruptions(slot_);
}

std::vector<std::string> OutputFile::Leftovers(const std::string& target)
{
    // The name, the mark, 6 letters or digits, the extension.
    const std::string head = HostFolder::Name(target) + kTempMark;
    const std::string folder = HostFolder::Parent(target);
    std::vector<HostEntry> entries;
    std::vector<std::string> found;
    std::string error;
    if (!HostFolder::List(folder, entries, error))
        return found; // no folder to list: the build itself says so
    for (const HostEntry& e : entries) {
        const std::string& n = e.name;
        if (e.kind == HostEntry::File && n.size() == head.size() + 6 + kTempExtension.size() &&
            n.compare(0, head.size(), head) == 0 && n.compare(n.size() - kTempExtension.size(), std::string::npos,
                                                              kTempExtension) == 0)
            found.push_back(NextTo(target, n));
    }
    std::sort(found.begin(), found.end());
    return found;
}

bool OutputFile::Create(const std::string& target, std::string& error)
{
    target_ = target;
    WatchInterruptions();
    // Made new, with a name of its own, so that no other run can take it.
    if (!MakeTemporary(target + kTempMark, kTempExtension, temp_)) {
        temp_.clear();
        error = SystemError::Cannot("create a temporary file beside", target);
        return false;
    }
    slot_ = NoteForInterruptions(temp_);
    if (!file_.Open(temp_, "wb")) {
        error = SystemError::Cannot("write", temp_);
        return false;
    }
    return true;
}

bool OutputFile::Close(std::string& error)
{
    if (!file_.IsOpen())
        return true;
    bool synced = file_.Sync();
    if (!file_.Close() || !synced) {
        error = SystemError::Cannot("write", temp_);
        return false;
    }
    return true;
}

bool OutputFile::Commit(std::string& error)
{
    if (temp_.empty()) {
        error = "nothing to put in place of " + target_;
        return false;
    }
    if (!Close(error))
        return false;
    if (!MakeRunnable(temp_)) {
        error = SystemError::Cannot("set the permissions of", temp_);
        return false;
    }
    if (!HostFile::Rename(temp_, target_)) {
        error = SystemError::Cannot("rename " + temp_ + " to", target_);
        return false;
    }
    temp_.clear();
    ForgetForInterruptions(slot_);
    slot_ = -1;
    return true;
}
