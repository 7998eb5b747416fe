// halvex-key: key a frame or a sequence from the command line. Only the arguments are parsed
// here; every command is a call into halvex_cli_core.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <exception>

#include "halvex/cli/cli_error.h"
#include "halvex/cli/commands.h"
#include "halvex/cli/effect_session.h"
#include "halvex/cli/files_in_progress.h"
#ifdef HALVEX_WITH_EDITOR
#include "halvex/editor/edit_command.h"
#endif

namespace {

using halvex::cli::ExitCode;

int Fail(ExitCode code, const std::string& message) {
    std::fprintf(stderr, "halvex-key: error: %s\n", message.c_str());
    return static_cast<int>(code);
}

// Where the command word is: the first that is neither an option nor an option's value (CLI11
// alone would only say that a command is required); argc when there is none.
int CommandWordAt(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        if (word == "--module") {
            ++i;
            continue;
        }
        if (!word.empty() && word.front() == '-') continue;
        return i;
    }
    return argc;
}

// The options of render, which submit hands on to every task.
void AddRenderOptions(CLI::App* command, halvex::cli::RenderOptions& render,
                      double& max_megapixels) {
    command
        ->add_option("INPUT", render.input,
                     "Input image, or a sequence: plate.####.exr, plate.%04d.png")
        ->required();
    command->add_option("-o,--output", render.output, "Output image or sequence")->required();
    command->add_option("--paths", render.paths_file, "Masks in a JSON or SVG path file");
    command->add_option(
        "--trimap", render.trimap_file,
        "Grey trimap (0 background, 255 foreground) traced into inside and outside masks");
    command->add_option(
        "--trimap-levels", render.trimap_levels,
        "LOW,HIGH: trimap values at or below LOW are background, at or above HIGH foreground, on "
        "the 0 .. 255 scale whatever the file's depth (default 0,255)");
    command->add_flag(
        "--strict", render.strict,
        "A frame that keys nothing (no usable path, or no certain foreground, background or band) "
        "fails the run with exit 1 instead of a warning");
    command->add_option("--set", render.sets, "NAME=VALUE by panel name or #INDEX (repeatable)")
        ->allow_extra_args(false);
    command->add_option("--frames", render.frames,
                        "Frames of a sequence: 1-100, 1-100:4 (every fourth), 10-15:2,1-5, -5--1");
    command->add_option("--downsample", render.downsample, "Render at 1/N resolution, as a proxy");
    command->add_option(
        "--threads", render.threads,
        "Threads, 1 .. 1024 (default 0: as many as the process may run on, by its CPU affinity "
        "and cgroup quota)");
    command->add_option(
        "--max-megapixels", max_megapixels,
        "Largest image to accept, in megapixels (default: what 4 GiB of working memory holds)");
    command->add_flag("--matte", render.matte, "Write the alpha alone, as a one-channel image");
    command->add_option("--matte-output", render.matte_output,
                        "Also write the matte alone to FILE (a sequence needs a frame number)");
    command->add_option("--matte-channel", render.matte_channel,
                        "The matte's channel name: Y (default) or A");
    command->add_option(
        "--part", render.part,
        "The part of a multi-part file to key, by name or index (default: the first with R, G "
        "and B); OpenEXR output carries the others");
    command->add_option(
        "--key-space", render.key_space,
        "The encoding the key works in: stored, srgb or log (default auto: float files srgb, "
        "integer files stored)");
    command->add_option(
        "--compression", render.compression,
        "The output's compression, e.g. zip, piz, dwab:45, lzw (default: the input's)");
    command->add_option(
        "-d,--data-type", render.data_type,
        "The output's sample type: uint8, uint16, uint10, uint12, half, float (default: the "
        "input's)");
    command->add_flag("--skip-existing", render.skip_existing,
                      "Leave the frames whose output file exists (outputs appear only when whole)");
    command->add_flag("--quiet", render.quiet,
                      "No progress (a bar on a terminal, one line per frame elsewhere)");
    command->add_flag("--verbose", render.verbose,
                      "Say how long the start-up, the reading, the keying and the writing took");
}

}  // namespace

int main(int argc, char** argv) {
    // Before any thread starts, so that every thread leaves SIGINT and SIGTERM to it.
    halvex::cli::StopOnSignals();

    CLI::App app{"Halvex Key: extracts an object from an image based on inside and outside paths.",
                 "halvex-key"};
    app.require_subcommand(0, 1);
    bool show_version = false;
    app.add_flag("--version", show_version, "Print the program's and the module's versions");
    std::string module_path = halvex::cli::DefaultModulePath();
    app.add_option("--module", module_path,
                   "The effect module to load (default: halvex_key.so beside the program, or in "
                   "lib/halvex-key under its prefix)")
        ->check(CLI::ExistingFile);

    halvex::cli::RenderOptions render;
    double max_megapixels = 0.0;
    CLI::App* render_command =
        app.add_subcommand("render", "Key INPUT (a frame or a sequence) into OUTPUT");
    AddRenderOptions(render_command, render, max_megapixels);

    halvex::cli::SubmitOptions submit;
    CLI::App* submit_command = app.add_subcommand("submit", "Hand a render to a farm scheduler");
    submit_command->require_subcommand(1);
    CLI::App* slurm_command =
        submit_command->add_subcommand("slurm",
                                       "Submit a render to Slurm as a job array, a chunk of frames "
                                       "per task (options after -- go to sbatch)");
    AddRenderOptions(slurm_command, submit.render, max_megapixels);
    slurm_command->add_option("--chunk", submit.chunk, "Frames per task (default 10)");
    slurm_command->add_flag("--dry-run", submit.dry_run,
                            "Print the job script instead of submitting it");

    bool as_json = false;
    CLI::App* params_command =
        app.add_subcommand("params", "List the panel: index, name, kind, default, range");
    params_command->add_flag("--json", as_json, "As JSON, for scripts");
    CLI::App* about_command = app.add_subcommand("about", "The module's about text");
#ifdef HALVEX_WITH_EDITOR
    halvex::editor::EditOptions edit;
    CLI::App* edit_command = app.add_subcommand(
        "edit", "Draw the paths on PLATE in a browser and watch the key (a local server)");
    edit_command
        ->add_option("PLATE", edit.plate, "The frame or sequence to key: plate.png, plate.####.exr")
        ->required();
    edit_command->add_option("--paths", edit.paths_file,
                             "JSON path file to start from and to save to (Ctrl+S)");
    edit_command->add_option("--frames", edit.frames, "FIRST-LAST frames of a sequence");
    edit_command->add_option("--port", edit.port, "Port on 127.0.0.1 (default 0: any free port)");
    edit_command->add_option(
        "--threads", edit.threads,
        "Threads, 1 .. 1024 (default 0: as many as the process may run on, as for render)");
    edit_command->add_option(
        "--part", edit.part,
        "The part of a multi-part file to key, as render's --part (default: the first with "
        "R, G and B)");
    edit_command->add_option(
        "--key-space", edit.key_space,
        "The encoding the key works in, as render's --key-space: stored, srgb or log "
        "(default auto: float files srgb, integer files stored)");
#endif

    const int command_at = CommandWordAt(argc, argv);
    const std::string command = command_at < argc ? argv[command_at] : "";
    if (!command.empty() && command != "render" && command != "submit" && command != "params" &&
        command != "about" && command != "edit") {
        return Fail(ExitCode::kBadInput,
                    "unknown command \"" + command +
                        "\" (the commands are render, submit, params, about, edit)");
    }
    // For submit, what follows "--" is sbatch's, and the words of the render go into the job
    // as they were typed.
    int parsed_argc = argc;
    if (command == "submit") {
        for (int i = command_at + 1; i < argc; ++i) {
            if (std::string(argv[i]) == "--") {
                submit.sbatch_options.assign(argv + i + 1, argv + argc);
                parsed_argc = i;
                break;
            }
        }
        submit.global_options.assign(argv + 1, argv + command_at);
        if (command_at + 2 <= parsed_argc)
            submit.render_words.assign(argv + command_at + 2, argv + parsed_argc);
    }
    try {
        app.parse(parsed_argc, argv);
    } catch (const CLI::CallForHelp& help) {
        return app.exit(help);
    } catch (const CLI::CallForAllHelp& help) {
        return app.exit(help);
    } catch (const CLI::ParseError& error) {
        app.exit(error);  // prints CLI11's message and the usage hint
        return static_cast<int>(ExitCode::kBadInput);
    }

    try {
        if (max_megapixels < 0.0)
            throw halvex::cli::BadInput("--max-megapixels: expected a positive number");
        if (show_version) {
            halvex::cli::RunVersion(module_path, stdout);
        } else if (app.get_subcommands().empty()) {
            throw halvex::cli::BadInput(
                "a command is required: render, submit, params, about or edit (see halvex-key "
                "--help)");
        } else if (render_command->parsed()) {
            render.module_path = module_path;
            render.limits.max_megapixels = max_megapixels;
            halvex::cli::RunRender(render, stderr);
        } else if (slurm_command->parsed()) {
            submit.render.module_path = module_path;
            submit.render.limits.max_megapixels = max_megapixels;
            halvex::cli::RunSubmitSlurm(submit, stdout, stderr);
        } else if (params_command->parsed()) {
            halvex::cli::RunParams(module_path, as_json, stdout);
        } else if (about_command->parsed()) {
            halvex::cli::RunAbout(module_path, stdout);
        }
#ifdef HALVEX_WITH_EDITOR
        else if (edit_command->parsed()) {
            edit.module_path = module_path;
            edit.limits.max_megapixels = max_megapixels;
            halvex::editor::RunEdit(edit, stdout);
        }
#endif
    } catch (const halvex::cli::CliError& error) {
        return Fail(error.code(), error.what());
    } catch (const std::bad_alloc&) {
        return Fail(ExitCode::kImageError, "out of memory");
    } catch (const std::exception& error) {
        return Fail(ExitCode::kBadInput, error.what());
    }
    return 0;
}
