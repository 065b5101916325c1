// Every command's options, help and example, declared once: the one place
// that sees CLI11 besides main.cpp, since each file that includes it takes
// many seconds to compile.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Commands.h"
#include "operations/Modules.h"
#include "operations/Packing.h"
#include "UsageError.h"
#include "package/Failure.h"

namespace {

// Option help shared by every command that reads packages.
constexpr const char* kFixedHelp =
    "Read the module where the window reads it (fixed places), not from the package's tables";
// --module counts from 1 and --section from 0, so their checks start at different lower bounds and
// cannot share one.
constexpr const char* kModuleHelp = "Which module, counting from 1 as info lists them (default: 1)";

// A check of a value that says `rule` and the value given where `ok` does
// not hold: "RULE, not VALUE", the value in quotes where asked.
CLI::Validator Rule(std::function<bool(const std::string&)> ok, const std::string& rule, bool quoted = false)
{
    // CLI11 calls this with the text as typed and takes an empty string as a pass, anything else
    // as the error message. `ok`, `rule` and `quoted` are captured by copy because the check runs
    // while the command line is parsed, after Rule has returned. The last argument, the check's
    // description, is empty so that the help shows no extra text after the option's type name.
    return CLI::Validator(
        [=](std::string& value) {
            return ok(value) ? std::string() : RuleBroken(rule, value, quoted);
        },
        "");
}

// A number from `low` to `high`, whole where asked.
CLI::Validator NumberIn(double low, double high, bool whole, const std::string& rule)
{
    // The text is checked before CLI11 converts it to the bound field, so a bad number is refused
    // with `rule` and not with CLI11's own conversion message. Both bounds are inclusive.
    return Rule(
        [=](const std::string& value) {
            try {
                std::size_t used = 0;
                // stoll and stod stop at the first character that does not fit and leave in `used`
                // how many they took. A whole number becomes a double only to be compared; INT_MAX
                // fits in a double exactly, so nothing is lost at that bound.
                const double number = whole ? static_cast<double>(std::stoll(value, &used)) : std::stod(value, &used);
                // Comparing `used` with the full length refuses trailing text. For --loops, "2.5"
                // stops after the "2", so `used` is 1 of 3 and the check fails; for --fade the
                // same text is read whole. "nan" is refused too, since comparisons with it are
                // false.
                return used == value.size() && number >= low && number <= high;
            } catch (const std::exception&) {
                // Empty text or a word makes the conversion throw std::invalid_argument, and a
                // number too large for the type std::out_of_range. Both count as a broken rule, so
                // the user gets the same message as for a number out of range.
                return false;
            }
        },
        rule);
}

// One of a few words.
CLI::Validator OneOf(std::vector<std::string> words, const std::string& rule)
{
    // The comparison is exact, so case counts: "FLOAT" does not match "float". The list is
    // captured by copy, as the caller's temporary is gone by the time the command line is parsed.
    return Rule([words](const std::string& value) { return std::find(words.begin(), words.end(), value) != words.end(); },
                rule);
}

// What info and sections share: --json, --fixed and the packages.
void AddListOptions(CLI::App& command, ListOptions& options, const char* jsonHelp)
{
    // CLI11 keeps references to these fields and writes to them on parsing, so `options` must
    // outlive this call; the callers hold it in a shared_ptr.
    command.add_flag("--json", options.json, jsonHelp);
    command.add_flag("--fixed", options.fixed, kFixedHelp);
    // A name without dashes makes a positional argument, and the vector lets it take one or more
    // paths; with none, parsing fails. The empty type name keeps CLI11 from printing its own type
    // word after FILE in the help.
    command.add_option("FILE", options.files,
                       "Unreal music packages (.umx); a folder stands for every .umx file under it")
        ->required()
        ->type_name("");
}

// --loops and --fade of `what`, their defaults those `loops` and `fade`
// hold: render and play play a section once, rip as the game loops it.
void AddLoopsAndFade(CLI::App& command, int& loops, double& fade, const std::string& what)
{
    // The default shown is read from the field at this moment, so the initial value must already
    // be in place: rip passes 2 and its help says "default: 2". Changing the initial value in the
    // options struct therefore changes the help with it.
    command.add_option("--loops", loops,
                       "Play " + what + " N times through, each time after the first from where it loops back, "
                       "as the game does (default: " + std::to_string(loops) +
                           "); a section that does not loop back into itself plays once, unfaded")
        ->type_name("N")
        ->check(NumberIn(1, kMostLoops, true, kLoopsRule));
    // %g drops needless zeros: a fade of 10 shows as "10", where std::to_string would give
    // "10.000000". Six significant digits with sign and exponent fit well within 32 characters.
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%g", fade);
    // Fractions are allowed here, unlike for --loops, and 0 passes the check, which asks for no
    // fade.
    command.add_option("--fade", fade,
                       std::string("Fade the last S seconds out to silence (default: ") + seconds + ", up to 60)")
        ->type_name("S")
        ->check(NumberIn(0, kMostFadeSeconds, false, kFadeRule));
}

// What render and play share: which module of which one package, and which
// of its sections, how many times through and how it ends.
void AddModuleChoice(CLI::App& command, ModuleChoice& choice, SectionChoice& section, std::string& file)
{
    // The pointer is kept so that --module can name this flag as the one it excludes.
    CLI::Option* fixed = command.add_flag("--fixed", choice.fixed, kFixedHelp);
    // CLI11 makes the exclusion mutual, so giving both is an error in either order: --fixed reads
    // the one module at the fixed places, which leaves nothing to choose by number. The upper
    // bound is INT_MAX because how many modules there are is known only once the package is
    // opened.
    command.add_option("--module", choice.number, kModuleHelp)
        ->type_name("N")
        ->check(NumberIn(1, INT_MAX, true, kModuleRule))
        ->excludes(fixed);
    // The check knows only that the number is whole and not negative; whether the module has such
    // a section cannot be told before it is read.
    command.add_option("--section", section.section,
                       "Which section of the module, counting from 0 as sections lists them (default: 0, what "
                       "the window plays)")
        ->type_name("N")
        ->check(NumberIn(0, INT_MAX, true, kSectionRule));
    // The last argument completes the help sentence, here "Play the section N times through".
    AddLoopsAndFade(command, section.loops, section.fade, "the section");
    // The field is a plain string, not a vector, so this takes one package where info and sections
    // take a list.
    command.add_option("FILE", file, "An Unreal music package (.umx)")->required()->type_name("");
}

// What render and rip share: how finely the module is rendered.
void AddQualityOptions(CLI::App& command, QualityOptions& quality)
{
    // The default is written out in the help and not printed from the field, since it depends on
    // the output format: 44100, but 48000 for Opus.
    command.add_option("--rate", quality.rate,
                       "Render at HZ frames per second, 8000 to 192000 (default: 44100, what Play sends; Opus "
                       "48000)")
        ->type_name("HZ")
        ->check(NumberIn(8000, 192000, true, "a whole number of Hz from 8000 to 192000"));
    // Two numbers and a word, so the text is matched against a list and not a range: "32" is
    // refused, and so is "Float" with a capital.
    command.add_option("--bits", quality.bits, "Sample size: 16, 24 or float (default: 16, what Play sends)")
        ->type_name("16|24|float")
        ->check(OneOf({"16", "24", "float"}, "the sample sizes are 16, 24 and float"));
    // A list and not a range from 1 to 8, because 3, 5, 6 and 7 lie between the lengths offered
    // and must be refused.
    command.add_option("--interpolation", quality.interpolation,
                       "The decoder's resampling filter, by its length in taps: 1 none, 2 linear, 4 cubic, 8 "
                       "windowed sinc (default: the decoder's own)")
        ->type_name("1|2|4|8")
        ->check(OneOf({"1", "2", "4", "8"}, "the filter lengths are 1, 2, 4 and 8"));
    // Whole percentages only: "99.5" is refused, since the whole-number reading stops at the
    // point, after 2 of its 4 characters.
    command.add_option("--stereo-separation", quality.stereoSeparation,
                       "Stereo width in percent: 0 mono, 100 as the module says, up to 200 (default: 100)")
        ->type_name("PERCENT")
        ->check(NumberIn(0, 200, true, "a whole percentage from 0 to 200"));
}

}  // namespace

// Declares the options and hands back the subcommand with the function that runs it; no package is
// read here. `run` must be called only after the command line is parsed, as until then the options
// hold their defaults. The other Add...Command functions follow the same pattern.
Command AddInfoCommand(CLI::App& app)
{
    // Shared, because two users of the struct outlive this function: CLI11, which writes the
    // parsed values through references into it, and the returned function, which reads them. That
    // function's copy of the pointer keeps the struct alive, so the returned Command must be kept
    // until parsing and running are done. std::function needs a copyable callable, which rules out
    // a unique_ptr.
    auto options = std::make_shared<ListOptions>();
    CLI::App* command = app.add_subcommand("info");
    command->description(
        "Print the five facts the window lists for each module of each package.\n"
        "They are ID, File Name, File Type, File Size and File Pos, read from the\n"
        "package's own tables: exact on every version of the format. A package\n"
        "with several modules gives a block each, a blank line between. With\n"
        "--fixed or -v, a note on standard error says where the window would read\n"
        "another File Pos.\n"
        "With several files, each file's blocks start with a line \"FILE:\" and end\n"
        "with a blank line.");
    AddListOptions(*command, *options,
                   "One JSON object per package and line: path, reading (\"tables\" or \"fixed\"), id (five "
                   "bytes as hex), version, licensee, guid (16 bytes as hex, as stored), packageSize, name, type, "
                   "filePos and fileSize (of the first module), modules (name, type, offset and size of each) and "
                   "error (null or the message). With --fixed: path, reading, id, name, type, packageSize, "
                   "exportOffset, importOffset, filePos, fileSize and error, as the window reads them");
    // Declared here and not in AddListOptions because sections has neither --verbose nor --quiet,
    // though both commands use ListOptions. The pointer is kept for the exclusion below.
    CLI::Option* verbose = command->add_flag(
        "-v,--verbose", options->verbose,
        "Also say on standard error where the window would read another File Pos (--fixed says it anyway)");
    // The exclusion works both ways, so a command line cannot set `quiet` and `verbose` together
    // and RunInfo need not rank them.
    command->add_flag("-q,--quiet", options->quiet, "No notes on standard error, only failures")->excludes(verbose);
    command->footer("Example:\n  umxtool info Music/Foundry.umx");
    // The lambda copies the pointer, not the struct: a copy of the options taken at this point
    // would hold only the defaults, whatever was parsed later.
    return {command, [options] { return RunInfo(*options); }};
}

// Reuses ListOptions; its `quiet` and `verbose` have no option here and so stay false.
Command AddSectionsCommand(CLI::App& app)
{
    auto options = std::make_shared<ListOptions>();
    CLI::App* command = app.add_subcommand("sections");
    command->description(
        "List the pieces of music (sections) each module holds, timed.\n"
        "A module often holds several: a game's ambient, combat and death music,\n"
        "say, or a short extra piece after the song. Each is a section: a stretch of\n"
        "the module's order list that plays on its own, from its start order to\n"
        "where it loops back or ends. Section 0 is what the window's Play plays.\n"
        "For each module: its name, format, title and channels, then a row per\n"
        "section: its number (from 0), start order, duration as M:SS.mmm, once\n"
        "through, as the decoder computes it, and whether it loops: yes where its\n"
        "end goes back into its own orders, no where it leaves them (an ending\n"
        "that jumps into the song or ends the module, which plays once). With\n"
        "--text, its message and its instruments' and samples' names follow,\n"
        "numbered from 1.");
    AddListOptions(*command, *options,
                   "One JSON object per package and line: path, modules (name, type, title, format, channels, "
                   "duration of section 0, and sections, each with order, duration in seconds and loops; "
                   "with --text also message, instruments and samples) and error (null or the message)");
    // Declared outside AddListOptions because info has no such option and leaves `text` false.
    command->add_flag("--text", options->text,
                      "Also print each module's message and its instruments' and samples' names, as the decoder "
                      "gives them: they often hold the credits");
    command->footer("Examples:\n  umxtool sections Music/DeusExUI.umx\n  umxtool render --section 2 Music/DeusExUI.umx");
    return {command, [options] { return RunSections(*options); }};
}

// RunExtract makes the output folder before it saves anything and ends the run if that fails.
// After that, a package that fails only changes the exit status, and the remaining ones are still
// tried.
Command AddExtractCommand(CLI::App& app)
{
    auto options = std::make_shared<ExtractOptions>();
    CLI::App* command = app.add_subcommand("extract");
    command->description(
        "Save each package's modules as files of their own.\n"
        "Each module goes into DIR as NAME.TYPE, exactly its bytes, and\n"
        "\"FILE -> SAVED\" is printed for it. Control characters and path\n"
        "separators in a name become \"_\"; a module without a name, or one\n"
        "starting with a dot, takes the package file's; a name too long for the\n"
        "folder is shortened. No two files of one run share a name, whatever\n"
        "their case: the second \"Song.it\" is saved as \"Song (2).it\". With\n"
        "several files on a terminal, standard error shows the progress as \"[i/n]\".");
    command->add_option("-o,--output", options->dir,
                        "Folder to save into, made if missing (default: the current folder)")
        ->type_name("DIR");
    // RunExtract turns this into Replace::RegularFile, or Replace::Nothing when it is off. It
    // concerns files already there before the run; modules of the same run are kept apart by
    // RunNames either way.
    command->add_flag("--force", options->force,
                      "Replace an existing file of that name (only a regular file is ever replaced)");
    // Declared on its own and not through AddListOptions, as extract has no --json and a struct of
    // its own.
    command->add_flag("--fixed", options->fixed, kFixedHelp);
    // With `-o rescued --tree Music`, a package found at Act1/Foundry.umx below Music has its
    // modules saved in rescued/Act1/Foundry: TreeFolder joins the relative path to the output
    // folder and takes off the extension.
    command->add_flag("--tree", options->tree,
                      "Keep the folders' layout: each package's modules go into DIR/PATH, PATH being the "
                      "package's path below the folder named, without its extension");
    command->add_option("FILE", options->files,
                        "Unreal music packages (.umx); a folder stands for every .umx file under it")
        ->required()
        ->type_name("");
    command->footer("Example:\n  umxtool extract -o rescued Music/*.umx");
    return {command, [options] { return RunExtract(*options); }};
}

// Combines both shared groups, quality and module choice; play takes only the second and rip only
// the first.
Command AddRenderCommand(CLI::App& app)
{
    auto options = std::make_shared<RenderOptions>();
    CLI::App* command = app.add_subcommand("render");
    command->description(
        "Render the package's module, as the window plays it, to an audio file.\n"
        "The file is 16-bit stereo unless --rate and --bits ask otherwise; its path\n"
        "is printed. The output's extension picks the format:\n"
        "  .wav   PCM at 44,100 Hz, sample for sample what the window's Play sends\n"
        "  .flac  lossless at 44,100 Hz: the same samples, smaller\n"
        "  .ogg   Ogg Vorbis at 44,100 Hz\n"
        "  .opus  Ogg Opus at 48,000 Hz\n"
        "  .mp3   MP3 at 44,100 Hz\n"
        "The file appears only once it is whole. On a terminal, standard error\n"
        "shows the progress.");
    // `out` starts empty, which stands for the default name. That name cannot be worked out here,
    // as it contains the module's own name and type.
    command->add_option("-o,--output", options->out,
                        "Output file, or a folder for the default name (default: NAME.TYPE of the module, plus "
                        "\".sectionN\" for a section other than 0 and the format's extension, in the current folder)")
        ->type_name("OUT");
    // No check is attached, unlike for rip's --format, so the word reaches RunRender as typed; it
    // is empty when the option is not given.
    command->add_option("--format", options->format, "Write this format whatever the extension")
        ->type_name("wav|flac|ogg|opus|mp3");
    command->add_flag("--force", options->force,
                      "Replace an existing file (only a regular file is ever replaced)");
    // The help lists options in the order they are declared, so the place of these two calls also
    // decides where the shared groups appear.
    AddQualityOptions(*command, options->quality);
    AddModuleChoice(*command, options->choice, options->section, options->file);
    command->footer("Examples:\n  umxtool render -o Foundry.flac Music/Foundry.umx\n"
                    "  umxtool render --section 1 --loops 2 --fade 5 -o Foundry-1.ogg Music/Foundry.umx");
    return {command, [options] { return RunRender(*options); }};
}

Command AddPlayCommand(CLI::App& app)
{
    auto options = std::make_shared<PlayOptions>();
    CLI::App* command = app.add_subcommand("play");
    command->description(
        "Play the package's module on the default sound output.\n"
        "It plays until it ends (exit status 0) or Ctrl-C stops it (exit\n"
        "status 130). On a terminal, standard error shows the time played, the\n"
        "length and a progress bar.");
    // Shared with render, so the same --module, --section, --loops and --fade mean the same in
    // both: a section can be heard here first and then rendered with the same options.
    AddModuleChoice(*command, options->choice, options->section, options->file);
    command->footer("Examples:\n  umxtool play Music/Foundry.umx\n  umxtool play --section 1 Music/Foundry.umx");
    return {command, [options] { return RunPlay(*options); }};
}

Command AddPackCommand(CLI::App& app)
{
    auto options = std::make_shared<PackOptions>();
    CLI::App* command = app.add_subcommand("pack");
    command->description(
        "Make a music package of a module, laid out as the games' editor lays it out.\n"
        "The package holds the one music object of the module's format, named as\n"
        "the package (-o maps/MyMapMusic.umx holds MyMapMusic) unless --name says\n"
        "otherwise, and takes its name only once it is whole; its path is printed.\n"
        "A name taken from a file's has every character other than a letter, digit\n"
        "or _ made _, and a note says so. Given the version and GUID of a package\n"
        "made by the editor, and its module as extract saved it, pack makes that\n"
        "package again, byte for byte.");
    // The text is matched before it becomes the int in `version`, so "+69" and "69.0" are refused
    // although their value would fit.
    command->add_option("--version", options->version,
                        "The package format: 69 Unreal Tournament (default), 68 Deus Ex, 61 Unreal")
        ->type_name("61|68|69")
        ->check(OneOf({"61", "68", "69"}, kPackVersionRule));
    // Checked by PackName, whose refusal suggests a name a package can take.
    CLI::Option* name = command->add_option(
        "--name", options->name,
        std::string("The music object's name, and the package's where -o names none: ") + kPackageNameRule +
            ", other than None, Core, Engine, Class, Package and Music (default: the -o file's name without "
            ".umx, else the module file's name without its extension)");
    // `name` stays in a variable because the function returned below asks it whether the option
    // was given.
    name->type_name("NAME");
    // An empty `type` stands for "not given". It cannot be typed, since the empty string is not in
    // the list.
    command->add_option("--type", options->type,
                        "The module's format, for one whose header shows none (default: what its header shows; a "
                        "file that shows none is refused, and so is a --type its header contradicts)")
        ->type_name("it|s3m|xm|mod")
        ->check(OneOf({"it", "s3m", "xm", "mod"}, "the formats are it, s3m, xm and mod"));
    // The guid that info --json prints can be given here unchanged, as both use the stored byte
    // order. Rule is called without its third argument, so the error shows the value without
    // quotes.
    command->add_option("--guid", options->guid,
                        "The package's GUID: 32 hex digits, its 16 bytes in the order they are stored, as "
                        "info --json shows them (default: a new random one)")
        ->type_name("HEX")
        ->check(Rule(IsGuidText, kGuidRule));
    command->add_option("-o,--output", options->out,
                        "Output file, ending in .umx (any case), or a folder to write NAME.umx in (a path ending in "
                        "/, made if missing) (default: NAME.umx in the current folder)")
        ->type_name("OUT.umx|DIR");
    command->add_flag("--force", options->force, "Replace an existing file (only a regular file is ever replaced)");
    command->add_option("MODULE", options->module, "A tracker module (.it, .s3m, .xm or .mod)")->required()->type_name("");
    command->footer("Examples:\n  umxtool pack -o Maps/MyMapMusic.umx --version 68 song.it\n"
                    "  umxtool pack --version 69 --guid 0123456789abcdef0123456789abcdef Foundry.it");
    // The option is captured as a plain pointer: the CLI::App owns it, so the App must still exist
    // when this runs. The captured shared_ptr is const inside the lambda but what it points to is
    // not, so `named` can be set without making the lambda mutable.
    return {command, [options, name] {
                // Read here and not at declaration, when the count is still 0. The text alone
                // cannot tell the cases apart: without --name the count is 0 and `named` is false,
                // while --name "" gives a count of 1 and `named` true, with `name` empty in both.
                options->named = name->count() > 0;
                return RunPack(*options);
            }};
}

Command AddRipCommand(CLI::App& app)
{
    auto options = std::make_shared<RipOptions>();
    CLI::App* command = app.add_subcommand("rip");
    command->description(
        "Render a game's music as a tagged album: every section of every module.\n"
        "Each piece goes into DIR/ALBUM as \"NN TITLE.EXT\": TITLE is the\n"
        "module's title (with its package's name where two modules share it, the\n"
        "package's name where it has none), and \"(Section K)\" for a module of\n"
        "several sections, K counting from 0 as sections lists them; NN follows\n"
        "the packages in natural order (Song2 before Song10). A module that\n"
        "several packages hold is ripped once; a section that renders to silence\n"
        "is left out. Beside the tracks: ALBUM.m3u8, the playlist, and rip.json,\n"
        "what was ripped from what. A second run renders only what is missing or\n"
        "sounds otherwise, retags and renames what only changed its tags or\n"
        "number, leaves files you changed alone, and removes what earlier rips\n"
        "made that the album no longer holds. Every file appears only once whole.\n"
        "Where a Maps folder lies beside the Music folder (or --maps names maps),\n"
        "each track's comment ends with the maps that play it.");
    command->add_option("-o,--output", options->dir, "Folder the album's folder is made in (default: the current folder)")
        ->type_name("DIR");
    // Checked while parsing, so a wrong word is refused before any track is rendered.
    command->add_option("--format", options->format, "The tracks' format (default: flac)")
        ->type_name("flac|opus|ogg|mp3|wav")
        ->check(OneOf({"flac", "opus", "ogg", "mp3", "wav"}, "the formats are flac, opus, ogg, mp3 and wav"));
    // The defaults come from RipOptions, so the help here says 2 times through and a fade of 10
    // seconds, though the same function serves render and play.
    AddLoopsAndFade(*command, options->loops, options->fade, "each section");
    // 0 in `jobs` means one per core and cannot be typed, as the check starts at 1; leaving the
    // option out is the way to ask for it.
    command->add_option("--jobs", options->jobs, "Render N tracks at a time (default: one per core)")
        ->type_name("N")
        ->check(NumberIn(1, 256, true, "a whole number of jobs from 1 to 256"));
    // For `rip DeusEx/Music` the default is "DeusEx", the folder above Music. `album` is left
    // empty to ask for that.
    command->add_option("--album", options->album,
                        "The album's name, and its folder's (default: the folder above the first Music folder in "
                        "the first path, else that path's name)")
        ->type_name("NAME");
    command->add_option("--artist", options->artist, "The artist and album artist tags (default: none)")
        ->type_name("NAME");
    command->add_option("--genre", options->genre, "The genre tag (default: Soundtrack)")->type_name("NAME");
    // As with --jobs, 0 marks "not given" and is refused when typed.
    command->add_option("--year", options->year, "The year tag (default: none)")
        ->type_name("YEAR")
        ->check(NumberIn(1, 9999, true, "a year from 1 to 9999"));
    command->add_option("--cover", options->cover, "A cover image for every track that can hold one (PNG or JPEG)")
        ->type_name("FILE");
    command->add_flag("--force", options->force,
                      "Render every track again, replacing a file of its name even where no rip made it or you "
                      "changed it (only a regular file is ever replaced)");
    // A vector option in CLI11 goes on taking the words after it. allow_extra_args(false) limits
    // each --maps to one, so in `rip --maps A B C` only A is a maps folder, while B and C are
    // package paths; without it B would be taken as maps too. A second folder needs a second
    // --maps.
    command->add_option("--maps", options->maps,
                        "Maps, or folders of them, whose songs say where each track plays: its comment ends with "
                        "\"Played in: TITLE (FILE), ...\" and rip.json lists them (default: the Maps folders beside "
                        "the Music folders; repeatable)")
        ->type_name("DIR")
        ->allow_extra_args(false);
    AddQualityOptions(*command, options->quality);
    command->add_option("PATH", options->paths,
                        "Unreal music packages (.umx); a folder stands for every .umx file under it")
        ->required()
        ->type_name("");
    command->footer("Examples:\n  umxtool rip -o ~/Music DeusEx/Music\n"
                    "  umxtool rip --format opus --artist \"Alexander Brandon\" -o ~/Music UnrealTournament/Music");
    return {command, [options] { return RunRip(*options); }};
}

// Its paths are maps, where the other commands take packages or, for pack, a module; packages come
// in only through --music and the folders found beside the maps.
Command AddMapsCommand(CLI::App& app)
{
    auto options = std::make_shared<MapsOptions>();
    CLI::App* command = app.add_subcommand("maps");
    command->description(
        "Show which music each map plays, and which packages a game folder lacks.\n"
        "A map (.unr, .dx) names its song in its LevelInfo (package, music object\n"
        "and section) and may switch music with MusicEvent actors. For each map:\n"
        "its file, title and author, its song as PACKAGE.NAME, section N with the\n"
        "package's path or MISSING, then each music event. A package is looked up\n"
        "by name, case ignored, in each --music folder, then in the Music folders\n"
        "beside each Maps folder on the map's path (a game folder given holds\n"
        "both). A song's problem follows its path: missing package, no such music\n"
        "(the package holds no music object of that name), no such section (the\n"
        "module has fewer), no module data (a dedicated server's copy). At the\n"
        "end: the maps read, the packages used, those missing with the maps that\n"
        "need them, and the packages of the Music folders that no map plays.");
    // Independent of --by-music: that flag chooses what a record is about, a map or a piece of
    // music, and this one how it is written.
    command->add_flag("--json", options->json,
                      "One JSON object per map and line: map, title, author, song (package, name, section, path "
                      "and problem, or null), cdTrack, events (object, song, transition, silence, onceOnly, "
                      "allPlayers) and error (null or the message); with --by-music one per music object and "
                      "section: package, name, section, path, problem and playedIn (map, title, object)");
    command->add_flag("--by-music", options->byMusic,
                      "The other way round: per music package and section, the maps and events that play it");
    // Without this flag a song's problem is shown but does not by itself change the exit status,
    // so a folder with missing packages can still be listed with status 0.
    command->add_flag("--check", options->check,
                      "Exit status 1 also when a song has a problem (missing package, no such music, no such "
                      "section, no module data), for a server's scripts");
    // Limited to one value each time, as --maps of rip is: in `maps --music M A B` this keeps A
    // from being taken as a second music folder, so both A and B are searched for maps.
    command->add_option("--music", options->music,
                        "A folder of music packages, searched before the Music folders beside the maps "
                        "(repeatable)")
        ->type_name("DIR")
        ->allow_extra_args(false);
    command->add_option("PATH", options->paths,
                        "Maps (.unr, .dx); a folder stands for every map under it")
        ->required()
        ->type_name("");
    command->footer("Examples:\n  umxtool maps UnrealTournament\n  umxtool maps --by-music UnrealTournament/Maps\n"
                    "  umxtool maps --check --music Server/Music Server/Maps");
    return {command, [options] { return RunMaps(*options); }};
}
