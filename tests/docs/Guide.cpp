/*
 * Turns the guide's markdown into named blocks and runs or writes them for the tests. The
 * constructor parses the guide once and puts this process's product name into each named block;
 * after that, Run and Write both fetch their block through Text, so an unknown name fails the test
 * there. Run hands the sandbox folders to bash as environment variables.
 */
#include "tests/docs/Guide.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <sstream>

using namespace testing_support;

namespace guide_test {

std::string GuidePath() {
    return SourceDir() + "/docs/INTEGRATION.md";
}

// A small state machine: while open is set, lines go into that block; otherwise a marker line
// stores a name for the fence right below it.
std::vector<Block> ReadBlocks(const std::string& path) {
    std::vector<Block> blocks;
    std::istringstream in(ReadFile(path));
    std::string line, pending;
    int number = 0;
    Block* open = nullptr;
    while (std::getline(in, line)) {
        ++number;
        if (open) {
            if (line == "```")
                open = nullptr;
            else
                open->text += line + "\n";
            continue;
        }
        const std::string mark = "<!-- example: ";
        // The 4 stands for the closing " -->": for "<!-- example: pack -->", 22 characters with a
        // mark of 14, the name is the 4 characters from 14 on, "pack".
        if (line.compare(0, mark.size(), mark) == 0 && line.size() > mark.size() + 4) {
            pending = line.substr(mark.size(), line.size() - mark.size() - 4);
            continue;
        }
        if (line.compare(0, 3, "```") == 0) {
            blocks.push_back(Block{pending, line.substr(3), "", number});
            // The pointer into the vector stays valid because nothing is pushed until the closing
            // fence has reset it.
            open = &blocks.back();
        }
        // Any other line drops the name, even a blank one, so a marker names a block only from the
        // line directly above.
        pending.clear();
    }
    return blocks;
}

namespace {

std::string Replace(std::string text, const std::string& from, const std::string& to) {
    // Stepping over the inserted text matters, as "ExampleApp123" contains "ExampleApp" again and
    // would otherwise be replaced without end.
    for (size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
        text.replace(at, from.size(), to);
    return text;
}

}  // namespace

Examples::Examples(Sandbox& box) {
    prog = "ExampleApp" + std::to_string(getpid()) + ".exe";
    prefix = box.Path("prefix");
    root = box.Path("product");
    fresh = box.Path("new-version");
    serve = box.Path("srv");
    work = box.Path("work");
    build = UPDATER_BUILD_DIR;
    MakeFolders(work);
    for (const Block& b : ReadBlocks(GuidePath())) {
        // Cutting ".exe" off prog lets one replacement serve all names: with pid 123,
        // ExampleApp-2.0.zip becomes ExampleApp123-2.0.zip.
        if (!b.name.empty())
            blocks_[b.name] = Replace(b.text, "ExampleApp", prog.substr(0, prog.size() - 4));
    }
}

std::string Examples::Text(const std::string& name) const {
    auto it = blocks_.find(name);
    EXPECT_NE(it, blocks_.end()) << "the guide has no example " << name;
    return it == blocks_.end() ? std::string() : it->second;
}

bool Examples::Write(const std::string& name, const std::string& path) const {
    std::string text = Text(name);
    return !text.empty() && WriteFile(path, text);
}

RunResult Examples::Run(const std::string& name, const std::map<std::string, std::string>& more,
                        int timeoutMs) const {
    std::vector<std::string> env = {"BUILD=" + build, "PREFIX=" + prefix,
                                    "ROOT=" + root,   "NEW=" + fresh,
                                    "SERVE=" + serve, "PATH=" + prefix + "/bin:" + getenv("PATH")};
    // Under the sanitizers, the font stack's own findings are not the updater's.
    const char* lsan = getenv("LSAN_OPTIONS");
    env.push_back(std::string("LSAN_OPTIONS=") + (lsan ? lsan : "") +
                  " suppressions=" + SourceDir() + "/tests/support/gui/lsan.supp");
    for (const auto& kv : more)
        env.push_back(kv.first + "=" + kv.second);
    // With these options a failing command, an unset variable or a failure inside a pipe ends the
    // block with an error, where plain bash would report just the last command's status.
    RunResult r =
        RunProgram({"/bin/bash", "-euo", "pipefail", "-c", Text(name)}, timeoutMs, work, env);
    EXPECT_TRUE(r.finished && r.exitCode == 0)
        << "example " << name << " ended with " << r.exitCode << ":\n"
        << r.output;
    return r;
}

}  // namespace guide_test
