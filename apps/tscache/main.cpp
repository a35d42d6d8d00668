// tscache: record, inspect and play Tessel Cache files from the command line.
//
// Exit status: 0 success, 1 a cache error (text on stderr; with --json also as JSON on
// stdout), 2 bad usage.

#include "apps/tscache/commands.h"
#include "host/platform.h"

#include <csignal>
#include <iostream>

namespace {

// Ctrl-C cancels a running long operation the way Escape does in the host; outside one
// it ends the program as usual.
extern "C" void OnInterrupt(int) {
    ConsolePlatform& console = GetConsolePlatform();
    if (console.OperationRunning()) {
        console.RequestCancel();
        return;
    }
    std::signal(SIGINT, SIG_DFL);
    std::raise(SIGINT);
}

} // namespace

int main(int argc, char** argv) {
    std::signal(SIGINT, OnInterrupt);

    CLI::App app{"Record, inspect and play Tessel Cache (.tsc) geometry-animation caches and the scenes (.tss) that hold them.", "tscache"};
    app.require_subcommand(1);
    app.set_help_all_flag("--help-all", "Show help for every subcommand");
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

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        std::cerr << "tscache: " << e.what() << "\nRun with --help for usage.\n";
        return tscache::kExitUsage;
    }
    try {
        return run();
    } catch (const tscache::UsageError& e) {
        std::cerr << "tscache: " << e.what() << '\n';
        return tscache::kExitUsage;
    } catch (const std::exception& e) {
        std::cerr << "tscache: " << e.what() << '\n';
        return tscache::kExitCacheError;
    }
}
