// tscache: record, inspect and play Tessel Cache files from the command line.
//
// Exit status (apps/tscache/exit_status.h): 0 success, 1 a cache error (text on stderr;
// with --json also as JSON on stdout), 2 bad usage, 130 after Ctrl-C.

#include "apps/tscache/command_suggest.h"
#include "apps/tscache/commands.h"
#include "apps/tscache/optional_values.h"
#include "host/platform.h"

#include <algorithm>
#include <csignal>
#include <iostream>

namespace {

// Ctrl-C cancels a running long operation the way Escape does in the host, and the command
// then cleans up and exits 130; outside one it ends the program as usual.
extern "C" void OnInterrupt(int) {
    tscache::NoteInterrupt();
    ConsolePlatform& console = GetConsolePlatform();
    if (console.OperationRunning()) {
        console.RequestCancel();
        return;
    }
    std::signal(SIGINT, SIG_DFL);
    std::raise(SIGINT);
}

std::vector<std::string> CommandNames(const CLI::App& app) {
    std::vector<std::string> names;
    for (const CLI::App* sub : app.get_subcommands([](const CLI::App*) { return true; })) names.push_back(sub->get_name());
    return names;
}

// "tscache" alone and "tscache help" show the help; a first word that names no command is
// answered with the nearest one. Returns the exit status when the run ends here.
std::optional<int> Preflight(CLI::App& app, int argc, char** argv) {
    if (argc < 2 || std::string(argv[1]) == "help") {
        std::cout << app.help();
        return tscache::kExitOk;
    }
    const std::string first = argv[1];
    if (first.empty() || first[0] == '-') return std::nullopt;
    const std::vector<std::string> names = CommandNames(app);
    if (std::find(names.begin(), names.end(), first) != names.end()) return std::nullopt;
    std::cerr << "tscache: unknown command '" << first << "'";
    if (const std::string near = tscache::NearestName(first, names); !near.empty())
        std::cerr << "; did you mean '" << near << "'?";
    std::cerr << "\nRun tscache help for the commands.\n";
    return tscache::kExitUsage;
}

// A run cut short by Ctrl-C reports 130, whatever its own outcome, once it has cleaned up.
int Finish(int status) { return tscache::Interrupted() ? tscache::kExitInterrupted : status; }

} // namespace

int main(int argc, char** argv) {
    std::signal(SIGINT, OnInterrupt);

    CLI::App app{"Record, inspect and play Tessel Cache (.tsc) geometry-animation caches and the scenes (.tss) that hold them.", "tscache"};
    app.require_subcommand(1);
    app.set_help_all_flag("--help-all", "Show help for every subcommand");
    app.set_version_flag("--version", "tscache " TS_VERSION);
    // Every option's help shows its default.
    app.option_defaults()->always_capture_default();
    tscache::Runner run;
    tscache::AddInfoCommand(app, run);
    tscache::AddLsCommand(app, run);
    tscache::AddDumpCommand(app, run);
    tscache::AddEvalCommand(app, run);
    tscache::AddExportCommand(app, run);
    tscache::AddRenderCommand(app, run);
    tscache::AddRecordCommand(app, run);
    tscache::AddDemoCommand(app, run);
    tscache::AddExplodeCommand(app, run);
    tscache::AddSceneCommand(app, run);

    if (const std::optional<int> done = Preflight(app, argc, argv)) return *done;
    // CLI11 reads its arguments from the back.
    std::vector<std::string> args = tscache::JoinOptionalValues(std::vector<std::string>(argv + 1, argv + argc));
    std::reverse(args.begin(), args.end());
    try {
        app.parse(args);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForVersion& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        std::cerr << "tscache: " << e.what() << "\nRun with --help for usage.\n";
        return tscache::kExitUsage;
    }
    try {
        return Finish(run());
    } catch (const tscache::UsageError& e) {
        std::cerr << "tscache: " << e.what() << '\n';
        return Finish(tscache::kExitUsage);
    } catch (const std::exception& e) {
        std::cerr << "tscache: " << e.what() << '\n';
        return Finish(tscache::kExitCacheError);
    }
}
