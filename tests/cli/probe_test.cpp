#include "support/fixtures.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <stdexcept>
#include <variant>
#include <vector>

namespace fs = std::filesystem;
using zemlo::test::runCommand;
using zemlo::test::shellQuote;
using zemlo::test::TempDir;

namespace {

// Just enough JSON to read the probe output back; throws on anything malformed.
struct Json {
    std::variant<std::nullptr_t, bool, double, std::string, std::vector<Json>, std::map<std::string, Json>> value;

    bool isNull() const { return std::holds_alternative<std::nullptr_t>(value); }
    double number() const { return std::get<double>(value); }
    const std::string& text() const { return std::get<std::string>(value); }
    bool boolean() const { return std::get<bool>(value); }
    const std::vector<Json>& array() const { return std::get<std::vector<Json>>(value); }
    const Json& operator[](const std::string& key) const { return std::get<std::map<std::string, Json>>(value).at(key); }
};

class JsonReader {
public:
    explicit JsonReader(const std::string& text) : s_(text) {}

    Json document()
    {
        Json j = parse();
        skip();
        if (p_ != s_.size())
            throw std::runtime_error("text after the document");
        return j;
    }

private:
    void skip()
    {
        while (p_ < s_.size() && std::isspace(static_cast<unsigned char>(s_[p_])))
            ++p_;
    }
    void expect(char c)
    {
        skip();
        if (p_ >= s_.size() || s_[p_] != c)
            throw std::runtime_error(std::string("expected ") + c + " at " + std::to_string(p_));
        ++p_;
    }
    bool literal(const char* word)
    {
        const std::string w = word;
        if (s_.compare(p_, w.size(), w) != 0)
            return false;
        p_ += w.size();
        return true;
    }
    std::string string()
    {
        expect('"');
        std::string out;
        while (p_ < s_.size() && s_[p_] != '"') {
            const char c = s_[p_++];
            if (static_cast<unsigned char>(c) < 0x20)
                throw std::runtime_error("raw control character in string");
            if (c != '\\') {
                out += c;
                continue;
            }
            const char e = s_.at(p_++);
            if (e == 'u') {
                out += "\\u" + s_.substr(p_, 4); // kept escaped; enough for comparisons here
                p_ += 4;
            } else {
                const std::string from = "\"\\/bfnrt", to = "\"\\/\b\f\n\r\t";
                const auto k = from.find(e);
                if (k == std::string::npos)
                    throw std::runtime_error("bad escape");
                out += to[k];
            }
        }
        expect('"');
        return out;
    }
    Json parse()
    {
        skip();
        if (p_ >= s_.size())
            throw std::runtime_error("unexpected end");
        const char c = s_[p_];
        if (c == '{') {
            ++p_;
            std::map<std::string, Json> object;
            skip();
            if (s_.at(p_) == '}')
                return ++p_, Json{object};
            do {
                const std::string key = string();
                expect(':');
                object[key] = parse();
                skip();
            } while (s_.at(p_) == ',' && ++p_);
            expect('}');
            return Json{object};
        }
        if (c == '[') {
            ++p_;
            std::vector<Json> array;
            skip();
            if (s_.at(p_) == ']')
                return ++p_, Json{array};
            do {
                array.push_back(parse());
                skip();
            } while (s_.at(p_) == ',' && ++p_);
            expect(']');
            return Json{array};
        }
        if (c == '"')
            return Json{string()};
        if (literal("null"))
            return Json{nullptr};
        if (literal("true"))
            return Json{true};
        if (literal("false"))
            return Json{false};
        size_t used = 0;
        const double number = std::stod(s_.substr(p_, 40), &used);
        p_ += used;
        return Json{number};
    }

    const std::string& s_;
    size_t p_ = 0;
};

std::string cli() { return shellQuote(std::getenv("ZEMLO_CLI")); } // set by the test main

zemlo::test::CommandResult probe(const std::string& args) { return runCommand(cli() + " probe " + args); }

} // namespace

TEST(CliProbe, JsonDescribesEveryFileAndEveryStream)
{
    TempDir dir;
    const fs::path video = dir.path() / "视频 one.mp4";
    fs::copy_file(zemlo::test::standardClip(), video);
    const fs::path empty = dir.path() / "empty.avi";
    std::ofstream(empty).close();
    // A name that is not UTF-8 must still give valid JSON.
    const fs::path oddName = dir.path() / std::string("bad\xff\"name.mp3");
    fs::copy_file(zemlo::test::audioClip(), oddName);

    const auto result = runCommand(cli() + " probe --json " + shellQuote(video.string()) + " " +
                                   shellQuote(empty.string()) + " " + shellQuote(oddName.string()) + " 2>/dev/null");
    EXPECT_EQ(result.exitCode, 1);
    Json doc;
    ASSERT_NO_THROW(doc = JsonReader(result.output).document()) << result.output;
    ASSERT_EQ(doc.array().size(), 3u);

    const Json& v = doc.array()[0];
    EXPECT_EQ(v["file"].text(), video.string());
    EXPECT_TRUE(v["ok"].boolean());
    EXPECT_TRUE(v["error"].isNull());
    EXPECT_NEAR(v["duration_us"].number(), 2e6, 1e5);
    EXPECT_EQ(v["size"].number(), static_cast<double>(fs::file_size(video)));
    EXPECT_NE(v["format"].text().find("mp4"), std::string::npos);
    ASSERT_EQ(v["streams"].array().size(), 2u);
    const Json& vs = v["streams"].array()[0];
    const Json& as = v["streams"].array()[1];
    EXPECT_EQ(vs["type"].text(), "video");
    EXPECT_EQ(vs["codec"].text(), "h264");
    EXPECT_EQ(vs["width"].number(), 320);
    EXPECT_EQ(vs["height"].number(), 240);
    EXPECT_EQ(vs["frame_rate"].number(), 25);
    EXPECT_TRUE(vs["sample_rate"].isNull());
    EXPECT_GT(vs["bit_rate"].number(), 0);
    EXPECT_EQ(as["type"].text(), "audio");
    EXPECT_EQ(as["codec"].text(), "aac");
    EXPECT_EQ(as["sample_rate"].number(), 44100);
    EXPECT_EQ(as["channels"].number(), 2);
    EXPECT_TRUE(as["width"].isNull());

    const Json& e = doc.array()[1];
    EXPECT_FALSE(e["ok"].boolean());
    EXPECT_NE(e["error"].text().find("empty"), std::string::npos);
    EXPECT_TRUE(e["duration_us"].isNull());
    EXPECT_TRUE(e["streams"].array().empty());

    const Json& a = doc.array()[2];
    EXPECT_TRUE(a["ok"].boolean());
    EXPECT_EQ(a["file"].text(), (dir.path() / "bad\\ufffd\"name.mp3").string());
    ASSERT_EQ(a["streams"].array().size(), 1u);
    EXPECT_EQ(a["streams"].array()[0]["codec"].text(), "mp3");
}

TEST(CliProbe, TextOutputAndExitStatus)
{
    const std::string video = shellQuote(zemlo::test::standardClip().string());
    const std::string audio = shellQuote(zemlo::test::audioClip().string());

    auto result = probe(video + " " + audio);
    EXPECT_EQ(result.exitCode, 0) << result.output;
    for (const char* part : {"h264", "320x240", "25 fps", "mp3", "44100 Hz"})
        EXPECT_NE(result.output.find(part), std::string::npos) << part << " in\n" << result.output;

    result = probe(video + " /no/such/file.mp4");
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.output.find("320x240"), std::string::npos);
    EXPECT_NE(result.output.find("FAILED /no/such/file.mp4: File not found"), std::string::npos) << result.output;

    const std::string usageCases[] = {"", "--json", "--bogus " + video};
    for (const std::string& args : usageCases) {
        result = probe(args);
        EXPECT_EQ(result.exitCode, 2) << args;
        EXPECT_NE(result.output.find("usage: zemlo-cli probe"), std::string::npos) << args;
    }
    // After "--" a name that starts with a dash is a file.
    result = probe("-- --json");
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.output.find("FAILED --json"), std::string::npos) << result.output;
}
