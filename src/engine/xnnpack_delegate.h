#pragma once
// The XNNPACK delegate of the TensorFlow Lite C library. The library exports these functions
// but its headers do not declare them; the options struct is the one of the 2.9 release the
// project links (two 32-bit fields, returned by value in one register).
#include <cstdint>

#include <tensorflow/lite/c/common.h>

extern "C" {

typedef struct {
  // Threads of the delegate's own pool; 0 or less runs on the calling thread.
  int32_t num_threads;
  // TFLITE_XNNPACK_DELEGATE_FLAG_* bits (quantised inference, forced FP16).
  uint32_t flags;
} TfLiteXNNPackDelegateOptions;

TfLiteXNNPackDelegateOptions TfLiteXNNPackDelegateOptionsDefault(void);
TfLiteDelegate* TfLiteXNNPackDelegateCreate(const TfLiteXNNPackDelegateOptions* options);
void TfLiteXNNPackDelegateDelete(TfLiteDelegate* delegate);

}  // extern "C"
