#pragma once
// One TensorFlow Lite model with its interpreter, tensors found by shape.
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include <tensorflow/lite/c/c_api.h>

#include "engine/model_bundle.h"

namespace plumbline::engine {

// One thread by default: the program runs all day beside other work, and fewer threads cost
// less CPU in total for the same result.
inline constexpr int DEFAULT_NUM_THREADS = 1;

struct TfLiteModelOptions {
  int num_threads = DEFAULT_NUM_THREADS;
  bool use_xnnpack = true;
};

class TfLiteModel {
 public:
  // Builds the interpreter from the model's bytes, which the object keeps. `name` appears in
  // every message. Throws std::runtime_error when TensorFlow Lite rejects the model. When the
  // XNNPACK delegate is unavailable or refuses the graph, the model runs without it and this is
  // said once on standard error.
  TfLiteModel(std::vector<std::uint8_t> bytes, std::string name, TfLiteModelOptions options = {});
  // The same on bytes that `bytes.owner` keeps alive (the bundle's copy of its file), shared, not copied.
  TfLiteModel(ModelBytes bytes, std::string name, TfLiteModelOptions options = {});
  ~TfLiteModel();
  TfLiteModel(const TfLiteModel&) = delete;
  TfLiteModel& operator=(const TfLiteModel&) = delete;
  // Moving keeps the model's bytes and handles where they are; a moved-from object may only be
  // destroyed or assigned to.
  TfLiteModel(TfLiteModel&&) noexcept;
  TfLiteModel& operator=(TfLiteModel&&) noexcept;

  // The float32 input or output tensor of exactly this shape, e.g. {1, 224, 224, 3}. Throws
  // std::runtime_error naming the model and the shape when there is none (or more than one).
  float* input(std::span<const int> dims);
  float* input(std::initializer_list<int> dims) { return input(std::span<const int>(dims.begin(), dims.size())); }
  const float* output(std::span<const int> dims) const;
  const float* output(std::initializer_list<int> dims) const {
    return output(std::span<const int>(dims.begin(), dims.size()));
  }

  // Runs the model on the current input values. Throws std::runtime_error on failure.
  void invoke();

  // Frees the interpreter and its delegate, with the packed weights and the layers'
  // workspaces; the model itself stays read. Pointers from input() and output() go with it.
  // Nothing but build() may be called until build() has run again.
  void release();
  // Builds the interpreter again as at creation (same delegate, same threads), which computes
  // what the first one did; does nothing when it is there. Throws std::runtime_error.
  void build();
  bool built() const;

  bool uses_xnnpack() const { return uses_xnnpack_; }
  const std::string& name() const { return name_; }
  std::vector<std::vector<int>> input_shapes() const;
  std::vector<std::vector<int>> output_shapes() const;

 private:
  struct Handles;

  ModelBytes bytes_;  // TfLiteModelCreate reads from these for the model's life
  std::string name_;
  std::unique_ptr<Handles> handles_;
  int num_threads_ = DEFAULT_NUM_THREADS;
  bool uses_xnnpack_ = false;
};

}  // namespace plumbline::engine
