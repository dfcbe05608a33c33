// zemlo-cli driven by batch schedulers as docs/ shows it: GNU parallel on this machine (directly
// and through its --sshlogin machinery), and the Kubernetes Indexed Job and Slurm array scripts
// run here once per index. Each way, every file must be converted exactly once.

#include "cli/json_reader.h"
#include "media/output_probe.h"
#include "support/fixtures.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

namespace {

namespace fs = std::filesystem;
using zemlo::test::CommandResult;
using zemlo::test::runCommand;
using zemlo::test::shellQuote;
using zemlo::test::TempDir;

const fs::path kDocs = fs::path(ZEMLO_SOURCE_DIR) / "docs";

std::string readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

// A batch of short audio files in nested folders, names with spaces, and zemlo-cli on PATH.
class Schedulers : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (int i = 0; i < 6; ++i) {
            const fs::path file = dir_.path() / "videos" / ("set " + std::to_string(i % 2)) /
                                  ("clip " + std::to_string(i) + ".mp3");
            fs::create_directories(file.parent_path());
            fs::copy_file(zemlo::test::audioClip(), file);
            inputs_.push_back(file.lexically_relative(dir_.path()).string());
        }
        fs::create_directories(dir_.path() / "out");
        fs::create_directories(dir_.path() / "bin");
        fs::create_symlink(std::getenv("ZEMLO_CLI"), dir_.path() / "bin" / "zemlo-cli");
    }

    // Runs a shell command in the batch's folder with zemlo-cli on PATH.
    CommandResult run(const std::string& command, const std::string& environment = "")
    {
        return runCommand("cd " + shellQuote(dir_.path().string()) + " && export PATH=" +
                          shellQuote((dir_.path() / "bin").string()) + ":\"$PATH\" && " + environment + " " +
                          command);
    }

    // Every input once, converted, in the JSON Lines of all the runs.
    void expectEachFileOnce(const std::string& jsonLines)
    {
        std::vector<zemlo::test::Json> lines;
        ASSERT_NO_THROW(lines = zemlo::test::jsonLines(jsonLines)) << jsonLines;
        std::map<std::string, int> seen;
        for (const auto& line : lines) {
            const std::string input = fs::path(line["input"].text()).lexically_normal().string();
            ++seen[input];
            EXPECT_EQ(line["status"].text(), "ok") << jsonLines;
            if (line["status"].text() == "ok") {
                const fs::path output = dir_.path() / line["output"].text();
                EXPECT_EQ(zemlo::test::probeOutput(output.string()).audio("codec_name"), "mp3") << output;
            }
        }
        EXPECT_EQ(seen.size(), inputs_.size()) << jsonLines;
        for (const std::string& input : inputs_)
            EXPECT_EQ(seen[input], 1) << input << "\n" << jsonLines;
    }

    bool haveParallel() { return runCommand("parallel --version").exitCode == 0; }

    TempDir dir_;
    std::vector<std::string> inputs_;
};

} // namespace

TEST_F(Schedulers, GnuParallelRunsOneFilePerJobLocallyAndThroughSshlogin)
{
    if (!haveParallel())
        GTEST_SKIP() << "GNU parallel is not installed (scripts/setup.sh installs it)";
    for (const char* where : {"-j 3", "--sshlogin 2/:"}) {
        SCOPED_TRACE(where);
        fs::remove_all(dir_.path() / "out");
        fs::create_directories(dir_.path() / "out");
        const CommandResult r = run("find videos -type f -print0 | parallel --will-cite -0 " + std::string(where) +
                                    " zemlo-cli convert -p 200 --json --no-progress -o out {} > results.jsonl");
        ASSERT_EQ(r.exitCode, 0) << r.output;
        expectEachFileOnce(readFile(dir_.path() / "results.jsonl"));
    }
}

TEST_F(Schedulers, GnuParallelRunsOneSharePerJob)
{
    if (!haveParallel())
        GTEST_SKIP() << "GNU parallel is not installed (scripts/setup.sh installs it)";
    const CommandResult r = run("parallel --will-cite -j 3 zemlo-cli convert -p 200 -r --json --no-progress "
                                "--shard {}/3 -o out videos ::: 0 1 2 > results.jsonl");
    ASSERT_EQ(r.exitCode, 0) << r.output;
    expectEachFileOnce(readFile(dir_.path() / "results.jsonl"));
}

TEST_F(Schedulers, SlurmArrayScriptTakesItsShareByTaskId)
{
    const std::string script = shellQuote((kDocs / "zemlo-slurm-array.sh").string());
    const std::string settings = "INPUT=videos OUTPUT=out PRESET=200 SLURM_CPUS_PER_TASK=2 SLURM_ARRAY_TASK_COUNT=4 "
                                 "SLURM_ARRAY_TASK_MIN=1";
    // --array=1-4: ids 1 to 4 are shares 0 to 3.
    for (int id = 1; id <= 4; ++id) {
        const CommandResult r = run("bash " + script, settings + " SLURM_ARRAY_TASK_ID=" + std::to_string(id));
        ASSERT_EQ(r.exitCode, 0) << r.output;
    }
    std::string all;
    for (int k = 0; k < 4; ++k)
        all += readFile(dir_.path() / "out" / ("results-" + std::to_string(k) + ".jsonl"));
    expectEachFileOnce(all);
    // Outside an array the script says how to submit it.
    const CommandResult r = run("bash " + script, "INPUT=videos OUTPUT=out SLURM_ARRAY_TASK_ID=0");
    EXPECT_NE(r.exitCode, 0);
    EXPECT_NE(r.output.find("sbatch --array"), std::string::npos) << r.output;
}

// The manifest's container script, run once per completion index with the manifest's settings.
TEST_F(Schedulers, KubernetesIndexedJobTakesItsShareByCompletionIndex)
{
    const std::string manifest = readFile(kDocs / "zemlo-indexed-job.yaml");
    ASSERT_NE(manifest.find("completionMode: Indexed"), std::string::npos);
    std::istringstream in(manifest);
    std::string script, preset, shards;
    int completions = 0;
    size_t blockIndent = std::string::npos;
    bool inBlock = false;
    std::string lastName;
    for (std::string line; std::getline(in, line);) {
        const size_t indent = line.find_first_not_of(' ');
        if (inBlock) {
            if (indent != std::string::npos && indent <= blockIndent)
                inBlock = false;
            else {
                script += (indent == std::string::npos ? "" : line.substr(blockIndent + 2)) + "\n";
                continue;
            }
        }
        if (indent == std::string::npos)
            continue;
        const std::string text = line.substr(indent);
        if (text == "- |") {
            inBlock = true;
            blockIndent = indent;
        } else if (text.rfind("completions: ", 0) == 0) {
            completions = std::stoi(text.substr(13));
        } else if (text.rfind("- name: ", 0) == 0) {
            lastName = text.substr(8);
        } else if (text.rfind("value: ", 0) == 0) {
            std::string value = text.substr(7);
            if (value.size() > 1 && value.front() == '"')
                value = value.substr(1, value.size() - 2);
            if (lastName == "SHARDS")
                shards = value;
        }
    }
    ASSERT_EQ(completions, 4);
    ASSERT_EQ(shards, std::to_string(completions)) << "SHARDS must equal completions";
    ASSERT_NE(script.find("$JOB_COMPLETION_INDEX/$SHARDS"), std::string::npos) << script;
    std::ofstream(dir_.path() / "pod.sh") << script;
    for (int index = 0; index < completions; ++index) {
        const CommandResult r = run("/bin/sh pod.sh", "INPUT=videos OUTPUT=out PRESET=200 SHARDS=" + shards +
                                                          " JOB_COMPLETION_INDEX=" + std::to_string(index));
        ASSERT_EQ(r.exitCode, 0) << r.output << "\n" << script;
    }
    std::string all;
    for (int k = 0; k < completions; ++k)
        all += readFile(dir_.path() / "out" / ("results-" + std::to_string(k) + ".jsonl"));
    expectEachFileOnce(all);
}
