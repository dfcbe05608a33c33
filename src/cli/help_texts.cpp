// Every command's options and help in one table: the usage texts are printed from it, and a
// manual page or shell completion can be generated from the same rows.

#include "cli/command_line.h"

#include <string>

namespace zemlo::cli {

namespace {

// Each row reads as long name, short letter (0 for none), the value's placeholder (nullptr for a
// bare switch) and the help text. This is borne out by the usage examples, such as -h for --help
// here and -p 2702 for convert's --preset. The help rows of every table in this file are the same
// two-field switch.
constexpr OptionSpec kCatalogueOptions[] = {
    {"category", 0, "TEXT", "only the categories whose name holds TEXT (MKV, 音频)"},
    {"ext", 0, "EXT", "only presets writing EXT files (mp4, .mkv)"},
    {"codec", 0, "CODEC", "only presets encoding with CODEC (h264, mpeg4, mp3, aac)"},
    {"json", 0, nullptr, "the whole catalogue as one JSON object (no filters)"},
    {"help", 'h', nullptr, "show this text"},
};

// The preset command takes nothing but --json and --help; its CODE comes as a positional argument
// named in its kCommands row, not as an option.
constexpr OptionSpec kPresetOptions[] = {
    {"json", 0, nullptr, "the preset as one JSON object, as in catalogue --json"},
    {"help", 'h', nullptr, "show this text"},
};

// One table serves every presets action, so each help text starts with the actions it applies to
// ("list and show:", "import:"). An option added for one action should be labelled the same way.
constexpr OptionSpec kPresetsOptions[] = {
    {"json", 0, nullptr, "list and show: JSON instead of text"},
    {"names", 0, nullptr, "list: only the names, one a line"},
    {"name", 0, "NAME", "import: store the preset under NAME instead of its own"},
    {"replace", 0, nullptr, "import: replace a preset of the same name"},
    {"help", 'h', nullptr, "show this text"},
};

// The probe command's output choice is JSON Lines or text, nothing else.
constexpr OptionSpec kProbeOptions[] = {
    {"json", 0, nullptr, "one JSON object per file and line (JSON Lines)"},
    {"help", 'h', nullptr, "show this text"},
};

// The --json help here describes results merge writing the merged lines back out in convert's JSON
// Lines form, so its output can be read by another merge.
constexpr OptionSpec kResultsOptions[] = {
    {"json", 0, nullptr, "the merged results as JSON Lines, one line per source as the runs wrote it"},
    {"help", 'h', nullptr, "show this text"},
};

// The --null row's short letter is the character '0', giving -0 as in the find -print0 example,
// and is not the 0 that other rows use for no short letter. The help texts carry their own \n line
// breaks, so a long text stays wrapped where it was written. The progress rows here and in run are
// the only rows that set a fifth field.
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
    {"crop", 0, "EDGES", "none (default); auto: cut off the black bars found across the file;\nTOP:BOTTOM:LEFT:RIGHT: pixels off each edge of the picture as shown"},
    {"denoise", 0, "LEVEL", "none (default), light, medium or strong"},
    {"burn-subtitles", 0, "N|FILE", "draw subtitles into the picture: the source's subtitle stream N\n(counted from 0) or a .srt, .ass or .ssa file"},
    {"loudness", 0, "LUFS", "off (default), -23 (EBU R128), -16 or -14: measure the sound, then\nbring it to that loudness with the true peak under -1.5 dBTP"},
    {"start", 0, "TIME", "convert from TIME on (default: the beginning)"},
    {"length", 0, "TIME", "convert TIME of each file from the start (not with --end)"},
    {"end", 0, "TIME", "convert up to TIME of each file (not with --length)"},
    {"output-dir", 'o', "DIR", "where the outputs go (default: the current folder)"},
    {"threads", 'j', "N", "files converted at once, 1-19 (default 1)"},
    {"priority", 0, "P", "idle, lowest, lower or normal (default normal)"},
    {"hardware", 0, "USE", "encode the H.264 and H.265 presets that offer it on the graphics card:\nauto (the first of VAAPI, NVENC and QSV that works, in software\notherwise), vaapi, nvenc or qsv (that kind, or convert nothing),\nUSE:NODE (that device: a render node, or a CUDA device number for nvenc),\noff (the default)"},
    {"overwrite", 0, nullptr, "replace existing outputs instead of adding _1, _2, ..."},
    {"skip-existing", 0, nullptr, "leave the files whose output is already there (a re-run converts\nwhat is missing)"},
    {"keep-tree", 0, nullptr, "write each file's output into its folder below the output folder:\nout/<its path below the folder given, or below --base>"},
    {"base", 0, "DIR", "with --keep-tree: the folder the kept paths start from (default: each\nfolder given, and the current folder for files named one by one)"},
    {"name", 0, "PATTERN", "name the outputs: {name} the source's name, {preset} the preset's\ntitle, {code} its code, {date} the source's day (YYYY-MM-DD), {n} its\nplace in the batch; the preset's extension follows"},
    {"all-streams", 0, nullptr, "convert every audio stream, not just the best one, and keep the\nsubtitles the output format can hold"},
    {"no-metadata", 0, nullptr, "leave out the source's tags (title, artist, languages, ...), chapters and cover picture"},
    {"recursive", 'r', nullptr, "convert the files below each FILE that is a folder"},
    {"files-from", 'T', "LIST", "also convert the files named in LIST, one a line ('-': standard input)"},
    {"null", '0', nullptr, "names in LIST end with a NUL byte (find -print0)"},
    {"shard", 0, "K/N", "convert only share K of N (K from 0), for several machines"},
    {"json", 0, nullptr, "one JSON object per file and line (JSON Lines) instead of text"},
    {"quiet", 'q', nullptr, "tell only the files that did not convert (no OK lines, no progress)"},
    {"progress", 0, "SECONDS", "progress on standard error even when it is no terminal: a line\nper running file every SECONDS (default 5)", true},
    {"no-progress", 0, nullptr, "no progress on standard error"},
    {"dry-run", 'n', nullptr, "print each file's output name and settings; convert nothing"},
    {"help", 'h', nullptr, "show this text"},
};

// The run table repeats several of convert's rows as separate text, so a change to one help text
// does not reach the other. It has no preset, trim or input-choosing options, because the list's
// rows carry those per kRunDetails.
constexpr OptionSpec kRunOptions[] = {
    {"output-dir", 'o', "DIR", "where the outputs go (default: the folder the list was exported for,\nor the current folder when it names none)"},
    {"threads", 'j', "N", "files converted at once, 1-19 (default 1)"},
    {"priority", 0, "P", "idle, lowest, lower or normal (default normal)"},
    {"hardware", 0, "USE", "auto, vaapi, auto:NODE, vaapi:NODE or off (the default), as for convert"},
    {"overwrite", 0, nullptr, "replace existing outputs instead of adding _1, _2, ..."},
    {"all-streams", 0, nullptr, "convert every audio stream, not just the best one, and keep the\nsubtitles the output format can hold"},
    {"no-metadata", 0, nullptr, "leave out the source's tags (title, artist, languages, ...), chapters and cover picture"},
    {"json", 0, nullptr, "one JSON object per file and line (JSON Lines) instead of text"},
    {"progress", 0, "SECONDS", "progress on standard error even when it is no terminal: a line\nper running file every SECONDS (default 5)", true},
    {"no-progress", 0, nullptr, "no progress on standard error"},
    {"dry-run", 'n', nullptr, "print each file's output name and settings; convert nothing"},
    {"help", 'h', nullptr, "show this text"},
};

// The watch command spells -j as --jobs, where convert and run call it --threads. Its --preset
// takes only a catalogue CODE by its own text, and --settle is in milliseconds, default 3000, that
// is three seconds of no change.
constexpr OptionSpec kWatchOptions[] = {
    {"preset", 'p', "CODE", "the preset to convert with (zemlo-cli catalogue lists them)"},
    {"output-dir", 'o', "DIR", "where the outputs go (made when missing); it also holds the state file"},
    {"keep-tree", 0, nullptr, "put the output of DIR/a/b/clip.mp4 in OUT/a/b, not in OUT"},
    {"done-dir", 0, "D", "move each converted source to D, keeping its path below DIR"},
    {"jobs", 'j', "N", "files converted at once, 1-19 (default 1)"},
    {"settle", 0, "MS", "a file is taken once its size and time stood still this long\n(milliseconds, default 3000)"},
    {"json", 0, nullptr, "one JSON object per file and line (JSON Lines) instead of text"},
    {"help", 'h', nullptr, "show this text"},
};

// The details texts are whole blocks that each end in \n, with examples indented two spaces. The
// non-ASCII examples are narrow literals, so the bytes they print follow the compiler's execution
// character set.
constexpr const char* kCatalogueDetails =
    "One preset a line: code, category, extension, video codec and size, audio codec, title.\n"
    "Each WORD must be found in the row (its codecs by any of their names, the caption too).\n"
    "\n"
    "examples:\n"
    "  zemlo-cli catalogue mkv h264\n"
    "  zemlo-cli catalogue --category 音频\n"
    "  zemlo-cli catalogue --ext mp4 --codec h264\n";

// The text speaks of the preset's six option lists; these are the same lists whose entries
// convert's value options accept.
constexpr const char* kPresetDetails =
    "Shows what the preset writes and the entries of its six option lists as convert takes them:\n"
    "each in its plain form, then the list's own text where that differs; * marks the preset's own.\n"
    "\n"
    "examples:\n"
    "  zemlo-cli preset 2702\n";

// The config location is given twice: the XDG_CONFIG_HOME form and, in parentheses, the path it
// takes when that variable is unset. The action summary lines are aligned by spaces in the literal
// itself.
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

// The field list here names the keys a probe --json line holds; status is ok or failed, and a
// usage error exits 2 rather than 1.
constexpr const char* kProbeDetails =
    "JSON fields: input, status (ok or failed), reason, duration (seconds), size, format,\n"
    "format_long_name, bit_rate, truncated, streams.\n"
    "\n"
    "exit status: 0 every file probed, 1 a file could not be probed, 2 usage error\n";

// A time like 1:02:03.250 means 3600 + 120 + 3.25 = 3723.25 seconds, and 02:30 means 150 seconds.
// For the stop status, Ctrl-C is SIGINT (2), giving 130, while TERM (15) gives 143 and HUP (1)
// gives 129. The 255 bytes is the name limit of most file systems, and shortening drops whole
// characters so a multibyte UTF-8 character is never split.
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
    "terminal, or with --progress. Every line but OK is also written to standard error (once,\n"
    "when both streams go to the same place); --quiet leaves out the OK lines.\n"
    "\n"
    "An output's name depends on its source and the options alone: two sources of one name in\n"
    "different folders get name.ext and name_1.ext in input order (before --shard takes its\n"
    "share), and --keep-tree gives each its own folder instead. A --name pattern that would give\n"
    "two files one name is refused before anything is converted. The output folder and the\n"
    "folders below it are created when missing. A file already at an output's name is kept: the\n"
    "new output is numbered _1, _2, ..., or, with --skip-existing, the source is left as done\n"
    "(JSON \"existing\": true), or, with --overwrite, it is replaced.\n"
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
    "  zemlo-cli convert -p 2702 -r --shard 0/4 --json -o out videos\n"
    "  zemlo-cli convert -p 2702 -r --keep-tree --skip-existing -o out videos\n"
    "  zemlo-cli convert -p 2702 --name '{name}-{code}' -o out clip.mp4\n";

// For merge, a source converted by one run and failed by another counts as converted. Two runs
// converting it to different outputs make it failed. An input with no results at all also exits 1.
constexpr const char* kResultsDetails =
    "Reads the JSON Lines of convert --json runs (the shares of a cluster run, retried shares; '-':\n"
    "standard input) and prints one result per source, in name order, as convert prints them.\n"
    "A source converted in any run counts as converted; one converted by two runs to different\n"
    "outputs counts as failed. The summary goes to standard error; so do the lines that are not OK.\n"
    "\n"
    "exit status: 0 every source converted, 1 a source did not, a line or file could not be read,\n"
    "or the files hold no results at all; 2 usage error\n"
    "\n"
    "examples:\n"
    "  zemlo-cli results merge results/*.jsonl\n"
    "  zemlo-cli results merge --json shard-*.jsonl > all.jsonl\n";
// The run text promises that rows convert exactly as the window's start would. A damaged or
// wrong-version list converts nothing rather than part of itself.
constexpr const char* kRunDetails =
    "LIST is a conversion list exported from the window (导出列表…). Every row converts as the\n"
    "window's start would convert it: its source, preset and chosen options, the part of the source\n"
    "it keeps, its deinterlacing and its output name (with _1, _2, ... when that name is taken).\n"
    "Rows already converted are converted again. A list that is damaged, cut short, of another\n"
    "format version or no conversion list at all converts nothing and says why.\n"
    "\n"
    "The results are printed as by convert: \"OK INPUT -> OUTPUT\" or \"FAILED INPUT: REASON\" a line,\n"
    "or JSON Lines with --json; --dry-run prints the settings each row would convert with.\n"
    "\n"
    "exit status: 0 every file converted, 1 a file failed or the list could not be read, 2 usage\n"
    "error, 130 stopped by Ctrl-C (128 + the signal's number for TERM and HUP)\n"
    "\n"
    "examples:\n"
    "  zemlo-cli run list.json\n"
    "  zemlo-cli run -o out -j 2 list.json\n"
    "  zemlo-cli run --dry-run --json list.json\n";
// Unlike convert and run, watch documents exit 0 for Ctrl-C, TERM and HUP, because a signal is how
// a watch ends. Status 1 is kept for an unusable output folder or state file.
constexpr const char* kWatchDetails =
    "Converts every file below DIR (subfolders too) once it has finished arriving: when its size\n"
    "and modification time have stood still for --settle. Files already there when the watch\n"
    "starts are converted too. Hidden names and names of files still being written (*.part,\n"
    "*.crdownload, *.tmp, *~, ...) are left alone, so a copy that writes under such a name and\n"
    "renames the file at the end is taken once, whole.\n"
    "\n"
    "What was done is kept in OUT/.zemlo-watch.json, by path, size and modification time: a\n"
    "restarted watch converts nothing twice, and a file that failed is tried again only once it\n"
    "changes. Outputs never replace files: a name already taken gets _1, _2, ...\n"
    "\n"
    "One line per file as convert writes them: \"OK INPUT -> OUTPUT\" or \"FAILED INPUT: REASON\";\n"
    "with --json, one JSON object a line with the keys of convert's. Ctrl-C, TERM and HUP end the\n"
    "watch: a conversion under way is broken off (\"STOPPED INPUT\"), leaves no partial output and is\n"
    "done again at the next start.\n"
    "\n"
    "exit status: 0 ended by a signal, 1 the output folder or the state file could not be used,\n"
    "2 usage error\n"
    "\n"
    "examples:\n"
    "  zemlo-cli watch ~/Videos/incoming -p 2702 -o ~/Videos/converted\n"
    "  zemlo-cli watch inbox -p 2702 -o out --keep-tree --done-dir inbox-done --json\n";

// Each row pairs a command name, its argument synopsis, a one-line summary, its option table and
// its details text. Note that "preset" takes kPresetOptions and "presets" takes kPresetsOptions,
// names one letter apart. The row order is the order commands() hands out.
constexpr CommandSpec kCommands[] = {
    {"catalogue", "[WORD]...", "list the presets, filtered by category, extension, codec or words",
     kCatalogueOptions, kCatalogueDetails},
    {"preset", "CODE", "show one preset and the values its options take", kPresetOptions, kPresetDetails},
    {"presets", "ACTION [NAME|FILE]...", "your own presets: list, show, export, import, delete", kPresetsOptions,
     kPresetsDetails},
    {"probe", "FILE...", "describe media files", kProbeOptions, kProbeDetails},
    {"convert", "FILE...", "convert files with a preset", kConvertOptions, kConvertDetails},
    {"results", "merge FILE...", "merge the JSON Lines results of several convert runs", kResultsOptions,
     kResultsDetails},
    {"run", "LIST", "convert a list exported from the window, row by row as it was set up", kRunOptions, kRunDetails},
    {"watch", "DIR", "convert each file that arrives in a folder", kWatchOptions, kWatchDetails},
};

} // namespace

// The commands are returned as a span over the constexpr array, which has static storage, so the
// span stays valid for the whole program and nothing is copied.
std::span<const CommandSpec> commands()
{
    return kCommands;
}

// The lookup is an exact, case-sensitive match on the full name, so "conv" or "Convert" finds
// nothing. The pointer returned points into the static table and never dangles.
const CommandSpec* findCommand(const std::string& name)
{
    // The search is linear over the eight rows, and the first row whose name matches wins.
    for (const CommandSpec& c : kCommands) {
        if (name == c.name)
            return &c;
    }
    // This is reached for an unknown name and for an empty one, since no row's name is empty;
    // callers must check for null before using the result.
    return nullptr;
}

} // namespace zemlo::cli
