#pragma once
#include <span>
#include <string_view>

// One subcommand of umxtool: its arguments (after the subcommand's name)
// come in, an exit status goes out.
using CommandArgs = std::span<const std::string_view>;

int RunInfo(CommandArgs args);
int RunExtract(CommandArgs args);
int RunRender(CommandArgs args);
int RunPlay(CommandArgs args);

// Prints "umxtool: MESSAGE" on standard error, after whatever standard
// output already holds.
void ReportError(std::string_view message);
