// What a forward call costs beyond its matrix products, and where that goes.
//
// Machines are noisy, so every ratio compares runs taken in turn and is the median over the turns.
// The last number in a benchmark's name is the input's length in chunks.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <omp.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "core/arena.h"
#include "core/model.h"
#include "core/state.h"
#include "kernels/attention.h"
#include "kernels/pointwise.h"
#include "kernels/rope.h"
#include "linear/gemm.h"
#include "linear/matmul.h"
#include "synthetic.h"
#include "tavik_enc.h"
#include "weights/store.h"

namespace tavik {
namespace {

constexpr int kBf16 = 0, kFp32 = 1;
constexpr int kUsualChunks = 108, kLongChunks = 513;  // 10 s and 48 s at 44.1 kHz

// Set by main before any benchmark runs. It is a path without an extension, so peak_memory appends
// ".bin" to find the blob.
std::string weights_prefix;

// Initialises only when no engine exists or the precision changes, because each initialisation
// maps the blobs again for good and would distort the memory figures. With all benchmarks run in
// the order of registration this happens three times: bf16, fp32, then bf16 again for the kernels.
void use_precision(int precision) {
  if (ENG && PREC == precision) return;
  if (tavik_enc_init(weights_prefix.c_str(), omp_get_max_threads(), precision)) std::exit(1);
}

// One input. Constructing it runs it once, which warms everything and fills the arena.
class Request {
 public:
  Request(int precision, int chunks)
      : chunks_(chunks),
        audio_(synthetic::audio(chunks * kChunkSamples)),
        out_(chunks * kLatentDim) {
    use_precision(precision);
    forward();
  }

  void forward() { tavik_enc_forward(audio_.data(), chunks_ * kChunkSamples, out_.data()); }

  // The same 50 products into the same buffers, with nothing before or between them.
  void products() const {
    // The arena has to hold chunks_ * 17 rows already. The constructor's forward call saw to that,
    // and the arena does not shrink when a shorter request follows.
    Arena& a = AR[0];
    const int rows = chunks_ * kChunkRows;
    product("map_in.w", a.act, chunks_ * kChunkFrames, kDim, kFrameDim, a.emb);
    for (int block = 0; block < kBlocks; ++block) {
      const std::string b = 'b' + std::to_string(block) + '.';
      product(b + "qkv.w", a.h, rows, kQkvDim, kDim, a.qkv);
      product(b + "out.w", a.att, rows, kDim, kDim, a.h);
      product(b + "glu.w", a.h, rows, kGluDim, kDim, a.ff);
      product(b + "proj.w", a.act, rows, kDim, kHiddenDim, a.h);
    }
    product("proj_out.w", a.h, chunks_, kLatentDim, kDim, a.qkv);
  }

 private:
  static void product(const std::string& name, const Buffer<float>& src, int M, int N, int K,
                      Buffer<float>& dst) {
    // PREC is what the last use_precision call left, so a Request is only valid while its own
    // precision is in force.
    if (PREC) {
      gemm_f32(0, src.data(), WF32.at(name), M, N, K, dst.data());
    } else {
      // The bf16 path ignores `src` and multiplies whatever the last conversion left in `bf`.
      // Converting the input therefore counts as cost beyond the products. `bf` is as wide as the
      // widest input needs.
      const auto* weights = static_cast<const std::uint16_t*>(TEN.at(name).data);
      gemm_bf16(0, AR[0].bf.data(), weights, M, N, K, dst.data());
    }
  }

  int chunks_;
  std::vector<float> audio_, out_;
};

// Takes its own copy to sort, so the caller's order survives. It needs at least one value, and for
// an even count it returns the upper of the middle two: of 20 values, the eleventh smallest.
double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// One side of a comparison. Its time is divided by `units`.
struct Side {
  const char* name;
  std::function<void()> run;
  // With a chunk count here, two inputs of different lengths can be compared by their time per
  // chunk.
  int units = 1;

  double milliseconds() const {
    const auto start = std::chrono::steady_clock::now();
    run();
    const auto time = std::chrono::steady_clock::now() - start;
    return std::chrono::duration<double, std::milli>(time).count() / units;
  }
};

// Runs a and b back to back in each turn, so a slow spell of the machine tends to hit both. The
// ratio is taken per turn before the median, so it need not equal the quotient of the two reported
// medians.
void compare(benchmark::State& state, const Side& a, const Side& b) {
  std::vector<double> a_times, b_times, ratios;
  while (state.KeepRunning()) {
    a_times.push_back(a.milliseconds());
    b_times.push_back(b.milliseconds());
    ratios.push_back(a_times.back() / b_times.back());
    // The library wants seconds for the whole run, so this undoes the division by `units` and
    // converts from milliseconds. Only side a counts as the benchmark's own time, and only if it
    // was registered with UseManualTime.
    state.SetIterationTime(a_times.back() * a.units / 1000);
  }
  state.counters[a.name] = median(a_times);
  state.counters[b.name] = median(b_times);
  state.counters["ratio"] = median(ratios);
}

void forward_over_products(benchmark::State& state, int precision, int chunks) {
  // Both sides share one request, hence the same shapes and buffers. A ratio of 1.25 means that a
  // quarter of the products' time is spent on top of them.
  Request request(precision, chunks);
  compare(state, {"forward_ms", [&] { request.forward(); }},
          {"products_ms", [&] { request.products(); }});
}

void long_over_usual(benchmark::State& state) {
  // Both inputs run in the same arena, which is at its full size before timing starts. A ratio of
  // 1 means that time grows in proportion to length.
  Request longer(kBf16, kLongChunks), usual(kBf16, kUsualChunks);
  compare(state, {"long_ms_per_chunk", [&] { longer.forward(); }, kLongChunks},
          {"usual_ms_per_chunk", [&] { usual.forward(); }, kUsualChunks});
}

// A line of /proc/self/status.
double status_mb(const std::string& key) {
  // The key includes its colon. stod skips the padding and stops at the unit, and the kernel's kB
  // are 1024 bytes, so "VmRSS: 1000000 kB" gives 1024 MB. A key that is not found gives 0.
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with(key)) return std::stod(line.substr(key.size())) * 1024 / 1e6;
  }
  return 0;
}

// The process's peak, so this has to run before any other benchmark.
void peak_memory(benchmark::State& state) {
  while (state.KeepRunning()) Request(kBf16, kLongChunks);
  const auto bytes = [](const auto&... buffer) {
    return ((buffer.size() * sizeof buffer[0]) + ...);
  };
  const Arena& a = AR[0];
  // Working space per thread, on top of the arena: at 513 chunks the capacity is 8721 rows, which
  // makes 4 * 5 * 64 * 8721 bytes, about 11.2 MB for each thread.
  const std::size_t scratch = sizeof(float) * kSlices * kHeadDim * a.cap * omp_get_max_threads();
  // The blob counts in full, as if every mapped page were resident.
  const std::size_t needed = std::filesystem::file_size(weights_prefix + ".bin") + scratch +
                             bytes(a.x, a.emb, a.h, a.qkv, a.att, a.ff, a.act, a.bf);
  const double peak_mb = status_mb("VmHWM:"), needed_mb = static_cast<double>(needed) / 1e6;
  state.counters["peak_MB"] = peak_mb;
  state.counters["needed_MB"] = needed_mb;
  state.counters["ratio"] = peak_mb / needed_mb;
}

// Each turn is a new, shorter length, so that nothing grows but the cached primitives.
void memory_per_length(benchmark::State& state) {
  int chunks = kUsualChunks;
  // Grows the arena to the longest length before the baseline is read, so the shorter requests fit
  // without growing it.
  const Request longest(kBf16, chunks);
  const auto resident_mb = [] {
    // Hands freed heap pages back to the system, or the audio and output of requests already
    // destroyed could count as resident.
    malloc_trim(0);
    return status_mb("VmRSS:");
  };
  const double before = resident_mb();
  while (state.KeepRunning()) Request(kBf16, chunks -= 5);
  // The counter divides the total growth by the number of iterations, which gives the memory kept
  // for each new length.
  state.counters["MB"] = {resident_mb() - before, benchmark::Counter::kAvgIterations};
}

// A kernel by itself, at the widest shape that a block gives it.
struct Kernel {
  const char* name;
  // A plain function pointer is enough because the lambdas below capture nothing, which also lets
  // the table be constexpr.
  void (*run)(Arena& a, int rows);
};

constexpr Kernel kKernels[] = {
    {"dyt",
     [](Arena& a, int rows) {
       // Alpha is a constant 1 here, where a block reads it from its tensor. The result is not
       // used, only timed.
       dyt(a.x.data(), a.h.data(), rows, kDim, 1, tensor("b0.ff.gamma"), tensor("b0.ff.beta"),
           true);
     }},
    {"dyt_slice",
     [](Arena& a, int rows) {
       // This covers one slice of 1536 columns. A block makes four such calls, and four of
       // rope_slice, so its share is four times the figure.
       dyt_slice(a.qkv.data(), rows, kQkvDim, kQ1, 1, tensor("b0.qn.gamma"), tensor("b0.qn.beta"),
                 true);
     }},
    {"rope_slice", [](Arena& a, int rows) { rope_slice(a.qkv.data(), rows, kQkvDim, kQ1, true); }},
    {"diff_attn_banded",
     [](Arena& a, int rows) { diff_attn_banded(a.qkv.data(), rows, a.att.data(), true); }},
    {"resadd", [](Arena& a, int rows) { resadd(a.x.data(), a.h.data(), rows, true); }},
    {"addbias",
     [](Arena& a, int rows) { addbias(a.ff.data(), tensor("b0.glu.b"), rows, kGluDim, true); }},
    {"glu_silu", [](Arena& a, int rows) { glu_silu(a.ff.data(), a.act.data(), rows, true); }},
    {"to_bf16",
     [](Arena& a, int rows) {
       to_bf16(a.act.data(), a.bf.data(), std::size_t{kHiddenDim} * rows, true);
     }},
};

void kernel_alone(benchmark::State& state, Kernel kernel, int chunks) {
  // Never used again, but constructing it loads the weights, sizes the arena and leaves a real
  // pass's values in the buffers.
  const Request request(kBf16, chunks);
  while (state.KeepRunning()) kernel.run(AR[0], chunks * kChunkRows);
}

// Further arguments are handed to the benchmark function after its state. The returned pointer
// lets the caller chain settings.
template <class... Args>
auto* add(const std::string& name, int chunks, Args... args) {
  return benchmark::RegisterBenchmark((name + '/' + std::to_string(chunks)).c_str(), args...);
}

void register_benchmarks() {
  // The turns are odd, so each median is a true middle value.
  const struct { int chunks, turns; } sizes[] = {{1, 201}, {11, 61}, {kUsualChunks, 21}};

  add("peak_memory", kLongChunks, peak_memory)->Iterations(1);
  // Twenty turns take the length from 103 down to 8 chunks in steps of 5. More than 21 would make
  // it negative.
  add("memory_per_length", kUsualChunks, memory_per_length)->Iterations(20);
  add("long_over_usual", kLongChunks, long_over_usual)->Iterations(5)->UseManualTime();
  for (const int precision : {kBf16, kFp32}) {
    for (const auto [chunks, turns] : sizes) {
      add(precision ? "forward/fp32" : "forward/bf16", chunks, forward_over_products, precision,
          chunks)
          ->Iterations(turns)
          ->UseManualTime();
    }
  }
  for (const Kernel& kernel : kKernels) {
    for (const auto& size : sizes) {
      add(std::string("kernel/") + kernel.name, size.chunks, kernel_alone, kernel, size.chunks)
          ->Iterations(10 * size.turns)
          ->UseRealTime()
          ->Unit(benchmark::kMicrosecond);
    }
  }
}

}  // namespace
}  // namespace tavik

int main(int argc, char** argv) {
  benchmark::SetDefaultTimeUnit(benchmark::kMillisecond);
  // Removes the options it recognises from argv, so the count below sees only the prefix and
  // anything unknown.
  benchmark::Initialize(&argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "Usage: %s WEIGHTS_PREFIX [--benchmark_OPTION...]\n", argv[0]);
    return 2;
  }
  tavik::weights_prefix = argv[1];
  const dnnl::version_t* version = dnnl::version();
  benchmark::AddCustomContext("oneDNN", std::to_string(version->major) + '.' +
                                            std::to_string(version->minor) + '.' +
                                            std::to_string(version->patch));
  tavik::register_benchmarks();
  // The result is the number of benchmarks run, so a filter that matches nothing ends in status 1.
  return benchmark::RunSpecifiedBenchmarks() > 0 ? 0 : 1;
}
