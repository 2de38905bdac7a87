// Moves a staged package into the install folder so that the folder is wholly
// the old version or wholly the new one: a journal of the moves written before
// the first, replaced files kept aside until all are in, the rollback, and the
// recovery of an install that an earlier process left half done.
#pragma once
#include <string>
#include <vector>

namespace unzip {

class Transaction {
  public:
    // root: the install folder, without a trailing separator. The caller holds
    // the folder's lock for the transaction's whole life.
    explicit Transaction(std::string root);

    // Undoes what an interrupted earlier install left (or only removes its
    // staging when it had completed). EXTRACT_ZIP_OK or EXTRACT_ZIP_RECOVERY_FAILED;
    // *found, when given, takes an ExtractZipRecovery.
    int Recover(int* found = nullptr);

    // Creates the empty staging folder. EXTRACT_ZIP_OK or EXTRACT_ZIP_WRITE_FAILED.
    int BeginStaging();

    // Where a package path is staged.
    std::string StagedPath(const std::string& relative) const;

    // Syncs the staged folders (given parents first) so the staged files are on
    // the disk before the journal names them. False on failure.
    bool SyncStaged(const std::vector<std::string>& folders) const;

    // Removes the staging after a failure that came before any move.
    void DiscardStaging();

    // Puts the staged files in place of those in the install folder and creates
    // the folders that are missing. EXTRACT_ZIP_OK, EXTRACT_ZIP_WRITE_FAILED (the
    // journal could not be written; nothing moved), EXTRACT_ZIP_MOVE_FAILED (all
    // put back) or EXTRACT_ZIP_ROLLBACK_FAILED (the staging stays so that the
    // next Recover finishes putting back).
    int Commit(const std::vector<std::string>& folders, const std::vector<std::string>& files);

  private:
    struct Journal {
        std::vector<std::string> createdFolders;  // in creation order
        std::vector<std::string> files;           // in move order
    };

    static std::string Encode(const Journal& journal);
    static bool Decode(const std::string& text, Journal& journal);
    bool RollBack(const Journal& journal);
    // Renames the staging to a dated name beside it; false when it cannot.
    bool SetAside();
    bool MoveIn(const std::string& file);

    std::string root_;
    std::string staging_;

  public:
    // Where the last Recover put a staging whose journal it could not read;
    // empty when it did not.
    const std::string& SetAsidePath() const { return setAside_; }

  private:
    std::string setAside_;
};

}  // namespace unzip
