// The examples of docs/INTEGRATION.md, as a test runs them: each fenced block
// after a line "<!-- example: NAME -->", with the example product's names made
// this run's own, and the shell blocks run with the variables the guide names.
#pragma once
#include <map>
#include <string>
#include <vector>

#include "tests/support/Process.h"
#include "tests/support/Sandbox.h"

namespace guide_test {

struct Block {
    std::string name;      // empty for a block without an example line
    std::string language;  // the fence's info string
    std::string text;
    int line = 0;
};

// Every fenced block of the guide, in order.
std::vector<Block> ReadBlocks(const std::string& path);
std::string GuidePath();

// One run's folders and variables: PREFIX, ROOT, NEW, SERVE and WORK inside the
// sandbox, BUILD the build tree. The client's file name ExampleApp.exe becomes
// ExampleApp<pid>.exe, as the updater stops every process of that name.
class Examples {
  public:
    explicit Examples(testing_support::Sandbox& box);

    // The named block's text, with this run's names; fails the test when missing.
    std::string Text(const std::string& name) const;
    // Runs a sh block with bash in WORK with the variables (and extra ones).
    testing_support::RunResult Run(const std::string& name,
                                   const std::map<std::string, std::string>& more = {},
                                   int timeoutMs = 120000) const;
    // Writes a block's text to a file.
    bool Write(const std::string& name, const std::string& path) const;

    std::string prog;  // ExampleApp<pid>.exe
    std::string prefix, root, fresh, serve, work, build;

  private:
    std::map<std::string, std::string> blocks_;
};

}  // namespace guide_test
