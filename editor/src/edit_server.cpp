#include "halvex/editor/edit_server.h"

#include <httplib.h>
#include <stdlib.h>
#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string_view>

#include "atomic_file.h"
#include "halvex/cli/cli_error.h"
#include "halvex/cli/effect_session.h"
#include "halvex/cli/frame_setup.h"
#include "halvex/cli/image_files.h"
#include "halvex/cli/param_assignment.h"
#include "halvex/cli/path_file_params.h"
#include "halvex/cli/path_files.h"
#include "halvex/cli/path_writer.h"
#include "halvex/cli/proxy_scale.h"
#include "halvex/cli/thread_budget.h"
#include "halvex/cli/time_base.h"
#include "halvex/cli/value_text.h"
#include "halvex/editor/access_guard.h"
#include "halvex/editor/edit_document.h"
#include "page_assets.h"
#include "plate_frames.h"
#include "render_worker.h"

namespace halvex::editor {
namespace {

using nlohmann::json;

// Answered as 400 with its message: the request, not the server, is at fault.
struct BadRequest : std::runtime_error {
    using std::runtime_error::runtime_error;
};

void SendJson(httplib::Response& res, int status, const json& body) {
    res.status = status;
    res.set_content(body.dump(), "application/json");
}

void SendError(httplib::Response& res, int status, const std::string& message) {
    SendJson(res, status, json{{"error", message}});
}

// An absent key gives the fallback without a range check; a present one must be whole and within
// low .. high, so downsample=0 is a 400 and not a silent 1. The bounds must fit int32_t, as the
// result is narrowed after the check.
int32_t QueryNumber(const httplib::Request& req, const char* key, int64_t low, int64_t high,
                    int32_t fallback) {
    if (!req.has_param(key)) return fallback;
    const std::string text = req.get_param_value(key);
    const std::optional<int64_t> number = cli::ParseWholeNumber(text);
    if (!number || *number < low || *number > high) {
        throw BadRequest(std::string(key) + "=" + text + ": expected a whole number " +
                         std::to_string(low) + " .. " + std::to_string(high));
    }
    return static_cast<int32_t>(*number);
}

// A text as a header value can carry it: every byte but letters, digits and "-._~ " as %XX, as
// the page's decodeURIComponent reads it back.
std::string PercentEncoded(const std::string& text) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string encoded;
    for (const char c : text) {
        // A plain char may be negative, which isalnum does not accept and which would index kHex
        // out of range.
        const auto byte = static_cast<unsigned char>(c);
        if (std::isalnum(byte) || std::string_view("-._~ ").find(c) != std::string_view::npos) {
            encoded += c;
        } else {
            encoded += '%';
            // The high four bits come first: byte 0xC3 gives 12 and 3, so "%C3".
            encoded += kHex[byte >> 4];
            encoded += kHex[byte & 15];
        }
    }
    return encoded;
}

// Describes the effect's controls for the page, one entry per row, with slider numbers converted
// from 16.16 fixed point to plain ones. A row's path is split into its name and the groups around
// it: {"Edge", "Soften"} gives the name "Soften" and the groups ["Edge"], and an empty path gives
// an empty name and no groups.
json PanelJson(const cli::ParamPanel& panel) {
    json rows = json::array();
    for (const cli::PanelRow& row : panel.rows()) {
        const ParamDef& def = row.definition;
        json entry{{"index", row.index},
                   {"kind", cli::KindName(row.kind)},
                   {"name", row.path.empty() ? "" : row.path.back()},
                   {"qualified", row.qualified_name},
                   {"groups",
                    std::vector<std::string>(
                        row.path.begin(), row.path.empty() ? row.path.end() : row.path.end() - 1)},
                   {"collapsed", (def.flags & kParamFlagCollapsed) != 0},
                   // As `halvex-key params` lists them.
                   {"default_text", cli::DefaultText(row)},
                   {"range_text", cli::RangeText(row)}};
        // Each kind reads its own member of the union def.u. Rows of other kinds get no "default"
        // entry.
        if (row.kind == cli::ParamKind::kSlider) {
            const SliderValue& s = def.u.slider;
            entry["default"] = cli::FromFixed1616(s.default_value);
            entry["min"] = cli::FromFixed1616(s.valid_min);
            entry["max"] = cli::FromFixed1616(s.valid_max);
            entry["slider_min"] = cli::FromFixed1616(s.slider_min);
            entry["slider_max"] = cli::FromFixed1616(s.slider_max);
            entry["precision"] = s.precision;
            entry["percent"] = (s.display_flags & kSliderDisplayPercent) != 0;
            entry["pixel"] = (s.display_flags & kSliderDisplayPixel) != 0;
        } else if (row.kind == cli::ParamKind::kCheckbox) {
            entry["default"] = def.u.checkbox.default_value != 0;
        } else if (row.kind == cli::ParamKind::kPath) {
            entry["default"] = def.u.path.default_value;
        }
        rows.push_back(std::move(entry));
    }
    return rows;
}

}  // namespace

// Members are built in the order they are declared and destroyed in reverse. The worker is given
// session and plate, so it must stay below both: they are then ready before it starts and still
// there while it is torn down. The route handlers capture this object's address, so it must not
// move.
struct EditServer::State {
    EditOptions options;
    cli::EffectSession session;
    PlateFrames plate;
    EditDocument initial;
    RenderWorker worker;
    // Null until Bind, because it is made with the port that Bind obtains.
    std::unique_ptr<AccessGuard> guard;
    httplib::Server server;
    // Held while the paths file is replaced, so that two save requests on different threads take
    // turns.
    std::mutex save_mutex;
    int port = 0;

    // The module, the plate's first frame and the paths file are all read here, so a bad one fails
    // before a port is opened.
    explicit State(const EditOptions& o)
        : options(o),
          session(o.module_path, cli::ThreadsFor(o.threads)),
          plate(o.plate, o.frames, o.limits, ReadOptionsOf(o)),
          initial(ReadInitial(o.paths_file)),
          worker(session, plate) {
        Routes();
    }

    // Static, as is ReadInitial: both run from the initializer list, while later members do not
    // exist yet.
    static cli::ReadOptions ReadOptionsOf(const EditOptions& o) {
        cli::ReadOptions read;
        read.part = o.part;
        read.key_space = cli::ParseKeySpace(o.key_space);
        return read;
    }

    // The options render needs besides the paths to read the frames as the editor reads them.
    json RenderOptionWords() const {
        // Only choices that were made are listed: a part named "left" gives ["--part", "left"],
        // and an automatic key space adds nothing.
        json words = json::array();
        if (!options.part.empty()) words.insert(words.end(), {"--part", options.part});
        if (cli::ParseKeySpace(options.key_space) != cli::KeySpace::kAuto)
            words.insert(words.end(), {"--key-space", options.key_space});
        return words;
    }

    // Without a name, or with a name whose file does not exist yet, the editor starts with an
    // empty document. A name that could not be saved under is refused at start, before any drawing
    // is done.
    static EditDocument ReadInitial(const std::string& paths_file) {
        if (paths_file.empty()) return {};
        std::string extension = std::filesystem::path(paths_file).extension().string();
        // Lower-cased for the comparison only, so "shot.JSON" is accepted and keeps its spelling.
        for (char& c : extension)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (extension != ".json") {
            throw cli::BadInput("--paths " + paths_file +
                                ": the editor saves JSON path files; give a name ending in .json");
        }
        std::error_code error;
        if (!std::filesystem::exists(paths_file, error)) {
            // A bare "shot.json" has an empty parent, meaning the current folder, and needs no
            // folder check.
            const std::filesystem::path parent = std::filesystem::path(paths_file).parent_path();
            if (!parent.empty() && !std::filesystem::is_directory(parent, error)) {
                throw cli::BadInput("--paths " + paths_file + ": the folder " + parent.string() +
                                    " does not exist");
            }
            return {};  // made by the first save
        }
        return ParseEditDocument(cli::ReadPathFileText(paths_file), paths_file);
    }

    // The document's values, each checked against the panel and the document's masks.
    std::vector<cli::ParamAssignment> Assignments(const EditDocument& document) const {
        // The order of the settings is kept, and the first one that fails ends the whole request.
        // Render, save and the value table all go through here, so they refuse the same settings.
        std::vector<cli::ParamAssignment> assignments;
        for (const std::string& setting : document.settings) {
            try {
                assignments.push_back(
                    cli::ParseSavedAssignment(setting, "the document", session.panel()));
                // The resolved value is dropped; the call is made for the error it throws when a
                // setting does not fit the masks.
                cli::ResolveValue(assignments.back(), document.masks);
            } catch (const cli::CliError& error) {
                // The settings came with the request, so their errors are rethrown as BadRequest.
                // As a CliError they would be answered with 500.
                throw BadRequest(error.what());
            }
        }
        return assignments;
    }

    // The body is the same JSON text as a paths file. Its parse errors become 400 for the reason
    // given in Assignments.
    EditDocument Document(const httplib::Request& req) const {
        try {
            return ParseEditDocument(req.body, "the document");
        } catch (const cli::CliError& error) {
            throw BadRequest(error.what());
        }
    }

    // Without a "frame" parameter this is the first of the editor's frames. The wide number range
    // only keeps the value well inside int32_t; membership in the plate's list is what decides.
    int32_t Frame(const httplib::Request& req) const {
        const int32_t frame =
            QueryNumber(req, "frame", -10000000, 10000000, plate.frames().front());
        if (!plate.Has(frame))
            throw BadRequest("frame " + std::to_string(frame) +
                             " is not among the editor's frames");
        return frame;
    }

    // Every value the effect gets for the document, as render sets them up.
    json ValueTable(const EditDocument& document) const {
        // The request below holds pointers to this list and to the document's masks, so both must
        // live until SetUpFrame returns.
        const std::vector<cli::ParamAssignment> assignments = Assignments(document);
        cli::FrameRequest request;
        request.path_masks = &document.masks;
        request.assignments = &assignments;
        std::map<int32_t, int32_t> table;
        for (const auto& [index, value] :
             cli::SetUpFrame(session.panel(), request, plate.width(), plate.height()).values) {
            table[index] = value;
        }
        // JSON object keys are strings, so the row with index 3 is found under "3", matching
        // "index" in PanelJson. Rows that SetUpFrame gave no value, and kinds other than the three
        // below, are left out.
        json values = json::object();
        for (const cli::PanelRow& row : session.panel().rows()) {
            if (!table.count(row.index)) continue;
            const int32_t v = table[row.index];
            const std::string key = std::to_string(row.index);
            // Converted as in PanelJson, so that a slider's value and its limits share one scale:
            // a stored 98304 becomes 1.5.
            if (row.kind == cli::ParamKind::kSlider) values[key] = cli::FromFixed1616(v);
            if (row.kind == cli::ParamKind::kCheckbox) values[key] = v != 0;
            if (row.kind == cli::ParamKind::kPath) values[key] = v;
        }
        return values;
    }

    // Installs the checks and limits that apply to every request. It must run after the guard is
    // made and before Serve, since the first handler uses the guard without testing it for null.
    void Guard() {
        server.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
            // Host, Origin and token are checked in turn, and the first refusal text is the one
            // sent. The later checks run only while the text is still empty.
            std::string refusal = guard->CheckHost(req.get_header_value("Host"));
            if (refusal.empty()) refusal = guard->CheckOrigin(req.get_header_value("Origin"));
            if (refusal.empty())
                refusal =
                    guard->CheckToken(req.get_header_value("Cookie"), req.get_param_value("token"));
            // Unhandled lets the request go on to the routes; Handled below ends it with the 403.
            if (refusal.empty()) return httplib::Server::HandlerResponse::Unhandled;
            SendError(res, 403, refusal);
            return httplib::Server::HandlerResponse::Handled;
        });
        // The order of the catches matters: BadRequest is also a std::exception and would come out
        // as a 500 if that clause stood first.
        server.set_exception_handler(
            [](const httplib::Request&, httplib::Response& res, std::exception_ptr error) {
                try {
                    std::rethrow_exception(error);
                } catch (const BadRequest& bad) {
                    SendError(res, 400, bad.what());
                } catch (const cli::CliError& failed) {
                    SendError(res, 500, failed.what());
                } catch (const std::bad_alloc&) {
                    SendError(res, 500, "out of memory");
                } catch (const std::exception& failed) {
                    SendError(res, 500, failed.what());
                } catch (...) {
                    SendError(res, 500, "unexpected failure");
                }
            });
        // A longer body is refused by httplib itself, so no handler sees it.
        server.set_payload_max_length(options.max_body_bytes);
        // Sent with every answer. "no-store" makes the browser ask again for frames and renders,
        // "no-referrer" keeps the address with the token out of Referer headers, and the content
        // policy limits the page to this server's own scripts and connections, with blob: and
        // data: allowed for images.
        server.set_default_headers(
            {{"Cache-Control", "no-store"},
             {"X-Content-Type-Options", "nosniff"},
             {"Referrer-Policy", "no-referrer"},
             {"Content-Security-Policy",
              "default-src 'self'; img-src 'self' blob: data:; connect-src 'self'; "
              "frame-ancestors 'none'"}});
        // Enough workers for a browser's six connections, a render waiting and a save.
        server.new_task_queue = [] { return new httplib::ThreadPool(12); };
    }

    // Called from the constructor, when the guard is still null. The handlers capture this and
    // look the guard up when a request arrives, which is after Bind.
    void Routes() {
        server.Get("/", [this](const httplib::Request& req, httplib::Response& res) {
            // The pre-routing handler has already checked the request by now. The 303 makes the
            // browser fetch "/" again, this time with the cookie and no query.
            if (req.has_param("token")) {
                // Hand the token to a cookie and take it out of the address bar.
                res.set_header("Set-Cookie", guard->cookie_header());
                res.set_redirect("/", 303);
                return;
            }
            const PageAsset* page = FindPageAsset("/index.html");
            res.set_content(reinterpret_cast<const char*>(page->data), page->size,
                            page->content_type);
        });
        // The pattern must match the whole path, so "/js/main.js" gets here, while a name with a
        // digit or a further folder matches no route. The path is passed on with its leading
        // slash, the form in which the page files are listed.
        server.Get(R"(/(editor\.css|js/[a-z_]+\.js))",
                   [](const httplib::Request& req, httplib::Response& res) {
                       const PageAsset* asset = FindPageAsset(req.path);
                       if (asset == nullptr) return SendError(res, 404, "no such page file");
                       res.set_content(reinterpret_cast<const char*>(asset->data), asset->size,
                                       asset->content_type);
                   });
        // Browsers ask for an icon; there is none.
        server.Get("/favicon.ico",
                   [](const httplib::Request&, httplib::Response& res) { res.status = 204; });
        server.Get("/api/panel", [this](const httplib::Request&, httplib::Response& res) {
            SendJson(res, 200, PanelJson(session.panel()));
        });
        // What the page needs to start, in one answer. The document goes through the writer and is
        // parsed again, so the page receives it in the same form that it posts back. "can_save"
        // follows the same test by which Save refuses.
        server.Get("/api/state", [this](const httplib::Request&, httplib::Response& res) {
            json frames = plate.frames();
            SendJson(res, 200,
                     json{{"plate",
                           {{"name", options.plate},
                            {"width", plate.width()},
                            {"height", plate.height()},
                            {"deep", plate.deep()},
                            {"sequence", plate.is_sequence()},
                            {"frames", frames}}},
                          {"paths_file", options.paths_file},
                          {"can_save", !options.paths_file.empty()},
                          {"range", options.frames},
                          {"render_options", RenderOptionWords()},
                          {"document", json::parse(EditDocumentText(initial))},
                          {"values", ValueTable(initial)}});
        });
        server.Get("/api/frame", [this](const httplib::Request& req, httplib::Response& res) {
            const int32_t frame = Frame(req);
            const int32_t factor = QueryNumber(req, "downsample", 1, cli::kMaxDownsample, 1);
            // The image is the data window at 1/factor, but its windows stay at full resolution;
            // DisplayBytes takes the factor to bring the two together.
            const PlateImage image = plate.Image(frame, factor);
            const DisplayImage shown = DisplayBytes(*image.image, image.windows, factor);
            // The body is bare pixel bytes without a size of its own, so width and height travel
            // as headers.
            res.set_header("X-Halvex-Width", std::to_string(shown.width));
            res.set_header("X-Halvex-Height", std::to_string(shown.height));
            res.set_content(reinterpret_cast<const char*>(shown.rgba8.data()), shown.rgba8.size(),
                            "application/octet-stream");
        });
        server.Post("/api/render", [this](const httplib::Request& req, httplib::Response& res) {
            Render(req, res);
        });
        server.Get("/api/render-file",
                   [this](const httplib::Request&, httplib::Response& res) { RenderFile(res); });
        server.Post("/api/save", [this](const httplib::Request& req, httplib::Response& res) {
            Save(req, res);
        });
        // Writes the masks as they stand at one frame's time. The settings are not checked against
        // the panel here, as none of them goes into the SVG.
        server.Post("/api/export-svg", [this](const httplib::Request& req, httplib::Response& res) {
            const int32_t frame = Frame(req);
            const EditDocument document = Document(req);
            res.set_header("Content-Disposition", "attachment; filename=\"paths.svg\"");
            res.set_content(cli::SvgPathsText(document.masks, cli::SecondsOfFrame(frame),
                                              plate.width(), plate.height()),
                            "image/svg+xml");
        });
    }

    // Everything in the request is parsed and checked before the worker is asked, so a faulty
    // request is answered with 400 and takes no render time. The handler's thread then waits for
    // the reply.
    void Render(const httplib::Request& req, httplib::Response& res) {
        RenderRequest request;
        request.frame = Frame(req);
        request.downsample = QueryNumber(req, "downsample", 1, cli::kMaxDownsample, 1);
        EditDocument document = Document(req);
        // Must come before the move below: the settings are checked against document.masks, which
        // the move takes away.
        request.assignments = Assignments(document);
        request.masks = std::move(document.masks);
        const RenderReply reply = worker.Render(std::move(request));
        // A render that gave way to another gets 409, so the page can tell it from a failed one,
        // which gets 500.
        if (reply.status == RenderReply::Status::kSuperseded)
            return SendError(res, 409, reply.message);
        if (reply.status == RenderReply::Status::kFailed) return SendError(res, 500, reply.message);
        std::string disabled;
        // Indices 3 and 7 become "3,7"; with none disabled the header is empty.
        for (int32_t index : reply.disabled)
            disabled += (disabled.empty() ? "" : ",") + std::to_string(index);
        std::ostringstream ms;
        // With std::fixed the precision counts decimals, so 12.3456 is sent as "12.346".
        ms.precision(3);
        ms << std::fixed << reply.milliseconds;
        std::string notes;
        for (const std::string& note : reply.notes) notes += (notes.empty() ? "" : "\n") + note;
        res.set_header("X-Halvex-Width", std::to_string(reply.image.width));
        res.set_header("X-Halvex-Height", std::to_string(reply.image.height));
        res.set_header("X-Halvex-Render-Ms", ms.str());
        res.set_header("X-Halvex-Keyed", reply.keyed ? "1" : "0");
        // Texts with the user's mask and file names, percent-encoded as headers need them.
        res.set_header("X-Halvex-Not-Keyed", PercentEncoded(reply.not_keyed));
        // The line feeds joining the notes would break a header; encoded they are %0A.
        res.set_header("X-Halvex-Notes", PercentEncoded(notes));
        res.set_header("X-Halvex-Disabled", disabled);
        res.set_content(reinterpret_cast<const char*>(reply.image.rgba8.data()),
                        reply.image.rgba8.size(), "application/octet-stream");
    }

    // The last full-resolution render as `render` writes it, in the plate's own format.
    void RenderFile(httplib::Response& res) {
        // Only full-resolution renders count here. Until one exists the answer is 404, even if
        // proxies have been rendered.
        const std::optional<FullRender> last = worker.LastFull();
        if (!last) return SendError(res, 404, "no full-resolution render yet");
        const std::string extension =
            std::filesystem::path(plate.FileOf(last->frame)).extension().string();
        // Written by the command line's own writer into a private folder that lives only as long
        // as this request, so that the bytes are those a render of the saved file gives.
        std::string folder =
            (std::filesystem::temp_directory_path() / "halvex-key-edit-XXXXXX").string();
        // mkdtemp replaces the six X in the string's own buffer, so folder holds the real name
        // only after this call.
        if (::mkdtemp(folder.data()) == nullptr)
            throw cli::ImageError("cannot make a private temporary folder");
        // Removes the folder however the function is left, also when WritePlate throws. The
        // error_code overload keeps a failed removal from throwing out of the destructor. It is
        // declared after mkdtemp has succeeded, so there is always a folder of this request to
        // remove.
        struct RemoveFolder {
            std::string path;
            ~RemoveFolder() {
                std::error_code ignored;
                std::filesystem::remove_all(path, ignored);
            }
        } remove_folder{folder};
        const std::filesystem::path file = std::filesystem::path(folder) / ("frame" + extension);
        // Beside the plate it was keyed from, as render writes it: untouched samples as they
        // were, windows, extra channels and parts, attributes.
        cli::WritePlate(file.string(), *plate.Plate(last->frame), last->image, {});
        // The bytes are copied into memory because the folder is gone once this function returns.
        std::ifstream in(file, std::ios::binary);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        res.set_header("X-Halvex-Frame", std::to_string(last->frame));
        res.set_header("Content-Disposition", "attachment; filename=\"frame" + extension + "\"");
        res.set_content(bytes.str(),
                        extension == ".png" ? "image/png" : "application/octet-stream");
    }

    // The order is check, convert, then replace: a document that fails parsing or the settings
    // check leaves the file on disk untouched.
    void Save(const httplib::Request& req, httplib::Response& res) {
        if (options.paths_file.empty()) {
            return SendError(res, 409,
                             "nothing to save to: start halvex-key edit with --paths FILE.json");
        }
        const EditDocument document = Document(req);
        Assignments(document);  // a file that render would refuse is not saved
        // Written anew from the parsed document and not copied from the body, so only what
        // EditDocument holds reaches the file.
        const std::string text = EditDocumentText(document);
        // Parsing and checking above need no lock. When two saves overlap, the one that gets the
        // lock last is the one that stays.
        std::lock_guard lock(save_mutex);
        ReplaceFileAtomically(options.paths_file, text);
        SendJson(res, 200, json{{"saved", options.paths_file}, {"bytes", text.size()}});
    }
};

EditServer::EditServer(const EditOptions& options) : state_(std::make_unique<State>(options)) {}

// Defined here because the unique_ptr needs the complete State to delete it.
EditServer::~EditServer() = default;

// Must be called before Serve, url and token. Returns the port in use, which differs from the
// option when that is 0.
int EditServer::Bind() {
    State& s = *state_;
    if (s.options.port < 0 || s.options.port > 65535) {
        throw cli::BadInput("--port " + std::to_string(s.options.port) +
                            ": expected 0 (any free port) .. 65535");
    }
    if (s.options.port == 0) {
        s.port = s.server.bind_to_any_port("127.0.0.1");
    } else {
        // Failure is turned into -1, so that both ways of binding share the check below.
        s.port = s.server.bind_to_port("127.0.0.1", s.options.port) ? s.options.port : -1;
    }
    if (s.port <= 0) {
        throw cli::BadInput("cannot listen on 127.0.0.1:" + std::to_string(s.options.port) +
                            " (is another program using it? give another --port, or 0 for any)");
    }
    // The guard is given the port actually bound, so it cannot be made earlier.
    s.guard = std::make_unique<AccessGuard>(NewToken(), s.port);
    s.Guard();
    return s.port;
}

// Keeps the calling thread until the server stops; false means that it ended on a failure.
bool EditServer::Serve() { return state_->server.listen_after_bind(); }

// Called from another thread, as Serve is holding its own.
void EditServer::Stop() { state_->server.stop(); }

// Valid only after Bind, since it uses the guard and the bound port. Opening this address
// exchanges the token for the cookie.
std::string EditServer::url() const {
    return "http://127.0.0.1:" + std::to_string(state_->port) + "/?token=" + state_->guard->token();
}

const std::string& EditServer::token() const { return state_->guard->token(); }

}  // namespace halvex::editor
