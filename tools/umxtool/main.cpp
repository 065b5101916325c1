// umxtool: reading, playing, rendering and saving the music of Unreal
// packages from the command line.
#include <CLI/CLI.hpp>

#include <iostream>
#include <memory>
#include <sstream>
#include <string>

#include "Commands.h"
#include "Report.h"
#include "package/Failure.h"

namespace {

constexpr const char* kFooter = R"(Exit status: 0 when every file went well, 1 when one failed (the others are
still done), 2 for a wrong command line, 130 when Ctrl-C stopped it.
Run "umxtool COMMAND --help" for a command's options and an example.)";

// The list of commands shows the first line of each one's description; the
// command's own help shows it whole.
class Formatter : public CLI::Formatter {
public:
    std::string make_subcommand(const CLI::App* sub) const override
    {
        const std::string& text = sub->get_description();
        std::stringstream out;
        CLI::detail::format_help(out, sub->get_display_name(true), text.substr(0, text.find('\n')), get_column_width());
        return out.str();
    }
};

// "umxtool: MESSAGE (see umxtool COMMAND --help)": one line that says what
// was wrong and where the right usage is.
int ReportUsage(const std::string& message, const CLI::App* command)
{
    ReportError(UsageMessage(message, command != nullptr ? command->get_name() : std::string()));
    return kUsageStatus;
}

// The command the user named, even where parsing stopped inside it.
const CLI::App* NamedCommand(const CLI::App& app, int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--")
            break;
        for (const CLI::App* command : app.get_subcommands({}))
            if (command->get_name() == arg)
                return command;
    }
    return nullptr;
}

}  // namespace

int main(int argc, char** argv)
{
    const StandardOutput output;
    CLI::App app("Hear, list and rescue the music of Unreal packages (.umx).", "umxtool");
    app.set_version_flag("--version", std::string("umxtool ") + UMX_VERSION, "Print the version and exit");
    app.footer(kFooter);
    app.require_subcommand(1);
    app.formatter(std::make_shared<Formatter>());
    app.get_formatter()->column_width(26);

    const Command commands[] = {
        AddInfoCommand(app),
        AddSectionsCommand(app),
        AddExtractCommand(app),
        AddRenderCommand(app),
        AddPlayCommand(app),
        AddPackCommand(app),
        AddRipCommand(app),
        AddMapsCommand(app),
    };
    if (argc < 2) {
        std::cout << app.help();
        return FinishStandardOutput(kUsageStatus);
    }
    // CLI11 would report a wrong first word as a missing command.
    if (const std::string first = argv[1]; first[0] != '-' && NamedCommand(app, 2, argv) == nullptr)
        return ReportUsage("unknown command '" + first + "'", nullptr);
    else if (first[0] == '-' && first != "-h" && first != "--help" && first != "--version")
        return ReportUsage("unknown option '" + first + "'", nullptr);
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // --help and --version: what they print is the command's output, and
        // a failure to write it is a failure like any other. It is written
        // in one piece, so the flush that fails is the one that says why.
        if (e.get_exit_code() == 0) {
            std::ostringstream text;
            const int status = app.exit(e, text, text);
            std::cout << text.str();
            return FinishStandardOutput(status);
        }
        return ReportUsage(e.what(), NamedCommand(app, argc, argv));
    }

    const CLI::App* named = app.get_subcommands().front();
    int status = kUsageStatus;
    try {
        for (const Command& command : commands)
            if (command.app == named)
                status = command.run();
    } catch (const RequestError& e) {
        return ReportUsage(e.what(), named);
    }
    return FinishStandardOutput(status);
}
