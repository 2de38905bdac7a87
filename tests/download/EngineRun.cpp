/*
 * Runs the download driver in a sandbox and turns what it leaves behind into values a test can
 * compare. The constructor installs the driver, Package writes the bytes to be served, Run
 * executes the driver, and Log and Count then read the log file that Run named.
 */
#include "tests/download/EngineRun.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cstdlib>
#include <random>

#include "tests/support/Process.h"

namespace ts = testing_support;

namespace engine_test {

std::string Md5Hex(const std::string& data) {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_Digest(data.data(), data.size(), out, &len, EVP_md5(), nullptr);
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (unsigned i = 0; i < len; ++i) {
        // High half first, so the byte 0x0a gives "0a".
        hex += digits[out[i] >> 4];
        hex += digits[out[i] & 15];
    }
    return hex;
}

bool Outcome::Has(const std::string& line) const {
    // Only the line's end is anchored: "files:" matches an empty list but not "files: update.zip".
    return output.find(line + "\n") != std::string::npos;
}

EngineRun::EngineRun() {
    driver = box.InstallProgram("download_driver", "app", "download_driver");
    ts::MakeFolders(box.Path("www"));
    // A value inherited from the caller's environment would otherwise reach the driver; a test
    // passes its own through Run's env.
    ts::UnsetEnv("UPDATER_CA_FILE");
}

std::string EngineRun::Package(const std::string& name, size_t size, unsigned seed) {
    // Size and seed are added, so 100 with seed 1 starts the generator like 101 with seed 0.
    std::mt19937 rng(static_cast<unsigned>(size) + seed);
    content.assign(size, '\0');
    for (char& c : content)
        c = static_cast<char>(rng());
    EXPECT_TRUE(ts::WriteFile(box.Path("www/" + name), content));
    return Md5Hex(content);
}

Outcome EngineRun::Run(std::vector<std::string> args, const std::vector<std::string>& env) {
    args.insert(args.begin(), {driver, "--log", box.Path("engine.log")});
    ts::RunResult r = ts::RunProgram(args, 120000, std::string(), env);
    Outcome o;
    o.finished = r.finished;
    o.exitCode = r.exitCode;
    o.output = r.output;
    // These checks record a failure without stopping, so the caller still gets the outcome.
    EXPECT_TRUE(o.finished) << "the run did not end within its bound";
    EXPECT_EQ(o.exitCode, 0) << o.output;
    EXPECT_EQ(o.output.find("ThreadSanitizer"), std::string::npos) << o.output;
    return o;
}

std::vector<std::string> EngineRun::Log() const {
    std::vector<std::string> lines;
    for (const std::string& line : ts::ReadLines(box.Path("engine.log"))) {
        size_t file = line.find('|');
        // Finds the third bar, after time, file and line number; later bars stay in the message.
        size_t level = line.find('|', line.find('|', file + 1) + 1);
        lines.push_back(line.substr(level + 1));
    }
    return lines;
}

size_t EngineRun::Count(const std::string& line) const {
    auto lines = Log();
    return std::count(lines.begin(), lines.end(), line);
}

}  // namespace engine_test
