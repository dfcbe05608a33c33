// zemlo-cli driven by batch schedulers exactly as docs/schedulers.md and the files beside it show
// it: the GNU parallel lines run as written on this machine, the Slurm script and the Kubernetes
// Job's container script run once per index with their scheduler's variables set. Among the
// sources are repeated names in different folders and a file that is not media. Each way, every
// file must be reported exactly once, the bad one as failed, the outputs must keep the tree, and
// running it all again (a retried job) must replace nothing.

#include "cli/json_reader.h"
#include "media/output_probe.h"
#include "support/fixtures.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>

namespace {

namespace fs = std::filesystem;
using zemlo::test::CommandResult;
using zemlo::test::Json;
using zemlo::test::runCommand;
using zemlo::test::shellQuote;
using zemlo::test::TempDir;

const fs::path kDocs = fs::path(ZEMLO_SOURCE_DIR) / "docs";
const char* const kBroken = "videos/notes/read me.mp3"; // text, not media

std::string readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

// The examples of a Markdown page: each run of lines indented by four spaces, unindented.
std::vector<std::string> examples(const std::string& page)
{
    std::vector<std::string> blocks;
    std::istringstream in(page);
    std::string block;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("    ", 0) == 0) {
            block += line.substr(4) + "\n";
            continue;
        }
        if (!block.empty())
            blocks.push_back(block);
        block.clear();
    }
    if (!block.empty())
        blocks.push_back(block);
    return blocks;
}

bool contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

class Schedulers : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Two folders holding files of one name, names with spaces.
        for (int i = 0; i < 6; ++i) {
            const fs::path file =
                dir_.path() / "videos" / ("set " + std::to_string(i % 2)) / ("clip " + std::to_string(i / 2) + ".mp3");
            fs::create_directories(file.parent_path());
            fs::copy_file(zemlo::test::audioClip(), file);
            inputs_.push_back(file.lexically_relative(dir_.path()).string());
        }
        fs::create_directories((dir_.path() / kBroken).parent_path());
        std::ofstream(dir_.path() / kBroken) << "not a sound\n";
        inputs_.push_back(kBroken);
        fs::create_directories(dir_.path() / "bin");
        fs::create_symlink(std::getenv("ZEMLO_CLI"), dir_.path() / "bin" / "zemlo-cli");
        haveMerge_ = run("zemlo-cli results merge --help >/dev/null 2>&1").exitCode == 0;
    }

    // Runs a shell command in the batch's folder with zemlo-cli on PATH.
    CommandResult run(const std::string& command, const std::string& environment = "")
    {
        return runCommand("cd " + shellQuote(dir_.path().string()) + " && export PATH=" +
                          shellQuote((dir_.path() / "bin").string()) + ":\"$PATH\" && " + environment + " bash -c " +
                          shellQuote(command));
    }

    // The merge line of an example, when this build has the command; without it the test reads
    // the JSON Lines itself.
    std::string withoutMergeUnlessPresent(const std::string& example)
    {
        if (haveMerge_)
            return example;
        return std::regex_replace(example, std::regex("zemlo-cli results merge[^\n]*\n"), "");
    }

    // Every input reported once: the bad one failed, the others converted at their kept path
    // below `out`. Returns the outputs' paths.
    std::vector<fs::path> expectEachFileOnce(const std::string& jsonLines, const fs::path& out, const fs::path& base)
    {
        std::vector<Json> lines;
        EXPECT_NO_THROW(lines = zemlo::test::jsonLines(jsonLines)) << jsonLines;
        std::map<std::string, int> seen;
        std::vector<fs::path> outputs;
        for (const auto& line : lines) {
            const std::string input = fs::path(line["input"].text()).lexically_normal().string();
            ++seen[input];
            if (input == kBroken) {
                EXPECT_EQ(line["status"].text(), "failed") << jsonLines;
                continue;
            }
            EXPECT_EQ(line["status"].text(), "ok") << jsonLines;
            if (line["status"].text() != "ok")
                continue;
            const fs::path kept = out / fs::path(input).lexically_relative(base).replace_extension(".mp3");
            EXPECT_EQ(fs::path(line["output"].text()).lexically_normal(), kept.lexically_normal()) << input;
            EXPECT_EQ(zemlo::test::probeOutput((dir_.path() / line["output"].text()).string()).audio("codec_name"), "mp3")
                << line["output"].text();
            outputs.push_back(dir_.path() / line["output"].text());
        }
        EXPECT_EQ(seen.size(), inputs_.size()) << jsonLines;
        for (const std::string& input : inputs_)
            EXPECT_EQ(seen[input], 1) << input << "\n" << jsonLines;
        return outputs;
    }

    // The outputs below `out`, each with its inode and change time: what a rerun must not touch.
    std::map<std::string, std::pair<ino_t, long>> filesBelow(const fs::path& out)
    {
        std::map<std::string, std::pair<ino_t, long>> files;
        for (const auto& entry : fs::recursive_directory_iterator(dir_.path() / out)) {
            struct stat info {};
            if (entry.is_regular_file() && ::stat(entry.path().c_str(), &info) == 0)
                files[entry.path().string()] = {info.st_ino, info.st_ctim.tv_sec * 1000000000L + info.st_ctim.tv_nsec};
        }
        return files;
    }

    // The merged result fails, so the failed file cannot pass unseen.
    void expectMergeShowsTheFailure(const CommandResult& r)
    {
        if (!haveMerge_)
            return;
        EXPECT_NE(r.exitCode, 0) << r.output;
        EXPECT_FALSE(r.output.empty());
    }

    TempDir dir_;
    std::vector<std::string> inputs_;
    bool haveMerge_ = false;
};

} // namespace

TEST_F(Schedulers, GnuParallelExamplesRunAsWrittenAndAgainWithoutReplacingAnything)
{
    if (runCommand("parallel --version").exitCode != 0)
        GTEST_SKIP() << "GNU parallel is not installed (scripts/setup.sh installs it)";
    int ran = 0;
    for (std::string example : examples(readFile(kDocs / "schedulers.md"))) {
        if (!contains(example, "parallel "))
            continue;
        // Other machines cannot be reached from a test; this one stands in for them. An audio
        // preset converts the short sound files quicker than the video one the docs show.
        example = std::regex_replace(example, std::regex("--sshlogin 4/alice@node1,4/node2 --workdir /shared"),
                                     "--sshlogin 2/: --workdir " + shellQuote(dir_.path().string()));
        ASSERT_TRUE(contains(example, " -p 2702 ")) << example;
        example = std::regex_replace(example, std::regex(" -p 2702 "), " -p 200 ");
        ASSERT_FALSE(contains(example, "--overwrite")) << example;
        SCOPED_TRACE(example);
        ++ran;
        fs::remove_all(dir_.path() / "out");
        // parallel's own notice of citation would wait for an answer.
        const std::string command = "export PARALLEL=--will-cite; " + withoutMergeUnlessPresent(example);
        const CommandResult first = run(command);
        expectMergeShowsTheFailure(first);
        EXPECT_NE(first.exitCode, 0) << "the failed file must fail the run\n" << first.output;
        const auto outputs = expectEachFileOnce(readFile(dir_.path() / "results.jsonl"), "out", "videos");
        EXPECT_EQ(outputs.size(), inputs_.size() - 1);
        const auto written = filesBelow("out");

        // A retried job: the same lines again leave every finished output alone.
        const CommandResult again = run(command);
        expectMergeShowsTheFailure(again);
        expectEachFileOnce(readFile(dir_.path() / "results.jsonl"), "out", "videos");
        EXPECT_EQ(filesBelow("out"), written);
    }
    EXPECT_EQ(ran, 3) << "one file per job, through ssh, and one share per job";
}

TEST_F(Schedulers, SlurmArrayScriptTakesItsShareByTaskIdAndARequeueReplacesNothing)
{
    const std::string script = shellQuote((kDocs / "zemlo-slurm-array.sh").string());
    ASSERT_FALSE(contains(readFile(kDocs / "zemlo-slurm-array.sh"), "--overwrite"));
    // The output folder does not exist: the script and zemlo-cli make it.
    const std::string settings = "INPUT=videos OUTPUT=shared/out PRESET=200 SLURM_CPUS_PER_TASK=2 "
                                 "SLURM_ARRAY_TASK_COUNT=4 SLURM_ARRAY_TASK_MIN=1";
    std::map<std::string, std::pair<ino_t, long>> written;
    for (const bool requeued : {false, true}) {
        SCOPED_TRACE(requeued ? "requeued" : "first");
        // --array=1-4: ids 1 to 4 are shares 0 to 3, taken in any order.
        for (const int id : {3, 1, 4, 2}) {
            const CommandResult r = run("bash " + script, settings + " SLURM_ARRAY_TASK_ID=" + std::to_string(id));
            const bool hasBroken = contains(readFile(dir_.path() / "shared/out" / ("results-" + std::to_string(id - 1) + ".jsonl")), "read me");
            EXPECT_EQ(r.exitCode, hasBroken ? 1 : 0) << r.output;
        }
        std::string all;
        for (int k = 0; k < 4; ++k)
            all += readFile(dir_.path() / "shared/out" / ("results-" + std::to_string(k) + ".jsonl"));
        expectEachFileOnce(all, "shared/out", "videos");
        if (haveMerge_)
            expectMergeShowsTheFailure(run("zemlo-cli results merge shared/out/results-*.jsonl"));
        const auto now = filesBelow("shared/out");
        if (requeued) {
            // The results files are rewritten; no output is.
            for (const auto& [path, file] : written) {
                if (!contains(path, "results-")) {
                    EXPECT_EQ(now.at(path), file) << path;
                }
            }
            EXPECT_EQ(now.size(), written.size());
        }
        written = now;
    }
    // Outside an array the script says how to submit it.
    const CommandResult r = run("bash " + script, "INPUT=videos OUTPUT=out SLURM_ARRAY_TASK_ID=0");
    EXPECT_NE(r.exitCode, 0);
    EXPECT_TRUE(contains(r.output, "sbatch --array")) << r.output;
}

// The manifest parsed as Kubernetes would: a volume claim it defines, the image the docs say how
// to build, and the container's script run once per completion index with the manifest's values.
TEST_F(Schedulers, KubernetesIndexedJobNamesItsImageAndClaimAndTakesItsShareByIndex)
{
    if (runCommand("/usr/bin/python3 -c 'import yaml'").exitCode != 0)
        GTEST_SKIP() << "python3-yaml is not installed (scripts/setup.sh installs it)";
    const fs::path manifest = kDocs / "zemlo-indexed-job.yaml";
    std::ofstream(dir_.path() / "parse.py") << R"(
import json, sys, yaml
docs = list(yaml.safe_load_all(open(sys.argv[1])))
claims = [d["metadata"]["name"] for d in docs if d["kind"] == "PersistentVolumeClaim"]
job = [d for d in docs if d["kind"] == "Job"][0]
pod = job["spec"]["template"]["spec"]
box = pod["containers"][0]
volumes = {v["name"]: v for v in pod["volumes"]}
mounts = [volumes[m["name"]]["persistentVolumeClaim"]["claimName"] for m in box["volumeMounts"]]
print(json.dumps({"claims": claims, "mounted": mounts, "image": box["image"],
                  "mode": job["spec"]["completionMode"], "completions": float(job["spec"]["completions"]),
                  "command": box["command"], "script": box["args"][0],
                  "env": {e["name"]: e["value"] for e in box["env"]}}))
)";
    const CommandResult parsed = runCommand("/usr/bin/python3 " + shellQuote((dir_.path() / "parse.py").string()) + " " +
                                            shellQuote(manifest.string()));
    ASSERT_EQ(parsed.exitCode, 0) << parsed.output;
    const Json job = zemlo::test::jsonLines(parsed.output).at(0);
    ASSERT_EQ(job["claims"].array().size(), 1u);
    ASSERT_EQ(job["mounted"].array().size(), 1u);
    EXPECT_EQ(job["mounted"].array()[0].text(), job["claims"].array()[0].text()) << "the claim mounted is defined";
    EXPECT_EQ(job["mode"].text(), "Indexed");
    const std::string image = job["image"].text();
    EXPECT_EQ(image, "localhost/zemlo-cli:latest");
    // The docs say how to build that very image from the container definition.
    EXPECT_TRUE(contains(readFile(kDocs / "schedulers.md"), "packaging/container/build.sh " + image));
    EXPECT_TRUE(fs::exists(fs::path(ZEMLO_SOURCE_DIR) / "packaging/container/Containerfile"));
    const int completions = static_cast<int>(job["completions"].number());
    ASSERT_EQ(job["env"]["SHARDS"].text(), std::to_string(completions)) << "SHARDS must equal completions";
    const std::string script = job["script"].text();
    ASSERT_FALSE(contains(script, "--overwrite"));
    ASSERT_TRUE(contains(script, "$JOB_COMPLETION_INDEX/$SHARDS")) << script;
    std::ofstream(dir_.path() / "pod.sh") << script;
    // The pods' paths on the volume become local ones, and a quick preset stands in.
    for (const bool restarted : {false, true}) {
        SCOPED_TRACE(restarted ? "restarted" : "first");
        for (int index = completions - 1; index >= 0; --index) {
            const CommandResult r = run(job["command"].array()[0].text() + " pod.sh",
                                        "INPUT=videos OUTPUT=data/out PRESET=200 SHARDS=" + job["env"]["SHARDS"].text() +
                                            " JOB_COMPLETION_INDEX=" + std::to_string(index));
            const bool hasBroken =
                contains(readFile(dir_.path() / "data/out" / ("results-" + std::to_string(index) + ".jsonl")), "read me");
            EXPECT_EQ(r.exitCode, hasBroken ? 1 : 0) << r.output << "\n" << script;
        }
        std::string all;
        for (int k = 0; k < completions; ++k)
            all += readFile(dir_.path() / "data/out" / ("results-" + std::to_string(k) + ".jsonl"));
        expectEachFileOnce(all, "data/out", "videos");
    }
}
