// The editor's server without a browser: who it refuses, what it answers to bad requests, and
// that it goes on serving afterwards; renders and saves through the real module.
#include "halvex/editor/edit_server.h"

#include <OpenImageIO/imageio.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "halvex/cli/commands.h"
#include "halvex/cli/image_files.h"
#include "halvex/cli/path_file_params.h"
#include "halvex/cli/path_files.h"

namespace halvex::editor {
namespace {

namespace fs = std::filesystem;

const char* const kPaths = R"({"masks": [
    {"name": "inside", "points": [[125, 75], [195, 75], [195, 165], [125, 165]]},
    {"name": "outside", "points": [[40, 5], [280, 5], [280, 230], [40, 230]]}],
  "params": {"Edge Feather": 1.5}})";

class EditServerTest : public ::testing::Test {
protected:
    // The plate the server is started on; the example plate unless a test says otherwise.
    virtual std::string Plate() { return std::string(HALVEX_SOURCE_DIR) + "/examples/plate.png"; }

    void SetUp() override {
        folder_ = fs::temp_directory_path() /
                  ("halvex-edit-test-" + std::to_string(::getpid()) + "-" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        paths_ = (folder_ / "paths.json").string();
        EditOptions options;
        options.module_path = HALVEX_MODULE_PATH;
        options.plate = Plate();
        options.paths_file = paths_;
        options.threads = 2;
        options.max_body_bytes = 64 * 1024;
        server_ = std::make_unique<EditServer>(options);
        port_ = server_->Bind();
        thread_ = std::thread([this] { server_->Serve(); });
        client_ = std::make_unique<httplib::Client>("127.0.0.1", port_);
        // Our own Host, as a browser on the printed address sends it; the cookie as the page
        // keeps it.
        good_ = {{"Host", "127.0.0.1:" + std::to_string(port_)},
                 {"Cookie", "halvex_key_" + std::to_string(port_) + "=" + server_->token()}};
    }

    void TearDown() override {
        server_->Stop();
        thread_.join();
        server_.reset();
        fs::remove_all(folder_);
    }

    httplib::Result Post(const std::string& path, const std::string& body,
                         const httplib::Headers& headers) {
        return client_->Post(path.c_str(), headers, body, "application/json");
    }

    static std::string ErrorOf(const httplib::Result& result) {
        return nlohmann::json::parse(result->body).value("error", "");
    }

    fs::path folder_;
    std::string paths_;
    std::unique_ptr<EditServer> server_;
    int port_ = 0;
    std::thread thread_;
    std::unique_ptr<httplib::Client> client_;
    httplib::Headers good_;
};

TEST_F(EditServerTest, RefusesRequestsWithoutTheTokenOrFromAnotherHostOrPage) {
    const std::string port = std::to_string(port_);
    const std::string cookie = "halvex_key_" + port + "=" + server_->token();
    const struct {
        const char* what;
        httplib::Headers headers;
        const char* message;
    } refused[] = {
        {"no token", {{"Host", "127.0.0.1:" + port}}, "no valid token"},
        {"a wrong token",
         {{"Host", "127.0.0.1:" + port},
          {"Cookie", "halvex_key_" + port + "=" + std::string(64, '0')}},
         "no valid token"},
        {"another port's cookie",
         {{"Host", "127.0.0.1:" + port}, {"Cookie", "halvex_key_1=" + server_->token()}},
         "no valid token"},
        {"a rebound name",
         {{"Host", "attacker.example:" + port}, {"Cookie", cookie}},
         "Host header"},
        {"another port", {{"Host", "127.0.0.1:1"}, {"Cookie", cookie}}, "Host header"},
        {"a foreign page",
         {{"Host", "127.0.0.1:" + port}, {"Cookie", cookie}, {"Origin", "http://attacker.example"}},
         "from the page at"},
    };
    for (const auto& c : refused) {
        for (const char* path : {"/", "/api/state", "/js/main.js"}) {
            httplib::Result result = client_->Get(path, c.headers);
            ASSERT_TRUE(result) << c.what;
            EXPECT_EQ(result->status, 403) << c.what << " " << path;
            EXPECT_NE(ErrorOf(result).find(c.message), std::string::npos)
                << c.what << ": " << result->body;
        }
        httplib::Result save = Post("/api/save", kPaths, c.headers);
        EXPECT_EQ(save->status, 403) << c.what;
    }
    EXPECT_FALSE(fs::exists(paths_)) << "a refused save wrote the file";
    EXPECT_EQ(client_->Get("/api/state", good_)->status, 200);
}

TEST_F(EditServerTest, TheTokenInTheAddressBecomesACookie) {
    const httplib::Headers host = {{"Host", "127.0.0.1:" + std::to_string(port_)}};
    httplib::Result opened = client_->Get(("/?token=" + server_->token()).c_str(), host);
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->status, 303);
    EXPECT_EQ(opened->get_header_value("Location"), "/");
    EXPECT_EQ(opened->get_header_value("Set-Cookie"), "halvex_key_" + std::to_string(port_) + "=" +
                                                          server_->token() +
                                                          "; Path=/; HttpOnly; SameSite=Strict");
    httplib::Result page = client_->Get("/", good_);
    EXPECT_EQ(page->status, 200);
    EXPECT_NE(page->body.find("<canvas id=\"canvas\""), std::string::npos);
    EXPECT_EQ(client_->Get("/js/main.js", good_)->get_header_value("Content-Type"),
              "text/javascript; charset=utf-8");
}

TEST_F(EditServerTest, AnswersBadRequestsWith400AndAMessageAndKeepsServing) {
    const struct {
        const char* path;
        std::string body;
        int status;
        const char* message;
    } bad[] = {
        {"/api/render", "{\"masks\": [", 400, "line 1, column 12"},
        {"/api/render", "[1, 2]", 400, "expected an object"},
        {"/api/render", R"({"masks": [{"points": [[1, "x"]]}]})", 400,
         "masks[0].points[0]: expected [x, y]"},
        {"/api/render", R"({"masks": [], "params": {"Edge Feathr": 1}})", 400,
         "unknown parameter \"Edge Feathr\""},
        {"/api/render", R"({"masks": [], "params": {"Edge Feather": 1000}})", 400,
         "outside its range 0 .. 100"},
        {"/api/render", R"j({"masks": [], "params": {"Foreground (Inside)": "nobody"}})j", 400,
         "no mask is named"},
        {"/api/render", R"({"masks": [], "editor": {"masks": [{}]}})", 400,
         "1 entries for 0 masks"},
        {"/api/render?frame=7", R"({"masks": []})", 400, "frame 7 is not among"},
        {"/api/render?downsample=0", R"({"masks": []})", 400,
         "downsample=0: expected a whole number 1 .. 64"},
        {"/api/save", "{\"masks\": [] ", 400, "line 1"},
        {"/api/render", std::string(65 * 1024, ' '), 413, ""},
    };
    for (const auto& c : bad) {
        httplib::Result result = Post(c.path, c.body, good_);
        ASSERT_TRUE(result) << c.path << " " << c.body.substr(0, 60);
        EXPECT_EQ(result->status, c.status) << c.body.substr(0, 60) << ": " << result->body;
        if (c.status == 400) {
            EXPECT_NE(ErrorOf(result).find(c.message), std::string::npos) << result->body;
        }
    }
    EXPECT_FALSE(fs::exists(paths_));
    httplib::Result rendered = Post("/api/render", kPaths, good_);
    ASSERT_TRUE(rendered);
    EXPECT_EQ(rendered->status, 200) << rendered->body;
    EXPECT_EQ(rendered->body.size(), std::size_t{320} * 240 * 4);
    EXPECT_EQ(rendered->get_header_value("X-Halvex-Keyed"), "1");
}

TEST_F(EditServerTest, SavesTheDocumentAsAPathFileRenderReads) {
    httplib::Result saved = Post("/api/save", kPaths, good_);
    ASSERT_TRUE(saved);
    ASSERT_EQ(saved->status, 200) << saved->body;
    std::ifstream in(paths_);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(cli::ParseJsonPaths(text.str(), paths_).size(), 2u);
    EXPECT_EQ(cli::ParseJsonPathParams(text.str(), paths_),
              std::vector<std::string>{"Edge Feather=1.5"});
    // Nothing but the file itself is left in its folder.
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder_)) ++files;
    EXPECT_EQ(files, 1u);
    // A downsampled render is a proxy of the plate's size over the factor.
    httplib::Result proxy = Post("/api/render?downsample=3", kPaths, good_);
    EXPECT_EQ(proxy->get_header_value("X-Halvex-Width"), "107");
    EXPECT_EQ(proxy->get_header_value("X-Halvex-Height"), "80");
}

// A plate large enough that a render with a wide feather takes far longer than a request does
// to arrive, so that the second request always comes while the first renders.
class SupersedeTest : public EditServerTest {
protected:
    std::string Plate() override {
        const fs::path file = fs::temp_directory_path() /
                              ("halvex-edit-large-" + std::to_string(::getpid()) + ".png");
        cli::HostImage image;
        image.width = 1920;
        image.height = 1080;
        image.rgba.resize(std::size_t{1920} * 1080 * 4);
        for (std::size_t i = 0; i < image.rgba.size(); ++i)
            image.rgba[i] = (i % 4 == 3) ? 255 : (i * 7919 / 13) % 256;
        cli::WriteImageFile(file.string(), image, cli::WriteWhat::kImage);
        large_ = file;
        return file.string();
    }
    void TearDown() override {
        EditServerTest::TearDown();
        fs::remove(large_);
    }
    fs::path large_;
};

TEST_F(SupersedeTest, ANewerEditCancelsTheRenderUnderWayAndGetsItsOwnFrame) {
    const std::string slow = R"({"masks": [
        {"name": "inside", "points": [[700, 400], [1200, 400], [1200, 700], [700, 700]]},
        {"name": "outside", "points": [[100, 50], [1800, 50], [1800, 1000], [100, 1000]]}],
      "params": {"Edge Feather": 100, "Edge Thin": 20}})";
    const std::string quick = R"({"masks": [
        {"name": "inside", "points": [[700, 400], [1200, 400], [1200, 700], [700, 700]]},
        {"name": "outside", "points": [[600, 300], [1300, 300], [1300, 800], [600, 800]]}]})";
    int first_status = 0;
    std::string first_body;
    std::thread older([&] {
        httplib::Client client("127.0.0.1", port_);
        client.set_read_timeout(60);
        if (httplib::Result result = client.Post("/api/render", good_, slow, "application/json")) {
            first_status = result->status;
            first_body = result->body;
        }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    httplib::Result second = Post("/api/render", quick, good_);
    older.join();
    ASSERT_TRUE(second);
    EXPECT_EQ(first_status, 409) << "the older render was not superseded";
    EXPECT_NE(first_body.find("superseded"), std::string::npos) << first_body;
    ASSERT_EQ(second->status, 200) << second->body;
    // The cancel left nothing behind: the same edit alone gives the same bytes.
    httplib::Result again = Post("/api/render", quick, good_);
    ASSERT_EQ(again->status, 200);
    EXPECT_EQ(again->body, second->body);
}

// Plates as compositors hand them over, keyed by the editor as render keys them: a half-float
// EXR whose data window lies inside its display window, with values above 1 and below 0 (keyed
// in srgb, paths on the display window), and a 16-bit TIFF (its own codes where the key left a
// pixel alone). The page's full-resolution file has render's bytes.
struct RealPlate {
    const char* name;
    OIIO::TypeDesc type;
    int display_width, display_height;
    int x, y, width, height;  // the data window
};

void PrintTo(const RealPlate& plate, std::ostream* out) { *out << plate.name; }

const RealPlate kRealPlates[] = {
    {"cropped.exr", OIIO::TypeDesc::HALF, 96, 64, 20, 12, 60, 40},
    {"deep.tif", OIIO::TypeDesc::UINT16, 96, 64, 0, 0, 96, 64},
};

class RealPlateTest : public EditServerTest, public ::testing::WithParamInterface<RealPlate> {
protected:
    std::string Plate() override {
        const RealPlate& plate = GetParam();
        plate_dir_ = fs::temp_directory_path() /
                     ("halvex-edit-plate-" + std::to_string(::getpid()) + "-" + plate.name);
        fs::create_directories(plate_dir_);
        const std::string file = (plate_dir_ / plate.name).string();
        OIIO::ImageSpec spec(plate.width, plate.height, 4, plate.type);
        spec.x = plate.x;
        spec.y = plate.y;
        spec.full_x = 0;
        spec.full_y = 0;
        spec.full_width = plate.display_width;
        spec.full_height = plate.display_height;
        // A reddish disc at the display window's (50, 32) on noisy blue; the disc's middle
        // brighter than 1, a few background values below 0, alpha below 1 at the left edge.
        std::vector<float> pixels;
        uint32_t noise = 12345;
        for (int j = 0; j < plate.height; ++j) {
            for (int i = 0; i < plate.width; ++i) {
                const double dx = plate.x + i + 0.5 - 50;
                const double dy = plate.y + j + 0.5 - 32;
                const double r = std::sqrt(dx * dx + dy * dy);
                noise = noise * 1664525u + 1013904223u;
                const float n = static_cast<float>(noise >> 8) / 16777216.0f * 0.08f;
                const float alpha = i < 3 ? 0.5f : 1.0f;
                float rgb[3] = {0.05f + n, 0.1f + n, 0.7f - n};
                if (r < 10) {
                    rgb[0] = 0.9f + n;
                    rgb[1] = 0.35f;
                    rgb[2] = 0.1f;
                }
                if (r < 4) rgb[0] = 3.5f;
                if ((i + j) % 17 == 0) rgb[2] = -0.05f;
                for (const float c : rgb) pixels.push_back(c * alpha);
                pixels.push_back(alpha);
            }
        }
        auto out = OIIO::ImageOutput::create(file);
        EXPECT_TRUE(out && out->open(file, spec)) << OIIO::geterror();
        EXPECT_TRUE(out->write_image(OIIO::TypeDesc::FLOAT, pixels.data())) << out->geterror();
        out->close();
        return file;
    }
    void TearDown() override {
        EditServerTest::TearDown();
        fs::remove_all(plate_dir_);
    }
    fs::path plate_dir_;
};

TEST_P(RealPlateTest, TheFullResolutionFileHasRendersBytes) {
    const RealPlate& plate = GetParam();
    // Paths drawn on the display window, around and within the disc.
    const std::string paths = R"({"masks": [
        {"name": "inside", "points": [[46, 28], [54, 28], [54, 36], [46, 36]]},
        {"name": "outside", "points": [[30, 16], [72, 16], [72, 48], [30, 48]]}],
      "params": {"Edge Feather": 0.5}})";
    httplib::Result shown = Post("/api/render", paths, good_);
    ASSERT_TRUE(shown);
    ASSERT_EQ(shown->status, 200) << shown->body;
    EXPECT_EQ(shown->get_header_value("X-Halvex-Keyed"), "1");
    // The page gets the display window, transparent where the data window holds no pixels.
    ASSERT_EQ(shown->get_header_value("X-Halvex-Width"), std::to_string(plate.display_width));
    ASSERT_EQ(shown->body.size(), std::size_t(plate.display_width) * plate.display_height * 4);
    if (plate.x > 0) {
        EXPECT_EQ(shown->body[3], 0) << "alpha left of the data window";
    }
    httplib::Result file = client_->Get("/api/render-file", good_);
    ASSERT_TRUE(file);
    ASSERT_EQ(file->status, 200) << file->body;

    const std::string paths_file = (plate_dir_ / "paths.json").string();
    std::ofstream(paths_file) << paths;
    cli::RenderOptions render;
    render.module_path = HALVEX_MODULE_PATH;
    render.input = (plate_dir_ / plate.name).string();
    render.output =
        (plate_dir_ / ("rendered" + fs::path(plate.name).extension().string())).string();
    render.paths_file = paths_file;
    render.quiet = true;
    std::FILE* log = std::tmpfile();
    cli::RunRender(render, log);
    std::fclose(log);
    std::ifstream in(render.output, std::ios::binary);
    std::stringstream rendered;
    rendered << in.rdbuf();
    EXPECT_FALSE(rendered.str().empty());
    EXPECT_TRUE(file->body == rendered.str()) << "the editor's file differs from render's";
}

std::string PlateName(const ::testing::TestParamInfo<RealPlate>& plate) {
    std::string name = plate.param.name;
    std::replace(name.begin(), name.end(), '.', '_');
    return name;
}

INSTANTIATE_TEST_SUITE_P(Plates, RealPlateTest, ::testing::ValuesIn(kRealPlates), PlateName);

}  // namespace
}  // namespace halvex::editor
