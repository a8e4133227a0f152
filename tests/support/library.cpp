#include "support/library.h"

#include <dlfcn.h>
#include <gmock/gmock.h>
#include <sys/mman.h>

#include <cstdio>
#include <fstream>
#include <stdexcept>

#include "support/floats.h"
#include "support/weight_set.h"

// Engines and streams are never released, on purpose. Any other leak fails the tests.
extern "C" const char* __lsan_default_suppressions() {  // NOLINT(bugprone-reserved-identifier)
  return "leak:create_engine\nleak:reset_matmul_slots\n";
}

// The sanitizer guesses the size of a loaded library's thread-local storage from its address, and
// now and then the leak check crashes on a wrong guess.
extern "C" const char* __asan_default_options() {  // NOLINT(bugprone-reserved-identifier)
  return "intercept_tls_get_addr=0";
}

namespace tavik::test {

Library::Library() {
  // The loader shares a library that it knows by name or by inode, so each copy is a new file.
  const std::string path = "/proc/self/fd/" + std::to_string(memfd_create("tavik_enc", 0));
  std::ofstream(path, std::ios::binary) << read_file(TAVIK_ENC_LIBRARY);
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) throw std::runtime_error(dlerror());
  c_init = reinterpret_cast<decltype(c_init)>(dlsym(handle, "tavik_enc_init"));
  c_forward = reinterpret_cast<decltype(c_forward)>(dlsym(handle, "tavik_enc_forward"));
  c_DIM = reinterpret_cast<decltype(c_DIM)>(dlsym(handle, "tavik_enc_DIM"));
  c_SUB = reinterpret_cast<decltype(c_SUB)>(dlsym(handle, "tavik_enc_SUB"));
}

Library::Outcome Library::init(const std::string& prefix, int threads, int precision) const {
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  const int result = c_init(prefix.c_str(), threads, precision);
  return {result, testing::internal::GetCapturedStdout(), testing::internal::GetCapturedStderr()};
}

Floats Library::forward(const Floats& audio) const {
  const int n = static_cast<int>(audio.size() / 2);
  Guarded<float> out(256UL * (n / 4096));
  c_forward(audio.data(), n, out.data());
  return out.values();
}

void Library::expect_unusable() const {
  const Floats audio(2 * 4096);
  Floats out(256, 7.0f);
  EXPECT_THAT([&] { c_forward(audio.data(), 4096, out.data()); },
              testing::ThrowsMessage<std::logic_error>(testing::HasSubstr("no usable state")));
  EXPECT_EQ(out, Floats(256, 7.0f));
}

}  // namespace tavik::test
