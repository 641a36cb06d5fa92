/*
 * Loads a TensorFlow Lite model, runs it and finds its float32 tensors by shape. Construction
 * reads the model once, then tries an interpreter with XNNPACK when asked and falls back to one
 * without. Interpreter and delegate can later be dropped and built again from the model, which
 * stays in memory. Callers write through an input pointer, invoke, then read through an output
 * pointer. The runtime's messages gather in one string, which the exceptions quote.
 */
#include "engine/tflite_model.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <iostream>
#include <stdexcept>

#include "engine/xnnpack_delegate.h"
#include "platform/quiet_stderr.h"

namespace plumbline::engine {
namespace {

// The dimensions 1, 224, 224, 3 give "[1,224,224,3]"; a tensor without dimensions gives "[]".
std::string shape_text(std::span<const int> dims) {
  std::string text = "[";
  for (std::size_t i = 0; i < dims.size(); ++i) text += (i ? "," : "") + std::to_string(dims[i]);
  return text + "]";
}

std::vector<int> shape_of(const TfLiteTensor* tensor) {
  std::vector<int> dims(static_cast<std::size_t>(TfLiteTensorNumDims(tensor)));
  for (std::size_t i = 0; i < dims.size(); ++i) dims[i] = TfLiteTensorDim(tensor, static_cast<int32_t>(i));
  return dims;
}

// Collects what TensorFlow Lite reports, so that failures carry its reason.
void collect_report(void* user_data, const char* format, va_list args) {
  // A message longer than 511 characters is cut; vsnprintf still ends it with a null.
  char line[512];
  std::vsnprintf(line, sizeof line, format, args);
  auto& report = *static_cast<std::string*>(user_data);
  if (!report.empty()) report += "; ";
  report += line;
}

}  // namespace

struct TfLiteModel::Handles {
  std::string report;
  ::TfLiteModel* model = nullptr;
  TfLiteDelegate* delegate = nullptr;
  TfLiteInterpreter* interpreter = nullptr;

  Handles() = default;
  Handles(const Handles&) = delete;
  Handles& operator=(const Handles&) = delete;
  // The interpreter goes before the delegate it runs on, and both before the model.
  ~Handles() {
    drop_interpreter();
    if (model) TfLiteModelDelete(model);
  }

  // Resetting both pointers lets this run repeatedly, and lets it clean up after a build that
  // stopped halfway.
  void drop_interpreter() {
    if (interpreter) TfLiteInterpreterDelete(interpreter);
    interpreter = nullptr;
    if (delegate) TfLiteXNNPackDelegateDelete(delegate);
    delegate = nullptr;
  }

  // Builds and allocates an interpreter, with the delegate when asked; false when either step
  // fails, with the reason in `report`.
  bool build(int num_threads, bool with_xnnpack) {
    drop_interpreter();
    std::unique_ptr<TfLiteInterpreterOptions, void (*)(TfLiteInterpreterOptions*)> options(
        TfLiteInterpreterOptionsCreate(), TfLiteInterpreterOptionsDelete);
    if (!options) throw std::bad_alloc();
    TfLiteInterpreterOptionsSetNumThreads(options.get(), num_threads);
    // The interpreter keeps the address of `report`. Handles sits on the heap and cannot be
    // copied, so that address survives a move of the TfLiteModel.
    TfLiteInterpreterOptionsSetErrorReporter(options.get(), collect_report, &report);
    if (with_xnnpack) {
      TfLiteXNNPackDelegateOptions xnnpack = TfLiteXNNPackDelegateOptionsDefault();
      // Below two threads the delegate runs on the caller's thread, without a pool.
      xnnpack.num_threads = num_threads > 1 ? num_threads : 0;
      delegate = TfLiteXNNPackDelegateCreate(&xnnpack);
      if (!delegate) {
        report = "the XNNPACK delegate could not be created";
        return false;
      }
      TfLiteInterpreterOptionsAddDelegate(options.get(), delegate);
    }
    // Creation applies the delegate and fails when it does not take the graph.
    interpreter = TfLiteInterpreterCreate(model, options.get());
    // On failure the delegate stays held here; the next build or the destructor frees it.
    if (!interpreter) return false;
    return TfLiteInterpreterAllocateTensors(interpreter) == kTfLiteOk;
  }
};

namespace {

ModelBytes owned(std::vector<std::uint8_t> bytes) {
  // The view must point into the shared vector, not into the parameter, which ends with this call.
  // Whoever holds the returned value keeps both.
  auto copy = std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes));
  return {copy, *copy};
}

}  // namespace

TfLiteModel::TfLiteModel(std::vector<std::uint8_t> bytes, std::string name, TfLiteModelOptions options)
    : TfLiteModel(owned(std::move(bytes)), std::move(name), options) {}

TfLiteModel::TfLiteModel(ModelBytes bytes, std::string name, TfLiteModelOptions options)
    : bytes_(std::move(bytes)), name_(std::move(name)), handles_(std::make_unique<Handles>()),
      num_threads_(options.num_threads) {
  if (options.num_threads < 1)
    throw std::invalid_argument("Pose model " + name_ + ": thread count must be at least 1");
  {
    QuietStderr quiet;  // TensorFlow Lite's own notices; failures are reported below
    handles_->model = TfLiteModelCreate(bytes_.bytes.data(), bytes_.bytes.size());
  }
  if (!handles_->model)
    throw std::runtime_error("Pose model " + name_ + " is not a model TensorFlow Lite can read (" +
                             std::to_string(bytes_.bytes.size()) + " bytes)");

  if (options.use_xnnpack) {
    {
      // The inner scope ends the silence before the notice below goes to standard error.
      QuietStderr quiet;
      uses_xnnpack_ = handles_->build(options.num_threads, true);
    }
    if (!uses_xnnpack_) {
      std::cerr << "Plumbline: XNNPACK does not take " << name_
                << (handles_->report.empty() ? std::string() : " (" + handles_->report + ")")
                << "; running it without XNNPACK" << std::endl;
    }
  }
  // Reached both when XNNPACK was not asked for and when it failed. In the second case build()
  // first drops what the failed attempt left.
  if (!uses_xnnpack_) {
    // Removes the delegate's complaint, already printed above, so that the exception quotes only
    // the attempt without it.
    handles_->report.clear();
    bool built;
    {
      QuietStderr quiet;
      built = handles_->build(options.num_threads, false);
    }
    if (!built) {
      throw std::runtime_error("Pose model " + name_ + " is rejected by TensorFlow Lite" +
                               (handles_->report.empty() ? std::string() : ": " + handles_->report));
    }
  }
  // Messages from a build that succeeded would otherwise turn up in the error of a later build().
  handles_->report.clear();
}

void TfLiteModel::release() { handles_->drop_interpreter(); }

bool TfLiteModel::built() const { return handles_->interpreter != nullptr; }

// Rebuilds from the model already read, so release() and build() can alternate without the bytes
// being parsed again.
void TfLiteModel::build() {
  if (built()) return;
  bool done;
  {
    QuietStderr quiet;
    // uses_xnnpack_ holds what worked at construction, not what was requested, so a model that
    // fell back is not offered to the delegate again.
    done = handles_->build(num_threads_, uses_xnnpack_);
  }
  // Taken out first, because the string has to be empty for the next run whether or not this one
  // throws.
  const std::string report = std::move(handles_->report);
  handles_->report.clear();
  if (!done) {
    // A failed tensor allocation leaves a non-null interpreter. Without this, built() would answer
    // true and the next build() would return at once.
    handles_->drop_interpreter();
    throw std::runtime_error("Pose model " + name_ + " could not be built again" +
                             (report.empty() ? std::string() : ": " + report));
  }
}

// These are defaulted here because unique_ptr needs the complete Handles to delete it. On
// destruction handles_ goes before bytes_, being declared after it, so the model is deleted while
// its bytes still exist.
TfLiteModel::~TfLiteModel() = default;
TfLiteModel::TfLiteModel(TfLiteModel&&) noexcept = default;
TfLiteModel& TfLiteModel::operator=(TfLiteModel&&) noexcept = default;

namespace {

// The element type as TensorFlow Lite names it. The runtime's own TfLiteTypeGetName is not
// exported by its Windows build.
std::string type_name(TfLiteType type) {
  static constexpr const char* NAMES[] = {"NOTYPE",  "FLOAT32",   "INT32",   "UINT8",     "INT64",    "STRING",
                                          "BOOL",    "INT16",     "COMPLEX64", "INT8",    "FLOAT16",  "FLOAT64",
                                          "COMPLEX128", "UINT64", "RESOURCE", "VARIANT", "UINT32"};
  // The table's order has to follow the enum's values. A negative value turns into a huge index,
  // so the one bound check covers both ends; 17, one past the table, gives "type 17".
  const auto index = static_cast<std::size_t>(type);
  return index < std::size(NAMES) ? NAMES[index] : "type " + std::to_string(index);
}

// Walks all the tensors even after a match, because a second match is an error rather than a tie
// to settle by order. The text in `present` is built along the way so that a miss can list what
// the model does have.
template <typename Tensor, typename Get>
Tensor* find_tensor(const std::string& model, const char* kind, int count, Get get, std::span<const int> dims) {
  Tensor* found = nullptr;
  std::string present;
  for (int i = 0; i < count; ++i) {
    Tensor* tensor = get(i);
    const auto shape = shape_of(tensor);
    present += (i ? ", " : "") + shape_text(shape) + " " + type_name(TfLiteTensorType(tensor));
    // The number of dimensions has to agree too: asking for {224, 224, 3} does not find
    // [1,224,224,3].
    if (TfLiteTensorType(tensor) != kTfLiteFloat32 || !std::ranges::equal(shape, dims)) continue;
    if (found)
      throw std::runtime_error("Pose model " + model + " has more than one float32 " + kind + " of shape " +
                               shape_text(dims));
    found = tensor;
  }
  if (!found)
    throw std::runtime_error("Pose model " + model + " has no float32 " + kind + " of shape " + shape_text(dims) +
                             "; its " + kind + "s: " + (present.empty() ? "none" : present));
  return found;
}

// A template so that const and non-const callers each get their own pointer type back. Use after
// release() is the caller's mistake, hence logic_error and not the runtime_error of a failing
// model.
template <typename Interpreter>
Interpreter* need(Interpreter* interpreter, const std::string& model) {
  if (!interpreter) throw std::logic_error("Pose model " + model + " is released: build() it first");
  return interpreter;
}

}  // namespace

// Searches afresh on each call and caches nothing, so after release() and build() a new call gives
// the new interpreter's buffer. Writing past the product of `dims` floats overruns it.
float* TfLiteModel::input(std::span<const int> dims) {
  TfLiteInterpreter* interpreter = need(handles_->interpreter, name_);
  auto* tensor = find_tensor<TfLiteTensor>(
      name_, "input", TfLiteInterpreterGetInputTensorCount(interpreter),
      [&](int i) { return TfLiteInterpreterGetInputTensor(interpreter, i); }, dims);
  return static_cast<float*>(TfLiteTensorData(tensor));
}

const float* TfLiteModel::output(std::span<const int> dims) const {
  const TfLiteInterpreter* interpreter = need(handles_->interpreter, name_);
  auto* tensor = find_tensor<const TfLiteTensor>(
      name_, "output", TfLiteInterpreterGetOutputTensorCount(interpreter),
      [&](int i) { return TfLiteInterpreterGetOutputTensor(interpreter, i); }, dims);
  return static_cast<const float*>(TfLiteTensorData(tensor));
}

void TfLiteModel::invoke() {
  // Keeps messages from earlier runs out of this run's error.
  handles_->report.clear();
  if (TfLiteInterpreterInvoke(need(handles_->interpreter, name_)) != kTfLiteOk)
    throw std::runtime_error("Pose model " + name_ + " failed to run" +
                             (handles_->report.empty() ? std::string() : ": " + handles_->report));
}

std::vector<std::vector<int>> TfLiteModel::input_shapes() const {
  std::vector<std::vector<int>> shapes;
  const TfLiteInterpreter* interpreter = need(handles_->interpreter, name_);
  for (int i = 0; i < TfLiteInterpreterGetInputTensorCount(interpreter); ++i)
    shapes.push_back(shape_of(TfLiteInterpreterGetInputTensor(interpreter, i)));
  return shapes;
}

std::vector<std::vector<int>> TfLiteModel::output_shapes() const {
  std::vector<std::vector<int>> shapes;
  const TfLiteInterpreter* interpreter = need(handles_->interpreter, name_);
  for (int i = 0; i < TfLiteInterpreterGetOutputTensorCount(interpreter); ++i)
    shapes.push_back(shape_of(TfLiteInterpreterGetOutputTensor(interpreter, i)));
  return shapes;
}

}  // namespace plumbline::engine
