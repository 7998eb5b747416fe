// halvex-key: key a frame or a sequence from the command line. Only the arguments are parsed
// here; every command is a call into halvex_cli_core.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <exception>

#include "halvex/cli/cli_error.h"
#include "halvex/cli/commands.h"
#include "halvex/cli/effect_session.h"

namespace {

using halvex::cli::ExitCode;

int Fail(ExitCode code, const std::string& message) {
    std::fprintf(stderr, "halvex-key: error: %s\n", message.c_str());
    return static_cast<int>(code);
}

// The first word that is neither an option nor an option's value, where the command belongs;
// CLI11 alone would only say that a command is required.
std::string FirstCommandWord(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        if (word == "--module") {
            ++i;
            continue;
        }
        if (!word.empty() && word.front() == '-') continue;
        return word;
    }
    return "";
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"Halvex Key: extracts an object from an image based on inside and outside paths.", "halvex-key"};
    app.require_subcommand(1);
    std::string module_path = halvex::cli::ModuleBesideProgram();
    app.add_option("--module", module_path, "The effect module to load (default: halvex_key.so beside the program)")
        ->check(CLI::ExistingFile);

    halvex::cli::RenderOptions render;
    double max_megapixels = 0.0;
    CLI::App* render_command = app.add_subcommand("render", "Key INPUT (a frame or a sequence) into OUTPUT");
    render_command->add_option("INPUT", render.input, "Input image, or a sequence: plate.####.exr, plate.%04d.png")
        ->required();
    render_command->add_option("-o,--output", render.output, "Output image or sequence")->required();
    render_command->add_option("--paths", render.paths_file, "Masks in a JSON or SVG path file");
    render_command->add_option("--trimap", render.trimap_file,
                               "Grey trimap (0 background, 255 foreground) traced into inside and outside masks");
    render_command->add_option("--set", render.sets, "NAME=VALUE by panel name or #INDEX (repeatable)")
        ->allow_extra_args(false);
    render_command->add_option("--frames", render.frames, "FIRST-LAST frames of a sequence");
    render_command->add_option("--downsample", render.downsample, "Render at 1/N resolution, as a proxy");
    render_command->add_option("--threads", render.threads, "Threads of the host's iteration (0: all cores)");
    render_command->add_option("--max-megapixels", max_megapixels,
                               "Largest image to accept, in megapixels (default: what 4 GiB of working memory holds)");
    render_command->add_flag("--matte", render.matte, "Write the alpha alone, as a one-channel image");
    render_command->add_flag("--quiet", render.quiet, "No progress bar");

    bool as_json = false;
    CLI::App* params_command = app.add_subcommand("params", "List the panel: index, name, kind, default, range");
    params_command->add_flag("--json", as_json, "As JSON, for scripts");
    CLI::App* about_command = app.add_subcommand("about", "The module's about text");

    const std::string command = FirstCommandWord(argc, argv);
    if (!command.empty() && command != "render" && command != "params" && command != "about") {
        return Fail(ExitCode::kBadInput, "unknown command \"" + command + "\" (the commands are render, params, about)");
    }
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& help) {
        return app.exit(help);
    } catch (const CLI::CallForAllHelp& help) {
        return app.exit(help);
    } catch (const CLI::ParseError& error) {
        app.exit(error);  // prints CLI11's message and the usage hint
        return static_cast<int>(ExitCode::kBadInput);
    }

    try {
        if (render_command->parsed()) {
            render.module_path = module_path;
            if (max_megapixels < 0.0) throw halvex::cli::BadInput("--max-megapixels: expected a positive number");
            render.limits.max_megapixels = max_megapixels;
            halvex::cli::RunRender(render, stderr);
        } else if (params_command->parsed()) {
            halvex::cli::RunParams(module_path, as_json, stdout);
        } else if (about_command->parsed()) {
            halvex::cli::RunAbout(module_path, stdout);
        }
    } catch (const halvex::cli::CliError& error) {
        return Fail(error.code(), error.what());
    } catch (const std::bad_alloc&) {
        return Fail(ExitCode::kImageError, "out of memory");
    } catch (const std::exception& error) {
        return Fail(ExitCode::kBadInput, error.what());
    }
    return 0;
}
