// halvex_key._native: the Keyer and the path readers for Python. Arrays arrive checked and
// contiguous from the package's Python layer; everything is checked again here, since a wrong
// pointer or size must never reach the pixel loops. The interpreter's lock is released while
// pixels are converted and keyed, so that several Python threads key at once.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "halvex/cli/cli_error.h"
#include "halvex/cli/commands.h"
#include "halvex/cli/image_files.h"
#include "halvex/cli/path_files.h"
#include "halvex/cli/trimap_levels.h"
#include "keyer.h"

namespace py = pybind11;
using namespace py::literals;

namespace halvex::python {
namespace {

// A path file read once; an SVG drawing's masks depend on the plate they are keyed on, so they
// are mapped for each image size, once, under a lock since calls run on several threads.
class PlateMasks {
public:
    explicit PlateMasks(cli::PathFile file) : file_(std::move(file)) {}
    // The reference stays valid: the file keeps every mapping it made. What the reader decided
    // for a size not seen before is added to notes, once, as render says it once.
    const std::vector<runtime::Mask>& On(cli::PlateSize plate, std::vector<std::string>* notes) {
        std::lock_guard<std::mutex> lock(mutex_);
        const std::vector<runtime::Mask>& masks = file_.MasksOn(plate);
        for (; said_ < file_.notes().size(); ++said_) {
            if (notes != nullptr) notes->push_back(file_.notes()[said_]);
        }
        return masks;
    }

private:
    std::mutex mutex_;
    cli::PathFile file_;
    std::size_t said_ = 0;
};

// A layer's masks read once, for one call or a whole sequence.
struct Paths {
    std::vector<runtime::Mask> masks;
    std::shared_ptr<PlateMasks> file;  // a path file's, mapped onto each image's size

    const std::vector<runtime::Mask>& On(cli::PlateSize plate,
                                         std::vector<std::string>* notes = nullptr) const {
        return file ? file->On(plate, notes) : masks;
    }
};

std::string TextOf(const py::handle& object) { return py::str(object).cast<std::string>(); }

cli::SampleType SampleTypeOf(const py::array& array, const std::string& label) {
    const py::dtype type = array.dtype();
    const char kind = type.kind();
    const py::ssize_t size = type.itemsize();
    if (type.byteorder() != '>') {
        if (kind == 'u' && size == 1) return cli::SampleType::kUint8;
        if (kind == 'u' && size == 2) return cli::SampleType::kUint16;
        if (kind == 'f' && size == 4) return cli::SampleType::kFloat;
    }
    throw cli::BadInput(label + ": dtype " + TextOf(type) +
                        "; expected uint8, uint16 or float32 in the machine's byte order");
}

void RequireContiguous(const py::array& array, const std::string& label) {
    if ((array.flags() & py::array::c_style) == 0) {
        throw cli::BadInput(label + ": the array must be C-contiguous");
    }
}

int32_t SideOf(py::ssize_t side, const std::string& label) {
    if (side > INT32_MAX)
        throw cli::BadInput(label + ": " + std::to_string(side) + " pixels is too wide");
    return static_cast<int32_t>(side);
}

cli::PixelArrayLayout ImageLayoutOf(const py::array& image, bool premultiplied,
                                    cli::KeySpace key_space) {
    if (image.ndim() != 3) {
        throw cli::BadInput("image: " + std::to_string(image.ndim()) +
                            " dimensions; expected height x width x channels");
    }
    cli::PixelArrayLayout layout;
    layout.type = SampleTypeOf(image, "image");
    layout.height = SideOf(image.shape(0), "image");
    layout.width = SideOf(image.shape(1), "image");
    layout.channels = static_cast<int32_t>(std::min<py::ssize_t>(image.shape(2), INT32_MAX));
    layout.premultiplied = premultiplied;
    layout.key_space = key_space;
    RequireContiguous(image, "image");
    cli::CheckArrayLayout(layout, "image");
    return layout;
}

std::string ShapeText(const std::vector<py::ssize_t>& shape) {
    std::string text = "(";
    for (std::size_t i = 0; i < shape.size(); ++i)
        text += (i ? ", " : "") + std::to_string(shape[i]);
    return text + (shape.size() == 1 ? ",)" : ")");
}

// out= must be exactly what the call would have made: nothing is converted on the way out.
void CheckOut(const py::array& out, const cli::PixelArrayLayout& wanted, const py::array& image) {
    std::vector<py::ssize_t> shape = {wanted.height, wanted.width};
    if (wanted.channels != 1) shape.push_back(wanted.channels);
    std::vector<py::ssize_t> given(out.shape(), out.shape() + out.ndim());
    if (given != shape) {
        throw cli::BadInput("out: shape " + ShapeText(given) + "; expected " + ShapeText(shape));
    }
    if (!out.dtype().is(image.dtype()) && !out.dtype().equal(image.dtype())) {
        throw cli::BadInput("out: dtype " + TextOf(out.dtype()) + "; expected " +
                            TextOf(image.dtype()) + ", the image's");
    }
    RequireContiguous(out, "out");
    if (!out.writeable()) throw cli::BadInput("out: the array is read-only");
}

cli::TrimapImage TrimapOf(const py::array& trimap) {
    if (trimap.ndim() != 2 || !trimap.dtype().equal(py::dtype::of<uint8_t>())) {
        throw cli::BadInput(
            "trimap: expected a height x width array of uint8 (0 background, 255 "
            "foreground, anything between unknown)");
    }
    RequireContiguous(trimap, "trimap");
    cli::TrimapImage image;
    image.height = SideOf(trimap.shape(0), "trimap");
    image.width = SideOf(trimap.shape(1), "trimap");
    const auto* values = static_cast<const uint8_t*>(trimap.data());
    image.classes.resize(static_cast<std::size_t>(trimap.size()));
    // As a grey file reads: the value on 0 .. 1, then its class.
    for (std::size_t p = 0; p < image.classes.size(); ++p) {
        image.classes[p] =
            cli::TrimapClass(static_cast<float>(values[p]) / 255.0f, cli::TrimapLevels{});
    }
    return image;
}

// Ctrl-C while a render runs on the main thread: signals are only handled there, and only
// with the interpreter's lock, so the check takes the lock at most ten times a second.
class InterruptCheck {
public:
    InterruptCheck() {
        const py::object main = py::module_::import("threading").attr("main_thread")();
        on_main_thread_ = main.attr("ident").cast<unsigned long>() == PyThread_get_thread_ident();
        thread_ = std::this_thread::get_id();
    }

    StopCheck AsStopCheck() {
        if (!on_main_thread_) return {};
        return [this] {
            if (std::this_thread::get_id() != thread_) return false;
            const auto now = std::chrono::steady_clock::now();
            if (now - last_ < std::chrono::milliseconds(100)) return false;
            last_ = now;
            py::gil_scoped_acquire lock;
            // The exception stays set for this thread and is raised once the render returns.
            interrupted_ = PyErr_CheckSignals() != 0;
            return interrupted_;
        };
    }

    bool interrupted() const { return interrupted_; }

private:
    bool on_main_thread_ = false;
    std::thread::id thread_;
    std::chrono::steady_clock::time_point last_ = std::chrono::steady_clock::now();
    bool interrupted_ = false;
};

// The last call's times on this thread, for the benchmark.
thread_local KeyTimes last_times;

// The keyed array, what render would say as notes, and why nothing was keyed (empty when it was).
py::tuple Key(Keyer& keyer, const py::array& image, const Paths* paths,
              std::optional<py::array> trimap,
              const std::vector<std::pair<std::string, std::string>>& params, int32_t frame,
              int32_t downsample, bool premultiplied, const std::string& key_space, bool matte_only,
              py::array out) {
    KeyRequest request;
    request.layout =
        ImageLayoutOf(image, premultiplied, cli::ParseKeySpace(key_space, "key_space"));
    request.pixels = image.data();
    request.frame = frame;
    request.downsample = downsample;
    KeyNotes notes;
    if (paths != nullptr) {
        request.masks = &paths->On({request.layout.width, request.layout.height}, &notes.notes);
    }

    std::vector<cli::ParamAssignment> assignments;
    for (const auto& [name, value] : params) {
        assignments.push_back(cli::ParseAssignment(name, value, keyer.panel()));
    }
    request.assignments = &assignments;

    cli::PixelArrayLayout out_layout = request.layout;
    out_layout.channels = matte_only ? 1 : 4;
    out_layout.width = Keyer::ProxySize(request.layout.width, downsample);
    out_layout.height = Keyer::ProxySize(request.layout.height, downsample);
    CheckOut(out, out_layout, image);
    void* out_pixels = out.mutable_data();

    cli::TrimapImage trimap_image;
    if (trimap) {
        trimap_image = TrimapOf(*trimap);
        request.trimap = &trimap_image;
    }

    InterruptCheck interrupt;
    bool finished = false;
    {
        py::gil_scoped_release unlocked;
        finished = keyer.Key(request, out_pixels, out_layout, interrupt.AsStopCheck(), &notes,
                             &last_times);
    }
    if (!finished) {
        if (interrupt.interrupted()) throw py::error_already_set();
        throw cli::EffectError("image: the render was stopped");
    }
    return py::make_tuple(out, notes.notes, notes.not_keyed);
}

void TranslateCliErrors(std::exception_ptr error) {
    try {
        if (error) std::rethrow_exception(error);
    } catch (const cli::CliError& e) {
        PyErr_SetString(
            e.code() == cli::ExitCode::kEffectError ? PyExc_RuntimeError : PyExc_ValueError,
            e.what());
    }
}

}  // namespace
}  // namespace halvex::python

PYBIND11_MODULE(_native, m) {
    using halvex::python::Keyer;
    using halvex::python::Paths;
    m.doc() = "The native part of halvex_key; use the package's functions and Keyer.";
    py::register_exception_translator(&halvex::python::TranslateCliErrors);

    py::class_<Paths>(m, "Paths")
        .def_static(
            "from_file",
            [](const std::string& file) {
                return Paths{{},
                             std::make_shared<halvex::python::PlateMasks>(
                                 halvex::cli::PathFile::Read(file))};
            },
            "file"_a, py::call_guard<py::gil_scoped_release>())
        .def_static(
            "from_json",
            [](const std::string& text, const std::string& label) {
                return Paths{halvex::cli::ParseJsonPaths(text, label), nullptr};
            },
            "text"_a, "label"_a, py::call_guard<py::gil_scoped_release>())
        .def_static(
            "from_path_data",
            [](const std::vector<std::string>& data, const std::string& label) {
                return Paths{halvex::cli::ParseSvgPathData(data, label), nullptr};
            },
            "data"_a, "label"_a, py::call_guard<py::gil_scoped_release>())
        // Counts and names do not depend on the plate.
        .def("__len__",
             [](const Paths& paths) {
                 return paths.On({1, 1}).size();
             })
        .def_property_readonly("names", [](const Paths& paths) {
            std::vector<std::string> names;
            for (const auto& mask : paths.On({1, 1})) names.push_back(mask.name);
            return names;
        });

    py::class_<Keyer>(m, "Keyer")
        .def(py::init<std::string, int32_t>(), "module"_a, "threads"_a,
             py::call_guard<py::gil_scoped_release>())
        .def("panel_json",
             [](const Keyer& keyer) { return halvex::cli::PanelAsJson(keyer.panel()); })
        .def("about", &Keyer::About, py::call_guard<py::gil_scoped_release>())
        .def_property_readonly("sessions", &Keyer::sessions)
        .def_property_readonly("threads", &Keyer::threads)
        .def("close", &Keyer::Close, py::call_guard<py::gil_scoped_release>())
        .def("key", &halvex::python::Key, "image"_a, "paths"_a, "trimap"_a, "params"_a, "frame"_a,
             "downsample"_a, "premultiplied"_a, "key_space"_a, "matte_only"_a, "out"_a)
        .def_static("proxy_size", &Keyer::ProxySize, "size"_a, "downsample"_a);

    m.def(
        "last_times",
        [] {
            const halvex::python::KeyTimes& t = halvex::python::last_times;
            return py::dict("setup_and_input"_a = t.setup_and_input, "render"_a = t.render,
                            "output"_a = t.output);
        },
        "Seconds the last key or matte call of this thread spent setting up and converting "
        "its input, rendering, and converting the output, for benchmarks.");
}
