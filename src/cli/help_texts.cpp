// Every command's options and help in one table: the usage texts are printed from it, and a
// manual page or shell completion can be generated from the same rows.

#include "cli/command_line.h"

#include <string>

namespace zemlo::cli {

namespace {

constexpr OptionSpec kCatalogueOptions[] = {
    {"category", 0, "TEXT", "only the categories whose name holds TEXT (MKV, 音频)"},
    {"ext", 0, "EXT", "only presets writing EXT files (mp4, .mkv)"},
    {"codec", 0, "CODEC", "only presets encoding with CODEC (h264, mpeg4, mp3, aac)"},
    {"json", 0, nullptr, "the whole catalogue as one JSON object (no filters)"},
    {"help", 'h', nullptr, "show this text"},
};

constexpr OptionSpec kPresetOptions[] = {
    {"json", 0, nullptr, "the preset as one JSON object, as in catalogue --json"},
    {"help", 'h', nullptr, "show this text"},
};

constexpr OptionSpec kPresetsOptions[] = {
    {"json", 0, nullptr, "list and show: JSON instead of text"},
    {"names", 0, nullptr, "list: only the names, one a line"},
    {"name", 0, "NAME", "import: store the preset under NAME instead of its own"},
    {"replace", 0, nullptr, "import: replace a preset of the same name"},
    {"help", 'h', nullptr, "show this text"},
};

constexpr OptionSpec kProbeOptions[] = {
    {"json", 0, nullptr, "one JSON object per file and line (JSON Lines)"},
    {"help", 'h', nullptr, "show this text"},
};

constexpr OptionSpec kConvertOptions[] = {
    {"preset", 'p', "PRESET", "the preset to convert with: a catalogue CODE (zemlo-cli catalogue lists\nthem) or the NAME of one of your presets (zemlo-cli presets list)"},
    {"preset-file", 0, "FILE", "convert with the preset in FILE, a preset file as presets export writes"},
    {"resolution", 0, "SIZE", "picture size: 1280x720, keep"},
    {"video-bitrate", 0, "RATE", "video bit rate: 816k"},
    {"frame-rate", 0, "FPS", "frame rate: 25, 29.97, keep"},
    {"audio-bitrate", 0, "RATE", "audio bit rate: 128k, auto"},
    {"sample-rate", 0, "HZ", "sample rate: 44100, 48k, auto"},
    {"aspect", 0, "RATIO", "picture aspect: 16:9, 4:3, keep"},
    {"deinterlace", 0, "WHEN", "auto (default): make interlaced sources progressive, except for discs\nthat keep them interlaced; on: always; off: never"},
    {"start", 0, "TIME", "convert from TIME on (default: the beginning)"},
    {"length", 0, "TIME", "convert TIME of each file from the start (not with --end)"},
    {"end", 0, "TIME", "convert up to TIME of each file (not with --length)"},
    {"output-dir", 'o', "DIR", "where the outputs go (default: the current folder)"},
    {"threads", 'j', "N", "files converted at once, 1-19 (default 1)"},
    {"priority", 0, "P", "idle, lowest, lower or normal (default normal)"},
    {"hardware", 0, "USE", "encode the H.264 and H.265 presets that offer it on the graphics card:\nauto (on a VAAPI device when one works, in software otherwise), vaapi\n(convert nothing without one), auto:NODE or vaapi:NODE (that render node),\noff (the default)"},
    {"overwrite", 0, nullptr, "replace existing outputs instead of adding _1, _2, ..."},
    {"all-streams", 0, nullptr, "convert every audio stream, not just the best one, and keep the\nsubtitles the output format can hold"},
    {"no-metadata", 0, nullptr, "leave out the source's tags (title, artist, languages, ...), chapters and cover picture"},
    {"recursive", 'r', nullptr, "convert the files below each FILE that is a folder"},
    {"files-from", 'T', "LIST", "also convert the files named in LIST, one a line ('-': standard input)"},
    {"null", '0', nullptr, "names in LIST end with a NUL byte (find -print0)"},
    {"shard", 0, "K/N", "convert only share K of N (K from 0), for several machines"},
    {"json", 0, nullptr, "one JSON object per file and line (JSON Lines) instead of text"},
    {"progress", 0, "SECONDS", "progress on standard error even when it is no terminal: a line\nper running file every SECONDS (default 5)", true},
    {"no-progress", 0, nullptr, "no progress on standard error"},
    {"dry-run", 'n', nullptr, "print each file's output name and settings; convert nothing"},
    {"help", 'h', nullptr, "show this text"},
};

constexpr const char* kCatalogueDetails =
    "One preset a line: code, category, extension, video codec and size, audio codec, title.\n"
    "Each WORD must be found in the row (its codecs by any of their names, the caption too).\n"
    "\n"
    "examples:\n"
    "  zemlo-cli catalogue mkv h264\n"
    "  zemlo-cli catalogue --category 音频\n"
    "  zemlo-cli catalogue --ext mp4 --codec h264\n";

constexpr const char* kPresetDetails =
    "Shows what the preset writes and the entries of its six option lists as convert takes them:\n"
    "each in its plain form, then the list's own text where that differs; * marks the preset's own.\n"
    "\n"
    "examples:\n"
    "  zemlo-cli preset 2702\n";

constexpr const char* kPresetsDetails =
    "Your presets: a catalogue preset with your choices in its lists and for --deinterlace, under a\n"
    "name. The window keeps the same ones (我的预设); each is one file in $XDG_CONFIG_HOME/Zemlo/presets\n"
    "(~/.config/Zemlo/presets), in the preset file format that export writes and import reads.\n"
    "\n"
    "  list               the presets: name, base preset, description\n"
    "  show NAME          what the preset converts with\n"
    "  export NAME [FILE] its preset file, to FILE or standard output\n"
    "  import FILE        stores the preset in FILE ('-': standard input); a file with anything\n"
    "                     wrong in it is refused whole, with the field named\n"
    "  delete NAME...     removes presets (files converted with them stay as they are)\n"
    "\n"
    "convert --preset NAME converts with one; a catalogue code wins over a name, and a NAME may be\n"
    "the start of one preset's name. convert --preset-file FILE takes a preset file directly.\n"
    "\n"
    "examples:\n"
    "  zemlo-cli presets list\n"
    "  zemlo-cli presets export 手机 phone.json\n"
    "  zemlo-cli presets import --name 手机2 phone.json\n"
    "  zemlo-cli convert --preset 手机 clip.mp4\n";

constexpr const char* kProbeDetails =
    "JSON fields: input, status (ok or failed), reason, duration (seconds), size, format,\n"
    "format_long_name, bit_rate, truncated, streams.\n"
    "\n"
    "exit status: 0 every file probed, 1 a file could not be probed, 2 usage error\n";

constexpr const char* kConvertDetails =
    "Values are the entries of the preset's lists (zemlo-cli preset CODE shows them), in their own\n"
    "text or a plain form: keep, auto, 1280x720, 25, 16:9, 128k, 44.1k.\n"
    "\n"
    "Times are seconds (90, 12.5) or [hh:]mm:ss[.mmm] (1:02:03.250, 02:30) from the beginning of\n"
    "each file. A file that ends before --start fails; one that ends before the end is converted\n"
    "to its end.\n"
    "\n"
    "Files come from the command line, from --files-from LIST and, with --recursive, from folders\n"
    "(hidden files left out). With --shard K/N a run takes share K of N: the share of a file\n"
    "depends on its path alone, so N runs given the same names convert every file exactly once.\n"
    "\n"
    "One line per file as it ends: \"OK INPUT -> OUTPUT\" or \"FAILED INPUT: REASON\". When the run is\n"
    "stopped (Ctrl-C, TERM, HUP), \"STOPPED INPUT\" for the files broken off and \"SKIPPED INPUT\"\n"
    "for those not begun, in input order. Control characters in names are written as \\n, \\t, \\r\n"
    "or \\xHH and a backslash as \\\\, so a file is always one line. With --json, one JSON object a\n"
    "line: input, output, status (ok, failed, stopped, skipped), reason, duration (of what is\n"
    "converted, seconds) and elapsed (seconds); a name that is not UTF-8 also comes as input_bytes\n"
    "or output_bytes, its exact bytes in base64. Progress goes to standard error when it is a\n"
    "terminal, or with --progress.\n"
    "\n"
    "An output name longer than the folder takes (255 bytes on most file systems) is shortened:\n"
    "whole characters go from the end of its name, the extension stays.\n"
    "\n"
    "exit status: 0 every file converted, 1 a file failed, 2 usage error, 130 stopped by Ctrl-C\n"
    "(128 + the signal's number for TERM and HUP)\n"
    "\n"
    "examples:\n"
    "  zemlo-cli convert -p 2702 clip.mp4\n"
    "  zemlo-cli convert --preset=2701 --resolution 1280x720 --frame-rate 25 --aspect 16:9 -o out clip.mp4\n"
    "  zemlo-cli convert -p 101 --audio-bitrate 128k --sample-rate 44.1k --video-bitrate 1200k clip.mp4\n"
    "  zemlo-cli convert -p 2702 -r -j 2 -o out videos\n"
    "  zemlo-cli convert -p 2702 --start 1:30 --length 20 clip.mp4\n"
    "  zemlo-cli convert -p 2504 --deinterlace off camcorder.mts\n"
    "  zemlo-cli convert --preset 手机 clip.mp4\n"
    "  zemlo-cli convert --preset-file phone.json --frame-rate 30 clip.mp4\n"
    "  find videos -name '*.mp4' -print0 | zemlo-cli convert -p 2702 -0 -T - -o out\n"
    "  zemlo-cli convert -p 2702 -r --shard 0/4 --json -o out videos\n";

constexpr CommandSpec kCommands[] = {
    {"catalogue", "[WORD]...", "list the presets, filtered by category, extension, codec or words",
     kCatalogueOptions, kCatalogueDetails},
    {"preset", "CODE", "show one preset and the values its options take", kPresetOptions, kPresetDetails},
    {"presets", "ACTION [NAME|FILE]...", "your own presets: list, show, export, import, delete", kPresetsOptions,
     kPresetsDetails},
    {"probe", "FILE...", "describe media files", kProbeOptions, kProbeDetails},
    {"convert", "FILE...", "convert files with a preset", kConvertOptions, kConvertDetails},
};

} // namespace

std::span<const CommandSpec> commands()
{
    return kCommands;
}

const CommandSpec* findCommand(const std::string& name)
{
    for (const CommandSpec& c : kCommands) {
        if (name == c.name)
            return &c;
    }
    return nullptr;
}

} // namespace zemlo::cli
