#include "unzip/Transaction.h"

#include <cstdio>
#include <ctime>
#include <set>

#include "unzip/EntryName.h"
#include "unzip/ExtractZip.h"
#include "unzip/FailureNote.h"
#include "unzip/FileOps.h"
#include "unzip/StepHook.h"

namespace unzip {

namespace {

// Layout of the staging folder: the new tree, the replaced files set aside, and
// the journal, which is renamed to the completion mark once every move is done.
const char kNew[] = "/new";
const char kOld[] = "/old";
const char kJournal[] = "/journal";
const char kComplete[] = "/complete";
const char kMagic[] = "extract-journal 1\n";

bool Rename(const std::string& from, const std::string& to) {
    return RenamePath(from, to);
}

}  // namespace

Transaction::Transaction(std::string root) : root_(std::move(root)) {
    staging_ = root_ + "/" + kStagingName;
}

std::string Transaction::StagedPath(const std::string& relative) const {
    return staging_ + kNew + "/" + relative;
}

// Names may hold any byte but NUL, so records are NUL-terminated.
std::string Transaction::Encode(const Journal& journal) {
    std::string text = kMagic;
    for (const std::string& f : journal.createdFolders)
        text += "D" + f + '\0';
    for (const std::string& f : journal.files)
        text += "F" + f + '\0';
    return text;
}

bool Transaction::Decode(const std::string& text, Journal& journal) {
    journal = Journal();
    const std::string magic = kMagic;
    if (text.compare(0, magic.size(), magic) != 0)
        return false;
    size_t pos = magic.size();
    while (pos < text.size()) {
        size_t end = text.find('\0', pos);
        if (end == std::string::npos || end == pos + 1)
            return false;
        std::string path = text.substr(pos + 1, end - pos - 1);
        if (text[pos] == 'D') {
            journal.createdFolders.push_back(path);
        } else if (text[pos] == 'F') {
            journal.files.push_back(path);
        } else {
            return false;
        }
        pos = end + 1;
    }
    return true;
}

int Transaction::Recover(int* found) {
    int ignored = 0;
    int& what = found ? *found : ignored;
    what = EXTRACT_ZIP_NOTHING_FOUND;
    Kind kind = KindOf(staging_);
    if (kind == Kind::Missing)
        return EXTRACT_ZIP_OK;
    what = EXTRACT_ZIP_LEFTOVER;
    if (kind != Kind::Folder) {
        return RemoveTree(staging_) ? EXTRACT_ZIP_OK : EXTRACT_ZIP_RECOVERY_FAILED;
    }
    if (KindOf(staging_ + kComplete) != Kind::Missing)
        what = EXTRACT_ZIP_COMPLETED;
    if (KindOf(staging_ + kJournal) != Kind::Missing &&
        KindOf(staging_ + kComplete) == Kind::Missing) {
        what = EXTRACT_ZIP_UNDONE;
        std::string text;
        Journal journal;
        // A journal is replaced whole, never torn, so one that does not read back
        // was not written by us, and nothing can be undone by it. It must not
        // stop every install to come: the staging is kept for a person to look
        // at, under a dated name, and the folder is treated as having none.
        if (!ReadWholeFile(staging_ + kJournal, text) || !Decode(text, journal)) {
            what = EXTRACT_ZIP_SET_ASIDE;
            return SetAside() ? EXTRACT_ZIP_OK : EXTRACT_ZIP_RECOVERY_FAILED;
        }
        if (!RollBack(journal))
            return EXTRACT_ZIP_RECOVERY_FAILED;
    }
    // Without a journal nothing was moved yet; with the completion mark
    // everything was. Either way only the staging is left to remove.
    if (!RemoveTree(staging_))
        return EXTRACT_ZIP_RECOVERY_FAILED;
    SyncFolder(root_);
    return EXTRACT_ZIP_OK;
}

bool Transaction::SetAside() {
    char stamp[32] = "undated";
    time_t now = time(nullptr);
    struct tm local {};
    if (localtime_r(&now, &local))
        strftime(stamp, sizeof stamp, "%Y-%m-%d_%H-%M-%S", &local);
    const std::string base = root_ + "/" + kStagingName + "-damaged-" + stamp;
    for (int n = 0; n < 100; ++n) {
        std::string aside = n == 0 ? base : base + "-" + std::to_string(n);
        // Never over something that is there already.
        if (KindOf(aside) != Kind::Missing)
            continue;
        if (!Rename(staging_, aside)) {
            NoteFailure(staging_, errno);
            return false;
        }
        SyncFolder(root_);
        setAside_ = aside;
        return true;
    }
    return false;
}

int Transaction::BeginStaging() {
    if (!MakeFolder(staging_, true))
        return EXTRACT_ZIP_WRITE_FAILED;
    if (!MakeFolder(staging_ + kNew, true)) {
        DiscardStaging();
        return EXTRACT_ZIP_WRITE_FAILED;
    }
    return EXTRACT_ZIP_OK;
}

bool Transaction::SyncStaged(const std::vector<std::string>& folders) const {
    for (const std::string& f : folders) {
        if (!SyncFolder(StagedPath(f)))
            return false;
    }
    return SyncFolder(staging_ + kNew) && SyncFolder(staging_);
}

void Transaction::DiscardStaging() {
    RemoveTree(staging_);
}

// One file: the old one (if any) renamed aside, then the new one renamed in.
// Whether each step happened can be told afterwards from where the files are:
// the staged file is gone exactly when the new one is in place.
bool Transaction::MoveIn(const std::string& file) {
    std::string target = root_ + "/" + file;
    std::string aside = staging_ + kOld + "/" + file;
    Kind kind = KindOf(target);
    if (kind == Kind::Folder || kind == Kind::Error)
        return false;
    if (kind != Kind::Missing) {
        if (!MakeFolders(ParentOf(aside)) || !Rename(target, aside))
            return false;
    }
    return Rename(StagedPath(file), target);
}

bool Transaction::RollBack(const Journal& journal) {
    bool ok = true;
    for (auto it = journal.files.rbegin(); it != journal.files.rend(); ++it) {
        std::string target = root_ + "/" + *it;
        std::string staged = StagedPath(*it);
        std::string aside = staging_ + kOld + "/" + *it;
        // The new file goes back to the staging rather than being deleted, so that
        // a rollback cut short reads the same way again the next time.
        if (KindOf(staged) == Kind::Missing && KindOf(target) != Kind::Missing &&
            !Rename(target, staged)) {
            ok = false;
            continue;
        }
        if (KindOf(aside) != Kind::Missing && !Rename(aside, target)) {
            ok = false;
            continue;
        }
        if (!StepAllowed("restored:" + *it))
            ok = false;
    }
    // Folders the install made go again; one that is not empty (something else
    // was put there meanwhile) stays.
    for (auto it = journal.createdFolders.rbegin(); it != journal.createdFolders.rend(); ++it)
        RemoveEmptyFolder(root_ + "/" + *it);
    SyncFolder(root_);
    return ok;
}

int Transaction::Commit(const std::vector<std::string>& folders,
                        const std::vector<std::string>& files) {
    Journal journal;
    journal.files = files;
    for (const std::string& f : folders) {
        if (KindOf(root_ + "/" + f) == Kind::Missing)
            journal.createdFolders.push_back(f);
    }
    if (!WriteFileDurably(staging_ + kJournal, Encode(journal))) {
        DiscardStaging();
        return EXTRACT_ZIP_WRITE_FAILED;
    }

    bool failed = !StepAllowed("journal");
    for (size_t i = 0; !failed && i < journal.createdFolders.size(); ++i) {
        std::string path = root_ + "/" + journal.createdFolders[i];
        if (!MakeFolder(path, false))
            failed = true;
    }
    for (size_t i = 0; !failed && i < files.size(); ++i) {
        if (!MoveIn(files[i]) || !StepAllowed("moved:" + files[i]))
            failed = true;
    }

    if (!failed) {
        // The moves must be on the disk before the mark that says they are done.
        std::set<std::string> touched = {root_};
        for (const std::string& f : files)
            touched.insert(root_ + "/" + ParentOf(f));
        for (const std::string& f : journal.createdFolders)
            touched.insert(root_ + "/" + ParentOf(f));
        for (const std::string& folder : touched)
            SyncFolder(folder);
        failed = !Rename(staging_ + kJournal, staging_ + kComplete);
    }
    if (failed) {
        if (!RollBack(journal))
            return EXTRACT_ZIP_ROLLBACK_FAILED;
        DiscardStaging();
        return EXTRACT_ZIP_MOVE_FAILED;
    }
    SyncFolder(staging_);
    StepAllowed("committed");
    DiscardStaging();
    SyncFolder(root_);
    return EXTRACT_ZIP_OK;
}

}  // namespace unzip
