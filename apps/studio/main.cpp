// tscache-studio [CACHE.tsc|SCENE.tss|SCENE.gltf] [--script EVENTS.json [--screenshot OUT.png]
// [--save-scene OUT.tss] [--report OUT.json]] [--size WxH]: the desktop studio. With a
// script it replays the events, writes what it was asked to and exits.

#include "apps/studio/app.h"

#include <CLI/CLI.hpp>

#include <cstdio>
#include <iostream>

// Turns the command line into RunOptions and hands them to the app, whose result becomes the exit
// code. Bad usage ends with code 2 before the app is created. The size is parsed by hand, and the
// output options are accepted only along with a script.
int main(int argc, char** argv) {
    CLI::App cli("Tessel Cache Studio: look at, play and edit caches and scenes", "tscache-studio");
    studio::RunOptions options;
    std::string size = "1280x720";
    cli.add_option("file", options.input, "A cache (.tsc), scene (.tss) or glTF scene (.gltf, .glb) to open");
    cli.add_option("--script", options.script, "Replay the events of this JSON file, then exit");
    cli.add_option("--screenshot", options.screenshot, "After the script: the window as a PNG picture");
    cli.add_option("--save-scene", options.saveScene, "After the script: save the scene (.tss)");
    cli.add_option("--report", options.report, "After the script: a JSON summary of the studio's state");
    cli.add_option("--size", size, "Window size WxH");
    try {
        cli.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // CLI11 signals a help request by an exception as well; exit() prints the text and gives 0
        // for help, and its other codes become 2.
        return cli.exit(e) == 0 ? 0 : 2;
    }
    char x = 0, rest = 0;
    // Exactly three conversions must succeed: "1280x720" gives width, x and height, while
    // "1280x720p" also fills rest, making four, and is refused.
    if (std::sscanf(size.c_str(), "%d%c%d%c", &options.width, &x, &options.height, &rest) != 3 || x != 'x' ||
        options.width < 640 || options.height < 400 || options.width > 8192 || options.height > 8192) {
        std::cerr << "tscache-studio: --size expects WxH from 640x400 to 8192x8192\n";
        return 2;
    }
    if (options.script.empty() && (!options.screenshot.empty() || !options.saveScene.empty() || !options.report.empty())) {
        std::cerr << "tscache-studio: --screenshot, --save-scene and --report go with --script\n";
        return 2;
    }
    studio::App app;
    return app.run(options);
}
